// TLS set-up and the key material loaded from it.
//
// An owner describes its TLS side with xNet::eSSLSetupInfo: whether TLS is on,
// the method (1: TLS at the highest version both ends support), the key
// settings (xNet::eSSLSettings: a PEM file or PEM text holding the private key
// and, when needed, the certificate; the pass phrase of an encrypted key) and
// the strong-cipher mode. xNet::CreateSSLCryptData loads the key material
// (xNet::eSSLCryptData) that every TLS socket of the owner shares.
//
// Trust of the server, on the client end:
//  - a set-up that names the server host (server_name) sends it as SNI and
//    verifies the certificate chain against the system's roots (plus the CA
//    file of the set-up, or of zvk_net_sslCAFile) and the host name; there is
//    no switch that turns this off;
//  - a set-up without a name is a connection to the product's own service,
//    whose servers present self-signed certificates made at each start. It is
//    accepted as the protocol requires, but a pin (SHA-256 of the server's
//    public key) or a CA file, from the set-up or from the settings
//    zvk_net_sslServicePinSha256 / zvk_net_sslServiceCAFile, is enforced when
//    one is set; an unpinned connection is logged at its set-up, once per
//    destination.
// The server end asks its peer for no certificate.
//
// SDL form (ssl_setup_sdl.cpp): every field is a block of its own; a set-up
// is the blocks "on", "settings", "method" and "strong_ciphers_only", and
// the "settings" block holds "key_source", "key_data", "need_certificate"
// and "password":
//
//   {on 1}
//   {settings
//   	{key_source 1}
//   	{key_data "-----BEGIN PRIVATE KEY-----..."}
//   	{need_certificate 1}
//   	{password ""}
//   }
//   {method 1}
//   {strong_ciphers_only 1}
//
// Numbers are 32-bit integers (flags: non-zero is true). The trust fields
// of the client end follow as "server_name", "ca_file" and "pin_sha256"
// blocks when they are set. A set-up that holds key data or a pass phrase is
// written only through a writer that encodes its text with a cipher.
#pragma once

#include <openssl/types.h>

#include <string>
#include <vector>

#include "zvk_net/secret_string.h"
#include "zvk_base/referenced.h"

class eSDLReader;
class eSDLWriter;

namespace xNet {

// The mask byte of the secret strings of the key settings.
constexpr unsigned char kSSLSecretMask = 0x6B;

// Key sources.
enum eSSLKeySource : int {
  SSL_KEY_SOURCE_NONE = -1,
  SSL_KEY_SOURCE_FILE = 0,  // key_data names a PEM file
  SSL_KEY_SOURCE_TEXT = 1,  // key_data holds PEM text
};

// The one known TLS method: TLS at the highest version both ends support.
constexpr int kSSLMethodTLS = 1;

// The key settings.
class eSSLSettings {
 public:
  eSSLSettings() = default;
  eSSLSettings(int keySource, const std::string& keyData, bool needCertificate, const std::string& pass);
  virtual ~eSSLSettings() = default;
  eSSLSettings(const eSSLSettings&) = default;
  eSSLSettings& operator=(const eSSLSettings&) = default;

  // Source 1 needs non-empty key data; source 0 an existing file named by it;
  // any other source is invalid.
  bool IsValid() const;
  // "keySource/%1%, keyData/%2%, needCertificate/%3%, password/%4%", with the
  // two secrets as "1" (set) or "0" (empty), never their content.
  std::string ToString() const;

  // Reads the field blocks that follow a "settings" identifier, up to the
  // "}" of that block (not consumed). A block with an unknown identifier or a
  // value of the wrong kind is warned about ("[SSLSettings] undefined block
  // ident: <name>") and skipped. Structural errors raise through the reader:
  // read outside text inside SDLTryRead.
  void ReadSDL(eSDLReader& reader);
  // Writes the four field blocks. False, with a warning and nothing written,
  // when key data or a pass phrase would go through a writer without a
  // cipher.
  bool WriteSDL(eSDLWriter& writer) const;
  // True when the settings hold key data or a pass phrase.
  bool HoldsSecrets() const { return !key_data.IsEmpty() || !password.IsEmpty(); }

