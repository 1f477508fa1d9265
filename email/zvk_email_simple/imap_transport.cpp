#include "zvk_email_simple/imap_transport.h"

#include <curl/curl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "zvk_crypto/crypt_tools.h"
#include "zvk_email_base/email_settings.h"
#include "zvk_email_simple/imap_parsers.h"
#include "zvk_email_simple/imap_answer_reader.h"
#include "zvk_email_base/mailbox_name.h"
#include "zvk_email_base/mime_decoder.h"
#include "zvk_base/format.h"
#include "zvk_base/timer.h"

namespace xEmailSimple {
namespace {

// The caller's failure result when a folder path gave no mailbox name;
// nothing when it did.
template <class R>
std::optional<R> NameFailure(eIMAPTransport::eNameResult name_result) {
  switch (name_result) {
    case eIMAPTransport::eNameResult::BAD_PATH:
      return R::PARAM_FOLDER_INVALID;
    case eIMAPTransport::eNameResult::FAILED:
      return R::FAIL_BY_SERVICE;
    case eIMAPTransport::eNameResult::OK:
      break;
  }
  return std::nullopt;
}

// The reference of libcurl's LIST: always a quoted string ("" for the top),
// backslash and quote escaped.
std::string QuoteReference(const std::string& name) {
  std::string quoted = "\"";
  for (const char c : name) {
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// The name of PathToString carries the backslashes doubled (the quoted
// form); the wire name has them single.
std::string UndoubleBackslashes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') ++i;
  }
  return out;
}

// The body stream of a transfer with its handle: libcurl's own fetch names
// the size of the literal before its bytes come.
struct eBodyTarget {
  CURL* curl;
  IO::eMemoryStream* stream;
};

// A literal announced larger than "zvk_email_transportMaxAnswerSize" is
// refused at its first bytes, before any of it is held; one that fits gets
// its block at once, so that the answer never holds more than the cap (no
// doubling past it, no old and new block side by side).
size_t CurlWriteBody(char* data, size_t size, size_t count, void* target) {
  auto* body = static_cast<eBodyTarget*>(target);
  if (body == nullptr) return 0;
  curl_off_t announced = -1;
  if (body->curl != nullptr &&
      curl_easy_getinfo(body->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
      announced > 0) {
    const int max_setting = g_transportMaxAnswerSize.Value();
    const uint64_t max = max_setting > 0 ? static_cast<uint64_t>(max_setting) : 0;
    if (static_cast<uint64_t>(announced) > max) {
      xEmail::LogEmail(1, (format("[EMAIL][Curl] answer of %1% bytes announced, larger than %2% "
                                  "bytes refused") %
                           static_cast<uint64_t>(announced) % max)
                              .str());
      return 0;
    }
    if (body->stream->GetSize() == 0) {
      static_cast<void>(body->stream->Reserve(static_cast<size_t>(announced)));  // a hint only
    }
  }
  return CurlWriteToStream(data, size, count, body->stream);
}

// The IMAP sequence sets of `ids` (UIDs in decimal, in any order, repeats
// allowed): runs of consecutive numbers written "a:b", each set at most about
// `max_length` characters, so that no command line grows past what servers
// take (RFC 7162 asks clients for at most 8,192 octets).
std::vector<std::string> SequenceSets(const std::vector<std::string>& ids, size_t max_length) {
  std::vector<uint32_t> numbers;
  numbers.reserve(ids.size());
  for (const std::string& id : ids) {
    if (IsMessageId(id)) numbers.push_back(static_cast<uint32_t>(std::stoul(id)));
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  std::vector<std::string> sets;
  std::string set;
  for (size_t i = 0; i < numbers.size();) {
    size_t last = i;
    while (last + 1 < numbers.size() && numbers[last + 1] == numbers[last] + 1) ++last;
    std::string run = std::to_string(numbers[i]);
    if (last > i) run += ":" + std::to_string(numbers[last]);
    if (!set.empty() && set.size() + 1 + run.size() > max_length) {
      sets.push_back(std::move(set));
      set.clear();
    }
    if (!set.empty()) set += ',';
    set += run;
    i = last + 1;
  }
  if (!set.empty()) sets.push_back(std::move(set));
  return sets;
}

// The longest sequence set of one FLAGS fetch.
constexpr size_t kMaxSequenceSet = 7000;

// Appends `n` bytes to `text` without its block ever growing past `max`:
// std::string's own growth would double the block past the cap.
void AppendCapped(std::string& text, const char* data, size_t n, size_t max) {
  const size_t needed = text.size() + n;
  if (needed > text.capacity()) {
    std::string grown;
    grown.reserve(std::min(std::max(needed, 2 * text.capacity()), std::max(needed, max)));
    grown.append(text);
    text.swap(grown);
  }
  text.append(data, n);
}

// What the body of libcurl's own fetch goes into: the stream of a command,
// or a text of the caller's (a fetched message, so that it is held once).
struct eBodyText {
  CURL* curl;
  std::string* text;
};

// As CurlWriteBody, into a text.
size_t CurlWriteBodyText(char* data, size_t size, size_t count, void* target) {
  auto* body = static_cast<eBodyText*>(target);
  const size_t bytes = size * count;
  if (body == nullptr || body->text == nullptr || bytes == 0) return 0;
  const int max_setting = g_transportMaxAnswerSize.Value();
  const size_t max = max_setting > 0 ? static_cast<size_t>(max_setting) : 0;
  curl_off_t announced = -1;
  if (body->curl != nullptr &&
      curl_easy_getinfo(body->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
      announced > 0) {
    if (static_cast<uint64_t>(announced) > max) {
      xEmail::LogEmail(1, (format("[EMAIL][Curl] answer of %1% bytes announced, larger than %2% "
                                  "bytes refused") %
                           static_cast<uint64_t>(announced) % static_cast<uint64_t>(max))
                              .str());
      return 0;
    }
    if (body->text->empty()) body->text->reserve(static_cast<size_t>(announced));
  }
  if (body->text->size() + bytes > max) {
    xEmail::LogEmail(1, (format("[EMAIL][Curl] answer larger than %1% bytes refused") %
                         static_cast<uint64_t>(max))
                            .str());
    return 0;
  }
  AppendCapped(*body->text, data, bytes, max);
  return bytes;
}

}  // namespace

// The transport's own IMAP connection: libcurl connects, sets up TLS and logs
// in (CONNECT_ONLY); the commands are written here and their answers read by
// eImapAnswerReader, with the call's deadline checked before every read
// whether or not data keeps coming.
class eIMAPTransport::eRawSession {
 public:
  explicit eRawSession(eIMAPTransport& owner) : owner_(owner), credentials_(owner.credentials_) {}
  ~eRawSession() { Drop(); }
  eRawSession(const eRawSession&) = delete;
  eRawSession& operator=(const eRawSession&) = delete;

  // True when this connection was opened with the transport's present
  // credentials and has nothing unread: a server that closed it, or said
  // anything unasked (BYE), makes it unfit for the next call.
  bool Fit() const {
    const eAuthCredentials& now = owner_.credentials_;
    if (curl_ == nullptr || now.server != credentials_.server || now.port != credentials_.port ||
        now.login != credentials_.login || now.password != credentials_.password ||
        now.encryption != credentials_.encryption) {
      return false;
    }
    pollfd one{socket_, POLLIN, 0};
    return poll(&one, 1, 0) == 0;
  }

  bool IsOpen() const { return curl_ != nullptr; }

  // The deadline of the call that starts now.
  void StartCall(long seconds) {
    deadline_ = GetPerformanceCounter() + static_cast<int64_t>(seconds) * GetPerformanceFrequency();
  }

  [[nodiscard]] bool Open(eTransferResult& result) {
    Drop();
    curl_.reset(curl_easy_init());
    if (curl_ == nullptr) return Fail(result, CURLE_FAILED_INIT, "no handle");
    CURL* curl = curl_.get();
    owner_.SetConnection(curl, owner_.url_);
    const int64_t left = deadline_ - GetPerformanceCounter();
    const int64_t frequency = GetPerformanceFrequency();
    if (left <= 0) return Fail(result, CURLE_OPERATION_TIMEDOUT, "log-in");
    // The log-in is part of the call and has what is left of its time.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left * 1000 / frequency + 1));
    curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
    const bool trace_on = xEmail::g_transportLibcurlIMAPLog.Value();
    eProtocolTrace trace;
    if (trace_on) {
      curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
      curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &CurlTrace);
      curl_easy_setopt(curl, CURLOPT_DEBUGDATA, static_cast<void*>(&trace));
    }
    const CURLcode connected = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
    if (trace_on) owner_.WriteTrace(trace.Text());
    if (connected != CURLE_OK) return Fail(result, connected, "log-in");
    if (curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &socket_) != CURLE_OK ||
        socket_ == CURL_SOCKET_BAD) {
      return Fail(result, CURLE_COULDNT_CONNECT, "no socket");
    }
    selected.clear();
    return true;
  }

  // See eIMAPTransport::RunRaw.
  [[nodiscard]] bool Run(const std::string& command_line, const eOnAnswer& on_answer,
                         eTransferResult& result) {
    completion_.clear();
    if (curl_ == nullptr) return Fail(result, CURLE_FAILED_INIT, "not connected");
    // The line goes to the server as it is: nothing in it may end it early.
    if (command_line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
      return Fail(result, CURLE_BAD_FUNCTION_ARGUMENT, "control character in the command");
    }
    const std::string tag = (format("Z%03u") % (++tags_ % 1000)).str();
    const std::string line = tag + " " + command_line + "\r\n";
    size_t sent = 0;
    while (sent < line.size()) {
      if (Late()) return Fail(result, CURLE_OPERATION_TIMEDOUT, "send");
      size_t n = 0;
      const CURLcode code = curl_easy_send(curl_.get(), line.data() + sent, line.size() - sent, &n);
      if (code == CURLE_AGAIN) {
        if (!Wait(POLLOUT)) return Fail(result, CURLE_OPERATION_TIMEDOUT, "send");
        continue;
      }
      if (code != CURLE_OK) return Fail(result, code, "send");
      sent += n;
    }
    const int max_setting = g_transportMaxAnswerSize.Value();
    eImapAnswerReader reader(tag, max_setting > 0 ? static_cast<uint64_t>(max_setting) : 0);
    constexpr size_t kChunk = 64 * 1024;
    for (;;) {
      // Checked before every read, also while data keeps coming.
      if (Late()) return Fail(result, CURLE_OPERATION_TIMEDOUT, "receive");
      char* room = reader.Room(kChunk);
      size_t n = 0;
      const CURLcode code = curl_easy_recv(curl_.get(), room, kChunk, &n);
      if (code == CURLE_AGAIN) {
        // Only now: TLS may hold bytes already read from the socket, which
        // a wait for the socket would not see.
        if (!Wait(POLLIN)) return Fail(result, CURLE_OPERATION_TIMEDOUT, "receive");
        continue;
      }
      if (code != CURLE_OK) return Fail(result, code, "receive");
      if (n == 0) return Fail(result, CURLE_RECV_ERROR, "connection closed");
      switch (reader.Take(n, on_answer)) {
        case eImapAnswerReader::eState::kMore:
          break;
        case eImapAnswerReader::eState::kFailed:
          return Fail(result, CURLE_WRITE_ERROR, reader.error());
        case eImapAnswerReader::eState::kDone:
          completion_ = reader.completion();
          if (!reader.ok()) return Refused(result);
          return true;
      }
    }
  }

  // LOGOUT, waiting at most `seconds` for the answer; then the connection is
  // closed.
  void Logout(long seconds) {
    if (curl_ != nullptr) {
      StartCall(seconds);
      eTransferResult ignored;
      static_cast<void>(Run("LOGOUT", [](std::string_view) { return true; }, ignored));
    }
    Drop();
  }

  // What the last command's tagged completion said after its tag ("OK ...",
  // "NO ..."); empty when none came.
  const std::string& completion() const { return completion_; }

  // The mailbox selected on this connection (empty: none).
  std::string selected;

 private:
  bool Late() const { return GetPerformanceCounter() >= deadline_; }

  // Waits for the socket until the deadline; false when it has passed.
  [[nodiscard]] bool Wait(short events) const {
    const int64_t frequency = GetPerformanceFrequency();
    for (;;) {
      const int64_t left = deadline_ - GetPerformanceCounter();
      if (left <= 0) return false;
      pollfd one{socket_, events, 0};
      const int ms = static_cast<int>(std::min<int64_t>(left * 1000 / frequency + 1, 1000));
      const int ready = poll(&one, 1, ms);
      if (ready > 0) return true;
      if (ready < 0 && errno != EINTR) return true;  // the next call names the fault
    }
  }

  bool Fail(eTransferResult& result, CURLcode code, const std::string& what) {
    result.code = static_cast<int32_t>(code);
    result.text = (format("[EMAIL][IMAP] curl perfom error. error/%1% error_str/%2% (%3%)") %
                   static_cast<int>(code) % curl_easy_strerror(code) % what)
                      .str();
    xEmail::LogEmail(1, result.text);
    // The connection is out of step with the server (or gone).
    Drop();
    return false;
  }

  // A NO or BAD completion: the connection stays in step.
  bool Refused(eTransferResult& result) {
    result.code = static_cast<int32_t>(CURLE_QUOTE_ERROR);
    result.text = (format("[EMAIL][IMAP] curl perfom error. error/%1% error_str/%2% (refused by "
                          "the server: %3%)") %
                   static_cast<int>(CURLE_QUOTE_ERROR) % curl_easy_strerror(CURLE_QUOTE_ERROR) %
                   completion_)
                      .str();
    xEmail::LogEmail(1, result.text);
    return false;
  }

  // Closes the connection at once: the socket is shut first, so that
  // libcurl's cleanup cannot wait for an answer to a LOGOUT of its own (it
  // would wait two minutes for a server that keeps sending).
  void Drop() {
    if (curl_ != nullptr && socket_ != CURL_SOCKET_BAD) shutdown(socket_, SHUT_RDWR);
    curl_.reset();
    socket_ = CURL_SOCKET_BAD;
    selected.clear();
  }

  eIMAPTransport& owner_;
  const eAuthCredentials credentials_;  // what the connection logged in with
  std::unique_ptr<CURL, eCurlCleanup> curl_;
  curl_socket_t socket_ = CURL_SOCKET_BAD;
  int64_t deadline_ = 0;
  unsigned tags_ = 0;
  std::string completion_;
};

eIMAPTransport::eIMAPTransport() = default;

eIMAPTransport::~eIMAPTransport() = default;

eIMAPTransport::eRawSession* eIMAPTransport::BeginRaw(eTransferResult& result) {
  result.code = CURLE_OK;
  result.text.clear();
  if (raw_ != nullptr && !raw_->Fit()) raw_.reset();
  if (raw_ == nullptr) raw_ = std::make_unique<eRawSession>(*this);
  raw_->StartCall(TimeoutSeconds(g_transportTimeout));
  if (!raw_->IsOpen() && !raw_->Open(result)) return nullptr;
  return raw_.get();
}

bool eIMAPTransport::RunRaw(const std::string& command_line, const eOnAnswer& on_answer,
                            eTransferResult& result) {
  if (raw_ == nullptr) {
    result.code = CURLE_FAILED_INIT;
    result.text = "[EMAIL][IMAP] no connection";
    return false;
  }
  return raw_->Run(command_line, on_answer, result);
}

bool eIMAPTransport::ExamineRaw(const std::string& name, eTransferResult& result) {
  if (raw_ == nullptr) {
    result.code = CURLE_FAILED_INIT;
    result.text = "[EMAIL][IMAP] no connection";
    return false;
  }
  if (raw_->IsOpen() && raw_->selected == name && !name.empty()) return true;
  raw_->selected.clear();
  if (!RunRaw("EXAMINE " + QuoteMailbox(name), [](std::string_view) { return true; }, result)) {
    return false;
  }
  raw_->selected = name;
  return true;
}


void eIMAPTransport::SetConnection(CURL* curl, const std::string& url) const {
  curl_easy_setopt(curl, CURLOPT_USERNAME, credentials_.login.c_str());
  curl_easy_setopt(curl, CURLOPT_PASSWORD, credentials_.password.c_str());
  SetServerVerification(curl);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_USE_SSL,
                   static_cast<long>(credentials_.encryption != xEmail::ENCRYPTION_NONE
                                         ? CURLUSESSL_CONTROL
                                         : CURLUSESSL_NONE));
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, 300L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, TimeoutSeconds(g_transportConnectTimeout));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
}

