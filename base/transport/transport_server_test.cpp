// The service server's registry under load: clients connect and close on
// threads of their own (the server's sessions open on its listener thread
// and close on its runner thread) while other threads register and
// unregister processors. No attach may be lost or doubled.
#include "transport/transport_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "transport/internal/transport_test_support.h"

namespace svc_test {
namespace {

// Holds every session attached to it and counts calls that break the
// pairing: an attach of a held session, a detach of one not held.
class eSetRecorder : public xTransport::eProcessorBase {
 public:
  void Attach(xTransport::eSession* session) override {
    std::lock_guard<std::mutex> guard(lock_);
    ++attaches;
    if (!held_.insert(session).second) ++errors;
  }
  void Detach(xTransport::eSession* session) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (held_.erase(session) == 0) ++errors;
  }
  void Reset() override {
    std::lock_guard<std::mutex> guard(lock_);
    held_.clear();
  }
  std::set<xTransport::eSession*> Held() {
    std::lock_guard<std::mutex> guard(lock_);
    return held_;
  }
  std::atomic<int> errors{0};
  std::atomic<int> attaches{0};

 private:
  std::mutex lock_;
  std::set<xTransport::eSession*> held_;
};

std::set<xTransport::eSession*> OpenSessions(xTransport::eProcessors* registry) {
  std::set<xTransport::eSession*> open;
  eCriticalSectionScope lock(registry->GetSessions().GetLock());
  for (xTransport::eSession* session : registry->GetSessions()) open.insert(session);
  return open;
}

TEST(ServiceServerStressTest, RegistrationsMeetOpeningAndClosingConnections) {
  eThreadPool pool(256);
  eThreadBreaker server_breaker(20, 1.0f);
  eSvcServer server(&pool);
  ASSERT_TRUE(server.Open("127.0.0.1:0", 0, 0));
  const std::string address =
      "127.0.0.1:" + std::to_string(server.GetBoundAddress().HostPort());
  xTransport::eProcessors* registry = server.GetRegistry();

  constexpr int kClients = 6;
  constexpr int kProcessorThreads = 3;
  constexpr int kProcessorsPerThread = 3;
  const auto churn_time = std::chrono::milliseconds(1500);

  std::vector<eReferencedHolder<eSetRecorder>> recorders;
  for (int i = 0; i < kProcessorThreads * kProcessorsPerThread; ++i) {
    recorders.push_back(MakeReferenced<eSetRecorder>());
  }
  std::vector<std::vector<bool>> registered(kProcessorThreads,
                                            std::vector<bool>(kProcessorsPerThread));
  std::atomic<bool> churn{true};
  std::atomic<int> settled{0};
  std::atomic<bool> finish{false};
  std::atomic<int> cycles{0};

  std::vector<std::thread> threads;
  for (int t = 0; t < kProcessorThreads; ++t) {
    threads.emplace_back([&, t] {
      unsigned seed = 5u + t;
      while (churn.load()) {
        seed = seed * 1103515245u + 12345u;
        const int k = (seed >> 8) % kProcessorsPerThread;
        eSetRecorder* r = recorders[t * kProcessorsPerThread + k].get();
        if (registered[t][k]) {
          server.Unregister(r);
        } else {
          server.Register(r);
        }
        registered[t][k] = !registered[t][k];
        std::this_thread::sleep_for(std::chrono::microseconds((seed >> 4) % 400));
      }
    });
  }
  std::vector<std::thread> client_threads;
  for (int c = 0; c < kClients; ++c) {
    client_threads.emplace_back([&, c] {
      eThreadBreaker breaker(10, 1.0f);
      eSvcClient client(&pool, &breaker, 0.05f, c + 1);
      const auto step = [&] {
        client.Update();
        breaker.Sleep();
      };
      // Connect, stay a little, close; again until the churn ends.
      while (churn.load()) {
        if (!client.Open(address, "", 0, 0)) break;
        PumpUntil([&] { return client.IsConnected() || !churn.load(); }, step, 5.0);
        for (int i = 0; i < c % 3; ++i) step();
        client.Close();
        ++cycles;
      }
      // Then stay connected until the check is done.
      if (client.Open(address, "", 0, 0)) {
        PumpUntil([&] { return client.IsConnected(); }, step, 10.0);
      }
      ++settled;
      while (!finish.load()) step();
      client.Close();
    });
  }

  std::this_thread::sleep_for(churn_time);
  churn.store(false);
  for (std::thread& thread : threads) thread.join();
  // Every client is connected again; wait until the server has seen all of
  // them open and every registered processor holds exactly those sessions.
  ASSERT_TRUE(PumpUntil([&] { return settled.load() == kClients; },
                        [&] { server_breaker.Sleep(); }));
  const bool consistent = PumpUntil(
      [&] {
        const std::set<xTransport::eSession*> open = OpenSessions(registry);
        if (open.size() != static_cast<size_t>(kClients)) return false;
        for (int t = 0; t < kProcessorThreads; ++t) {
          for (int k = 0; k < kProcessorsPerThread; ++k) {
            eSetRecorder* r = recorders[t * kProcessorsPerThread + k].get();
            if (r->Held() != (registered[t][k] ? open : std::set<xTransport::eSession*>())) {
              return false;
            }
          }
        }
        return true;
      },
      [&] { server_breaker.Sleep(); }, 10.0);
  EXPECT_TRUE(consistent);
  EXPECT_GT(cycles.load(), kClients);
  RecordProperty("connection_cycles", cycles.load());
  std::printf("connection cycles: %d\n", cycles.load());
  for (const auto& r : recorders) EXPECT_EQ(r->errors.load(), 0);

  finish.store(true);
  for (std::thread& thread : client_threads) thread.join();
  // Let the server drop the connections before its runner stops (see the
  // loopback tests).
  server.Disconnect();
  EXPECT_TRUE(PumpUntil(
      [&] { return server.IsIdle() && server.GetThreads().GetThreadCount() == 0; },
      [&] { server_breaker.Sleep(); }));
  server.Close();
  for (const auto& r : recorders) {
    EXPECT_TRUE(r->Held().empty());
    EXPECT_EQ(r->errors.load(), 0);
    server.Unregister(r.get());
  }
  recorders.clear();
}

}  // namespace
}  // namespace svc_test
