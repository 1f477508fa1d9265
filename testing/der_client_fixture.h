// The fixture of a DER-protocol client test: the protocol's server end on
// 127.0.0.1 (a free port) with the test's behaviour registered, and the
// client under test, built on the same pool with a recorder registered; the
// test opens the client and pumps its Update until what it waits for holds.
//
//   class NsTransportTest
//       : public zvk_testing::DerClientFixture<eTransportClient, eTestNameServer,
//                                              eTransportNS, eRecorder> {};
//   TEST_F(NsTransportTest, ...) {
//     client_->SetPinSha256(server_->GetPinSha256());
//     ASSERT_TRUE(client_->Open(ServerAddress(), "", 0, 0));
//     ASSERT_TRUE(Pump([&] { return recorder_->connected > 0; }));
//   }
//
// TearDown closes and unregisters both ends and joins every thread of the
// pool.
//
// ThreadedClientFixture adds the protocol's client on a thread of its own
// (threaded_, built on a pool of its own, client_pool_, with a recorder,
// threaded_recorder_, registered); it is closed and its pool's threads
// joined before the base's TearDown:
//
//   class NsThreadedTransportTest
//       : public zvk_testing::ThreadedClientFixture<NsTransportTest, eTransportNSWithThread,
//                                                   eThreadRecorder> {};
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "testing/wait_until.h"
#include "zvk_base/referenced.h"
#include "zvk_base/thread.h"
#include "zvk_base/thread_breaker.h"

namespace zvk_testing {

template <class Server, class Behaviour, class Client, class Recorder>
class DerClientFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<Server>(&pool_);
    behaviour_ = MakeReferenced<Behaviour>();
    server_->ProcessorRegister(behaviour_.get());
    ASSERT_TRUE(server_->Open("127.0.0.1:0", 0, 0));
    recorder_ = MakeReferenced<Recorder>();
    client_ = std::make_unique<Client>(&pool_, &breaker_);
    client_->ProcessorRegister(recorder_.get());
  }
  void TearDown() override {
    client_->Close();
    client_->ProcessorUnregister(recorder_.get());
    client_.reset();
    recorder_ = nullptr;
    server_->Close();
    server_->ProcessorUnregister(behaviour_.get());
    server_.reset();
    behaviour_ = nullptr;
    pool_.StopAll();
  }

  // "127.0.0.1:<port>" of the server end.
  std::string ServerAddress() const { return server_->GetBoundAddress().ToString(true); }

  // Runs the client's Update (one breaker sleep apart) until `done` holds
  // (true) or `seconds` pass (false).
  bool Pump(const std::function<bool()>& done, double seconds = kWaitSeconds) {
    return PumpUntil(
        done,
        [&] {
          client_->Update();
          breaker_.Sleep();
        },
        seconds, std::chrono::microseconds(0));
  }
  // Pumps for a while (a settling period, not a timing assertion).
  void PumpFor(double seconds) {
    Pump([] { return false; }, seconds);
  }

  eThreadPool pool_{32};
  eThreadBreaker breaker_{5, 1.0f};
  std::unique_ptr<Server> server_;
  eReferencedHolder<Behaviour> behaviour_;
  eReferencedHolder<Recorder> recorder_;
  std::unique_ptr<Client> client_;
};

template <class Fixture, class Client, class Recorder>
class ThreadedClientFixture : public Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    threaded_ = std::make_unique<Client>(&client_pool_);
    threaded_recorder_ = MakeReferenced<Recorder>();
    threaded_->ProcessorRegister(threaded_recorder_.get());
  }
  void TearDown() override {
    threaded_->Close();
    threaded_->ProcessorUnregister(threaded_recorder_.get());
    threaded_.reset();
    threaded_recorder_ = nullptr;
    client_pool_.StopAll();
    Fixture::TearDown();
  }

  // The client's own pool: it holds only the client's threads.
  eThreadPool client_pool_{8};
  std::unique_ptr<Client> threaded_;
  eReferencedHolder<Recorder> threaded_recorder_;
};

}  // namespace zvk_testing
