#include "zvk_email_gsuite/internal/gsuite_msg.h"

#include <strings.h>

#include <algorithm>
#include <array>

#include "zvk_email_base/authorizer.h"
#include "zvk_email_base/email_enums.h"
#include "zvk_email_base/email_settings.h"
#include "zvk_email_gsuite/gsuite_settings.h"
#include "zvk_base/format.h"

namespace xEmailGSuite {

namespace {

constexpr std::array<std::string_view, 5> kFormKeys = {"access_token", "client_secret", "code",
                                                       "code_verifier", "refresh_token"};
constexpr std::array<std::string_view, 5> kJsonKeys = {
    "\"access_token\"", "\"refresh_token\"", "\"id_token\"", "\"client_secret\"", "\"code\""};
constexpr std::string_view kAuthorization = "Authorization:";

bool StartsWith(std::string_view text, size_t at, std::string_view prefix) {
  return text.size() - at >= prefix.size() && text.compare(at, prefix.size(), prefix) == 0;
}

bool StartsWithNoCase(std::string_view text, size_t at, std::string_view prefix) {
  return text.size() - at >= prefix.size() &&
         strncasecmp(text.data() + at, prefix.data(), prefix.size()) == 0;
}

bool EndsValue(char c) {
  return c == '&' || c == '\r' || c == '\n' || c == ' ' || c == '\t' || c == '"';
}

bool StartsKey(std::string_view text, size_t at) {
  if (at == 0) return true;
  const char c = text[at - 1];
  return c == '?' || c == '&' || c == '\n' || c == ' ' || c == '\t' || c == '[';
}

}  // namespace

std::string MaskSecrets(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // A header line, or a "(name:value)" pair of the HTTP layer's log text.
    if ((i == 0 || text[i - 1] == '\n' || text[i - 1] == '(') &&
        StartsWithNoCase(text, i, kAuthorization)) {
      out.append(text.substr(i, kAuthorization.size()));
      i += kAuthorization.size();
      while (i < text.size() && text[i] != '\r' && text[i] != '\n' && text[i] != ')') ++i;
      out += kSecretMask;
      continue;
    }
    bool masked = false;
    if (StartsKey(text, i)) {
      for (std::string_view key : kFormKeys) {
        if (!StartsWith(text, i, key) || !StartsWith(text, i + key.size(), "=")) continue;
        out.append(key);
        out += '=';
        i += key.size() + 1;
        while (i < text.size() && !EndsValue(text[i])) ++i;
        out += kSecretMask;
        masked = true;
        break;
      }
    }
    if (!masked && text[i] == '"') {
      for (std::string_view key : kJsonKeys) {
        if (!StartsWith(text, i, key)) continue;
        size_t j = i + key.size();
        while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
        if (j >= text.size() || text[j] != ':') continue;
        ++j;
        while (j < text.size() &&
               (text[j] == ' ' || text[j] == '\t' || text[j] == '\r' || text[j] == '\n')) {
          ++j;
        }
        if (j >= text.size() || text[j] != '"') continue;
        out.append(text.substr(i, j + 1 - i));
        size_t close = j + 1;
        while (close < text.size() && text[close] != '"') close += text[close] == '\\' ? 2 : 1;
        out += kSecretMask;
        if (close < text.size()) out += '"';
        i = std::min(close + 1, text.size());
        masked = true;
        break;
      }
    }
    if (!masked) out += text[i++];
  }
  return out;
}

std::string WireLogText(std::string_view text) {
  const size_t max = static_cast<size_t>(std::max(0, static_cast<int>(g_logTextMax)));
  if (text.size() <= max) return MaskSecrets(text);
  return MaskSecrets(text.substr(0, max)) + " ... (" + std::to_string(text.size()) + " bytes)";
}

eMsg::eMsg(eMsgType type, int32_t request_id, std::string access_token)
    : xHTTP::eMsgClient(type), requestId(request_id), token(std::move(access_token)) {}

const char* eMsg::TypeName() const {
  return xEnumWithNames::NameOf(static_cast<eMsgType>(GetType()));
}

std::string eMsg::LogText() const {
  return std::string("type/") + TypeName() + ", %error/" + xEnumWithNames::NameOf(error);
}

std::string eMsg::Host() const { return g_apiHost; }

std::string eMsg::Text() {
  header->host = Host();
  header->info->uri = Path();
  header->info->operation = Method();
  header->info->version = xHTTP::VERSION_1_1;
  AddHeader("Content-Type", ContentType());
  if (SendsBearer()) AddHeader("Authorization", "Bearer " + token);
  std::string text = xHTTP::eMsgClient::Text();
  xEmail::LogEmail(1, "Encode msg:/" + WireLogText(text));
  return text;
}

int eMsg::DecodeFrom(const uint8_t* data, uint32_t length, uint32_t& consumed) {
  const int decoded = xHTTP::eMsgClient::DecodeFrom(data, length, consumed);
  if (decoded != xHTTP::DECODE_DONE) return decoded;
  xEmail::LogEmail(1, "Decode msg:/" + WireLogText(std::string_view(
                                           reinterpret_cast<const char*>(data), consumed)));
  const int status = Status();
  error = IsOk(status) ? eError::NONE : eError::HTTP_FAILED;
  result = 0;
  ReadAnswer(status);
  return xHTTP::DECODE_DONE;
}

void eMsg::OnAnswerRefused() {
  error = eError::HTTP_FAILED;
  result = 0;
  ReadAnswer(xHTTP::HS_SERVER_GATEWAY_BAD);
}

void eMsg::OnAnswerCutShort() {
  error = eError::HTTP_FAILED;
  switch (GetType()) {
    case M_AUTH:
      result = static_cast<int32_t>(xEmail::eTokensResult::FAIL_CONNECT);
      break;
    case M_GET_TOKEN_INFO:
      result = static_cast<int32_t>(xEmail::eTokensInfoResult::FAIL_CONNECT);
      break;
    default:
      // FAIL_CONNECT of every mail and contacts result.
      result = static_cast<int32_t>(xEmail::eEmailResult::FAIL_CONNECT);
      break;
  }
}

}  // namespace xEmailGSuite
