// The redirect listener's thread and the slot between it and the owner.
#include "zvk_email_gsuite/gsuite_redirect_catcher.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "zvk_email_base/email_settings.h"
#include "zvk_email_base/oauth2_sign_in.h"
#include "zvk_base/error.h"
#include "zvk_base/set.h"

namespace xEmailGSuite {

namespace {

eSet<int> s_redirectCatcherMaxWaiting("zvk_email_gsuite_redirectCatcherMaxWaiting", 4);

// One wait of the listener; Stop ends it early, so its length only bounds
// how often the thread wakes by itself.
constexpr int kReceiveMs = 60000;

void Log(const std::string& text) { xConsole::WarningS(__FILE__, __LINE__, text); }

// The one `state` of a query; false when there is none, or more than one.
bool QueryState(const std::string& address, std::string& state) {
  std::vector<xEmail::eQueryParameter> query;
  if (!xEmail::ParseUrlQuery(address, query)) return false;
  int found = 0;
  for (const xEmail::eQueryParameter& parameter : query) {
    if (parameter.name != "state") continue;
    state = parameter.value;
    ++found;
  }
  return found == 1;
}

}  // namespace

bool RedirectBelongsTo(const std::string& redirect_address, const std::string& sign_in_address) {
  const int cap = xEmail::g_oauth2RedirectMaxSize.Value() > 0
                      ? xEmail::g_oauth2RedirectMaxSize.Value()
                      : xEmail::kOAuth2RedirectMaxSizeDefault;
  const xEmail::eRedirect redirect =
      xEmail::ReadAuthorizationRedirect(redirect_address, static_cast<size_t>(cap));
  if (redirect.check == xEmail::eRedirectCheck::MALFORMED ||
      redirect.check == xEmail::eRedirectCheck::TOO_LONG || !redirect.has_state ||
      redirect.state.empty()) {
    return false;
  }
  std::string expected;
  return QueryState(sign_in_address, expected) && !expected.empty() && expected == redirect.state;
}

eRedirectCatcher::~eRedirectCatcher() { Stop(); }

bool eRedirectCatcher::Start(const std::string& redirect_uri) {
  Stop();
  if (!listener_.Open(redirect_uri)) {  // the listener says why
    Log("[GSUITE][eRedirectCatcher] the browser's return is not caught here; it has to be "
        "handed over");
    return false;
  }
  stopping_ = false;
  thread_ = std::thread(&eRedirectCatcher::Run, this);
  return true;
}

void eRedirectCatcher::Stop() {
  if (thread_.joinable()) {
    stopping_ = true;
    listener_.Stop();
    thread_.join();
  }
  listener_.Close();
  eCriticalSectionScope scope(lock_);
  received_.clear();
}

std::optional<std::string> eRedirectCatcher::TakeReceived() {
  eCriticalSectionScope scope(lock_);
  if (received_.empty()) return std::nullopt;
  std::string front = std::move(received_.front());
  received_.pop_front();
  return front;
}

void eRedirectCatcher::Run() {
  while (!stopping_) {
    const auto started = std::chrono::steady_clock::now();
    std::string back;
    if (listener_.Receive(kReceiveMs, back)) {
      eCriticalSectionScope scope(lock_);
      if (received_.size() >= static_cast<size_t>(std::max(1, s_redirectCatcherMaxWaiting.Value()))) {
        Log("[GSUITE][eRedirectCatcher] a browser return is dropped: too many wait to be taken");
        continue;
      }
      received_.push_back(std::move(back));
      continue;
    }
    // Without a Stop, Receive ends early only when the socket failed: the
    // thread ends instead of spinning, and the host's hand-over still works.
    if (!stopping_ && std::chrono::steady_clock::now() - started <
                          std::chrono::milliseconds(kReceiveMs / 2)) {
      Log("[GSUITE][eRedirectCatcher] the listener failed; the browser's return has to be handed "
          "over");
      return;
    }
  }
}

}  // namespace xEmailGSuite
