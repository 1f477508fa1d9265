// Test support for the TLS tests: keys and certificates made with the openssl
// command-line tool, and the shared loop that drives sockets step by step.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"
#include "testing/wait_until.h"
#include "zvk_base/error.h"

namespace xNet {
namespace testing_support {

// Runs a step until a condition holds; false after the deadline (a broken
// test only).
using zvk_testing::PumpUntil;

// Keys and certificates in a temporary folder, made by the openssl tool:
// a test CA, certificates it signs, self-signed ones and plain keys.
class Pki {
 public:
  Pki() = default;

  const std::string& Dir() const { return dir_.path(); }
  std::string Key(const std::string& name) const { return dir_.Path(name + ".key"); }
  std::string Cert(const std::string& name) const { return dir_.Path(name + ".crt"); }
  std::string CaCert() const { return Cert("ca"); }
  // Private key PEM followed by certificate PEM, as key material text.
  std::string KeyAndCert(const std::string& name) const {
    return zvk_testing::ReadFile(Key(name)) + zvk_testing::ReadFile(Cert(name));
  }
  std::string KeyText(const std::string& name) const { return zvk_testing::ReadFile(Key(name)); }

  // Runs a command in the folder; records a test failure when it fails.
  std::string Run(const std::string& command) const {
    const auto result = zvk_testing::RunCommand("cd " + zvk_testing::ShellQuote(Dir()) + " && " + command + " 2>&1");
    EXPECT_EQ(result.status, 0) << command << "\n" << result.output;
    return result.output;
  }

  // An EC key (P-256 unless `curve` says otherwise).
  void MakeKey(const std::string& name, const std::string& curve = "P-256") const {
    Run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:" + curve + " -out " + name + ".key");
  }
  void MakeRsaKey(const std::string& name) const {
    Run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + name + ".key");
  }
  // The test CA.
  void MakeCa() const {
    MakeKey("ca");
    Run("openssl req -x509 -new -key ca.key -out ca.crt -days 2 -subj '/CN=zvk test CA' "
        "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
  }
  // A self-signed certificate for `cn` with the subject alternative names.
  void MakeSelfSigned(const std::string& name, const std::string& cn, const std::string& san) const {
    if (!HaveKey(name)) MakeKey(name);
    Run("openssl req -x509 -new -key " + name + ".key -out " + name + ".crt -days 2 -subj '/CN=" + cn +
        "' -addext subjectAltName=" + san);
  }
  // A certificate for `cn` signed by the test CA.
  void MakeSigned(const std::string& name, const std::string& cn, const std::string& san) const {
    if (!HaveKey(name)) MakeKey(name);
    zvk_testing::WriteFile(dir_.Path(name + ".ext"), "subjectAltName=" + san + "\nbasicConstraints=CA:FALSE\n");
    Run("openssl req -new -key " + name + ".key -out " + name + ".csr -subj '/CN=" + cn + "'");
    Run("openssl x509 -req -in " + name + ".csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -sha256 -extfile " +
        name + ".ext -out " + name + ".crt");
  }
  // SHA-256 of the certificate's public key (DER SubjectPublicKeyInfo), hex,
  // as the openssl tool computes it.
  std::string PinOf(const std::string& name) const {
    std::string out = Run("openssl x509 -in " + name + ".crt -pubkey -noout | openssl pkey -pubin -outform der | "
                          "openssl dgst -sha256 -r");
    return out.substr(0, out.find(' '));
  }

 private:
  bool HaveKey(const std::string& name) const { return !zvk_testing::ReadFile(Key(name)).empty(); }

  zvk_testing::TempDir dir_;
};

}  // namespace testing_support
}  // namespace xNet