void eIMAPTransport::SayGoodbye(long timeout) {
  if (raw_ != nullptr) {
    raw_->Logout(timeout);
    raw_.reset();
  }
  eCommand command(url_, "LOGOUT");
  command.timeout = timeout;
  eTransferResult result;
  // Whatever the answer, the connection is done with.
  static_cast<void>(Execute(command, result));
}

bool eIMAPTransport::Execute(eCommand& command, eTransferResult& result) {
  return ExecuteInto(command, result, nullptr);
}

bool eIMAPTransport::ExecuteInto(eCommand& command, eTransferResult& result,
                                 std::string* body_text) {
  CURL* curl = handle();
  if (curl == nullptr) {
    result.code = CURLE_FAILED_INIT;
    result.text = (format("[EMAIL][IMAP] curl perfom error. error/%1% error_str/%2%") %
                   static_cast<int>(CURLE_FAILED_INIT) % curl_easy_strerror(CURLE_FAILED_INIT))
                      .str();
    xEmail::LogEmail(1, result.text);
    return false;
  }
  curl_easy_reset(curl);
  SetConnection(curl, command.url);
  eBodyTarget body{curl, &command.body};
  eBodyText text{curl, body_text};
  if (body_text != nullptr) {
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CurlWriteBodyText);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, static_cast<void*>(&text));
  } else {
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CurlWriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, static_cast<void*>(&body));
  }
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &CurlWriteToStream);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(command.timeout));
  // No answer waits longer than the transfer may take (the cleanup's LOGOUT
  // included, which keeps the value of the last transfer).
  curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(command.timeout));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, TimeoutSeconds(g_transportLowSpeedTime));
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, static_cast<void*>(&command.header));
  const bool trace_on = xEmail::g_transportLibcurlIMAPLog.Value();
  curl_easy_setopt(curl, CURLOPT_VERBOSE, trace_on ? 1L : 0L);
  eProtocolTrace trace;
  if (trace_on) {
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &CurlTrace);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, static_cast<void*>(&trace));
  }
  if (!command.custom_request.empty()) {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, command.custom_request.c_str());
  }
  const CURLcode code = curl_easy_perform(curl);
  // The options point into this frame (the trace) and into the command,
  // which the caller drops; the connection stays open, and what libcurl
  // reads on it later (the LOGOUT of Close) goes nowhere.
  curl_easy_setopt(curl, CURLOPT_DEBUGDATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
  if (trace_on) WriteTrace(trace.Text());
  result.code = static_cast<int32_t>(code);
  if (code != CURLE_OK) {
    result.text = (format("[EMAIL][IMAP] curl perfom error. error/%1% error_str/%2%") %
                   static_cast<int>(code) % curl_easy_strerror(code))
                      .str();
    xEmail::LogEmail(1, result.text);
  }
  return code == CURLE_OK;
}

