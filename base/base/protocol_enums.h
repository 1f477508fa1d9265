// The enumerations of the service protocols: results, kinds and states that
// the service and the client exchange as DER integers, write into SDL text as
// integers and print into log texts by name.
//
// Each enumeration is generated from its one list below (enum_name_map.h):
// the scoped enumeration `xBase::eX` with every value, its name map
// `xBase::eX_Enum` (one instance, built on first use), and its log, SDL and
// DER forms. Names are exactly the enumerator names, misspellings included
// ("RESOURCE_OWNER_MISSMATCH"). Every field of one of these types starts at
// the reserved value xBase::kEnumInvalid, which prints as "INVALID" and is
// never valid:
//
//   xBase::eLoginResult result = xBase::InvalidEnum<xBase::eLoginResult>();
//   xBase::eLoginResult_Enum::Instance().IsValid(result);   // false
//   format("result/%1%") % xBase::eLoginResult::USER_BLOCKED;  // "result/USER_BLOCKED"
//
// Module kinds have first-value aliases (SERVICE_FIRST is SERVICE_WEB_PROXY,
// ...); their name map keeps the proper name of the value, so an alias name
// is not found by FindValue. This header also gives the module kinds' short
// names and listening ports, and the display names of the application kinds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/enum_name_map.h"
#include "zvk_base/enum_lookup.h"

// ---- the lists ---------------------------------------------------------------

#define ZVK_LIST_ANTI_BRUTE_FORCE_RESULT(ITEM, ALIAS) \
  ITEM(FAIL_NOT_ALLOWED, -2)                          \
  ITEM(FAIL, -1)                                      \
  ITEM(SUCCESS, 0)

// Zero is a real kind here (OUTLOOK_ADDIN), so a zeroed field does not mean "not set"; the
// reserved invalid value does. The display-name table in protocol_enums.cpp is written by hand, so
// a kind added to this list has no display name until an entry is added there too.
#define ZVK_LIST_APP_TYPE(ITEM, ALIAS) \
  ITEM(OUTLOOK_ADDIN, 0)               \
  ITEM(DESKTOP_WINDOWS, 1)             \
  ITEM(DESKTOP_MACOSX, 2)              \
  ITEM(MOBILE_IOS, 3)                  \
  ITEM(MOBILE_ANDROID, 4)              \
  ITEM(DESKTOP_WINDOWS_OFFICER_TOOL, 5)

// Two values report success: 0 and 1. A test for equality with SUCCESS treats
// SUCCESS_USER_AUTH_OBSOLETE as a failure, while a test for a negative value separates the
// failures correctly.
#define ZVK_LIST_AUTH_CHECK_RESULT(ITEM, ALIAS) \
  ITEM(SERVICE_TEMPORARY_NOT_VALID, -2)         \
  ITEM(FAILED, -1)                              \
  ITEM(SUCCESS, 0)                              \
  ITEM(SUCCESS_USER_AUTH_OBSOLETE, 1)

// Numbers have meaning only within one enumeration. SERVICE_TEMPORARY_NOT_VALID is -4 here and -2
// in the list above, where -4 does not occur, so a result must be converted by name and not by
// casting its integer.
#define ZVK_LIST_AUTH_RESTORE_START_RESULT(ITEM, ALIAS) \
  ITEM(SERVICE_TEMPORARY_NOT_VALID, -4)                 \
  ITEM(BLOCKED_BY_BRUTE_FORCE_CHECKER, -3)              \
  ITEM(WAIT_ADMIN_PERMISSION, -2)                       \
  ITEM(USER_PHONE_NUMBER_NOT_VALID, -1)                 \
  ITEM(SUCCESS, 0)

