// Reading an OAuth2 authorization redirect, and the `state` and PKCE values
// of one sign-in.
//
// The browser comes back to the redirect address with the answer in its
// query: "?code=4%2F0AX...&scope=...&state=..." or "?error=access_denied&
// state=...". The query is split into parameters, each name and value
// percent-decoded (form encoding: "+" is a blank), and the names compared
// whole, so "xcode=abc" is no code. A parameter given twice, a malformed
// escape or an over-long address makes the redirect unusable.
//
// Each sign-in sends a fresh random `state` and a PKCE challenge (S256 of a
// random verifier, RFC 7636); the redirect must bring that state back, once,
// before its code is exchanged together with the verifier:
//
//   eOAuth2SignIn sign_in;
//   eOAuth2SignIn::eParams params;
//   if (sign_in.Begin(params)) url += "&state=" + params.state +
//       "&code_challenge=" + params.code_challenge + "&code_challenge_method=S256";
//   ... owner thread, redirect read:  sign_in.ConsumeState(redirect.state)
//   ... service thread, code request: sign_in.TakeCodeVerifier()
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace xEmail {

// Decodes one form-encoded component into `out`. False (and `out` empty) on
// a "%" that is not followed by two hexadecimal digits.
[[nodiscard]] bool PercentDecode(std::string_view text, std::string& out);

struct eQueryParameter {
  std::string name;
  std::string value;
};

// The decoded parameters of the query of `url` (after the first "?", up to a
// "#"), in order; empty pieces ("a=1&&b=2") are skipped and a piece without
// "=" is a name with an empty value. False on a malformed escape.
[[nodiscard]] bool ParseUrlQuery(std::string_view url, std::vector<eQueryParameter>& out);

// The address without its query and fragment: what a log line may show.
std::string UrlWithoutQuery(std::string_view url);

// What a redirect address says.
enum class eRedirectCheck {
  CODE,        // a non-empty code and no error
  NO_CODE,     // no code parameter, or an empty one
  ERROR_PARAM, // the provider sent "error"
  MALFORMED,   // a bad escape, or code, state or error given more than once
  TOO_LONG,    // longer than the cap
};

struct eRedirect {
  eRedirectCheck check = eRedirectCheck::MALFORMED;
  std::string code;
  bool has_state = false;
  std::string state;
};

// Reads a redirect address of at most `max_size` bytes.
eRedirect ReadAuthorizationRedirect(std::string_view url, size_t max_size);

// A PKCE code verifier: 43 characters of base64url from 32 random bytes;
// empty when the random generator failed.
std::string MakeCodeVerifier();
// The S256 challenge of a verifier: base64url (no padding) of its SHA-256.
std::string CodeChallengeS256(const std::string& verifier);

// The `state` and verifier of the running sign-in of one authorizer. Begin
// and TakeCodeVerifier run on the service thread, ConsumeState on the owner's
// thread; the object is locked.
class eOAuth2SignIn {
 public:
  struct eParams {
    std::string state;
    std::string code_challenge;
  };

  eOAuth2SignIn() = default;
  eOAuth2SignIn(const eOAuth2SignIn&) = delete;
  eOAuth2SignIn& operator=(const eOAuth2SignIn&) = delete;
  ~eOAuth2SignIn();

  // Starts a sign-in with a fresh state and verifier (a running one is
  // abandoned) and gives what the sign-in address carries. False when the
  // random generator failed; then no sign-in runs.
  [[nodiscard]] bool Begin(eParams& params);
  // True once, for the state of the running sign-in (compared in constant
  // time); any answer ends the wait for the state, so a second redirect with
  // the same state, or one after a wrong state, is refused.
  [[nodiscard]] bool ConsumeState(const std::string& state);
  // The verifier of the sign-in whose state came back, once; empty when no
  // state came back.
  std::string TakeCodeVerifier();
  // Forgets the running sign-in.
  void Abandon();

 private:
  std::mutex lock_;
  std::string state_;
  std::string verifier_;
  bool waiting_state_ = false;
  bool state_returned_ = false;
};

}  // namespace xEmail