eTransportInitResult eIMAPTransport::Init(eTransferResult& result) {
  // A log-in may reach another server (the account's settings changed): what
  // was learnt of the last one goes.
  delimiter_ = 0;
  delimiter_known_ = false;
  raw_.reset();
  // NOOP after the log-in: the URL's own action on the top of the mailbox
  // would list every folder, which a large mailbox cannot answer within
  // libcurl's limits.
  if (!credentials_.try_pop3_auth) return CheckConnection(result, "NOOP");
  xEmail::LogEmail(1, "[EMAIL][eIMAPTransport][Init] try on pop3 transport_settings/" +
                          credentials_.ToString());
  xEmail::LogEmail(1, "[EMAIL][eIMAPTransport][Init] try on pop3 AUTH=DISABLED");
  result.code = 0;
  result.text = "pop3 auth disabled";
  return SUCCESS;
}

std::string eIMAPTransport::MailboxURL(const std::string& name) const {
  return url_ + "/" + xCrypt::UrlEncode(name);
}

eIMAPTransport::eNameResult eIMAPTransport::MailboxName(const std::string& path,
                                                         std::string& name,
                                                         eTransferResult& result) {
  std::string mailbox = xEmail::PathToString(path);
  if (mailbox.empty()) return eNameResult::BAD_PATH;
  if (!delimiter_known_) {
    // LIST "" "" answers with the delimiter of the root only.
    eCommand command(url_, "LIST \"\" \"\"");
    if (!Execute(command, result)) return eNameResult::FAILED;
    const std::vector<eImapListEntry> entries = ParseListEntries(eCommand::Text(command.header));
    // A NIL delimiter (a flat mailbox) leaves the entry out.
    delimiter_ = entries.empty() ? '\0' : entries.front().delimiter;
    delimiter_known_ = true;
  }
  if (delimiter_ != '\0' && delimiter_ != '/') {
    std::replace(mailbox.begin(), mailbox.end(), '/', delimiter_);
  }
  name = UndoubleBackslashes(mailbox);
  return eNameResult::OK;
}