// The same two numbers occur in the anti-brute-force results with other meanings: -1 is
// NOT_ALLOWED here and FAIL there, while -2 is FAIL_NOT_ALLOWED there and
// SERVICE_TEMPORARY_NOT_VALID here.
#define ZVK_LIST_AUTH_SET_RESULT(ITEM, ALIAS) \
  ITEM(SERVICE_TEMPORARY_NOT_VALID, -2)       \
  ITEM(NOT_ALLOWED, -1)                       \
  ITEM(SUCCESS, 0)

// The obsolete and blocked outcomes also exist as service states, but with other numbers. BLOCKED
// is -1 in ZVK_LIST_SERVICE_STATE, and -1 here is SW_SLOT_NOT_FOUND, so a state needs an explicit
// translation into a connect result.
#define ZVK_LIST_CONNECT_RESULT(ITEM, ALIAS) \
  ITEM(SERVICE_OBSOLETE, -4)                 \
  ITEM(SERVICE_BLOCKED, -3)                  \
  ITEM(SERVICE_NAME_NOT_VALID, -2)           \
  ITEM(SW_SLOT_NOT_FOUND, -1)                \
  ITEM(SUCCESS, 0)

// USER is 0, so a zeroed field reads as a user-owned address. A field that has not been filled has
// to hold the reserved invalid value to be told apart from it.
#define ZVK_LIST_EMAIL_OWNER_TYPE(ITEM, ALIAS) \
  ITEM(USER, 0)                                \
  ITEM(GROUP, 1)

// There is no -1 in this list, so the name map rejects it; the failures start at -2. The values
// from -2 to -5 agree with the register results, but -6 is USER_APP_NOT_VALID here and
// USER_DEVICES_LIMIT_REACHED there. Code shared by login and registration must therefore keep the
// type together with the number.
#define ZVK_LIST_LOGIN_RESULT(ITEM, ALIAS)                \
  ITEM(ACTIVE_DIRECTORY_UNAVAILABLE, -16)                 \
  ITEM(SERVICE_AZURE_MANAGER_UNAVAILABLE, -15)            \
  ITEM(SERVICE_KEYS_MANAGER_UNAVAILABLE, -14)             \
  ITEM(SERVICE_KEYS_MANAGER_FAILED, -13)                  \
  ITEM(SERVICE_COMMUTATOR_USER_KEYS_REQUEST_FAILED, -12)  \
  ITEM(SERVICE_COMMUTATOR_USER_AUTH_REQUEST_FAILED, -11)  \
  ITEM(SERVICE_COMMUTATOR_DISCONNECTED, -10)              \
  ITEM(USER_PHONE_NUMBER_FIXED_LINE, -9)                  \
  ITEM(USER_PHONE_NUMBER_NOT_VALID, -8)                   \
  ITEM(USER_PHONE_NUMBER_COUNTRY_NOT_SUPPORTED, -7)       \
  ITEM(USER_APP_NOT_VALID, -6)                            \
  ITEM(USER_DEVICE_BLOCKED, -5)                           \
  ITEM(USER_VERIFYING_FAILED, -4)                         \
  ITEM(USER_NOT_FOUND, -3)                                \
  ITEM(USER_BLOCKED, -2)                                  \
  ITEM(SUCCESS, 0)

