// The EWS member of the mail-service framework: the service that an e-mail
// account of type EWS runs (thread "EWS"). It creates the account's
// authorizer and hands it, shared, to its three controls (ews_controls.h);
// it keeps no reference of its own. Its thread wakes on requests and on
// finished HTTP transfers (the HTTP client wakes the service's breaker).
//
// The service registers itself for xEmail::EWS from this library; a program
// that links the library only through the account calls
// RegisterService() once, so that the linker keeps the registration:
//
//   xEmailEWS::RegisterService();
//   xEmail::eEmailAccount account(xEmail::EWS, nullptr, pool, &owner_breaker);
#pragma once

#include <string>

#include "zvk_email_base/email_service.h"

namespace xEmailEWS {

class eService : public xEmail::eService {
 public:
  eService(const std::string& name, const xEmail::iServiceSettings* settings, eThreadPool* pool,
           eThreadBreaker* owner_breaker);
  // The base stops the thread before the controls (and with them the
  // authorizer and its HTTP client) go.
};

// Keeps the registration of the EWS service for xEmail::EWS in the program.
void RegisterService();

}  // namespace xEmailEWS