xEmail::eFoldersListResult eIMAPTransport::FoldersList(const std::string& path,
                                                       xEmail::eFolders& folders,
                                                       eTransferResult& result) {
  std::string name;
  if (!path.empty()) {
    if (const auto failed = NameFailure<xEmail::eFoldersListResult>(MailboxName(path, name, result))) return *failed;
  }
  // The answer is read whole by the transport: libcurl refuses one of some
  // hundred kilobytes of lines (a few thousand folders, even on one level).
  // "LIST <name> *" as libcurl would write it for the URL.
  std::vector<eImapListEntry> entries;
  if (BeginRaw(result) == nullptr ||
      !RunRaw("LIST " + QuoteReference(name) + " *",
              [&entries](std::string_view answer) {
                std::vector<eImapListEntry> more = ParseListEntries(answer);
                for (eImapListEntry& entry : more) entries.push_back(std::move(entry));
                return true;
              },
              result)) {
    return xEmail::eFoldersListResult::FAIL_BY_SERVICE;
  }
  for (const eImapListEntry& entry : entries) {
    folders.Add(xEmail::StringToPath(entry.name, entry.delimiter), entry.flags);
  }
  if (!entries.empty()) {
    delimiter_ = entries.front().delimiter;
    delimiter_known_ = true;
  }
  return xEmail::eFoldersListResult::SUCCESS;
}