// Module kinds: the third column is the short name (empty when the kind has
// none).
#define ZVK_LIST_MODULE_TYPE(ITEM, ALIAS)                                  \
  ALIAS(SERVICE_FIRST, 100)                                                \
  ITEM(SERVICE_WEB_PROXY, 100, "web_proxy")                                \
  ITEM(SERVICE_SMS_AGENT, 101, "sms_agent")                                \
  ITEM(SERVICE_EMAIL_GATE, 102, "email_gate")                              \
  ITEM(SERVICE_ALERT_CONTROL, 103, "alert_control")                        \
  ITEM(SERVICE_STATISTICS_AGENT, 104, "statistics_agent")                  \
  ITEM(SERVICE_CRASH_GATHERER_AGENT, 105, "crash_gatherer_agent")          \
  ITEM(SERVICE_UPDATE_AGENT, 106, "update_agent")                          \
  ITEM(SERVICE_REGISTER_AGENT, 107, "register_agent")                      \
  ITEM(SERVICE_ADMIN_CONTROL, 108, "admin_control")                        \
  ITEM(SERVICE_ADMIN_AGENT, 109, "admin_agent")                            \
  ITEM(SERVICE_AZURE_MANAGER, 110, "azure_manager")                        \
  ITEM(SERVICE_KEYS_MANAGER_PROXY, 111, "keys_manager_proxy")              \
  ITEM(SERVICE_KEYS_MANAGER, 112, "keys_manager")                          \
  ITEM(SERVICE_COMMUTATOR, 113, "commutator")                              \
  ITEM(SERVICE_LOCATOR, 114, "locator")                                    \
  ITEM(SERVICE_SW, 115, "sw")                                              \
  ITEM(SERVICE_DG, 116, "dg")                                              \
  ITEM(SERVICE_AD_MANAGER, 117, "ad_manager")                              \
  ITEM(SERVICE_LAST, 118, "")                                              \
  ALIAS(COORDINATOR_FIRST, 200)                                            \
  ITEM(COORDINATOR_SMS_GATE, 200, "sms_gate")                              \
  ITEM(COORDINATOR_SMS_PROVIDER, 201, "sms_provider")                      \
  ITEM(COORDINATOR_EMAIL_PROVIDER, 202, "email_provider")                  \
  ITEM(COORDINATOR_ALERT_SYSTEM, 203, "alert_system")                      \
  ITEM(COORDINATOR_STATISTICS_SERVER, 204, "statistics_server")            \
  ITEM(COORDINATOR_CRASH_GATHERER_SERVER, 205, "crash_gatherer_server")    \
  ITEM(COORDINATOR_UPDATE_SERVER, 206, "update_server")                    \
  ITEM(COORDINATOR_REGISTER_LOBBY, 207, "register_lobby")                  \
  ITEM(COORDINATOR_ADMIN_CONTROL, 208, "admin_control")                    \
  ITEM(COORDINATOR_ADMIN_AGENT, 209, "admin_agent")                        \
  ITEM(COORDINATOR_COMMUTATOR, 210, "commutator")                          \
  ITEM(COORDINATOR_NAME_SERVER, 211, "name_server")                        \
  ITEM(COORDINATOR_WEB_PROXY, 212, "web_proxy")                            \
  ITEM(COORDINATOR_DNS_SERVER, 213, "dns_server")                          \
  ITEM(COORDINATOR_LAST, 214, "")                                          \
  ALIAS(OTHER_FIRST, 300)                                                  \
  ITEM(MODULE, 300, "")                                                    \
  ITEM(CLIENT, 301, "client")                                              \
  ITEM(OFFICER_TOOL, 302, "officer_tool")                                  \
  ITEM(OFFICER_TOOL_KEYS_GENERATOR, 303, "officer_tool_keys_generator")    \
  ITEM(ANY, 304, "")                                                       \
  ITEM(BACKUP_TOOL, 305, "backup_tool")                                    \
  ITEM(DB_KEYS_MANAGER_PATCHER, 306, "db_keys_manager_patcher")            \
  ITEM(SW_LOAD_TEST, 307, "sw_load_test")                                  \
  ITEM(DB_PATCHER, 308, "db_patcher")                                      \
  ITEM(CRASH_RECEIVER, 309, "crash_receiver")                              \
  ITEM(WEB_SERVER, 310, "")                                                \
  ITEM(OTHER_LAST, 311, "")

// Numbering starts at 1, so a zeroed field is not a valid officer kind. That differs from the
// application and system kinds, where 0 is the first real value.
#define ZVK_LIST_OFFICER_TYPE(ITEM, ALIAS) \
  ITEM(OFFICER, 1)                         \
  ITEM(ADMIN, 2)

