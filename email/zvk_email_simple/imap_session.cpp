/*
 * Keeps one logged-in IMAP connection and runs commands on it one at a time. Open lets libcurl
 * connect and log in; after that Run writes tagged lines and reads the answers itself over the
 * same handle, handing the bytes to an eImapAnswerReader. Sending, receiving and the log-in share
 * one absolute deadline, so SetDeadline belongs before them. A transport failure goes through
 * Fail, which drops the connection, and Open is then needed again; a command the server refuses
 * leaves the connection open for the next one.
 */
#include "zvk_email_simple/internal/imap_session.h"

#include <curl/curl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "zvk_base/format.h"
#include "zvk_base/timer.h"
#include "zvk_email_base/email_settings.h"
#include "zvk_email_simple/imap_answer_reader.h"

namespace xEmailSimple {

// Idle limit in seconds, counted from the last completed command or log-in; FitFor turns down a
// session that has rested longer.
eSet<int> g_transportMaxIdle("zvk_email_transportMaxIdle", 118);
eSet<int> g_transportCheckTimeout("zvk_email_transportCheckTimeout", 5);

namespace {

// An absolute time in performance counter ticks, comparable with GetPerformanceCounter().
int64_t SecondsFromNow(long seconds) {
  return GetPerformanceCounter() + static_cast<int64_t>(seconds) * GetPerformanceFrequency();
}

// False for empty text, which NoteExists relies on before it converts the digits.
bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// The reset clears the options first, so callbacks and pointers set for earlier calls are no
// longer in place while the cleanup closes the connection.
void eImapSession::eCurlCleanup::operator()(CURL* handle) const {
  curl_easy_reset(handle);
  curl_easy_cleanup(handle);
}

eImapSession::eImapSession(const eAuthCredentials& credentials, eSetUp set_up,
                           eWriteTrace write_trace)
    : credentials_(credentials), set_up_(std::move(set_up)), write_trace_(std::move(write_trace)) {}

eImapSession::~eImapSession() { Drop(); }

bool eImapSession::IsOpen() const { return curl_ != nullptr; }

// Tells whether an open session can serve these credentials: same server, port, login, password
// and encryption, not idle too long, and a quiet socket. It sends nothing; Check is the test that
// asks the server.
bool eImapSession::FitFor(const eAuthCredentials& now) const {
  if (curl_ == nullptr || now.server != credentials_.server || now.port != credentials_.port ||
      now.login != credentials_.login || now.password != credentials_.password ||
      now.encryption != credentials_.encryption) {
    return false;
  }
  // A negative setting counts as 0, which turns down a session as soon as any tick has passed.
  const long max_idle = std::max(0L, static_cast<long>(g_transportMaxIdle.Value()));
  if (GetPerformanceCounter() - last_used_ > max_idle * GetPerformanceFrequency()) return false;
  // A server that closed the connection, or said anything unasked (BYE).
  pollfd one{socket_, POLLIN, 0};
  // With a zero timeout poll returns at once. Only 0 means quiet: waiting data, a hang-up and a
  // failing poll all give another value and make the session unfit.
  return poll(&one, 1, 0) == 0;
}

void eImapSession::SetDeadline(long seconds) { deadline_ = SecondsFromNow(seconds); }

// An empty name also resets the count, while a real name leaves it alone, so a count that Run
// gathered from the answer to a SELECT survives recording the name afterwards.
void eImapSession::Select(const std::string& name) {
  // A mailbox selected anew reports its count (EXISTS) in its answer.
  if (name.empty()) exists_ = 0;
  selected_ = name;
}

bool eImapSession::Open(eTransferResult& result) {
  Drop();
  curl_.reset(curl_easy_init());
  if (curl_ == nullptr) return Fail(result, CURLE_FAILED_INIT, "no handle");
  CURL* curl = curl_.get();
  // Runs before the options below, so the timeout and connect-only mode set here win over the
  // caller's.
  set_up_(curl);
  const int64_t left = deadline_ - GetPerformanceCounter();
  const int64_t frequency = GetPerformanceFrequency();
  if (left <= 0) return Fail(result, CURLE_OPERATION_TIMEDOUT, "log-in");
  // The log-in is part of the call and has what is left of its time.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left * 1000 / frequency + 1));
  // libcurl stops after the log-in and leaves the connection to curl_easy_send and curl_easy_recv.
  curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
  const bool trace_on = xEmail::g_transportLibcurlIMAPLog.Value();
  eProtocolTrace trace;
  if (trace_on) {
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &CurlTrace);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, static_cast<void*>(&trace));
  }
  const CURLcode connected = curl_easy_perform(curl);
  // The trace is a local object and the handle outlives this method, so the pointer must be gone
  // before returning.
  curl_easy_setopt(curl, CURLOPT_DEBUGDATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
  // Written before the result is looked at, so a failed log-in leaves its trace too.
  if (trace_on) write_trace_(trace.Text());
  if (connected != CURLE_OK) return Fail(result, connected, "log-in");
  curl_socket_t socket = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK ||
      socket == CURL_SOCKET_BAD) {
    return Fail(result, CURLE_COULDNT_CONNECT, "no socket");
  }
  socket_ = socket;
  selected_.clear();
  exists_ = 0;
  last_used_ = GetPerformanceCounter();
  return true;
}

