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
#include "zvk_email_simple/internal/imap_session.h"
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

// The most bytes of one answer ("zvk_email_transportMaxAnswerSize").
uint64_t AnswerCap() {
  const int max_setting = g_transportMaxAnswerSize.Value();
  return max_setting > 0 ? static_cast<uint64_t>(max_setting) : 0;
}

// The size libcurl's own fetch announced for its literal, once its first
// bytes come (0: none announced); false, logged, when that is more than
// `max`: the literal is refused before any of it is held.
[[nodiscard]] bool AnnouncedSizeFits(CURL* curl, uint64_t max, uint64_t& announced) {
  announced = 0;
  curl_off_t size = -1;
  if (curl == nullptr || curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size) != CURLE_OK ||
      size <= 0) {
    return true;
  }
  announced = static_cast<uint64_t>(size);
  if (announced <= max) return true;
  xEmail::LogEmail(1, (format("[EMAIL][Curl] answer of %1% bytes announced, larger than %2% "
                              "bytes refused") %
                       announced % max)
                          .str());
  return false;
}

// The body stream of a transfer with its handle: libcurl's own fetch names
// the size of the literal before its bytes come.
struct eBodyTarget {
  CURL* curl;
  IO::eMemoryStream* stream;
};

// A literal announced larger than the answer cap is refused at its first
// bytes, before any of it is held; one that fits gets its block at once, so
// that the answer never holds more than the cap (no doubling past it, no old
// and new block side by side).
size_t CurlWriteBody(char* data, size_t size, size_t count, void* target) {
  auto* body = static_cast<eBodyTarget*>(target);
  if (body == nullptr) return 0;
  uint64_t announced = 0;
  if (!AnnouncedSizeFits(body->curl, AnswerCap(), announced)) return 0;
  if (announced > 0 && body->stream->GetSize() == 0) {
    static_cast<void>(body->stream->Reserve(static_cast<size_t>(announced)));  // a hint only
  }
  return CurlWriteToStream(data, size, count, body->stream);
}

// The IMAP sequence sets of `numbers` (UIDs, ascending, unique): runs of
// consecutive numbers written "a:b", each set at most about `max_length`
// characters, so that no command line grows past what servers take (RFC 7162
// asks clients for at most 8,192 octets).
std::vector<std::string> SequenceSets(const std::vector<uint32_t>& numbers, size_t max_length) {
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
// or a text of the caller's (a fetched message, so that it is held once),
// with the most it may hold.
struct eBodyText {
  CURL* curl;
  std::string* text;
  uint64_t max;
  uint64_t refused = 0;  // the size of a literal refused as too large
};

// As CurlWriteBody, into a text.
size_t CurlWriteBodyText(char* data, size_t size, size_t count, void* target) {
  auto* body = static_cast<eBodyText*>(target);
  const size_t bytes = size * count;
  if (body == nullptr || body->text == nullptr || bytes == 0) return 0;
  uint64_t announced = 0;
  if (!AnnouncedSizeFits(body->curl, body->max, announced)) {
    body->refused = announced;
    return 0;
  }
  if (announced > 0 && body->text->empty()) body->text->reserve(static_cast<size_t>(announced));
  if (body->text->size() + bytes > body->max) {
    body->refused = body->text->size() + bytes;
    xEmail::LogEmail(1, (format("[EMAIL][Curl] answer larger than %1% bytes refused") % body->max)
                            .str());
    return 0;
  }
  AppendCapped(*body->text, data, bytes, static_cast<size_t>(body->max));
  return bytes;
}

// The most bytes a literal of libcurl's own fetch may announce, and the
// size of one refused.
struct eAnnouncedLimit {
  uint64_t max;
  uint64_t refused = 0;
};

// libcurl's progress report: a literal announced larger than its limit ends
// the transfer as soon as its size is read, before any of its bytes come (a
// server that announces it and then sends slowly or not at all is not
// waited for).
int CurlRefuseAnnounced(void* target, curl_off_t download_total, curl_off_t /*downloaded*/,
                        curl_off_t /*upload_total*/, curl_off_t /*uploaded*/) {
  auto* limit = static_cast<eAnnouncedLimit*>(target);
  if (limit == nullptr || download_total <= 0 ||
      static_cast<uint64_t>(download_total) <= limit->max) {
    return 0;
  }
  limit->refused = static_cast<uint64_t>(download_total);
  xEmail::LogEmail(1, (format("[EMAIL][Curl] answer of %1% bytes announced, larger than %2% "
                              "bytes refused before it came") %
                       limit->refused % limit->max)
                          .str());
  return 1;
}

// How a failed exchange ended.
enum class eCause { kRefused, kTimedOut, kLost };

eCause CauseOf(const eTransferResult& result) {
  switch (result.code) {
    case CURLE_OPERATION_TIMEDOUT:
      return eCause::kTimedOut;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
      return eCause::kLost;
    default:
      return eCause::kRefused;
  }
}

// The caller's result of a failed exchange by its cause: a time-out as a
// time-out, a connection that could not be made or was lost as FAIL_CONNECT,
// anything else (the server's NO or BAD, an answer that could not be taken)
// as `otherwise`.
template <class R>
R FailureOf(const eTransferResult& result, R otherwise) {
  switch (CauseOf(result)) {
    case eCause::kTimedOut:
      return R::FAIL_BY_TIMEOUT;
    case eCause::kLost:
      return R::FAIL_CONNECT;
    case eCause::kRefused:
      break;
  }
  return otherwise;
}

// A message (or its text) larger than the MIME decoder takes cannot be
// given whole: refused by its announced size before it is fetched.
uint64_t MessageCap() {
  const int decoder_setting = xEmail::g_mimeDecoderMaxSize.Value();
  const uint64_t decoder = decoder_setting > 0 ? static_cast<uint64_t>(decoder_setting) : 0;
  return std::min(AnswerCap(), decoder);
}

// `result` of a message of `size` bytes that the decoder did not take.
void NotDecoded(eTransferResult& result, uint64_t size) {
  const bool too_large = size > MessageCap();
  result.code = too_large ? CURLE_FILESIZE_EXCEEDED : CURLE_BAD_CONTENT_ENCODING;
  result.text = too_large ? (format("[EMAIL][IMAP] message of %1% bytes refused: the decoder takes "
                                    "at most %2% bytes") %
                             size % MessageCap())
                                .str()
                          : (format("[EMAIL][IMAP] message of %1% bytes could not be decoded") % size)
                                .str();
  xEmail::LogEmail(1, result.text);
}

}  // namespace