// These numbers do not line up with the application kinds. DESKTOP_WINDOWS is 1 there, and 1 here
// is MACOSX, so a system kind has to be chosen from an application kind by a switch or table. The
// last entry prints and is looked up as "ANDROID_OS"; "ANDROID" is not found.
#define ZVK_LIST_OS_TYPE(ITEM, ALIAS) \
  ITEM(WINDOWS, 0)                    \
  ITEM(MACOSX, 1)                     \
  ITEM(IOS, 2)                        \
  ITEM(ANDROID_OS, 3)

// As in the login results, -1 is left out. Many names occur in both lists, but their numbers drift
// apart below -5: SERVICE_KEYS_MANAGER_UNAVAILABLE is -16 here, while -16 in a login result is
// ACTIVE_DIRECTORY_UNAVAILABLE. Because the integers travel between programs, a new failure needs
// an unused number; shifting the existing ones would change what a peer reads.
#define ZVK_LIST_REGISTER_RESULT(ITEM, ALIAS)            \
  ITEM(ACTIVE_DIRECTORY_UNAVAILABLE, -21)                \
  ITEM(SERVICE_SMS_GATE_UNAVAILABLE, -20)                \
  ITEM(SERVICE_SMS_AGENT_APPROVE_CODE_SEND_FAILED, -19)  \
  ITEM(SERVICE_SMS_AGENT_UNAVAILABLE, -18)               \
  ITEM(SERVICE_AZURE_MANAGER_UNAVAILABLE, -17)           \
  ITEM(SERVICE_KEYS_MANAGER_UNAVAILABLE, -16)            \
  ITEM(SERVICE_KEYS_MANAGER_FAILED, -15)                 \
  ITEM(SERVICE_COMMUTATOR_USER_KEYS_REQUEST_FAILED, -14) \
  ITEM(SERVICE_COMMUTATOR_USER_AUTH_REQUEST_FAILED, -13) \
  ITEM(SERVICE_COMMUTATOR_DISCONNECTED, -12)             \
  ITEM(SERVICE_READ_ONLY, -11)                           \
  ITEM(USER_PHONE_NUMBER_FIXED_LINE, -10)                \
  ITEM(USER_PHONE_NUMBER_NOT_VALID, -9)                  \
  ITEM(USER_PHONE_NUMBER_COUNTRY_NOT_SUPPORTED, -8)      \
  ITEM(USER_ANTIBRUTEFORCE_CHECK_NOT_ALLOWED, -7)        \
  ITEM(USER_DEVICES_LIMIT_REACHED, -6)                   \
  ITEM(USER_DEVICE_BLOCKED, -5)                          \
  ITEM(USER_VERIFYING_FAILED, -4)                        \
  ITEM(USER_NOT_FOUND, -3)                               \
  ITEM(USER_BLOCKED, -2)                                 \
  ITEM(SUCCESS, 0)

// HAS_NO_RIGHTS (-2) and RESOURCE_RECALLED_BY_OWNER (-1) have the same numbers as in the download
// session results. The rest do not: RESOURCE_NOT_FOUND is -4 here and -5 there, where -4 means
// RESOURCE_NOT_READY.
#define ZVK_LIST_RESOURCE_CHECK_RESULT(ITEM, ALIAS) \
  ITEM(SERVICE_TEMPORARY_NOT_VALID, -5)             \
  ITEM(RESOURCE_NOT_FOUND, -4)                      \
  ITEM(SENDER_MISMATCH, -3)                         \
  ITEM(HAS_NO_RIGHTS, -2)                           \
  ITEM(RESOURCE_RECALLED_BY_OWNER, -1)              \
  ITEM(SUCCESS, 0)