// Runs a NOOP under a shorter deadline and then restores the caller's. With 30 seconds left and a
// limit of 5, the server has 5 to answer; with 2 left it has 2. No answer in time drops the
// connection.
bool eImapSession::Check(eTransferResult& result) {
  const int64_t deadline = deadline_;
  deadline_ = std::min(deadline, SecondsFromNow(TimeoutSeconds(g_transportCheckTimeout)));
  const bool answered = Run("NOOP", [](std::string_view) { return true; }, result);
  deadline_ = deadline;
  return answered;
}

// Sends the whole line, going on after a partial write: if 4 of 10 bytes were taken, the next call
// starts at byte 4.
bool eImapSession::Send(const std::string& line, eTransferResult& result) {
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
  return true;
}

// Sends one command and reads until its tagged completion. True means the server accepted it; on
// false, IsOpen tells a refusal (still open) from a transport failure (dropped).
bool eImapSession::Run(const std::string& command_line, const eOnAnswer& on_answer,
                       eTransferResult& result) {
  completion_.clear();
  if (curl_ == nullptr) return Fail(result, CURLE_FAILED_INIT, "not connected");
  // The line goes to the server as it is: nothing in it may end it early.
  if (command_line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
    return Fail(result, CURLE_BAD_FUNCTION_ARGUMENT, "control character in the command");
  }
  // Tags run through Z000 to Z999 and then repeat; one command is finished before the next is
  // sent, so a repeated tag is not ambiguous.
  const std::string tag = (format("Z%03u") % (++tags_ % 1000)).str();
  if (!Send(tag + " " + command_line + "\r\n", result)) return false;
  const int max_setting = g_transportMaxAnswerSize.Value();
  // A negative limit is passed as 0, since the cast would turn it into a huge one.
  eImapAnswerReader reader(tag, max_setting > 0 ? static_cast<uint64_t>(max_setting) : 0);
  const auto on_each = [&](std::string_view answer) {
    // Counted before the caller sees the answer, so exists_ is already current inside on_answer.
    NoteExists(answer);
    return on_answer(answer);
  };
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
    if (code != CURLE_OK) return Fail(result, CURLE_RECV_ERROR, "receive");
    // Success with no bytes means that the server closed its side before the completion came.
    if (n == 0) return Fail(result, CURLE_RECV_ERROR, "connection closed");
    switch (reader.Take(n, on_each)) {
      case eImapAnswerReader::eState::kMore:
        // Leaves the switch only; the loop goes on to the next read.
        break;
      case eImapAnswerReader::eState::kFailed:
        return Fail(result, CURLE_WRITE_ERROR, reader.error());
      case eImapAnswerReader::eState::kDone:
        completion_ = reader.completion();
        last_used_ = GetPerformanceCounter();
        if (!reader.ok()) return Refused(result);
        return true;
    }
  }
}

// Sends the LOGOUT without waiting for the answer, which FinishLogout reads. The tag is kept only
// when the whole line went out.
void eImapSession::SendLogout() {
  logout_tag_.clear();
  if (curl_ == nullptr) return;
  logout_tag_ = (format("Z%03u") % (++tags_ % 1000)).str();
  eTransferResult ignored;
  if (!Send(logout_tag_ + " LOGOUT\r\n", ignored)) logout_tag_.clear();
}

