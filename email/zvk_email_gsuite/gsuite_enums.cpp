#include "zvk_email_gsuite/internal/gsuite_enums.h"

ZVK_ENUM_NAMES_DEFINE(xEmailGSuite::eMsgType,
                      {0, "M_AUTH"},
                      {1, "M_GET_TOKEN_INFO"},
                      {2, "M_REFRESH_TOKEN"},
                      {3, "M_SEND"},
                      {4, "M_FOLDERS"},
                      {5, "M_GET_COUNT"},
                      {6, "M_GET_EMAIL_DESCS"},
                      {7, "M_SEARCH"},
                      {8, "M_GET_EMAIL"},
                      {9, "M_GET_EMAIL_HEADER"},
                      {10, "M_GET_EMAIL_CONTENT"},
                      {11, "M_MARK_EMAIL_AS_READED"},
                      {12, "M_GET_CONTACTS_LIST"});

ZVK_ENUM_NAMES_DEFINE(xEmailGSuite::eError,
                      {-8, "HTTP_FAILED"},
                      {-7, "JSON_DECODE_FAILED"},
                      {-6, "JSON_MISSING_FIELDS"},
                      {-5, "MISSING_REGISTRATION"},
                      {-4, "INVALID_REGISTRATION"},
                      {-3, "NOT_REGISTERED"},
                      {-2, "INVALID_PACKAGE_NAME"},
                      {-1, "UNKNOWN"},
                      {0, "NONE"},
                      {1, "TOKEN_EXPIRED"});