// The values -1 and -2 carry the same names as in the alias creation results, which can hide that
// -3 does not: it is SERVICE_TEMPORARY_NOT_VALID here and FAIL_BY_RESOURCE_RECALLED_BY_OWNER
// there. Not every failure has the FAIL_BY_ prefix, so a name prefix is no test for failure; the
// sign is.
#define ZVK_LIST_RESOURCE_CREATE_RESULT(ITEM, ALIAS)   \
  ITEM(FAIL_BY_UNKNOWN_EXTERNAL_USER_IN_ADDRESSEE, -5) \
  ITEM(FAIL_BY_UNKNOWN_INTERNAL_USER_IN_ADDRESSEE, -4) \
  ITEM(SERVICE_TEMPORARY_NOT_VALID, -3)                \
  ITEM(FAIL_BY_READ_ONLY_MODE, -2)                     \
  ITEM(FAIL_BY_INVALID_USER_IN_ADDRESSEE, -1)          \
  ITEM(SUCCESS, 0)

// These are states, not results, and 0 does not mean success: it is DOWNLOAD_REQUEST_DENIED. The
// usual "negative means failure" test finds nothing here, so a denied request has to be compared
// by its enumerator.
#define ZVK_LIST_RESOURCE_DELIVERY_STATE(ITEM, ALIAS) \
  ITEM(DOWNLOAD_REQUEST_DENIED, 0)                    \
  ITEM(DOWNLOADING, 1)                                \
  ITEM(DOWNLOAD_COMPLETE, 2)                          \
  ITEM(READ, 3)

// The spelling of RESOURCE_OWNER_MISSMATCH is part of its behaviour, because the enumerator name
// is also the lookup key and the log text. FindValue given the name with a single "S" returns the
// reserved invalid value, and correcting the spelling here would change log output as well as code
// that names the enumerator.
#define ZVK_LIST_RESOURCE_DELIVERY_STATUSES_RESULT(ITEM, ALIAS) \
  ITEM(SERVICE_TEMPORARY_NOT_VALID, -3)                         \
  ITEM(RESOURCE_NOT_FOUND, -2)                                  \
  ITEM(RESOURCE_OWNER_MISSMATCH, -1)                            \
  ITEM(SUCCESS, 0)

// The offline outcome differs from the upload list in both name and number: DG_OFFLINE is -3 here,
// DG_IS_OFFLINE is -4 there. SERVICE_TEMPORARY_NOT_VALID and RESOURCE_NOT_FOUND do agree, at -6
// and -5, so code handling both kinds of session cannot rely on one shared number table.
#define ZVK_LIST_RESOURCE_DOWNLOAD_SESSION_CREATE_RESULT(ITEM, ALIAS) \
  ITEM(RESOURCE_LOST, -7)                                             \
  ITEM(SERVICE_TEMPORARY_NOT_VALID, -6)                               \
  ITEM(RESOURCE_NOT_FOUND, -5)                                        \
  ITEM(RESOURCE_NOT_READY, -4)                                        \
  ITEM(DG_OFFLINE, -3)                                                \
  ITEM(HAS_NO_RIGHTS, -2)                                             \
  ITEM(RESOURCE_RECALLED_BY_OWNER, -1)                                \
  ITEM(SUCCESS, 0)

// Agrees with the delivery statuses results except at -1, which is RESOURCE_NO_RIGHTS here and
// RESOURCE_OWNER_MISSMATCH there. The missing-rights outcome is named HAS_NO_RIGHTS in other
// lists, so a search for that name does not find this one.
#define ZVK_LIST_RESOURCE_RECALL_RESULT(ITEM, ALIAS) \
  ITEM(SERVICE_TEMPORARY_NOT_VALID, -3)              \
  ITEM(RESOURCE_NOT_FOUND, -2)                       \
  ITEM(RESOURCE_NO_RIGHTS, -1)                       \
  ITEM(SUCCESS, 0)