xEmail::eEmailsCountResult eIMAPTransport::EmailsCount(const std::string& path, uint32_t& count,
                                                       eTransferResult& result) {
  if (path.empty()) return xEmail::eEmailsCountResult::PARAM_FOLDER_INVALID;
  std::string name;
  if (const auto failed = NameFailure<xEmail::eEmailsCountResult>(MailboxName(path, name, result))) return *failed;
  eCommand command(url_, xEmail::EscapeForCurlRequest("STATUS " + QuoteMailbox(name) +
                                                      " (MESSAGES)"));
  // A STATUS answered NO (no such folder) is a failure, not an empty folder.
  if (!Execute(command, result)) return xEmail::eEmailsCountResult::FAIL_BY_SERVICE;
  if (!ParseMessagesCount(eCommand::Text(command.body), count)) {
    xEmail::LogEmail(1, "[EMAIL][IMAP] STATUS answer without MESSAGES");
  }
  return xEmail::eEmailsCountResult::SUCCESS;
}

xEmail::eEmailsSearchResult eIMAPTransport::EmailsSearch(const std::string& path,
                                                         const xEmail::eSearchRange& range,
                                                         const xEmail::eSearchFilter* filter,
                                                         std::vector<xEmail::eEmailDesc>& hits,
                                                         eTransferResult& result) {
  using R = xEmail::eEmailsSearchResult;
  if (path.empty()) return R::PARAM_FOLDER_INVALID;
  if (!range.IsValid()) return R::PARAM_RANGE_INVALID;
  uint32_t count = 0;
  if (EmailsCount(path, count, result) != xEmail::eEmailsCountResult::SUCCESS) {
    return R::FAIL_BY_SERVICE;
  }
  if (count == 0) return R::SUCCESS;
  const xEmail::eSearchFilter none;
  const std::optional<std::string> search =
      xEmail::BuildImapSearch(range, count, filter != nullptr ? *filter : none);
  if (!search) return R::PARAMS_INVALID;
  if (search->find('\n') != std::string::npos) {
    // A value beyond printable ASCII travels as a literal, which a libcurl
    // custom command cannot carry.
    xEmail::LogEmail(1, "[EMAIL][IMAP] SEARCH error. server_answer/literal values unsupported");
    return R::SERVER_NOT_SUPPORT_PARAMS;
  }
  std::string name;
  if (const auto failed = NameFailure<R>(MailboxName(path, name, result))) return *failed;
  // The SEARCH answer is one line of every hit (over 500 KiB for 100,000
  // messages), which libcurl would cut: the transport reads it itself.
  if (BeginRaw(result) == nullptr || !ExamineRaw(name, result)) return R::FAIL_BY_SERVICE;
  std::vector<std::string> ids;
  const bool searched = RunRaw(
      "UID " + *search,
      [&ids](std::string_view answer) {
        std::vector<std::string> more = ParseSearchIds(answer);
        ids.insert(ids.end(), std::make_move_iterator(more.begin()),
                   std::make_move_iterator(more.end()));
        return true;
      },
      result);
  if (!searched) {
    // The server's own words when it refused the command.
    const std::string& completion = raw_ != nullptr ? raw_->completion() : std::string();
    if (!completion.empty() && (" " + completion + " ").find(" SEARCH ") != std::string::npos) {
      xEmail::LogEmail(1, "[EMAIL][IMAP] SEARCH error. server_answer/" + completion);
    }
    return R::SERVER_NOT_SUPPORT_PARAMS;
  }
  std::reverse(ids.begin(), ids.end());
  // The FLAGS of the hits, runs of UIDs written as ranges, in pieces of a
  // bounded command length. A piece that fails fails the search: a result
  // without some of the hits would read as complete.
  std::unordered_map<std::string, xEmail::eEmailFlags> flags;
  flags.reserve(ids.size());
  for (const std::string& set : SequenceSets(ids, kMaxSequenceSet)) {
    const bool fetched = RunRaw(
        "UID FETCH " + set + " (FLAGS)",
        [&flags](std::string_view answer) {
          for (auto& [uid, value] : ParseFetchFlags(answer)) flags[uid] = value;
          return true;
        },
        result);
    if (!fetched) return R::FAIL_BY_SERVICE;
  }
  hits.reserve(hits.size() + ids.size());
  for (const std::string& id : ids) {
    const auto it = flags.find(id);
    // A message expunged since the search has no answer.
    if (it != flags.end()) hits.emplace_back(id, it->second);
  }
  return R::SUCCESS;
}

