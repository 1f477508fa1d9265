#include "zvk_email_simple/imap_transport.h"

#include <curl/curl.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "zvk_crypto/crypt_tools.h"
#include "zvk_email_base/email_settings.h"
#include "zvk_email_simple/imap_parsers.h"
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

// libcurl counts every answer line of one command as header data and adds
// up the lengths so far at each line, refusing the answer once that sum
// passes 300 KiB (CURLE_RECV_ERROR): an answer of more than about a hundred
// lines fails. So the FLAGS of a search are fetched in batches of this many
// UIDs, and the readers that might meet a long answer fall back to other
// ways (the folder list reads its answer itself, ExecuteRaw).
constexpr size_t kFlagsBatch = 50;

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

// The tag of the commands this transport writes itself (libcurl's are
// "A001", ...).
constexpr const char* kRawTag = "Z001";

// Scans an IMAP answer for the tagged completion of kRawTag, stepping over
// literals ("{n}" at a line end and the n bytes after it), so that no text
// inside a literal reads as the end.
class eCompletionScanner {
 public:
  // Scans what `answer` gained since the last call. True once the tagged
  // line is complete; `ok` then tells whether it was OK.
  bool Done(std::string_view answer, bool& ok) {
    while (pos_ < answer.size()) {
      if (skip_ > 0) {
        const uint64_t step = std::min<uint64_t>(skip_, answer.size() - pos_);
        pos_ += static_cast<size_t>(step);
        skip_ -= step;
        continue;
      }
      const size_t end = answer.find('\n', pos_);
      if (end == std::string_view::npos) return false;
      std::string_view line = answer.substr(pos_, end - pos_);
      pos_ = end + 1;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      const std::string tag = std::string(kRawTag) + " ";
      if (line.substr(0, tag.size()) == tag) {
        ok = line.substr(tag.size(), 3) == "OK " || line.substr(tag.size()) == "OK";
        return true;
      }
      skip_ = LiteralSize(line);
    }
    return false;
  }

 private:
  // n of a line that ends with "{n}" or "{n+}"; 0 otherwise.
  static uint64_t LiteralSize(std::string_view line) {
    if (line.empty() || line.back() != '}') return 0;
    const size_t open = line.rfind('{');
    if (open == std::string_view::npos) return 0;
    std::string_view digits = line.substr(open + 1, line.size() - open - 2);
    if (!digits.empty() && digits.back() == '+') digits.remove_suffix(1);
    if (digits.empty() || digits.size() > 19) return 0;
    uint64_t n = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return 0;
      n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    return n;
  }

  size_t pos_ = 0;
  uint64_t skip_ = 0;
};

}  // namespace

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
  eCommand command(url_, "LOGOUT");
  command.timeout = timeout;
  eTransferResult result;
  // Whatever the answer, the connection is done with.
  static_cast<void>(Execute(command, result));
}

bool eIMAPTransport::Execute(eCommand& command, eTransferResult& result) {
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
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CurlWriteBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, static_cast<void*>(&body));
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

