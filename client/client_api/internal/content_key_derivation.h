// The derivation of a content key from the client's and the server's parts
// on a short-lived thread of its own. The derivation is the slow step of a
// content's key (tens of milliseconds of PBKDF2): the client thread starts
// it as soon as both parts are known and goes on meanwhile (with the
// record's database writes, its other transfers); the thread wakes the
// client thread when the key is there.
//
//   eContentKeyDerivation derivation;
//   derivation.Start(client_part, server_part, &client.GetBreaker());
//   ... on a later step of the client thread:
//   if (derivation.IsDone()) key = derivation.TakeKey();
//
// The thread reads only the object's own copies of the parts, and is joined
// by TakeKey, Join or the destructor; the parts and the key are wiped there.
#pragma once

#include <atomic>
#include <string>
#include <thread>

class eThreadBreaker;

namespace xClientAPI {

class eContentKeyDerivation {
 public:
  eContentKeyDerivation() = default;
  eContentKeyDerivation(const eContentKeyDerivation&) = delete;
  eContentKeyDerivation& operator=(const eContentKeyDerivation&) = delete;
  // Joins a running derivation and wipes the parts and the key.
  ~eContentKeyDerivation();

  // Starts deriving the 32-byte key from `client_part` and `server_part`;
  // `wake` (may be null) is broken once the key is there. Once only.
  void Start(std::string client_part, std::string server_part, eThreadBreaker* wake);
  bool IsStarted() const { return started_; }
  // The key is there (TakeKey does not wait).
  bool IsDone() const { return done_.load(std::memory_order_acquire); }
  // The client's part it derives from.
  const std::string& ClientPart() const { return client_part_; }
  // Waits for the derivation and hands out the key (empty when the
  // derivation failed or was never started).
  std::string TakeKey();
  // Waits for a running derivation to end.
  void Join();

 private:
  // Set before the thread starts, read by it, wiped after it was joined.
  std::string client_part_;
  std::string server_part_;
  // Written by the thread before it sets done_.
  std::string key_;
  std::atomic<bool> done_{false};
  bool started_ = false;
  bool taken_ = false;
  std::thread thread_;
};

}  // namespace xClientAPI
