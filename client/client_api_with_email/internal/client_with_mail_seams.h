// What the client object holds of the parts of the e-mail core that are
// built beside it: the cryptomail facade with its IMAP path cache
// (cryptomail.h, cryptomail_imap_path_cache.h), the schema converter
// (db_converter.h), the accounts list (email_accounts_list.h) and the service
// accounts of an account (service_account_list.h).
#pragma once

#include "client_api_with_email/internal/client_with_mail_types.h"
#include "client_api_with_email/internal/cryptomail.h"
#include "client_api_with_email/internal/cryptomail_imap_path_cache.h"
#include "client_api_with_email/internal/service_account_list.h"
#include "client_api_with_email/db_converter.h"
#include "zvk_base/events.h"

namespace xClientWithEmail {

class eClient;
class eEmailAccount;
class eEmailAccounts;

}  // namespace xClientWithEmail
