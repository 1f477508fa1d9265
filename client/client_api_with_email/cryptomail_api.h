// The host's interfaces of cryptomails: an e-mail account's service
// accounts (the list, an account's authorization and its resource
// operations), the cryptomail facade that `iClient::Cryptomail` hands out,
// the sender with its addresses and attachment uploads, and the loader with
// its attachment downloads and decrypted contents. A host (the demo, the
// managed interface) includes this one header; the types themselves stay in
// the module's internal headers.
//
//   std::shared_ptr<iRDAccount> account = email_account->RDAccounts().Find(service);
//   ... authorize it (eRDAccount::Authorize), then:
//   std::shared_ptr<xClientWithEmail::iCryptomailExecutor_Sender> sender;
//   client->Cryptomail()->CryptomailSend(account, handler, sender);
//   ... in EDIT: AddressAdd, SetupSubject, SetupContent, AttachmentAddFile, Send
//   ... the host's Update pump drives it to EMAIL_SENT
//   std::shared_ptr<xClientWithEmail::iCryptomailExecutor_Loader> loader;
//   client->Cryptomail()->CryptomailLoad(link, recipient_account, handler, loader);
//   ... LOADED: HTMLBody, Attachments (LoadAttachment into a file), SetRead
//   ... drop `loader` (its last copy) and the link may be loaded again
//
// After a restart the client loads the stored accounts, but nothing logs them
// in: each side of an e-mail account reads LOGGED_OUT until the host hands it
// a connection handler, and each service account reads LOGGED_OUT until the
// host starts an authorization for it. A host that starts again therefore:
//
//   ClientCreate(path, ...);  ... Update until State() leaves INITIALIZING_START
//   for (auto& account : client->EmailAccounts()->Items()) {
//     account->ReceiverLogin(handler);   // the login runs in the next Updates
//     account->SenderLogin(handler);
//   }
//   ... Update until ReceiverState() and SenderState() read LOGGED_IN
//   ... then, per service account (RDAccounts().Find), Authorize as above
//   (its executor asks for what the service wants: a password, a code)
#pragma once

#include "client_api_with_email/client_with_mail_api.h"
#include "client_api_with_email/internal/cryptomail.h"
#include "client_api_with_email/internal/cryptomail_attachment_download.h"
#include "client_api_with_email/internal/cryptomail_executor_loader.h"
#include "client_api_with_email/internal/cryptomail_executor_sender.h"
#include "client_api_with_email/internal/email_account.h"
#include "client_api_with_email/internal/service_account.h"
#include "client_api_with_email/internal/service_account_list.h"