eIMAPTransport::eIMAPTransport() = default;

// A transport dropped without Close closes as Close does: libcurl's cleanup
// alone would wait for its LOGOUT's answer as long as the connection's first
// transfer allowed.
eIMAPTransport::~eIMAPTransport() { Close(); }

bool eIMAPTransport::BeginRaw(long seconds, eTransferResult& result) {
  result.code = CURLE_OK;
  result.text.clear();
  const int64_t deadline =
      GetPerformanceCounter() + static_cast<int64_t>(seconds) * GetPerformanceFrequency();
  if (raw_ != nullptr && raw_->IsOpen()) {
    raw_->SetDeadlineAt(deadline);
    // A kept connection serves the call only when it is still fit and the
    // server answers a NOOP on it at once; the NOOP also has the server
    // report the messages delivered since the last call. Anything else (a
    // path gone silent, a server that closed it or said BYE) and the call
    // goes on on a fresh connection: nothing of the call was sent yet.
    if (raw_->FitFor(credentials_)) {
      eTransferResult checked;
      if (raw_->Check(checked)) return true;
      xEmail::LogEmail(1, "[EMAIL][IMAP] kept connection replaced: " + checked.text);
    }
    raw_.reset();
  }
  raw_ = std::make_unique<eImapSession>(
      credentials_, [this](CURL* curl) { SetConnection(curl, url_); },
      [this](std::string_view text) { WriteTrace(text); });
  raw_->SetDeadlineAt(deadline);
  return raw_->Open(result);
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
  // Kept selected: BeginRaw's NOOP brought the mailbox up to date.
  if (raw_->IsOpen() && raw_->selected() == name && !name.empty()) return true;
  raw_->Select(std::string());
  if (!RunRaw("EXAMINE " + QuoteMailbox(name), [](std::string_view) { return true; }, result)) {
    return false;
  }
  raw_->Select(name);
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
  // Keep-alive probes on a connection idle for a minute: a path that went
  // away silently is found out while the connection is kept.
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, 60L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, 20L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, TimeoutSeconds(g_transportConnectTimeout));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
}

void eIMAPTransport::SayGoodbye(long timeout) {
  // Both goodbyes are under way at once and share the one bound: the own
  // connection's LOGOUT goes first, its answer is read after libcurl's.
  const int64_t deadline =
      GetPerformanceCounter() + static_cast<int64_t>(timeout) * GetPerformanceFrequency();
  if (raw_ != nullptr) {
    raw_->SetDeadlineAt(deadline);
    raw_->SendLogout();
  }
  if (CurlConnectionOpen()) {
    eCommand command(url_, "LOGOUT");
    command.timeout = timeout;
    eTransferResult result;
    // Whatever the answer, the connection is done with.
    static_cast<void>(Execute(command, result));
  }
  if (raw_ != nullptr) {
    raw_->FinishLogout();
    raw_.reset();
  }
}

