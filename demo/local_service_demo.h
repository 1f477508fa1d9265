// Demo step of the main service client against the local service.
#pragma once

namespace zvk_demo {

// Starts the local service on loopback, registers a user's device with the
// approval code the service prints, authorizes, checks a user and creates a
// resource, printing each answer. True when every answer was a success.
bool LocalServiceStep();

}  // namespace zvk_demo