bool eIMAPTransport::ExecuteRaw(const std::string& command_line, std::string& answer,
                                eTransferResult& result) {
  answer.clear();
  result.code = CURLE_OK;
  result.text.clear();
  const auto fail = [&](CURLcode code, const std::string& what) {
    result.code = static_cast<int32_t>(code);
    result.text = (format("[EMAIL][IMAP] curl perfom error. error/%1% error_str/%2% (%3%)") %
                   static_cast<int>(code) % curl_easy_strerror(code) % what)
                      .str();
    xEmail::LogEmail(1, result.text);
    return false;
  };
  // The line goes to the server as it is: nothing in it may end it early.
  if (command_line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
    return fail(CURLE_BAD_FUNCTION_ARGUMENT, "control character in the command");
  }
  std::unique_ptr<CURL, eCurlCleanup> own(curl_easy_init());
  CURL* curl = own.get();
  if (curl == nullptr) return fail(CURLE_FAILED_INIT, "no handle");
  SetConnection(curl, url_);
  const long timeout = TimeoutSeconds(g_transportTimeout);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout);
  // Connect, TLS and log-in only; the command is ours to write and read.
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
  if (trace_on) WriteTrace(trace.Text());
  if (connected != CURLE_OK) return fail(connected, "log-in");
  curl_socket_t socket = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK ||
      socket == CURL_SOCKET_BAD) {
    return fail(CURLE_COULDNT_CONNECT, "no socket");
  }
  const int64_t frequency = GetPerformanceFrequency();
  const int64_t deadline = GetPerformanceCounter() + static_cast<int64_t>(timeout) * frequency;
  // Waits for the socket until the deadline; false when it passed.
  const auto wait = [&](short events) {
    const int64_t left = deadline - GetPerformanceCounter();
    if (left <= 0) return false;
    pollfd one{socket, events, 0};
    const int ms = static_cast<int>(std::min<int64_t>(left * 1000 / frequency + 1, 1000));
    return poll(&one, 1, ms) >= 0 || errno == EINTR;
  };
  const std::string line = std::string(kRawTag) + " " + command_line + "\r\n";
  size_t sent = 0;
  while (sent < line.size()) {
    size_t n = 0;
    const CURLcode code = curl_easy_send(curl, line.data() + sent, line.size() - sent, &n);
    if (code == CURLE_AGAIN) {
      if (!wait(POLLOUT)) return fail(CURLE_OPERATION_TIMEDOUT, "send");
      continue;
    }
    if (code != CURLE_OK) return fail(code, "send");
    sent += n;
  }
  const int max_setting = g_transportMaxAnswerSize.Value();
  const size_t max = max_setting > 0 ? static_cast<size_t>(max_setting) : 0;
  eCompletionScanner scanner;
  std::vector<char> chunk(64 * 1024);
  bool ok = false;
  while (!scanner.Done(answer, ok)) {
    size_t n = 0;
    const CURLcode code = curl_easy_recv(curl, chunk.data(), chunk.size(), &n);
    if (code == CURLE_AGAIN) {
      if (!wait(POLLIN)) return fail(CURLE_OPERATION_TIMEDOUT, "receive");
      continue;
    }
    if (code != CURLE_OK) return fail(code, "receive");
    if (n == 0) return fail(CURLE_RECV_ERROR, "connection closed");
    if (answer.size() + n > max) {
      return fail(CURLE_WRITE_ERROR,
                  (format("answer larger than %1% bytes refused") % static_cast<uint64_t>(max)).str());
    }
    answer.append(chunk.data(), n);
  }
  if (!ok) return fail(CURLE_QUOTE_ERROR, "refused by the server");
  return true;
}