bool eIMAPTransport::Execute(eCommand& command, eTransferResult& result) {
  return ExecuteInto(command, result, nullptr, AnswerCap());
}

bool eIMAPTransport::ExecuteInto(eCommand& command, eTransferResult& result,
                                 std::string* body_text, uint64_t body_max) {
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
  eBodyText text{curl, body_text, body_max};
  if (body_text != nullptr) {
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CurlWriteBodyText);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, static_cast<void*>(&text));
  } else {
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CurlWriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, static_cast<void*>(&body));
  }
  eAnnouncedLimit limit{body_text != nullptr ? body_max : AnswerCap()};
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CurlRefuseAnnounced);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, static_cast<void*>(&limit));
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
  const CURLcode performed = curl_easy_perform(curl);
  // The options point into this frame (the trace) and into the command,
  // which the caller drops; the connection stays open, and what libcurl
  // reads on it later (the LOGOUT of Close) goes nowhere.
  curl_easy_setopt(curl, CURLOPT_DEBUGDATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);
  if (trace_on) WriteTrace(trace.Text());
  // Refused by its announcement or at its first bytes: the same failure.
  const CURLcode code =
      performed == CURLE_ABORTED_BY_CALLBACK && limit.refused > 0 ? CURLE_WRITE_ERROR : performed;
  result.code = static_cast<int32_t>(code);
  const uint64_t refused = std::max(text.refused, limit.refused);
  if (code != CURLE_OK && refused > 0 && body_max < AnswerCap()) {
    // Past the decoder's limit, below the answer cap: the message itself is
    // too large to be given.
    NotDecoded(result, refused);
    return false;
  }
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
    // LIST "" "" answers with the delimiter of the root only; asked on the
    // transport's own connection, which most calls use next.
    std::vector<eImapListEntry> entries;
    if (!BeginRaw(TimeoutSeconds(g_transportTimeout), result) ||
        !RunRaw("LIST \"\" \"\"",
                [&entries](std::string_view answer) {
                  for (eImapListEntry& entry : ParseListEntries(answer)) entries.push_back(std::move(entry));
                  return true;
                },
                result)) {
      return eNameResult::FAILED;
    }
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
  if (!BeginRaw(TimeoutSeconds(g_transportTimeout), result) ||
      !RunRaw("LIST " + QuoteReference(name) + " *",
              [&entries](std::string_view answer) {
                std::vector<eImapListEntry> more = ParseListEntries(answer);
                for (eImapListEntry& entry : more) entries.push_back(std::move(entry));
                return true;
              },
              result)) {
    return FailureOf(result, xEmail::eFoldersListResult::FAIL_BY_SERVICE);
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
  if (!Execute(command, result)) {
    return FailureOf(result, xEmail::eEmailsCountResult::FAIL_BY_SERVICE);
  }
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
  std::string name;
  if (const auto failed = NameFailure<R>(MailboxName(path, name, result))) return *failed;
  // The whole search runs on the transport's own connection, which reads
  // the answers itself (the SEARCH answer is one line of every hit, over
  // 500 KiB for 100,000 messages, which libcurl would cut). The count of
  // the range is the one the server reports for the selected mailbox. A
  // search has its own time-out: a header search of a large folder that the
  // server has not indexed yet takes long.
  if (!BeginRaw(TimeoutSeconds(g_transportSearchTimeout), result) || !ExamineRaw(name, result)) {
    return FailureOf(result, R::FAIL_BY_SERVICE);
  }
  const uint32_t count = raw_->exists();
  if (count == 0) return R::SUCCESS;
  const xEmail::eSearchFilter none;
  const std::optional<std::string> search =
      xEmail::BuildImapSearch(range, count, filter != nullptr ? *filter : none);
  if (!search) return R::PARAMS_INVALID;
  if (search->find('\n') != std::string::npos) {
    // A value beyond printable ASCII travels as a literal, which the
    // transport's command line does not carry.
    xEmail::LogEmail(1, "[EMAIL][IMAP] SEARCH error. server_answer/literal values unsupported");
    return R::SERVER_NOT_SUPPORT_PARAMS;
  }
  // The hits are unique UIDs, at most as many as the folder has messages
  // (the count before the search, or the server's own since): repeats are
  // folded as they come, so that a line of one UID repeated holds no more
  // than the UIDs of the folder, and a line with more is refused.
  const uint64_t most = std::max<uint64_t>(count, raw_->exists());  // more may have come
  std::vector<uint32_t> ids;
  bool too_many = false;
  const auto fold = [&ids, most, &too_many] {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    too_many = ids.size() > most;
    return !too_many;
  };
  const bool searched = RunRaw(
      "UID " + *search,
      [&](std::string_view answer) {
        return ForEachSearchUid(answer, [&](uint32_t uid) {
          ids.push_back(uid);
          return ids.size() <= 2 * most + 1024 || fold();
        });
      },
      result);
  if (!searched) {
    if (too_many) {
      result.code = CURLE_WEIRD_SERVER_REPLY;
      result.text = (format("[EMAIL][IMAP] SEARCH answer with more UIDs than the folder's %1% "
                            "messages refused") %
                     most)
                        .str();
      xEmail::LogEmail(1, result.text);
      return R::FAIL_BY_SERVICE;
    }
    if (result.code != CURLE_QUOTE_ERROR) return FailureOf(result, R::FAIL_BY_SERVICE);
    // The server refused the search: its own words.
    const std::string completion = raw_ != nullptr ? raw_->completion() : std::string();
    xEmail::LogEmail(1, "[EMAIL][IMAP] SEARCH error. server_answer/" + completion);
    return R::SERVER_NOT_SUPPORT_PARAMS;
  }
  if (!fold()) return R::FAIL_BY_SERVICE;
  // The FLAGS of the hits, runs of UIDs written as ranges, in pieces of a
  // bounded command length. A piece that fails fails the search: a result
  // without some of the hits would read as complete. Only the FLAGS of UIDs
  // asked for are kept.
  std::vector<xEmail::eEmailFlags> flags(ids.size());
  std::vector<char> answered(ids.size(), 0);
  const auto on_flags = [&](std::string_view answer) {
    for (auto& [uid, value] : ParseFetchFlags(answer)) {
      if (!IsMessageId(uid)) continue;
      const auto number = static_cast<uint32_t>(std::stoul(uid));
      const auto it = std::lower_bound(ids.begin(), ids.end(), number);
      if (it == ids.end() || *it != number) continue;
      const auto at = static_cast<size_t>(it - ids.begin());
      flags[at] = value;
      answered[at] = 1;
    }
    return true;
  };
  for (const std::string& set : SequenceSets(ids, kMaxSequenceSet)) {
    if (!RunRaw("UID FETCH " + set + " (FLAGS)", on_flags, result)) {
      return FailureOf(result, R::FAIL_BY_SERVICE);
    }
  }
  hits.reserve(hits.size() + ids.size());
  for (size_t i = ids.size(); i-- > 0;) {
    // A message expunged since the search has no answer.
    if (answered[i] != 0) hits.emplace_back(std::to_string(ids[i]), flags[i]);
  }
  return R::SUCCESS;
}

