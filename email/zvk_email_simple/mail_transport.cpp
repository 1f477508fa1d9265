#include "zvk_email_simple/mail_transport.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>

#include "ca_trust/ca_trust.h"
#include "zvk_email_base/email_model.h"
#include "zvk_email_base/email_settings.h"
#include "zvk_base/format.h"
#include "zvk_net/address.h"

namespace xEmailSimple {

eSet<std::string> g_transportCaFile("zvk_email_transportCaFile", std::string());
eSet<int> g_transportMaxAnswerSize("zvk_email_transportMaxAnswerSize", 256 * 1024 * 1024);
eSet<int> g_transportTimeout("zvk_email_transportTimeout", 20);
eSet<int> g_transportSearchTimeout("zvk_email_transportSearchTimeout", 300);
eSet<int> g_transportConnectTimeout("zvk_email_transportConnectTimeout", 15);
eSet<int> g_transportLowSpeedTime("zvk_email_transportLowSpeedTime", 15);
eSet<int> g_transportCloseTimeout("zvk_email_transportCloseTimeout", 5);

void SetServerVerification(CURL* curl) {
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // The system's roots, and the configured file's as well. A refused option
  // leaves libcurl's own roots, which verify as strictly.
  static_cast<void>(xTransportCurl::SetTrustedRoots(curl, g_transportCaFile.Value()));
}

long TimeoutSeconds(const eSet<int>& setting) {
  return std::max(1L, static_cast<long>(setting.Value()));
}

namespace {

bool IsSpaceOrEnd(char c) { return c == ' ' || c == '\r' || c == '\n'; }

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// The word of `line` that starts at `pos`, upper-cased.
std::string WordAt(std::string_view line, size_t pos) {
  std::string word;
  while (pos < line.size() && !IsSpaceOrEnd(line[pos])) word += Upper(line[pos++]);
  return word;
}

std::string LineEnd(std::string_view line) {
  size_t end = line.size();
  while (end > 0 && (line[end - 1] == '\r' || line[end - 1] == '\n')) --end;
  return std::string(line.substr(end));
}

std::string Hidden(size_t size) { return "<hidden " + std::to_string(size) + " bytes>"; }

}  // namespace

std::shared_ptr<xEmail::iAuthCredentials> eAuthCredentials::Clone() const {
  return std::make_shared<eAuthCredentials>(*this);
}

bool eAuthCredentials::IsValid() const {
  // The login goes into IMAP LOGIN and SMTP AUTH as libcurl gets it, the
  // password into a quoted IMAP string: a line break there would end the
  // command and start one of the giver's choosing.
  return !server.empty() && port != 0 && port != 65535 && xEmail::IsEmailAddress(login) &&
         !password.empty() && !xEmail::HasControlCharacter(server) &&
         !xEmail::HasControlCharacter(login) &&
         xEmail::IsLineSafeSecret(password);
}

std::string eAuthCredentials::ToString() const {
  return (format("server/%1%, port/%2%, login/%3%, password_size/%4%, encryption/%5%, "
                 "authAuto/%6%, try_pop3_auth/%7%, is_anonymous_auth/%8%") %
          server % static_cast<unsigned>(port) % login % password.size() %
          static_cast<int>(encryption) % (auth_auto ? "1" : "0") % (try_pop3_auth ? "1" : "0") %
          (is_anonymous_auth ? "1" : "0"))
      .str();
}

eCommand::eCommand(std::string command_url, std::string command_custom_request)
    : url(std::move(command_url)),
      custom_request(std::move(command_custom_request)),
      timeout(TimeoutSeconds(g_transportTimeout)) {
  // These streams hold what a server sent: a failed growth is checked, not
  // raised.
  body.ClearFlags(IO::eStream::SF_RAISE);
  header.ClearFlags(IO::eStream::SF_RAISE);
}

std::string_view eCommand::Text(const IO::eMemoryStream& stream) {
  if (stream.GetBuffer() == nullptr) return std::string_view();
  return std::string_view(reinterpret_cast<const char*>(stream.GetBuffer()),
                          static_cast<size_t>(stream.GetSize()));
}

void eTransport::eCurlCleanup::operator()(CURL* handle) const {
  xTransportCurl::ReleaseTrustedRoots(handle);
  curl_easy_reset(handle);
  curl_easy_cleanup(handle);
}

eTransport::eTransport() = default;
eTransport::~eTransport() = default;

bool eTransport::Init(const eAuthCredentials& credentials) {
  const std::string invalid =
      "[EMAIL][eTransport][Init] credentials invalid. Credentials/" + credentials.ToString();
  if (!credentials.IsValid()) {
    xEmail::LogEmail(1, invalid);
    return false;
  }
  credentials_ = credentials;
  handle_.reset(curl_easy_init());
  // An internationalised server name goes into the URL in its A-label form,
  // as the resolver and the server's certificate know it.
  const std::string host = (format("%1%:%2%") % xNet::HostForConnection(credentials_.server) %
                            static_cast<unsigned>(credentials_.port))
                               .str();
  url_ = (format(credentials_.encryption == xEmail::ENCRYPTION_TLS ? "%1%s://%2%" : "%1%://%2%") %
          Protocol() % host)
             .str();
  if (handle_ == nullptr) {
    xEmail::LogEmail(1, invalid);
    return false;
  }
  return true;
}

bool eTransport::CurlConnectionOpen() const {
  curl_socket_t socket = CURL_SOCKET_BAD;
  return handle_ != nullptr &&
         curl_easy_getinfo(handle_.get(), CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK &&
         socket != CURL_SOCKET_BAD;
}

void eTransport::Close() {
  if (handle_ == nullptr) return;
  // libcurl's cleanup would say the goodbye itself and wait for the answer
  // as long as its own response time-out (two minutes): a server that went
  // away silently would hold the close that long. The goodbye goes first as
  // a transfer of our own, bounded; a connection it leaves is closed at once
  // or within the same bound (every transfer hands libcurl its time-out for
  // a server's answer, and the cleanup keeps the last one). The protocol's
  // goodbye runs also when libcurl's connection is gone: the transport may
  // hold connections of its own.
  SayGoodbye(TimeoutSeconds(g_transportCloseTimeout));
  // The goodbye was said (or its bound passed): libcurl's cleanup would say
  // its own on a connection still open and wait for the answer as long as
  // the connection's first transfer allowed; a connection shut first fails
  // that at once.
  curl_socket_t socket = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(handle_.get(), CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK &&
      socket != CURL_SOCKET_BAD) {
    shutdown(socket, SHUT_RDWR);
  }
  handle_.reset();
}

void eTransport::WriteTrace(std::string_view text) { xEmail::LogEmail(1, std::string(text)); }

eTransportInitResult eTransport::CheckConnection(eTransferResult& result,
                                                 const std::string& custom_request) {
  eCommand command(url_, custom_request);
  static_cast<void>(Execute(command, result));  // the code below tells the outcome
  switch (result.code) {
    case CURLE_OK:
      return SUCCESS;
    case CURLE_COULDNT_RESOLVE_HOST:
      return FAIL_WRONG_HOST;
    case CURLE_COULDNT_CONNECT:
      return FAIL_CONNECT;
    case CURLE_LOGIN_DENIED:
      return FAIL_BY_SERVICE_LOGIN_DENIED;
    default:
      return FAIL_BY_SERVICE;
  }
}

std::string eProtocolTrace::RedactOutgoing(std::string_view line) {
  // IMAP commands carry a tag first ("A002 LOGIN ..."); SMTP commands do
  // not ("AUTH PLAIN ...").
  const size_t first_end = line.find(' ');
  const std::string first = WordAt(line, 0);
  std::string command = first;
  size_t command_pos = 0;
  if (first != "AUTH" && first_end != std::string_view::npos) {
    command_pos = first_end + 1;
    command = WordAt(line, command_pos);
  }
  if (command == "LOGIN" || command == "AUTHENTICATE" || command == "AUTH") {
    in_login_ = true;
    size_t keep = command_pos + command.size();
    // AUTHENTICATE and AUTH keep the mechanism name.
    if (command != "LOGIN" && keep < line.size() && line[keep] == ' ') {
      keep += 1 + WordAt(line, keep + 1).size();
    }
    const std::string end = LineEnd(line);
    const size_t content = line.size() - end.size();
    keep = std::min(keep, content);
    std::string shown(line.substr(0, keep));
    // The arguments after the separating space.
    const size_t arguments = content > keep + 1 ? content - keep - 1 : 0;
    if (arguments > 0) shown += " " + Hidden(arguments);
    return shown + end;
  }
  if (in_login_) {
    // A tagged command (or an SMTP command word) ends the exchange; anything
    // else is a continuation answer of the log-in.
    const bool tagged = first_end != std::string_view::npos && first_end > 0;
    if (!tagged) {
      const std::string end = LineEnd(line);
      return Hidden(line.size() - end.size()) + end;
    }
    in_login_ = false;
  }
  return std::string(line);
}

void eProtocolTrace::NoteIncoming(std::string_view line) {
  if (!in_login_ || line.empty()) return;
  // IMAP: a tagged answer ends the exchange ("*" and "+" lines do not).
  // SMTP: a reply other than 334 (the next challenge) ends it.
  if (line.size() >= 4 && line[0] >= '0' && line[0] <= '9' && line[3] == ' ') {
    if (line.substr(0, 3) != "334") in_login_ = false;
    return;
  }
  if (line[0] != '*' && line[0] != '+') in_login_ = false;
}

void eProtocolTrace::Add(int kind, const char* data, size_t size) {
  static const char* const kPrefix[] = {
      "[EMAIL][Curl][Info]",           "[EMAIL][Curl][Recv header] <=",
      "[EMAIL][Curl][Send header] =>", "[EMAIL][Curl][Recv data] <=",
      "[EMAIL][Curl][Send data] =>",   "[EMAIL][Curl][Recv SSL data] <=",
      "[EMAIL][Curl][Send SSL data] =>", "[EMAIL][Curl][End]"};
  const char* prefix = (kind >= 0 && kind <= 7) ? kPrefix[kind] : "[EMAIL][Curl]";
  std::string shown;
  const std::string_view bytes(data, size);
  if (kind == CURLINFO_HEADER_OUT || kind == CURLINFO_DATA_OUT) {
    // libcurl hands one command line per call.
    size_t start = 0;
    while (start < bytes.size()) {
      size_t end = bytes.find('\n', start);
      end = end == std::string_view::npos ? bytes.size() : end + 1;
      shown += RedactOutgoing(bytes.substr(start, end - start));
      start = end;
    }
  } else if (kind == CURLINFO_HEADER_IN) {
    NoteIncoming(bytes);
    shown.assign(bytes);
  } else if (kind == CURLINFO_SSL_DATA_IN || kind == CURLINFO_SSL_DATA_OUT) {
    // Encrypted records: their size tells all that a reader can use.
    shown = "<" + std::to_string(size) + " bytes>";
  } else {
    shown.assign(bytes);
  }
  const std::string line = std::string(prefix) + " " + shown + "\r\n";
  stream_.Write(line.data(), line.size());
}

namespace {

struct eSizeLimit {
  static uint64_t Max() {
    const int value = g_transportMaxAnswerSize.Value();
    return value > 0 ? static_cast<uint64_t>(value) : 0;
  }
};

}  // namespace

size_t CurlWriteToStream(char* data, size_t size, size_t count, void* stream) {
  const size_t bytes = size * count;
  if (bytes == 0 || stream == nullptr) return 0;
  auto* memory = static_cast<IO::eMemoryStream*>(stream);
  if (memory->GetSize() + bytes > eSizeLimit::Max()) {
    xEmail::LogEmail(1, (format("[EMAIL][Curl] answer larger than %1% bytes refused") %
                         eSizeLimit::Max())
                            .str());
    return 0;
  }
  const uint64_t before = memory->GetSize();
  const uint64_t needed = before + bytes;
  if (needed > memory->GetCapacity()) {
    // Grows by doubling, but never to a block beyond the cap: the stream
    // holds at most the cap, however long the answer claims to be.
    const uint64_t doubled = std::max<uint64_t>(needed, 2 * static_cast<uint64_t>(memory->GetCapacity()));
    if (!memory->Reserve(static_cast<size_t>(std::min(doubled, eSizeLimit::Max())))) return 0;
  }
  memory->Write(data, bytes);
  return memory->GetSize() == before + bytes ? bytes : 0;
}

int CurlTrace(CURL*, int kind, char* data, size_t size, void* trace) {
  if (size == 0 || trace == nullptr) return 0;
  try {
    static_cast<eProtocolTrace*>(trace)->Add(kind, data, size);
  } catch (...) {
    // The trace never ends a transfer.
  }
  return 0;
}

}  // namespace xEmailSimple