eTransportInitResult eIMAPTransport::Init(eTransferResult& result) {
  // A log-in may reach another server (the account's settings changed): what
  // was learnt of the last one goes.
  delimiter_ = 0;
  delimiter_known_ = false;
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
  std::string url = url_;
  std::string name;
  if (!path.empty()) {
    if (const auto failed = NameFailure<xEmail::eFoldersListResult>(MailboxName(path, name, result))) return *failed;
    url = MailboxURL(name);
  }
  eCommand command(url, std::string());
  std::vector<eImapListEntry> entries;
  if (Execute(command, result)) {
    // The header stream holds every answer line with its literals (a literal
    // name does not reach the body).
    entries = ParseListEntries(eCommand::Text(command.header));
  } else if (result.code == CURLE_RECV_ERROR) {
    // libcurl refuses an answer of some hundred kilobytes of lines (a few
    // thousand folders, even on one level): the same LIST ("LIST <name> *",
    // as libcurl writes it) is read whole on a connection of its own.
    std::string answer;
    if (!ExecuteRaw("LIST " + QuoteReference(name) + " *", answer, result)) {
      return xEmail::eFoldersListResult::FAIL_BY_SERVICE;
    }
    entries = ParseListEntries(answer);
  } else {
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
  const std::string url = MailboxURL(name);
  eCommand command(url, xEmail::EscapeForCurlRequest("UID " + *search));
  command.timeout = 300;
  if (!Execute(command, result)) {
    // The tagged answer ("A005 BAD ... SEARCH ...") when the server sent one.
    const std::string_view answer = eCommand::Text(command.header);
    size_t line_start = 0;
    while (line_start < answer.size()) {
      size_t end = answer.find('\n', line_start);
      if (end == std::string_view::npos) end = answer.size();
      const std::string_view line = answer.substr(line_start, end - line_start);
      const size_t space = line.find(' ');
      if (space == 4 && line[0] >= 'A' && line[0] <= 'Z' &&
          line.find(" SEARCH ") != std::string_view::npos) {
        std::string text(line.substr(space + 1));
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
        xEmail::LogEmail(1, "[EMAIL][IMAP] SEARCH error. server_answer/" + text);
        break;
      }
      line_start = end + 1;
    }
    return R::SERVER_NOT_SUPPORT_PARAMS;
  }
  std::vector<std::string> ids = ParseSearchIds(eCommand::Text(command.body));
  std::reverse(ids.begin(), ids.end());
  bool last_failed = false;
  for (size_t first = 0; first < ids.size(); first += kFlagsBatch) {
    const size_t last = std::min(ids.size(), first + kFlagsBatch);
    std::string set;
    for (size_t i = first; i < last; ++i) {
      if (!set.empty()) set += ',';
      set += ids[i];
    }
    eCommand fetch(url, "UID FETCH " + set + " (FLAGS)");
    last_failed = !Execute(fetch, result);
    if (last_failed) continue;  // these ids are left out
    const auto flags = ParseFetchFlags(eCommand::Text(fetch.body));
    for (size_t i = first; i < last; ++i) {
      const auto it = flags.find(ids[i]);
      // A message expunged since the search has no answer.
      if (it != flags.end()) hits.emplace_back(ids[i], it->second);
    }
  }
  return last_failed ? R::FAIL_BY_SERVICE : R::SUCCESS;
}

xEmail::eEmailResult eIMAPTransport::Email(const std::string& path, const std::string& id,
                                           xEmail::eEmailHeader& header, std::string& content,
                                           eTransferResult& result) {
  using R = xEmail::eEmailResult;
  if (path.empty()) return R::PARAM_FOLDER_INVALID;
  if (!IsMessageId(id)) return R::PARAM_EMAIL_ID_INVALID;
  std::string name;
  if (const auto failed = NameFailure<R>(MailboxName(path, name, result))) return *failed;
  eCommand command(MailboxURL(name) + ";UID=" + id, std::string());
  if (!Execute(command, result)) return R::FAIL_BY_SERVICE;
  xEmail::eMimeDecoder decoder;
  if (decoder.Decode(std::string(eCommand::Text(command.body)))) {
    header = decoder.header;
    content = decoder.content;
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
  const std::string url = MailboxURL(name);
  std::string literal;
  bool found = false;
  eCommand command(url, "UID FETCH " + id + " (BODY.PEEK[HEADER])");
  if (Execute(command, result)) {
    found = FindFetchLiteral(eCommand::Text(command.header), "BODY[HEADER]", id, literal);
  } else if (result.code == CURLE_RECV_ERROR) {
    // A header of more lines than libcurl takes as answer lines: libcurl's
    // own fetch streams it, but sets \Seen, which is put back.
    eCommand flags(url, "UID FETCH " + id + " (FLAGS)");
    if (!Execute(flags, result)) return R::FAIL_BY_SERVICE;
    const auto before = ParseFetchFlags(eCommand::Text(flags.body));
    const auto it = before.find(id);
    if (it == before.end()) return R::SUCCESS;  // no such message
    eCommand fetch(url + ";UID=" + id + ";SECTION=HEADER", std::string());
    if (!Execute(fetch, result)) return R::FAIL_BY_SERVICE;
    literal.assign(eCommand::Text(fetch.body));
    found = true;
    if ((it->second & xEmail::xEmailFlag::seen) == 0) {
      eCommand unseen(url, "UID STORE " + id + " -FLAGS.SILENT (\\Seen)");
      if (!Execute(unseen, result)) return R::FAIL_BY_SERVICE;
    }
  } else {
    return R::FAIL_BY_SERVICE;
  }
  xEmail::eMimeDecoder decoder;
  if (found && decoder.Decode(literal)) header = decoder.header;
  return R::SUCCESS;
}

xEmail::eEmailResult eIMAPTransport::EmailContent(const std::string& path, const std::string& id,
                                                  std::string& content, eTransferResult& result) {
  using R = xEmail::eEmailResult;
  if (path.empty()) return R::PARAM_FOLDER_INVALID;
  if (!IsMessageId(id)) return R::PARAM_EMAIL_ID_INVALID;
  std::string name;
  if (const auto failed = NameFailure<R>(MailboxName(path, name, result))) return *failed;
  // libcurl's own fetch ("UID FETCH n BODY[TEXT]") hands the literal to the
  // body stream as it arrives; through a custom command it would count as
  // answer lines, which libcurl caps at 300 KiB.
  eCommand command(MailboxURL(name) + ";UID=" + id + ";SECTION=TEXT", std::string());
  if (!Execute(command, result)) {
    // No message with that UID: an answer without the literal.
    return result.code == CURLE_REMOTE_FILE_NOT_FOUND ? R::SUCCESS : R::FAIL_BY_SERVICE;
  }
  xEmail::eMimeDecoder decoder;
  if (decoder.Decode(std::string(eCommand::Text(command.body)))) content = decoder.content;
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
