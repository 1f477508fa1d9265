#include "zvk_email_simple/internal/smtp_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "zvk_email_base/email_settings.h"
#include "zvk_email_base/mime_encoder.h"
#include "zvk_base/format.h"
#include "zvk_net/address.h"

namespace xEmailSimple {

namespace {

struct eSlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// One row of the probe order.
struct eProbe {
  bool tls_from_start;  // smtps://
  bool log_in;
  bool tls_required;
};

// Log-in first: an anonymous QUIT succeeds on almost every server, also on
// those that relay nothing without a log-in. smtp:// with a log-in but
// without required TLS is left out: it could send the password in the clear.
// smtps:// is TLS from the start, so its log-in is always protected.
// The one plain form (smtp://, anonymous, no TLS) is tried only when the
// user chose no encryption: with STARTTLS or TLS chosen, no byte of a
// message may travel in the clear.
constexpr eProbe kProbes[] = {
    {false, true, true},   // smtp://, log-in, STARTTLS
    {true, true, true},    // smtps://, log-in
    {true, true, false},   // smtps://, log-in
    {false, false, true},  // smtp://, anonymous, STARTTLS
    {false, false, false}, // smtp://, anonymous, plain
    {true, false, true},   // smtps://, anonymous
    {true, false, false},  // smtps://, anonymous
};

bool IsPlain(const eProbe& probe) { return !probe.tls_from_start && !probe.tls_required; }

// The first envelope address that must not reach libcurl (which writes it
// into MAIL FROM and RCPT TO as it stands), or nullptr.
const char* RefusedEnvelope(const xEmail::eEmailMessage& message) {
  if (!xEmail::IsEnvelopeAddress(message.from.address)) return "from";
  const struct {
    const char* name;
    const std::vector<xEmail::eEmailBox>* boxes;
  } lists[] = {{"to", &message.to}, {"cc", &message.cc}, {"bcc", &message.bcc}};
  for (const auto& list : lists) {
    for (const xEmail::eEmailBox& box : *list.boxes) {
      if (!xEmail::IsEnvelopeAddress(box.address)) return list.name;
    }
  }
  return nullptr;
}

}  // namespace

size_t CurlReadFromStream(char* buffer, size_t size, size_t count, void* stream) {
  const size_t wanted = size * count;
  if (wanted == 0 || stream == nullptr) return 0;
  auto* memory = static_cast<IO::eMemoryStream*>(stream);
  const uint64_t position = memory->GetPosition();
  const uint64_t end = memory->GetSize();
  if (position >= end) return 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(wanted, end - position));
  return memory->Read(buffer, n);
}

bool eSMTPTransport::Transfer(eCommand& command, eTransferResult& result, const std::string& url,
                              bool log_in, bool tls, bool trace_always) {
  CURL* curl = handle();
  if (curl == nullptr) {
    result.code = CURLE_FAILED_INIT;
    result.text = (format("[EMAIL][SMTP] curl perfom. error/%1%, error_str/%2%") %
                   static_cast<int>(CURLE_FAILED_INIT) % curl_easy_strerror(CURLE_FAILED_INIT))
                      .str();
    xEmail::LogEmail(1, result.text);
    return false;
  }
  if (log_in) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, credentials_.login.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, credentials_.password.c_str());
  }
  SetServerVerification(curl);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_USE_SSL,
                   static_cast<long>(tls ? CURLUSESSL_CONTROL : CURLUSESSL_NONE));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CurlWriteToStream);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, static_cast<void*>(&command.body));
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, 300L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, TimeoutSeconds(g_transportConnectTimeout));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(command.timeout));
  // No answer waits longer than the transfer may take (the cleanup's QUIT
  // included, which keeps the value of the last transfer).
  curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(command.timeout));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, TimeoutSeconds(g_transportLowSpeedTime));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  const bool trace_on = trace_always || xEmail::g_transportLibcurlIMAPLog.Value();
  curl_easy_setopt(curl, CURLOPT_VERBOSE, trace_on ? 1L : 0L);
  eProtocolTrace trace;
  if (trace_on) {
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &CurlTrace);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, static_cast<void*>(&trace));
  }
  const CURLcode code = curl_easy_perform(curl);
  // The options point into this frame and into the command; what libcurl
  // does on the handle later (its QUIT at cleanup) must not reach them.
  curl_easy_setopt(curl, CURLOPT_DEBUGDATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
  if (trace_on) WriteTrace(trace.Text());
  result.code = static_cast<int32_t>(code);
  result.text = (format("[EMAIL][SMTP] curl perfom. error/%1%, error_str/%2%") %
                 static_cast<int>(code) % curl_easy_strerror(code))
                    .str();
  xEmail::LogEmail(1, result.text);
  return code == CURLE_OK;
}

bool eSMTPTransport::Execute(eCommand& command, eTransferResult& result) {
  if (credentials_.auth_auto) {
    return Transfer(command, result, probed_url_, !probed_anonymous_, probed_tls_, false);
  }
  return Transfer(command, result, command.url, !anonymous_,
                  credentials_.encryption != xEmail::ENCRYPTION_NONE, false);
}

