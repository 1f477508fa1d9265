/*
 * Turns a redirect address into a checked answer and keeps the one-time secrets of a sign-in.
 * ReadAuthorizationRedirect splits the query with ParseUrlQuery, which decodes each piece with
 * PercentDecode. eOAuth2SignIn moves through two flags under its lock: Begin sets waiting_state_,
 * a matching ConsumeState trades it for state_returned_, and TakeCodeVerifier clears that, so
 * calls out of this order get false or an empty string.
 */
#include "zvk_email_base/oauth2_sign_in.h"

#include "zvk_crypto/crypt_tools.h"
#include "zvk_crypto/cryptopp_basecoder.h"
#include "zvk_crypto/cryptopp_hash.h"

namespace xEmail {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr unsigned kRandomBytes = 32;

std::string RandomToken() {
  std::string bytes = xCrypt::RandomBytes(kRandomBytes);
  if (bytes.size() != kRandomBytes) return std::string();
  std::string text = xCrypt::Base64UrlEncodeNoPadding(bytes);
  bytes.assign(bytes.size(), '\0');
  return text;
}

// Gathers the differences of all bytes instead of stopping at the first, so the time taken does
// not tell how much of a guess was right. Unequal lengths do return early.
bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

// Overwrites before clearing, since clear alone sets the length to zero and leaves the characters
// in the buffer.
void Wipe(std::string& text) {
  text.assign(text.size(), '\0');
  text.clear();
}

}  // namespace

// `text` must not point into `out`, which is cleared before the first character is read.
bool PercentDecode(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      // Both digits must lie inside the text: "%4" fails, while "%41" gives 4 * 16 + 1 = 65, the
      // letter A.
      const bool complete = i + 2 < text.size();
      const int high = complete ? HexValue(text[i + 1]) : -1;
      const int low = complete ? HexValue(text[i + 2]) : -1;
      if (high < 0 || low < 0) {
        out.clear();
        return false;
      }
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return true;
}

bool ParseUrlQuery(std::string_view url, std::vector<eQueryParameter>& out) {
  out.clear();
  const size_t question = url.find('?');
  if (question == std::string_view::npos) return true;
  std::string_view query = url.substr(question + 1);
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    const size_t amp = query.find('&');
    // Pieces are cut before they are decoded, so an escaped "&" or "=" stays part of its value.
    // The first "=" divides a piece: "a=b=c" has the value "b=c".
    const std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (piece.empty()) continue;
    const size_t eq = piece.find('=');
    eQueryParameter parameter;
    if (!PercentDecode(piece.substr(0, eq), parameter.name) ||
        (eq != std::string_view::npos &&
         !PercentDecode(piece.substr(eq + 1), parameter.value))) {
      out.clear();
      return false;
    }
    out.push_back(std::move(parameter));
  }
  return true;
}

std::string UrlWithoutQuery(std::string_view url) {
  return std::string(url.substr(0, url.find_first_of("?#")));
}

eRedirect ReadAuthorizationRedirect(std::string_view url, size_t max_size) {
  eRedirect redirect;
  if (url.size() > max_size) {
    redirect.check = eRedirectCheck::TOO_LONG;
    return redirect;
  }
  std::vector<eQueryParameter> parameters;
  if (!ParseUrlQuery(url, parameters)) {
    redirect.check = eRedirectCheck::MALFORMED;
    return redirect;
  }
  int codes = 0, states = 0, errors = 0;
  for (eQueryParameter& parameter : parameters) {
    if (parameter.name == "code") {
      ++codes;
      redirect.code = std::move(parameter.value);
    } else if (parameter.name == "state") {
      ++states;
      redirect.state = std::move(parameter.value);
    } else if (parameter.name == "error") {
      ++errors;
    }
  }
  // Set for error answers too, so the caller can match those to the running sign-in by their
  // state.
  redirect.has_state = states == 1;
  // The order decides: a repeated parameter outweighs an error, and an error outweighs a code sent
  // along with it.
  if (codes > 1 || states > 1 || errors > 1) {
    redirect.check = eRedirectCheck::MALFORMED;
  } else if (errors == 1) {
    redirect.check = eRedirectCheck::ERROR_PARAM;
  } else if (codes == 0 || redirect.code.empty()) {
    redirect.check = eRedirectCheck::NO_CODE;
  } else {
    redirect.check = eRedirectCheck::CODE;
    return redirect;
  }
  // Reached for each result but CODE after parsing, so a code is handed out only together with
  // that result.
  Wipe(redirect.code);
  return redirect;
}

std::string MakeCodeVerifier() { return RandomToken(); }

std::string CodeChallengeS256(const std::string& verifier) {
  if (verifier.empty()) return std::string();
  xCrypt::eHash sha256(xCrypt::eHash::kSHA256);
  return xCrypt::Base64UrlEncodeNoPadding(sha256.Calculate(verifier));
}

eOAuth2SignIn::~eOAuth2SignIn() { Abandon(); }

bool eOAuth2SignIn::Begin(eParams& params) {
  std::string state = RandomToken();
  std::string verifier = MakeCodeVerifier();
  std::lock_guard<std::mutex> guard(lock_);
  // The old values go before the check for failure, so a failed start leaves no earlier sign-in
  // running. `params` is then untouched.
  Wipe(state_);
  Wipe(verifier_);
  waiting_state_ = false;
  state_returned_ = false;
  if (state.empty() || verifier.empty()) return false;
  params.state = state;
  params.code_challenge = CodeChallengeS256(verifier);
  state_ = std::move(state);
  verifier_ = std::move(verifier);
  waiting_state_ = true;
  return true;
}

bool eOAuth2SignIn::ConsumeState(const std::string& state) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!waiting_state_) return false;
  // Cleared before the comparison, so a wrong state uses up the wait as well; the verifier is then
  // wiped and the sign-in has to begin again.
  waiting_state_ = false;
  const bool same = SameText(state_, state);
  Wipe(state_);
  if (!same) {
    Wipe(verifier_);
    return false;
  }
  state_returned_ = true;
  return true;
}

std::string eOAuth2SignIn::TakeCodeVerifier() {
  std::lock_guard<std::mutex> guard(lock_);
  if (!state_returned_) return std::string();
  state_returned_ = false;
  std::string verifier = std::move(verifier_);
  // A moved-from string has unspecified content, so it is emptied explicitly.
  verifier_.clear();
  return verifier;
}

void eOAuth2SignIn::Abandon() {
  std::lock_guard<std::mutex> guard(lock_);
  Wipe(state_);
  Wipe(verifier_);
  waiting_state_ = false;
  state_returned_ = false;
}

}  // namespace xEmail
