// HTTPS transfers of mail-server discovery on one libcurl multi handle.
#include "client_api_with_email/internal/internal/mail_server_discovery_http.h"

#include <algorithm>

namespace xClientWithEmail::xDiscoveryHttp {

struct eHttpsBatch::eEntry {
  struct eEasyClose {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  };
  struct eListClose {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  };
  eHttpsTransfer transfer;
  std::unique_ptr<CURL, eEasyClose> easy;
  std::unique_ptr<curl_slist, eListClose> headers;
  size_t max_answer_bytes = 0;
  bool too_long = false;
};

namespace {

size_t OnAnswerBytes(char* data, size_t size, size_t count, void* user) {
  auto* entry = static_cast<eHttpsBatch::eEntry*>(user);
  const size_t bytes = size * count;
  std::string& answer = entry->transfer.answer;
  if (answer.size() + bytes > entry->max_answer_bytes) {
    entry->too_long = true;
    return 0;  // fails the transfer with CURLE_WRITE_ERROR
  }
  answer.append(data, bytes);
  return bytes;
}

long MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
  return static_cast<long>(std::max<long long>(left, 1));
}

}  // namespace

eHttpsTransfer eHttpsTransfer::Get(const std::string& url) {
  eHttpsTransfer transfer;
  transfer.url = url;
  return transfer;
}

eHttpsBatch::eHttpsBatch(const eHttpsSettings& settings)
    : settings_(settings), multi_(curl_multi_init()) {
  for (const std::string& entry : settings_.connect_to) {
    curl_slist* list = curl_slist_append(connect_to_.get(), entry.c_str());
    if (list == nullptr) break;
    static_cast<void>(connect_to_.release());  // now owned by `list`
    connect_to_.reset(list);
  }
}

eHttpsBatch::~eHttpsBatch() {
  if (multi_) {
    for (const auto& entry : entries_) {
      if (entry->easy) curl_multi_remove_handle(multi_.get(), entry->easy.get());
    }
  }
}

size_t eHttpsBatch::Add(eHttpsTransfer transfer) {
  auto entry = std::make_unique<eEntry>();
  entry->transfer = std::move(transfer);
  entry->max_answer_bytes = settings_.max_answer_bytes;
  entries_.push_back(std::move(entry));
  return entries_.size() - 1;
}

const eHttpsTransfer& eHttpsBatch::Get(size_t index) const { return entries_.at(index)->transfer; }

bool eHttpsBatch::Start(size_t index, std::chrono::steady_clock::time_point deadline) {
  eEntry& entry = *entries_.at(index);
  eHttpsTransfer& t = entry.transfer;
  if (t.started || t.done) return t.started;
  t.started = true;
  entry.easy.reset(curl_easy_init());
  CURL* easy = entry.easy.get();
  bool set = multi_ != nullptr && easy != nullptr;
  const auto opt = [&](CURLoption option, auto value) {
    if (set && curl_easy_setopt(easy, option, value) != CURLE_OK) set = false;
  };
  opt(CURLOPT_URL, t.url.c_str());
  opt(CURLOPT_PROTOCOLS_STR, "https");
  opt(CURLOPT_FOLLOWLOCATION, 0L);
  opt(CURLOPT_NOSIGNAL, 1L);
  opt(CURLOPT_SSL_VERIFYPEER, 1L);
  opt(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings_.ca_file.empty()) {
    // The file alone: the system's certificate folder is not read as well.
    opt(CURLOPT_CAINFO, settings_.ca_file.c_str());
    opt(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  if (connect_to_) opt(CURLOPT_CONNECT_TO, connect_to_.get());
  opt(CURLOPT_CONNECTTIMEOUT_MS, settings_.connect_timeout_ms);
  opt(CURLOPT_TIMEOUT_MS, MillisecondsUntil(deadline));
  opt(CURLOPT_WRITEFUNCTION, &OnAnswerBytes);
  opt(CURLOPT_WRITEDATA, static_cast<void*>(&entry));
  opt(CURLOPT_PRIVATE, static_cast<void*>(&entry));
  if (t.post) {
    opt(CURLOPT_POST, 1L);
    opt(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body.size()));
    opt(CURLOPT_POSTFIELDS, t.body.data());
  }
  for (const std::string& header : t.headers) {
    curl_slist* list = curl_slist_append(entry.headers.get(), header.c_str());
    if (list == nullptr) {
      set = false;
      break;
    }
    static_cast<void>(entry.headers.release());
    entry.headers.reset(list);
  }
  if (entry.headers) opt(CURLOPT_HTTPHEADER, entry.headers.get());
  if (!t.user.empty()) {
    opt(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    opt(CURLOPT_USERNAME, t.user.c_str());
    opt(CURLOPT_PASSWORD, t.password.c_str());
  }
  if (set && curl_multi_add_handle(multi_.get(), easy) != CURLM_OK) set = false;
  if (!set) {
    t.done = true;
    t.ok = false;
    entry.easy.reset();
  }
  return set;
}

void eHttpsBatch::Run(std::chrono::steady_clock::time_point deadline,
                      const std::function<bool()>& stopped,
                      const std::function<bool(size_t)>& on_finished) {
  if (!multi_) return;
  CURLM* multi = multi_.get();
  int running = 0;
  while (!stopped()) {
    if (curl_multi_perform(multi, &running) != CURLM_OK) return;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      void* user = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &user);
      auto* entry = static_cast<eEntry*>(user);
      eHttpsTransfer& t = entry->transfer;
      t.done = true;
      t.curl_code = static_cast<int>(message->data.result);
      curl_easy_getinfo(message->easy_handle, CURLINFO_RESPONSE_CODE, &t.status);
      t.ok = message->data.result == CURLE_OK && t.status >= 200 && t.status < 300;
      if (!t.ok) t.answer.clear();
      curl_multi_remove_handle(multi, message->easy_handle);
      entry->easy.reset();
      size_t index = 0;
      while (entries_[index].get() != entry) ++index;
      if (on_finished(index)) return;
    }
    const bool any_running = std::any_of(entries_.begin(), entries_.end(), [](const auto& e) {
      return e->transfer.started && !e->transfer.done;
    });
    if (!any_running) return;
    const long left = MillisecondsUntil(deadline);
    if (std::chrono::steady_clock::now() >= deadline) return;
    // Short polls, so that a stop request is seen soon.
    if (curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::min<long>(left, 50)), nullptr) !=
        CURLM_OK) {
      return;
    }
  }
}

}  // namespace xClientWithEmail::xDiscoveryHttp
