// The entry of the e-mail client library: ClientCreate makes the one client
// of the process, ClientDestroy shuts it down and releases it. Both run on
// the host's thread, the one that also drives the client's Update.
//
//   xClientWithEmail::iClient* client = nullptr;
//   xRD::eLibraryInitResult library_result = xRD::LIBRARY_INIT_SUCCESS;
//   if (xClientWithEmail::ClientCreate(folder, xRD::APP_TYPE_DESKTOP_WINDOWS, "2.1", handler,
//                                      &library_result, &client) != 0)
//     ...;
//   while (!client->IsInitialized()) client->Update();   // the host's pump
//   ...
//   xClientWithEmail::ClientDestroy(&client);             // client is null afterwards
//
// ClientCreate loads "client_api_with_email.set" from the folder first, so
// that every setting applies, starts the service library and libcurl,
// derives the device-bound key (the disk serial as salt, or the
// per-installation value kept 0600 in the folder when the disk has none) and
// starts the client. A failed start undoes all of that, so a later
// ClientCreate works.
//
// A process that ends with the client still open (no ClientDestroy: the host
// returned from main, or an exception left it) has it shut down from an exit
// hook, as ClientDestroy would, before the library's static objects go: what
// the database committed stays, and nothing crashes on the way out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client_api/client_api_entry.h"
#include "client_api/client_values.h"
#include "client_api_with_email/client_with_mail_client.h"
// The host's interfaces of an account and of an addition.
#include "client_api_with_email/internal/email_account_add_executor.h"

namespace xClientWithEmail {

enum eClientCreateResult : int8_t {
  SUCCESS = 0,
  FAIL_ALREADY_CREATED = -1,  // `*client` holds the existing client
  FAIL_LIBRARY_INIT = -2,     // `*library_init_result` says why
  FAIL_INIT = -3,
};

eClientCreateResult ClientCreate(const std::string& folder, xRD::eAppType app_type,
                                 const std::string& version,
                                 std::shared_ptr<iClienHandler_State> handler,
                                 xRD::eLibraryInitResult* library_init_result, iClient** client);

// True when `*client` was the client: it is shut down (CLOSING_START,
// CLOSING_PROCESS, CLOSED), released and `*client` set to null. False, with
// nothing changed, for any other pointer.
[[nodiscard]] bool ClientDestroy(iClient** client);

}  // namespace xClientWithEmail
