// A content key derived on a thread of its own.
#include "client_api/internal/content_key_derivation.h"

#include <utility>

#include "platform/thread_name.h"
#include "zvk_base/thread_breaker.h"
#include "zvk_crypto/crypt.h"
#include "zvk_crypto/cryptopp_kdf.h"

namespace xClientAPI {

eContentKeyDerivation::~eContentKeyDerivation() {
  Join();
  xCrypt::SecureWipe(client_part_);
  xCrypt::SecureWipe(server_part_);
  xCrypt::SecureWipe(key_);
}

void eContentKeyDerivation::Start(std::string client_part, std::string server_part,
                                  eThreadBreaker* wake) {
  if (started_) return;
  started_ = true;
  client_part_ = std::move(client_part);
  server_part_ = std::move(server_part);
  thread_ = std::thread([this, wake] {
    static_cast<void>(platform::SetCurrentThreadName("KEY_DERIVE"));  // a name only shows in tools
    key_ = xCrypt::DeriveKey(32, client_part_, server_part_, xCrypt::kDeriveStrong);
    done_.store(true, std::memory_order_release);
    // The client thread takes the key at its next step.
    if (wake != nullptr) wake->Break();
  });
}

std::string eContentKeyDerivation::TakeKey() {
  Join();
  if (taken_ || !done_.load(std::memory_order_acquire)) return std::string();
  taken_ = true;
  std::string key = std::move(key_);
  xCrypt::SecureWipe(key_);
  return key;
}

void eContentKeyDerivation::Join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace xClientAPI