// Ends the session whether or not the server answers; without a LOGOUT sent it just drops the
// connection. Errors while reading are not reported, as the connection is closed anyway.
void eImapSession::FinishLogout() {
  if (curl_ != nullptr && !logout_tag_.empty()) {
    // The server's BYE and completion, read until the deadline at most.
    eImapAnswerReader reader(logout_tag_, 64 * 1024);
    constexpr size_t kChunk = 4096;
    while (!Late()) {
      char* room = reader.Room(kChunk);
      size_t n = 0;
      const CURLcode code = curl_easy_recv(curl_.get(), room, kChunk, &n);
      if (code == CURLE_AGAIN) {
        if (!Wait(POLLIN)) break;
        continue;
      }
      if (code != CURLE_OK || n == 0) break;
      if (reader.Take(n, [](std::string_view) { return true; }) != eImapAnswerReader::eState::kMore) {
        break;
      }
    }
  }
  Drop();
}

bool eImapSession::Late() const { return GetPerformanceCounter() >= deadline_; }

// Waits until the socket is ready or the deadline passes; false means only the latter. Each poll
// lasts at most a second: with 2.5 seconds left it waits about 1000, 1000 and 500 ms. A signal
// just starts another round.
bool eImapSession::Wait(short events) const {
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

// Fills the result, logs it and drops the connection. It returns false so that callers can return
// it directly.
bool eImapSession::Fail(eTransferResult& result, int code, const std::string& what) {
  const auto curl_code = static_cast<CURLcode>(code);
  result.code = static_cast<int32_t>(code);
  result.text = (format("[EMAIL][IMAP] curl perfom error. error/%1% error_str/%2% (%3%)") % code %
                 curl_easy_strerror(curl_code) % what)
                    .str();
  xEmail::LogEmail(1, result.text);
  // The connection is out of step with the server (or gone).
  Drop();
  return false;
}

// Reports a command the server answered with something other than OK. Unlike Fail it keeps the
// connection, because the answer was read to its end and the next command can follow.
bool eImapSession::Refused(eTransferResult& result) {
  result.code = static_cast<int32_t>(CURLE_QUOTE_ERROR);
  result.text = (format("[EMAIL][IMAP] curl perfom error. error/%1% error_str/%2% (refused by "
                        "the server: %3%)") %
                 static_cast<int>(CURLE_QUOTE_ERROR) % curl_easy_strerror(CURLE_QUOTE_ERROR) %
                 completion_)
                    .str();
  xEmail::LogEmail(1, result.text);
  return false;
}

// Keeps exists_ in step with the selected mailbox. For "* 12 EXISTS" the space after the number is
// at 4, so the digits are "12" and the word is "EXISTS".
void eImapSession::NoteExists(std::string_view answer) {
  // "* <n> EXISTS\r\n" gives the count, "* <n> EXPUNGE\r\n" takes one
  // away; short, so that a long answer costs nothing here.
  if (answer.size() > 40 || answer.substr(0, 2) != "* ") return;
  while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.remove_suffix(1);
  const size_t space = answer.find(' ', 2);
  if (space == std::string_view::npos) return;
  const std::string_view digits = answer.substr(2, space - 2);
  // Nine digits at most, so the value fits 32 bits and std::stoul cannot throw.
  if (!AllDigits(digits) || digits.size() > 9) return;
  std::string word(answer.substr(space + 1));
  for (char& c : word) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  if (word == "EXISTS") {
    exists_ = static_cast<uint32_t>(std::stoul(std::string(digits)));
  } else if (word == "EXPUNGE" && exists_ > 0) {
    --exists_;
  }
}

// Closes the connection at once: the socket is shut first, so that libcurl's
// cleanup cannot wait for an answer to a LOGOUT of its own (it would wait two
// minutes for a server that keeps sending).
void eImapSession::Drop() {
  // Has to come before the reset, which closes the socket. Repeated calls do nothing more, as both
  // members are cleared below.
  if (curl_ != nullptr && socket_ != CURL_SOCKET_BAD) shutdown(socket_, SHUT_RDWR);
  curl_.reset();
  socket_ = CURL_SOCKET_BAD;
  selected_.clear();
  exists_ = 0;
  logout_tag_.clear();
}

}  // namespace xEmailSimple