void eSMTPTransport::QuitOnly() {
  CURL* curl = handle();
  if (curl == nullptr) return;
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "QUIT");
  // After its QUIT the server closes the connection, but libcurl would keep
  // it for the next transfer, whose first command then fails on the closed
  // socket.
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
}

void eSMTPTransport::SayGoodbye(long timeout) {
  // No connection: nothing to say (a transfer would open one).
  if (!CurlConnectionOpen()) return;
  QuitOnly();
  eCommand command(url_, std::string());
  command.timeout = timeout;
  eTransferResult result;
  // Whatever the answer, the connection is done with.
  static_cast<void>(Execute(command, result));
}

eTransportInitResult eSMTPTransport::Probe(const std::string& url, bool log_in, bool tls,
                                           eTransferResult& result) {
  QuitOnly();
  eCommand command(url, std::string());
  static_cast<void>(Transfer(command, result, url, log_in, tls, true));  // mapped below
  switch (result.code) {
    case CURLE_OK:
      probed_url_ = url;
      probed_anonymous_ = !log_in;
      probed_tls_ = tls;
      return SUCCESS;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return FAIL_CONNECT;
    case CURLE_LOGIN_DENIED:
      return FAIL_BY_SERVICE_LOGIN_DENIED;
    default:
      return FAIL_BY_SERVICE;
  }
}

eTransportInitResult eSMTPTransport::Init(eTransferResult& result) {
  anonymous_ = credentials_.is_anonymous_auth;
  if (!credentials_.auth_auto) {
    // libcurl connects, greets, upgrades to TLS when asked, logs in unless
    // anonymous and sends QUIT as the transfer's command.
    QuitOnly();
    return CheckConnection(result);
  }
  const std::string host = (format("%1%:%2%") % xNet::HostForConnection(credentials_.server) %
                            static_cast<unsigned>(credentials_.port))
                               .str();
  const std::string plain_url = (format("smtp://%1%") % host).str();
  const std::string tls_url = (format("smtps://%1%") % host).str();
  const bool plain_allowed = credentials_.encryption == xEmail::ENCRYPTION_NONE;
  eTransportInitResult outcome = FAIL_BY_SERVICE;
  for (const eProbe& probe : kProbes) {
    if (IsPlain(probe) && !plain_allowed) continue;
    outcome = Probe(probe.tls_from_start ? tls_url : plain_url, probe.log_in, probe.tls_required,
                    result);
    // A refused password is the answer: sending anonymously instead would
    // hide it until the first message bounces.
    if (outcome == SUCCESS || outcome == FAIL_BY_SERVICE_LOGIN_DENIED) break;
  }
  return outcome;
}

xEmail::eSendEmailResult eSMTPTransport::SendEmail(const xEmail::eEmailMessage& message,
                                                   eTransferResult& result) {
  // A CR/LF in an address would end the RCPT line and let the rest become
  // commands of their own (another recipient, another message): such a
  // message is refused before anything is sent. The address is not logged.
  if (const char* list = RefusedEnvelope(message)) {
    result.code = CURLE_BAD_FUNCTION_ARGUMENT;
    result.text = (format("[EMAIL][SMTP] message refused: an address of %1% holds a control "
                          "character or an angle bracket") %
                   list)
                      .str();
    xEmail::LogEmail(1, result.text);
    return xEmail::eSendEmailResult::FAIL_PARAMETERS;
  }
  CURL* curl = handle();
  if (curl != nullptr) curl_easy_reset(curl);
  xEmail::eMimeEncoder encoder;
  encoder.Encode(message);
  IO::eMemoryStream text(256);
  text.ClearFlags(IO::eStream::SF_RAISE);
  text.Write(encoder.text.data(), encoder.text.size());
  text.Seek(0);

  std::unique_ptr<curl_slist, eSlistFree> recipients;
  bool listed = true;
  for (const std::vector<xEmail::eEmailBox>* boxes : {&message.to, &message.cc, &message.bcc}) {
    for (const xEmail::eEmailBox& box : *boxes) {
      curl_slist* grown = curl_slist_append(recipients.get(), box.address.c_str());
      if (grown == nullptr) {
        listed = false;
        break;
      }
      // libcurl hands back the head of the list, the first node.
      if (recipients == nullptr) recipients.reset(grown);
    }
  }
  if (curl != nullptr && listed) {
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, message.from.address.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(encoder.text.size()));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &CurlReadFromStream);
    curl_easy_setopt(curl, CURLOPT_READDATA, static_cast<void*>(&text));
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  }
  bool sent = false;
  if (listed) {
    eCommand command(url_, std::string());
    sent = Execute(command, result);
  } else {
    result.code = CURLE_OUT_OF_MEMORY;
    result.text = "[EMAIL][SMTP] recipient list could not be built";
    xEmail::LogEmail(1, result.text);
  }
  if (curl != nullptr) curl_easy_reset(curl);
  return sent ? xEmail::eSendEmailResult::SUCCESS : xEmail::eSendEmailResult::FAIL_BY_SERVICE;
}

}  // namespace xEmailSimple