bool eIMAPTransport::FetchText(const std::string& url, std::string& text,
                               eTransferResult& result) {
  eCommand command(url, std::string());
  if (!ExecuteInto(command, result, &text)) {
    text.clear();
    text.shrink_to_fit();
    return false;
  }
  return true;
}

xEmail::eEmailResult eIMAPTransport::Email(const std::string& path, const std::string& id,
                                           xEmail::eEmailHeader& header, std::string& content,
                                           eTransferResult& result) {
  using R = xEmail::eEmailResult;
  if (path.empty()) return R::PARAM_FOLDER_INVALID;
  if (!IsMessageId(id)) return R::PARAM_EMAIL_ID_INVALID;
  std::string name;
  if (const auto failed = NameFailure<R>(MailboxName(path, name, result))) return *failed;
  // The message is held once as it arrives, then once more as the decoded
  // content, which is handed over without a copy.
  std::string text;
  if (!FetchText(MailboxURL(name) + ";UID=" + id, text, result)) return R::FAIL_BY_SERVICE;
  xEmail::eMimeDecoder decoder;
  if (decoder.Decode(text)) {
    text = std::string();
    header = std::move(decoder.header);
    content = std::move(decoder.content);
  }
  return R::SUCCESS;
}

xEmail::eEmailResult eIMAPTransport::EmailHeader(const std::string& path, const std::string& id,
                                                 xEmail::eEmailHeader& header,
                                                 eTransferResult& result) {
  using R = xEmail::eEmailResult;
  if (path.empty()) return R::PARAM_FOLDER_INVALID;
  if (!IsMessageId(id)) return R::PARAM_EMAIL_ID_INVALID;
  std::string name;
  if (const auto failed = NameFailure<R>(MailboxName(path, name, result))) return *failed;
  // Read by the transport, whole however long the header is; the peek
  // leaves \Seen as it was, and the mailbox is selected read-only.
  if (BeginRaw(result) == nullptr || !ExamineRaw(name, result)) return R::FAIL_BY_SERVICE;
  std::string literal;
  bool found = false;
  if (!RunRaw("UID FETCH " + id + " (BODY.PEEK[HEADER])",
              [&](std::string_view answer) {
                if (!found) found = FindFetchLiteral(answer, "BODY[HEADER]", id, literal);
                return true;
              },
              result)) {
    return R::FAIL_BY_SERVICE;
  }
  xEmail::eMimeDecoder decoder;
  // No such message: an answer without the header.
  if (found && decoder.Decode(literal)) header = std::move(decoder.header);
  return R::SUCCESS;
}

