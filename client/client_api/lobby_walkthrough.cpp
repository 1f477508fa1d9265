/*
 * Turns client states and events into short text, and polls a client for its events until a wanted
 * state is announced. WaitForClientState takes a batch of events, shows each one to the caller's
 * callback, gives the batch back and sleeps briefly before it asks again. DescribeEvent can serve
 * as the body of such a callback: it picks the wording by event type and leans on ClientStateName
 * for state changes. No state is kept here between calls.
 */
#include "client_api/lobby_walkthrough.h"

#include <chrono>
#include <thread>

namespace xClientAPI {

std::string ClientStateName(int state) {
  switch (state) {
    case xRD::CREATED: return "CREATED";
    case xRD::INITIALIZING: return "INITIALIZING";
    case xRD::INITIALIZING_FAIL: return "INITIALIZING_FAIL";
    case xRD::READY_TO_ENTER: return "READY_TO_ENTER";
    case xRD::REGISTRATION_STARTING: return "REGISTRATION_STARTING";
    case xRD::LOGIN_STARTING: return "LOGIN_STARTING";
    case xRD::CRYPTO_CHANNEL_STARTING: return "CRYPTO_CHANNEL_STARTING";
    case xRD::RELOGIN_STARTING: return "RELOGIN_STARTING";
    case xRD::CLEARING_INVALID_DATA: return "CLEARING_INVALID_DATA";
    case xRD::WAIT_APPROVE_CODE: return "WAIT_APPROVE_CODE";
    case xRD::START_APPROVE_CODE: return "START_APPROVE_CODE";
    case xRD::WAIT_AUTH_SET: return "WAIT_AUTH_SET";
    case xRD::START_AUTH_SET: return "START_AUTH_SET";
    case xRD::WAIT_AUTH_CHECK: return "WAIT_AUTH_CHECK";
    case xRD::START_AUTH_CHECK: return "START_AUTH_CHECK";
    case xRD::START_AUTH_RESTORE: return "START_AUTH_RESTORE";
    case xRD::ENTERED: return "ENTERED";
    case xRD::CONNECTION_LOST: return "CONNECTION_LOST";
    case xRD::LOGGING_OUT: return "LOGGING_OUT";
    case xRD::CLOSING: return "CLOSING";
    case xRD::CLOSED: return "CLOSED";
    // The number stays in the text, so an unlisted value can still be told apart: 77 gives
    // "UNKNOWN(77)".
    default: return "UNKNOWN(" + std::to_string(state) + ")";
  }
}

namespace {

// The result of a lobby result event; false for the other events.
bool LobbyResult(const xRD::eClientEvent& event, int& result) {
  // The type number alone picks the cast, with no check at run time, so a type added here must
  // stand under the class its events really have. `result` is left untouched when false is
  // returned.
  switch (event.GetType()) {
    case xRD::EVENT_RESULT_REGISTER_START:
      result = static_cast<const xRD::eEventResultRegisterStart&>(event).GetResult();
      return true;
    case xRD::EVENT_RESULT_LOGIN_START:
      result = static_cast<const xRD::eEventResultLoginStart&>(event).GetResult();
      return true;
    case xRD::EVENT_RESULT_AUTH_SET:
      result = static_cast<const xRD::eEventResultAuthSet&>(event).GetResult();
      return true;
    case xRD::EVENT_RESULT_APPROVE_CODE:
    case xRD::EVENT_RESULT_AUTH_CHECK:
    case xRD::EVENT_RESULT_AUTH_CHANGE_START:
    case xRD::EVENT_RESULT_AUTH_RESTORE_START:
      result = static_cast<const xRD::eEventResultAntiBruteForce&>(event).GetResult();
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string DescribeEvent(const xRD::eClientEvent& event) {
  const int type = event.GetType();
  const std::string of_type = " (type " + std::to_string(type) + ")";
  if (type == xRD::EVENT_UPDATE_CLIENT_STATE) {
    return "state " +
           ClientStateName(static_cast<const xRD::eEventUpdateClientState&>(event).GetState());
  }
  // A range test: every type up to this constant is cast to eEventRequestStartResult, so the
  // numbering of the event types matters here. The state change is handled before it and the lobby
  // results after it.
  if (type <= xRD::EVENT_REQUEST_START_RESULT_RESOURCE_DELETE_CACHE) {
    const auto& start = static_cast<const xRD::eEventRequestStartResult&>(event);
    return "start result " + std::to_string(start.GetResult()) + " of request " +
           std::to_string(start.GetRequestId()) + of_type;
  }
  int result = 0;
  if (LobbyResult(event, result)) return "result " + std::to_string(result) + of_type;
  return "event of type " + std::to_string(type);
}

// Looks at events only and never asks for the current state: if the client announced `state` in a
// batch fetched earlier, this waits until the time is up.
bool WaitForClientState(xRD::eClient& client, int state, double seconds,
                        const std::function<void(const xRD::eClientEvent&)>& seen) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(seconds));
  while (true) {
    bool reached = false;
    if (xRD::eEvents* events = client.EventsGet()) {
      for (int i = 0; i < events->GetCount(); ++i) {
        const xRD::eClientEvent* event = events->GetAt(i);
        if (seen) seen(*event);
        if (event->GetType() == xRD::EVENT_UPDATE_CLIENT_STATE &&
            static_cast<const xRD::eEventUpdateClientState*>(event)->GetState() == state) {
          reached = true;
        }
      }
      client.EventsRelease();
    }
    // Left only after the whole batch was seen and EventsRelease was called; a return from inside
    // the loop would skip the release. The deadline is tested after the fetch, so even 0 seconds
    // looks at the events once, and a change in the last batch still counts.
    if (reached) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace xClientAPI