// Uses the three numbers of the recall results in another order. A value of -2 is
// SERVICE_TEMPORARY_NOT_VALID here but RESOURCE_NOT_FOUND for a recall, so a wrong cast still
// gives a valid value and IsValid does not reveal the mistake.
#define ZVK_LIST_RESOURCE_SET_READ_RESULT(ITEM, ALIAS) \
  ITEM(HAS_NO_RIGHTS, -3)                              \
  ITEM(SERVICE_TEMPORARY_NOT_VALID, -2)                \
  ITEM(RESOURCE_NOT_FOUND, -1)                         \
  ITEM(SUCCESS, 0)

// The values -1 to -4 are the DG_ outcomes; -5 and -6 concern the resource and the service. In the
// download list -1 and -2 are about recall and rights, so the same integer describes an unrelated
// failure there.
#define ZVK_LIST_RESOURCE_UPLOAD_SESSION_CREATE_RESULT(ITEM, ALIAS) \
  ITEM(SERVICE_TEMPORARY_NOT_VALID, -6)                             \
  ITEM(RESOURCE_NOT_FOUND, -5)                                      \
  ITEM(DG_IS_OFFLINE, -4)                                           \
  ITEM(DG_HAS_NO_ENOUGH_SPACE_AVAILABLE, -3)                        \
  ITEM(DG_IN_READ_ONLY_MODE, -2)                                    \
  ITEM(DG_USER_NOT_RESOURCE_OWNER, -1)                              \
  ITEM(SUCCESS, 0)

// The failures run from -1 to -11 without a gap, and each name starts with FAIL_BY_. The temporary
// service failure is therefore spelled FAIL_BY_SERVICE_TEMPORARY_INVALID, and looking up
// SERVICE_TEMPORARY_NOT_VALID in this map finds nothing.
#define ZVK_LIST_RESOURCES_CREATE_ALIASES_RESULT(ITEM, ALIAS) \
  ITEM(FAIL_BY_UNKNOWN_EXTERNAL_USER, -11)                    \
  ITEM(FAIL_BY_UNKNOWN_INTERNAL_USER, -10)                    \
  ITEM(FAIL_BY_SERVICE_TEMPORARY_INVALID, -9)                 \
  ITEM(FAIL_BY_RESTRICTIONS_INVALID, -8)                      \
  ITEM(FAIL_BY_SENDER_MISMATCH, -7)                           \
  ITEM(FAIL_BY_ACCESS, -6)                                    \
  ITEM(FAIL_BY_RESOURCE_NOT_FOUND, -5)                        \
  ITEM(FAIL_BY_RESOURCE_NOT_READY, -4)                        \
  ITEM(FAIL_BY_RESOURCE_RECALLED_BY_OWNER, -3)                \
  ITEM(FAIL_BY_READ_ONLY_MODE, -2)                            \
  ITEM(FAIL_BY_INVALID_USER_IN_ADDRESSEE, -1)                 \
  ITEM(SUCCESS, 0)

// EMAIL_NOT_VALID and SERVICE_NOT_FOUND are separate failures, so a caller can tell a malformed
// address from one that has no service. Testing for a negative value alone loses that difference.
#define ZVK_LIST_SERVICE_ID_RESULT(ITEM, ALIAS) \
  ITEM(EMAIL_NOT_VALID, -2)                     \
  ITEM(SERVICE_NOT_FOUND, -1)                   \
  ITEM(SUCCESS, 0)

// This list gives reasons, so it has no success entry and no 0. The value -3 is absent as well:
// IsValid rejects both 0 and -3, and a range check from -4 to -1 would wrongly accept -3.
#define ZVK_LIST_SERVICE_READ_ONLY_MODE_REASON(ITEM, ALIAS) \
  ITEM(SPACE_LIMIT_REACHED, -4)                             \
  ITEM(USER_SPACE_LIMIT_REACHED, -2)                        \
  ITEM(USER_LOCKED_FOR_WRITING, -1)