  int key_source = SSL_KEY_SOURCE_NONE;
  eSecretStringBase<std::string> key_data{kSSLSecretMask};
  bool need_certificate = false;
  eSecretStringBase<std::string> password{kSSLSecretMask};
};

// The TLS set-up.
class eSSLSetupInfo {
 public:
  // TLS off, no key.
  eSSLSetupInfo() = default;
  eSSLSetupInfo(bool isOn, int keySource, const std::string& keyData, bool needCertificate,
                const std::string& pass, int tlsMethod, bool strongCiphersOnly,
                const std::string& serverName = std::string());
  eSSLSetupInfo(const eSSLSettings& keySettings, bool isOn, int tlsMethod, bool strongCiphersOnly);
  virtual ~eSSLSetupInfo() = default;
  eSSLSetupInfo(const eSSLSetupInfo&) = default;
  eSSLSetupInfo& operator=(const eSSLSetupInfo&) = default;

  // True when TLS is off; otherwise the key settings must be valid (or the
  // set-up a keyless client) and the strong-cipher mode needs method 1.
  bool IsValid() const;
  // A client of a named host without a key of its own (key source none, no
  // certificate): the server is verified by chain and host name, the client
  // shows nothing, as for any HTTPS client.
  bool IsKeylessClient() const {
    return on && settings.key_source == SSL_KEY_SOURCE_NONE && !settings.need_certificate &&
           !server_name.empty();
  }
  // "on/%1%, settings/%2%, method/%3% strongCiphersOnly/%4%".
  std::string ToString() const;

  // Reads field blocks while the next token is "{" (see the SDL form above);
  // a block with an unknown identifier or a value of the wrong kind is
  // warned about ("[SSLSetupInfo] undefined block ident: <name>") and
  // skipped. Structural errors raise through the reader: read outside text
  // inside SDLTryRead.
  void ReadSDL(eSDLReader& reader);
  // Writes the field blocks. False, with a warning and nothing written, when
  // the set-up holds key data or a pass phrase and the writer has no cipher.
  bool WriteSDL(eSDLWriter& writer) const;

  bool on = false;
  int method = kSSLMethodTLS;
  eSSLSettings settings;
  bool strong_ciphers_only = false;

  // Host the client connects to: sent as SNI, and the server's certificate
  // must chain to a trusted root and name this host. Empty for the service.
  std::string server_name;
  // PEM file of trusted CA certificates; empty: the matching setting.
  std::string ca_file;
  // SHA-256 pins of the server's public key (hex; several separated by ',',
  // ';' or blanks); empty: the setting zvk_net_sslServicePinSha256.
  std::string pin_sha256;
};

// Key material shared by an owner and every TLS socket it creates; read only
// after it is built.
class eSSLCryptData : public eReferenced {
 public:
  eSSLCryptData() = default;
  ~eSSLCryptData() override;
  eSSLCryptData(const eSSLCryptData&) = delete;
  eSSLCryptData& operator=(const eSSLCryptData&) = delete;

  int method = kSSLMethodTLS;
  EVP_PKEY* privateKey = nullptr;  // freed (and cleared) with the object
  X509* certificate = nullptr;     // null when none was needed
  bool strongCiphersOnly = false;
  std::string serverName;
  std::string caFile;
  std::string pinSha256;
};

// Loads the key material of `setup`, or null when TLS is off, the set-up is
// not valid, or loading fails (logged). The result has one reference, owned
// by the caller. Plain copies of key text and pass phrase are wiped as soon
// as the key is loaded.
eSSLCryptData* CreateSSLCryptData(const eSSLSetupInfo& setup);

// Reads a PEM private key from `bio`, decrypting it with `password` when it is
// encrypted; never prompts. Null on failure, with the OpenSSL error queue left
// for the caller.
EVP_PKEY* ReadPrivateKeyPem(BIO* bio, const std::string& password);

// Writes the OpenSSL error queue of the calling thread as warnings
// "[SSL] <text>" when zvk_net_sslShowErrors is on, and empties it.
void LogSSLErrors(const char* file, int line);

// Reads PEM pins: each 64 hex digits (colons allowed), separated by ',', ';'
// or blanks, into 32-byte strings. False when any item is malformed.
bool ParsePins(const std::string& text, std::vector<std::string>& pins);

// SHA-256 of the DER SubjectPublicKeyInfo of `certificate` (32 bytes), or
// empty on failure.
std::string PublicKeySha256(X509* certificate);

// The set-up of a TLS client that shows no key of its own and verifies the
// server `host` (its chain against the trusted CAs and its name, sent as
// SNI), strong ciphers only: what a client of a public HTTPS service uses.
eSSLSetupInfo KeylessClientSetup(const std::string& host);

// The pin a client of a server with `setup` would use: the hex SHA-256 of the
// server certificate's public key, or empty when the set-up loads none.
std::string ServerPinSha256(const eSSLSetupInfo& setup);

}  // namespace xNet
