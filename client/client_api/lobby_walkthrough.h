// Following a service client through its entry from the caller's side, for
// programs that drive a client step by step (the demo, a command-line tool):
// the names of the client states, a one-line text of an event, and a wait
// for a client state that fetches and hands on the events meanwhile.
//
//   client->RegisterStart(id);
//   if (!xClientAPI::WaitForClientState(*client, xRD::WAIT_APPROVE_CODE, 30,
//                                       [](const xRD::eClientEvent& e) {
//                                         std::puts(xClientAPI::DescribeEvent(e).c_str());
//                                       })) ...
//
// Called on the caller's thread, like EventsGet.
#pragma once

#include <functional>
#include <string>

#include "client_api/client_impl.h"
#include "client_api/internal/client_events.h"

namespace xClientAPI {

// "READY_TO_ENTER", "ENTERED", ...; "UNKNOWN(n)" for another value.
std::string ClientStateName(int state);

// "state ENTERED", "start result 0 of request 3 (type 0)", "result -11
// (type 24)", or "event of type n" for the others.
std::string DescribeEvent(const xRD::eClientEvent& event);

// Fetches the client's events until one tells of a change to `state`, or
// `seconds` passed (false); each event fetched meanwhile goes to `seen`
// first. Events after the change in the same batch still go to `seen`.
bool WaitForClientState(xRD::eClient& client, int state, double seconds,
                        const std::function<void(const xRD::eClientEvent&)>& seen = {});

}  // namespace xClientAPI
