// Demo step: a service client's entry through the library's public
// interface against the local service on loopback.
#pragma once

#include <string>

namespace zvk_demo {

// Starts the local service (name server, locator, main service), registers
// a client with the approval code the service would send by SMS, sets its
// password, makes the client again as after a restart and logs it in with
// the password, then logs it out. `folder` holds the library's data. True
// when every step ended as it should.
bool LobbyStep(const std::string& folder);

}  // namespace zvk_demo
