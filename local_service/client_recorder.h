// A main-service client processor that records every answer and push it
// hears, for the tests, the demo and the benchmark that drive a client
// against the local service. It acknowledges delivery-status pushes at once,
// as the client library does.
//
//   const auto rec = MakeReferenced<xLocalService::eClientRecorder>();
//   transport.ProcessorRegister(rec.get());
//   ... Pump([&] { return rec->connect_acks > 0; });
//   transport.ProcessorUnregister(rec.get());
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sw/sw_jobs.h"
#include "sw/sw_processors.h"
#include "sw/sw_session.h"
#include "testing/wait_until.h"

namespace xLocalService {

// Turns the callbacks of a client session into values a test or demo can wait on and then inspect.
// Each callback that carries an answer stores it through Set() under the lock and only then raises
// its counter. A waiter that polls a counter and sees it move can therefore call Last() and find
// that answer, or a later one of the same kind. Storing and counting in the other order would let
// the waiter read the value from before. Nothing is reset between connections, so a recorder used
// for several runs keeps counting up.
class eClientRecorder : public xTransportClientSW::eProcessorSWConnect,
                        public xTransportClientSW::eProcessorSWRegister,
                        public xTransportClientSW::eProcessorSWLogin,
                        public xTransportClientSW::eProcessorSWAuth,
                        public xTransportClientSW::eProcessorSWUser,
                        public xTransportClientSW::eProcessorSWResource,
                        public xTransportClientSW::eProcessorSWService {
 public:
  using eSessionSW = xTransportClientSW::eSessionSW;

  // The last value of each kind, under the lock.
  struct eLast {
    std::string client_key;  // this connection's key at OnSessionConnected
    // False is also the value before any answer, so version_acks tells a refusal from silence.
    bool version_allowed = false;
    xBase::eConnectResult connect = xBase::InvalidEnum<xBase::eConnectResult>();
    std::string server_key;  // the session's service key at OnConnectAck
    xBase::eRegisterResult register_result = xBase::InvalidEnum<xBase::eRegisterResult>();
    std::string masked_phone;
    // Carries no InvalidEnum marker as the results around it do; approve_acks shows whether it was
    // ever filled.
    xBase::eAntiBruteForceResultInfo approve;
    xBase::eLoginResult login = xBase::InvalidEnum<xBase::eLoginResult>();
    xBase::eAuthSetResult auth_set = xBase::InvalidEnum<xBase::eAuthSetResult>();
    xBase::eAuthCheckResult auth_check = xBase::InvalidEnum<xBase::eAuthCheckResult>();
    // Written by both the auth set and the auth check answers, so it holds the key of whichever
    // came last.
    std::string server_ec_key;
    // The one field that accumulates: results are appended in order of arrival and never cleared,
    // and the number that came with each is dropped, so only the position tells them apart.
    std::vector<xBase::eUserCheckResult> user_checks;
    xBase::eResourceCreateResult create = xBase::InvalidEnum<xBase::eResourceCreateResult>();
    std::string link;
    std::string key_part;
    xBase::eResourceSetReadResult set_read = xBase::InvalidEnum<xBase::eResourceSetReadResult>();
    std::string delivery_login;
    xBase::eResourceDeliveryState delivery_status =
        xBase::InvalidEnum<xBase::eResourceDeliveryState>();
    xBase::eResourceUploadSessionCreateResult upload =
        xBase::InvalidEnum<xBase::eResourceUploadSessionCreateResult>();
    std::string dg_address;
    // Stays -1 until the first upload answer. The dg_ fields are then copied whatever the result
    // was, so look at `upload` before using them.
    int32_t dg_session_id = -1;
    std::string dg_key;
  };

  // Returns a copy made under the lock, so the caller can read the strings and the vector at
  // leisure while callbacks go on writing.
  eLast Last() {
    std::lock_guard<std::mutex> guard(lock_);
    return last_;
  }

  // The counters only grow. After a connect, a drop and a reconnect, connected is 2 and
  // disconnected is 1; to wait for a further event, compare with a count taken beforehand instead
  // of with zero.
  std::atomic<int> connected{0};
  std::atomic<int> disconnected{0};
  std::atomic<int> channels{0};
  std::atomic<int> version_acks{0};
  std::atomic<int> connect_acks{0};
  std::atomic<int> register_acks{0};
  std::atomic<int> approve_acks{0};
  std::atomic<int> login_acks{0};
  // Shared by OnAuthSetAck and OnAuthCheckAck: one set followed by one check gives 2.
  std::atomic<int> auth_acks{0};
  std::atomic<int> user_acks{0};
  std::atomic<int> create_acks{0};
  std::atomic<int> set_read_acks{0};
  std::atomic<int> delivery_pushes{0};
  std::atomic<int> delivery_acks_sent{0};
  std::atomic<int> upload_acks{0};

  void OnSessionConnected(eSessionSW* s) override {
    Set([&](eLast& l) { l.client_key = s->GetPublicKey(); });
    ++connected;
  }
  // Leaves the stored values alone, so Last() still shows the keys and answers of the closed
  // connection.
  void OnSessionDisconnected(eSessionSW*) override { ++disconnected; }
  void OnSessionCryptoEstablished(eSessionSW*) override { ++channels; }
  void OnVersionCheckAck(eSessionSW*, bool allowed, const std::string&,
                         const std::string&) override {
    Set([&](eLast& l) { l.version_allowed = allowed; });
    ++version_acks;
  }
  void OnConnectAck(eSessionSW* s, xBase::eConnectResult r) override {
    // Both fields change under one lock, so a copy from Last() never pairs one answer's result
    // with another's key.
    Set([&](eLast& l) {
      l.connect = r;
      l.server_key = s->GetServerPublicKey();
    });
    ++connect_acks;
  }
  void OnRegisterAck(eSessionSW*, xBase::eRegisterResult r, const std::string& masked, bool,
                     bool, const eStrings&) override {
    Set([&](eLast& l) {
      l.register_result = r;
      l.masked_phone = masked;
    });
    ++register_acks;
  }
  void OnApproveCodeAck(eSessionSW*, const xBase::eAntiBruteForceResultInfo& v) override {
    Set([&](eLast& l) { l.approve = v; });
    ++approve_acks;
  }
  void OnLoginAck(eSessionSW*, xBase::eLoginResult r, bool, const eStrings&) override {
    Set([&](eLast& l) { l.login = r; });
    ++login_acks;
  }
  void OnAuthSetAck(eSessionSW*, int32_t, xBase::eAuthSetResult r,
                    const std::string& key) override {
    Set([&](eLast& l) {
      l.auth_set = r;
      l.server_ec_key = key;
    });
    ++auth_acks;
  }
  void OnAuthCheckAck(eSessionSW*, int32_t, xBase::eAuthCheckResult r, const std::string& key,
                      const xBase::eAntiBruteForceResultInfo&) override {
    Set([&](eLast& l) {
      l.auth_check = r;
      l.server_ec_key = key;
    });
    ++auth_acks;
  }
  void OnUserCheckAck(eSessionSW*, int32_t, xBase::eUserCheckResult r) override {
    Set([&](eLast& l) { l.user_checks.push_back(r); });
    ++user_acks;
  }
  void OnResourceCreateAck(eSessionSW*, int32_t, xBase::eResourceCreateResult r,
                           const std::string& link, const std::string& part, uint64_t) override {
    Set([&](eLast& l) {
      l.create = r;
      l.link = link;
      l.key_part = part;
    });
    ++create_acks;
  }
  void OnResourceSetReadAck(eSessionSW*, const std::string&,
                            xBase::eResourceSetReadResult r) override {
    Set([&](eLast& l) { l.set_read = r; });
    ++set_read_acks;
  }
  void OnResourceDeliveryStatusUpdate(eSessionSW* s, int32_t updateId, const std::string&,
                                      const std::string& userLogin, const std::string&,
                                      const std::string&, const std::string&, xBase::eAppType,
                                      const std::string&, uint64_t,
                                      xBase::eResourceDeliveryState status) override {
    Set([&](eLast& l) {
      l.delivery_login = userLogin;
      l.delivery_status = status;
    });
    // Counted before the acknowledgement goes out; a waiter that needs the acknowledgement sent
    // should watch delivery_acks_sent.
    ++delivery_pushes;
    // Runs after Set() has released the lock, so sending does not hold up a reader in Last().
    // Without a job the push stays counted but unacknowledged, and delivery_acks_sent falls behind
    // delivery_pushes.
    if (const auto job = AdoptRef(s->FindJob<xTransportClientSW::eJobSWResource>())) {
      if (job->SendResourceDeliveryStatusUpdateAck(updateId)) ++delivery_acks_sent;
    }
  }
  void OnResourceUploadSessionCreateAck(eSessionSW*, const std::string&,
                                        xBase::eResourceUploadSessionCreateResult r,
                                        const std::string& address, int32_t id,
                                        const std::string& key) override {
    Set([&](eLast& l) {
      l.upload = r;
      l.dg_address = address;
      l.dg_session_id = id;
      l.dg_key = key;
    });
    ++upload_acks;
  }

 private:
  // `change` runs with the lock held and must not call Set() or Last(), since std::mutex is not
  // recursive.
  void Set(const std::function<void(eLast&)>& change) {
    std::lock_guard<std::mutex> guard(lock_);
    change(last_);
  }

  // Guards last_ only; the counters are atomic and are read without it.
  std::mutex lock_;
  eLast last_;
};

// Calls `step` until `done` holds, with no pause of its own (the step sleeps
// on its breaker); false after `seconds` (a broken run).
inline bool StepUntil(const std::function<bool()>& done, const std::function<void()>& step,
                      double seconds = 60.0) {
  // The zero is the pause between rounds, so a step that returns at once makes this a busy loop.
  return zvk_testing::PumpUntil(done, step, seconds, std::chrono::microseconds(0));
}

}  // namespace xLocalService