bool eIMAPTransport::FetchText(const std::string& url, std::string& text,
                               eTransferResult& result) {
  eCommand command(url, std::string());
  if (!ExecuteInto(command, result, &text, MessageCap())) {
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
  if (!FetchText(MailboxURL(name) + ";UID=" + id, text, result)) {
    return FailureOf(result, R::FAIL_BY_SERVICE);
  }
  xEmail::eMimeDecoder decoder;
  if (!decoder.Decode(text)) {
    // A message that cannot be given is no empty message.
    NotDecoded(result, text.size());
    return R::FAIL_BY_SERVICE;
  }
  text = std::string();
  header = std::move(decoder.header);
  content = std::move(decoder.content);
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
  if (!BeginRaw(TimeoutSeconds(g_transportTimeout), result) || !ExamineRaw(name, result)) {
    return FailureOf(result, R::FAIL_BY_SERVICE);
  }
  std::string literal;
  bool found = false;
  if (!RunRaw("UID FETCH " + id + " (BODY.PEEK[HEADER])",
              [&](std::string_view answer) {
                if (!found) found = FindFetchLiteral(answer, "BODY[HEADER]", id, literal);
                return true;
              },
              result)) {
    return FailureOf(result, R::FAIL_BY_SERVICE);
  }
  // No such message: an answer without the header.
  if (!found) return R::SUCCESS;
  xEmail::eMimeDecoder decoder;
  if (!decoder.Decode(literal)) {
    NotDecoded(result, literal.size());
    return R::FAIL_BY_SERVICE;
  }
  header = std::move(decoder.header);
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
    return result.code == CURLE_REMOTE_FILE_NOT_FOUND ? R::SUCCESS
                                                      : FailureOf(result, R::FAIL_BY_SERVICE);
  }
  xEmail::eMimeDecoder decoder;
  if (!decoder.Decode(text)) {
    NotDecoded(result, text.size());
    return R::FAIL_BY_SERVICE;
  }
  text = std::string();
  content = std::move(decoder.content);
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
  if (!Execute(command, result)) return FailureOf(result, R::FAIL_BY_SERVICE);
  return R::SUCCESS;
}

}  // namespace xEmailSimple
