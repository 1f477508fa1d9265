// Test support for service clients (tests only, header only).
//
//  - kTestDeviceId: a valid device id (128 hex characters).
//  - ClientEvents: every event a client handed out so far, as (type, value)
//    pairs, fetched with EventsGet/EventsRelease; `value` is the state of a
//    state change, the result of a start result, 0 otherwise.
//  - ManualClient: an eClientImpl on a temporary folder whose steps the test
//    runs itself (no CLIENT thread), for deterministic control tests.
//
//   client_api_test::ManualClient client(dir.Path("c") + "/");
//   ASSERT_TRUE(client.StepUntilState(xRD::READY_TO_ENTER));
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client_api/client_impl.h"
#include "client_api/device_info.h"
#include "testing/wait_until.h"
#include "zvk_base/thread.h"

namespace client_api_test {

inline const std::string kTestDeviceId(128, 'a');

struct EventSeen {
  int type;
  int value;
  int request_id;
  bool operator==(const EventSeen& other) const {
    return type == other.type && value == other.value && request_id == other.request_id;
  }
};

class ClientEvents {
 public:
  explicit ClientEvents(xRD::eClient& client) : client_(client) {}

  // Fetches what is queued now; appends it to `seen`.
  void Fetch() {
    xRD::eEvents* events = client_.EventsGet();
    if (events == nullptr) return;
    for (int i = 0; i < events->GetCount(); ++i) seen.push_back(Describe(*events->GetAt(i)));
    client_.EventsRelease();
  }
  // Fetches until `count` events were seen (false after the wait limit).
  bool WaitFor(size_t count) {
    return zvk_testing::PumpUntil([&] { return seen.size() >= count; }, [&] { Fetch(); });
  }
  // The states of the state changes seen, in order.
  std::vector<int> States() const {
    std::vector<int> states;
    for (const EventSeen& event : seen) {
      if (event.type == xRD::EVENT_UPDATE_CLIENT_STATE) states.push_back(event.value);
    }
    return states;
  }
  // The events other than state changes.
  std::vector<EventSeen> Others() const {
    std::vector<EventSeen> others;
    for (const EventSeen& event : seen) {
      if (event.type != xRD::EVENT_UPDATE_CLIENT_STATE) others.push_back(event);
    }
    return others;
  }

  static EventSeen Describe(const xRD::eClientEvent& event) {
    const int type = event.GetType();
    if (type == xRD::EVENT_UPDATE_CLIENT_STATE) {
      return {type, static_cast<const xRD::eEventUpdateClientState&>(event).GetState(), -1};
    }
    if (type <= xRD::EVENT_REQUEST_START_RESULT_RESOURCE_DELETE_CACHE) {
      const auto& start = static_cast<const xRD::eEventRequestStartResult&>(event);
      return {type, start.GetResult(), start.GetRequestId()};
    }
    return {type, 0, -1};
  }

  std::vector<EventSeen> seen;

 private:
  xRD::eClient& client_;
};

// A client stepped by the test on its own thread.
class ManualClient {
 public:
  explicit ManualClient(const std::string& folder, const std::string& login = "alice@example.com")
      : device_(kTestDeviceId, "host", "linux"),
        pool_(50),
        client_(MakeReferenced<xClientAPI::eClientImpl>(1, "1.0", "svc", login, folder, device_,
                                                        &pool_)) {
    // What Start does, without the thread.
    client_->StateSet(xRD::INITIALIZING);
    client_->GetInitControl().Start();
  }
  ~ManualClient() {
    client_->Stop();
    client_ = nullptr;
    pool_.StopAll();
  }

  xClientAPI::eClientImpl& operator*() const { return *client_; }
  xClientAPI::eClientImpl* operator->() const { return client_.get(); }

  void Step() { client_->Update(); }
  bool StepUntilState(int state) {
    return zvk_testing::PumpUntil([&] { return client_->State() == state; }, [&] { Step(); });
  }

 private:
  xClientAPI::eDeviceInfo device_;
  eThreadPool pool_;
  eReferencedHolder<xClientAPI::eClientImpl> client_;
};

}  // namespace client_api_test