// The sign carries meaning: the two negative states are OBSOLETE and BLOCKED, while READ_ONLY is
// positive, beside OK. A test for "not OK" therefore also catches read-only services, and a test
// for a negative value does not.
#define ZVK_LIST_SERVICE_STATE(ITEM, ALIAS) \
  ITEM(OBSOLETE, -2)                        \
  ITEM(BLOCKED, -1)                         \
  ITEM(OK, 0)                               \
  ITEM(READ_ONLY, 1)

// There is no value 0.
#define ZVK_LIST_USER_CHECK_RESULT(ITEM, ALIAS) \
  ITEM(UNKNOWN_INTERNAL_USER, -4)               \
  ITEM(SERVICE_TEMPORARY_NOT_VALID, -3)         \
  ITEM(INVALID_EMAIL, -2)                       \
  ITEM(PHONE_NUMBER_REQUIRED, -1)               \
  ITEM(VALID_INTERNAL_USER, 1)                  \
  ITEM(VALID_EXTERNAL_USER, 2)

// The phone number failures have shorter names and other numbers than in the login results. A
// login result of -8 is USER_PHONE_NUMBER_NOT_VALID, while -8 here is PHONE_NUMBER_FIXED_LINE and
// the invalid number is -1. One cannot be passed on as the other without translation.
#define ZVK_LIST_USER_PHONE_NUMBER_SET_RESULT(ITEM, ALIAS) \
  ITEM(PHONE_NUMBER_FIXED_LINE, -8)                        \
  ITEM(PHONE_NUMBER_ALREADY_SET, -7)                       \
  ITEM(INTERNAL_USER_LOGIN, -6)                            \
  ITEM(SERVICE_TEMPORARY_NOT_VALID, -5)                    \
  ITEM(HAS_NO_RIGHTS, -4)                                  \
  ITEM(LOGIN_INVALID, -3)                                  \
  ITEM(COUNTRY_NOT_SUPPORTED, -2)                          \
  ITEM(PHONE_NUMBER_INVALID, -1)                           \
  ITEM(SUCCESS, 0)

// All protocol enumerations with their lists, for the generators below.
#define ZVK_XBASE_PROTOCOL_ENUMS(X)                                                     \
  X(eAntiBruteForceResult, ZVK_LIST_ANTI_BRUTE_FORCE_RESULT)                            \
  X(eAppType, ZVK_LIST_APP_TYPE)                                                        \
  X(eAuthCheckResult, ZVK_LIST_AUTH_CHECK_RESULT)                                       \
  X(eAuthRestoreStartResult, ZVK_LIST_AUTH_RESTORE_START_RESULT)                        \
  X(eAuthSetResult, ZVK_LIST_AUTH_SET_RESULT)                                           \
  X(eConnectResult, ZVK_LIST_CONNECT_RESULT)                                            \
  X(eEmailOwnerType, ZVK_LIST_EMAIL_OWNER_TYPE)                                         \
  X(eLoginResult, ZVK_LIST_LOGIN_RESULT)                                                \
  X(eModuleType, ZVK_LIST_MODULE_TYPE)                                                  \
  X(eOfficerType, ZVK_LIST_OFFICER_TYPE)                                                \
  X(eOsType, ZVK_LIST_OS_TYPE)                                                          \
  X(eRegisterResult, ZVK_LIST_REGISTER_RESULT)                                          \
  X(eResourceCheckResult, ZVK_LIST_RESOURCE_CHECK_RESULT)                               \
  X(eResourceCreateResult, ZVK_LIST_RESOURCE_CREATE_RESULT)                             \
  X(eResourceDeliveryState, ZVK_LIST_RESOURCE_DELIVERY_STATE)                           \
  X(eResourceDeliveryStatusesResult, ZVK_LIST_RESOURCE_DELIVERY_STATUSES_RESULT)        \
  X(eResourceDownloadSessionCreateResult, ZVK_LIST_RESOURCE_DOWNLOAD_SESSION_CREATE_RESULT) \
  X(eResourceRecallResult, ZVK_LIST_RESOURCE_RECALL_RESULT)                             \
  X(eResourceSetReadResult, ZVK_LIST_RESOURCE_SET_READ_RESULT)                          \
  X(eResourceUploadSessionCreateResult, ZVK_LIST_RESOURCE_UPLOAD_SESSION_CREATE_RESULT) \
  X(eResourcesCreateAliasesResult, ZVK_LIST_RESOURCES_CREATE_ALIASES_RESULT)            \
  X(eServiceIdResult, ZVK_LIST_SERVICE_ID_RESULT)                                       \
  X(eServiceReadOnlyModeReason, ZVK_LIST_SERVICE_READ_ONLY_MODE_REASON)                 \
  X(eServiceState, ZVK_LIST_SERVICE_STATE)                                              \
  X(eUserCheckResult, ZVK_LIST_USER_CHECK_RESULT)                                       \
  X(eUserPhoneNumberSetResult, ZVK_LIST_USER_PHONE_NUMBER_SET_RESULT)