xEmail::eEmailResult eIMAPTransport::EmailContent(const std::string& path, const std::string& id,
                                                  std::string& content, eTransferResult& result) {
  using R = xEmail::eEmailResult;
  if (path.empty()) return R::PARAM_FOLDER_INVALID;
  if (!IsMessageId(id)) return R::PARAM_EMAIL_ID_INVALID;
  std::string name;
  if (const auto failed = NameFailure<R>(MailboxName(path, name, result))) return *failed;
  // libcurl's own fetch ("UID FETCH n BODY[TEXT]") hands the literal over as
  // it arrives, into one block of the announced size.
  std::string text;
  if (!FetchText(MailboxURL(name) + ";UID=" + id + ";SECTION=TEXT", text, result)) {
    // No message with that UID: an answer without the literal.
    return result.code == CURLE_REMOTE_FILE_NOT_FOUND ? R::SUCCESS : R::FAIL_BY_SERVICE;
  }
  xEmail::eMimeDecoder decoder;
  if (decoder.Decode(text)) {
    text = std::string();
    content = std::move(decoder.content);
  }
  return R::SUCCESS;
}

xEmail::eEmailResult eIMAPTransport::EmailMarkAsRead(const std::string& path,
                                                     const std::string& id,
                                                     eTransferResult& result) {
  using R = xEmail::eEmailResult;
  if (path.empty()) return R::PARAM_FOLDER_INVALID;
  if (!IsMessageId(id)) return R::PARAM_EMAIL_ID_INVALID;
  std::string name;
  if (const auto failed = NameFailure<R>(MailboxName(path, name, result))) return *failed;
  // The URL's mailbox is selected (read-write) before the command; no
  // EXPUNGE follows.
  eCommand command(MailboxURL(name), "UID STORE " + id + " +FLAGS.SILENT (\\Seen)");
  if (!Execute(command, result)) return R::FAIL_BY_SERVICE;
  return R::SUCCESS;
}

}  // namespace xEmailSimple
