// The cryptomail benchmarks' common part: a run's environment around the
// client with its mail account and authorized service account
// (cryptomail_test::eMailClient), made once for the whole run and let go at
// the end of main; a sender composed up to its attachments; and a send
// stepped until the carrier e-mail went out.
//
//   struct Environment {
//     bool Open() {
//       if (!mail.Open()) return zvk_bench::SetupFailed("my_bench", mail);
//       return true;
//     }
//     xClientWithEmail::cryptomail_test::eMailClient mail;
//     bool ready = false;
//   };
//   Environment* env = zvk_bench::RunEnvironment<Environment>(state);
//   if (env == nullptr) return;                  // skipped: the set-up failed
//   auto sender = zvk_bench::ComposeCryptomail(env->mail, handler);
//   ... attachments (sender null when a step failed) ...
//   std::chrono::steady_clock::time_point start, sent;
//   if (!zvk_bench::SendCryptomail(state, env->mail, sender, start, sent)) return;
//   zvk_bench::RunEnvironmentHolder<Environment>().reset();  // at the end of main
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "client_api_with_email/cryptomail_test_support.h"

namespace zvk_bench {

// The run's environment: made on first use and let go at the end of main,
// before the statics that its threads and settings use.
template <class Environment>
std::unique_ptr<Environment>& RunEnvironmentHolder() {
  static std::unique_ptr<Environment> env;
  return env;
}

// The run's environment, opened at its first use (its Open() result kept in
// `ready`); null, with the benchmark skipped, when it could not be set up.
template <class Environment>
Environment* RunEnvironment(benchmark::State& state) {
  std::unique_ptr<Environment>& env = RunEnvironmentHolder<Environment>();
  if (!env) {
    env = std::make_unique<Environment>();
    env->ready = env->Open();
  }
  if (!env->ready) {
    state.SkipWithError("the client could not be set up against the local service and mail servers");
    return nullptr;
  }
  return env.get();
}

// Says on stderr which step of `mail`'s set-up failed, under the benchmark's
// name; false, for the environment's Open to return.
inline bool SetupFailed(const char* bench, const xClientWithEmail::cryptomail_test::eMailClient& mail) {
  std::fprintf(stderr, "%s: set-up failed at %s\n", bench, mail.Error().c_str());
  return false;
}

// A sender of `mail`'s service account in EDIT with the mail's recipient in
// To and valid (given a phone number when the service asks for one), the
// subject and a short body set, ready for its attachments; null when any
// step failed.
inline std::shared_ptr<xClientWithEmail::iCryptomailExecutor_Sender> ComposeCryptomail(
    xClientWithEmail::cryptomail_test::eMailClient& mail,
    std::shared_ptr<xClientWithEmail::iCryptomailHandler_Sender> handler) {
  namespace mail_api = xClientWithEmail;
  std::shared_ptr<mail_api::iCryptomailExecutor_Sender> sender;
  const std::string to = mail.Recipient();
  if (mail.Facade().CryptomailSend(mail.Account(), std::move(handler), sender) !=
          mail_api::CRYPTOMAIL_SEND_SUCCESS ||
      !mail.Step([&] { return sender->IsEdit(); }) ||
      sender->AddressAdd(mail_api::iCryptomailAddress::TO, to) != mail_api::ADDRESS_ADD_SUCCESS) {
    return nullptr;
  }
  std::shared_ptr<mail_api::iCryptomailAddress> address = sender->AddressesUnique().back();
  if (!mail.Step([&] {
        return address->IsValid() || address->IsNeedPhoneNumber() || address->IsInvalid();
      })) {
    return nullptr;
  }
  if (address->IsNeedPhoneNumber() &&
      sender->AddressPhoneSetup(to, "+15550100100") != mail_api::PHONE_SET_SUCCESS) {
    return nullptr;
  }
  if (!mail.Step([&] { return address->IsValid() || address->IsInvalid(); }) ||
      !address->IsValid() || sender->SetupSubject("Quarterly report") != mail_api::SETUP_SUCCESS ||
      sender->SetupContent("<p>The figures are attached.</p>") != mail_api::SETUP_SUCCESS) {
    return nullptr;
  }
  return sender;
}

// Sends `sender` (null when composing it failed) and steps the client
// without pausing until the carrier e-mail went out, noting when the send
// started and when it was done; false, with the benchmark skipped, when
// composing or sending failed or the send did not end.
[[nodiscard]] inline bool SendCryptomail(
    benchmark::State& state, xClientWithEmail::cryptomail_test::eMailClient& mail,
    const std::shared_ptr<xClientWithEmail::iCryptomailExecutor_Sender>& sender,
    std::chrono::steady_clock::time_point& start, std::chrono::steady_clock::time_point& sent) {
  if (!sender) {
    state.SkipWithError("composing the cryptomail failed");
    return false;
  }
  start = std::chrono::steady_clock::now();
  if (sender->Send() != xClientWithEmail::SEND_SUCCESS ||
      !mail.Pump([&] { return sender->IsEmailSent() || sender->IsFail(); }) ||
      !sender->IsEmailSent()) {
    state.SkipWithError("the cryptomail was not sent");
    return false;
  }
  sent = std::chrono::steady_clock::now();
  return true;
}

}  // namespace zvk_bench
