// A loopback HTTPS stand-in of a mail service (gmail_standin.sh,
// graph_standin.sh; their servers share https_standin.py): started by the
// constructor, stopped by the destructor or when the test process ends.
// Each service's header names its script and keeps one per process
// (SharedHttpsStandIn):
//
//   inline constexpr char kStandInVariable[] = "ZVK_GMAIL_STANDIN_SCRIPT";
//   inline constexpr char kStandInScript[] = "gmail_standin.sh";
//   using eStandIn = zvk_testing::SharedHttpsStandIn<kStandInVariable, kStandInScript>;
//
//   const eStandIn& standin = eStandIn::Shared();
//   ZVK_REQUIRE_OR_SKIP(standin.Running(), "gmail_standin.sh: " + standin.Error());
//   standin.SetSwitches(R"({"drop": 1})");
//   ... standin.Requests() lists "METHOD PATH TOKEN CLIENT_PORT" of every
//   request; standin.Browse(sign_in_address) plays the browser (curl) ...
#pragma once

#include <string>
#include <vector>

#include "testing/peer_script.h"

namespace zvk_testing {

class HttpsStandIn {
 public:
  HttpsStandIn(const HttpsStandIn&) = delete;
  HttpsStandIn& operator=(const HttpsStandIn&) = delete;

  bool Running() const { return peer_.IsRunning(); }
  const std::string& Error() const { return peer_.Error(); }
  // The CA file that signed the trusted certificates.
  std::string CaFile() const { return peer_.Get("ca"); }
  // "127.0.0.1:<port>" of the listener with the certificate of `which`:
  // "port" (trusted, names 127.0.0.1), "wrong_host_port", "untrusted_port".
  std::string Host(const std::string& which = "port") const {
    return "127.0.0.1:" + peer_.Get(which);
  }
  // The folder of the stand-in's files (its switches, logs and data).
  const std::string& Folder() const { return peer_.Folder(); }

  // Replaces the switches (JSON text) and forgets the request and sent logs.
  void SetSwitches(const std::string& json) const {
    ChangeSwitches(json);
    static_cast<void>(WriteFile(Folder() + "/requests.log", ""));
    static_cast<void>(WriteFile(Folder() + "/sent.log", ""));
  }
  // Replaces the switches in the middle of an exchange; the logs stay.
  void ChangeSwitches(const std::string& json) const {
    static_cast<void>(WriteFile(Folder() + "/switches", json));  // read per request
  }
  // The requests since the last SetSwitches, one "METHOD PATH TOKEN
  // CLIENT_PORT" each.
  std::vector<std::string> Requests() const { return ScriptPeer::Lines(Folder() + "/requests.log"); }
  // The messages sent since the last SetSwitches, one a line, as the
  // service's send request carried them.
  std::vector<std::string> Sent() const { return ScriptPeer::Lines(Folder() + "/sent.log"); }
  // Plays the user's browser on a sign-in address of the stand-in: opens it
  // (trusting the stand-in's CA) and gives the address the sign-in page
  // sends the browser back to, without following it; empty on a failure or
  // after 30 s.
  std::string Browse(const std::string& address) const {
    const auto result = RunCommand(
        "curl -sS -o /dev/null --max-time 30 -w '%{redirect_url}' --cacert " +
        ShellQuote(CaFile()) + " " + ShellQuote(address));
    return result.status == 0 ? result.output : std::string();
  }

 protected:
  // `override_variable` names an environment variable that replaces the
  // path of `script_name`, found beside `this_file`.
  HttpsStandIn(const char* override_variable, const char* this_file, const char* script_name)
      : peer_(override_variable, this_file, script_name, "standin") {}
  ~HttpsStandIn() = default;

 private:
  ScriptPeer peer_;
};

// The one stand-in of the script `kScript` (beside this header; the
// environment variable `kVariable` may name another path) per process.
template <const char* kVariable, const char* kScript>
class SharedHttpsStandIn : public HttpsStandIn {
 public:
  static SharedHttpsStandIn& Shared() {
    static SharedHttpsStandIn standin;
    return standin;
  }

 private:
  SharedHttpsStandIn() : HttpsStandIn(kVariable, __FILE__, kScript) {}
};

}  // namespace zvk_testing