// ---- the enumerations and their name maps ----------------------------------------

namespace xBase {

// Adapts the two-argument form of the master list to the declaring macro and adds the semicolon
// that ends each declaration. The name is passed without a namespace because the expansion takes
// place inside xBase.
#define ZVK_XBASE_DECLARE(E, LIST) ZVK_PROTOCOL_ENUM_DECLARE(E, LIST);
// One expansion declares the whole set in master-list order. A ZVK_LIST_ macro that is not entered
// in ZVK_XBASE_PROTOCOL_ENUMS produces no type, no map and no error; an entered one also gets its
// definitions in protocol_enums.cpp and is counted below, where each entry contributes "+1" and
// the 26 entries give 26.
ZVK_XBASE_PROTOCOL_ENUMS(ZVK_XBASE_DECLARE)
#undef ZVK_XBASE_DECLARE

// Number of protocol enumerations.
#define ZVK_XBASE_COUNT(E, LIST) +1
inline constexpr int kProtocolEnumCount = 0 ZVK_XBASE_PROTOCOL_ENUMS(ZVK_XBASE_COUNT);
#undef ZVK_XBASE_COUNT

// The short name of a module kind ("sw", "dg", "name_server", ...): its
// enumerator name without "SERVICE_" or "COORDINATOR_", in lower case. Empty
// for the closing values, MODULE, ANY, WEB_SERVER and every value outside the
// enumeration.
std::string GetModuleShortName(eModuleType type);

// Appends the listening ports of a module kind to `ports`: SERVICE_SW 4002
// and 4001; SERVICE_DG 4003 and then `count` consecutive ports from 5001.
// True for those two kinds; false, appending nothing, for every other kind.
bool GetModulePorts(eModuleType type, std::vector<uint16_t>& ports, uint16_t count);

// Display names of the application kinds, for user interfaces: a table of
// {name, value} entries ended by an entry with a null name and value 0,
// looked up with xEnumWithNames::FindByValue and FindByName (enum_lookup.h).
// Value 5 (DESKTOP_WINDOWS_OFFICER_TOOL) has no display name. Log texts keep
// printing the kinds by their enumerator names.
const xEnumWithNames::eNameValue* GetAppTypeDisplayNames();

}  // namespace xBase

// The value list is accepted but not used, since this step needs just the type name. The namespace
// is passed as an argument because the expansion takes place after xBase has been closed.
#define ZVK_XBASE_FORMAT(E, LIST) ZVK_PROTOCOL_ENUM_FORMAT(xBase, E);
// Has to follow the declarations above, because it refers to the types they create. Running it
// over the same master list means that an enumeration cannot be declared here and then be left out
// of this step.
ZVK_XBASE_PROTOCOL_ENUMS(ZVK_XBASE_FORMAT)
#undef ZVK_XBASE_FORMAT
