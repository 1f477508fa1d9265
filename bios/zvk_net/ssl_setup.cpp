// TLS set-up, key material loading and OpenSSL error reporting.
#include "zvk_net/ssl_setup.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <functional>

#include "zvk_net/net_settings.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/text_functions.h"

namespace xNet {

namespace {

bool FileExists(const std::string& path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The pass phrase callback: copies the pass phrase (no terminator) and gives
// its length; 0 without one. Never prompts.
int PasswordCallback(char* buffer, int size, int /*rwflag*/, void* user) {
  const std::string* password = static_cast<const std::string*>(user);
  if (password == nullptr || password->empty() || buffer == nullptr || size <= 0) return 0;
  const int length = static_cast<int>(std::min<size_t>(password->size(), static_cast<size_t>(size)));
  std::memcpy(buffer, password->data(), static_cast<size_t>(length));
  return length;
}

// A read-only memory BIO over `text`.
BIO* MemoryBio(const std::string& text) {
  if (text.size() > static_cast<size_t>(INT_MAX)) return nullptr;
  return BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
}

// Reads the private key, and the certificate when asked, from one PEM source.
// `open(certificate)` gives a fresh BIO over the source for the key (false) or
// the certificate (true); it reports its own failure and gives null.
bool LoadFromBio(eSSLCryptData& data, const std::function<BIO*(bool certificate)>& open,
                 const std::string& password, bool needCertificate) {
  BIO* keyBio = open(false);
  if (keyBio == nullptr) return false;
  data.privateKey = ReadPrivateKeyPem(keyBio, password);
  BIO_free(keyBio);
  if (data.privateKey == nullptr) {
    LogSSLErrors(__FILE__, __LINE__);
    xConsole::WarningS(__FILE__, __LINE__, format("[SSL] Can't load %1% key") % "private");
    return false;
  }
  if (!needCertificate) return true;
  BIO* certBio = open(true);
  if (certBio == nullptr) return false;
  data.certificate = PEM_read_bio_X509(certBio, nullptr, PasswordCallback, nullptr);
  BIO_free(certBio);
  if (data.certificate == nullptr) {
    LogSSLErrors(__FILE__, __LINE__);
    xConsole::Warning(__FILE__, __LINE__, "[SSL] Can't load certificate");
    return false;
  }
  return true;
}

bool LoadFromText(eSSLCryptData& data, const std::string& text, const std::string& password, bool needCertificate) {
  const auto open = [&text](bool certificate) {
    BIO* bio = MemoryBio(text);
    if (bio == nullptr) {
      xConsole::Warning(__FILE__, __LINE__,
                        certificate ? "[SSL] Can't create certificate from buffer"
                                    : "[SSL] Can't create key from buffer");
    }
    return bio;
  };
  return LoadFromBio(data, open, password, needCertificate);
}

bool LoadFromFile(eSSLCryptData& data, const std::string& path, const std::string& password, bool needCertificate) {
  const auto open = [&path](bool certificate) {
    BIO* bio = BIO_new_file(path.c_str(), "r");
    if (bio == nullptr) {
      ERR_clear_error();
      xConsole::WarningS(__FILE__, __LINE__, format("[SSL] Can't load %1% file %2%") %
                                                 (certificate ? "certificate" : "key") % path);
    }
    return bio;
  };
  return LoadFromBio(data, open, password, needCertificate);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// -------------------------------------------------------------- eSSLSettings

eSSLSettings::eSSLSettings(int keySource, const std::string& keyData, bool needCertificate, const std::string& pass)
    : key_source(keySource), need_certificate(needCertificate) {
  key_data.Set(keyData);
  password.Set(pass);
}

bool eSSLSettings::IsValid() const {
  if (key_source == SSL_KEY_SOURCE_TEXT) return !key_data.IsEmpty();
  if (key_source == SSL_KEY_SOURCE_FILE) {
    std::string path = key_data.Get();
    return FileExists(path);
  }
  return false;
}

std::string eSSLSettings::ToString() const {
  return format("keySource/%1%, keyData/%2%, needCertificate/%3%, password/%4%") % key_source %
         (key_data.IsEmpty() ? "0" : "1") % need_certificate % (password.IsEmpty() ? "0" : "1");
}

// ------------------------------------------------------------- eSSLSetupInfo

eSSLSetupInfo::eSSLSetupInfo(bool isOn, int keySource, const std::string& keyData, bool needCertificate,
                             const std::string& pass, int tlsMethod, bool strongCiphersOnly,
                             const std::string& serverName)
    : on(isOn),
      method(tlsMethod),
      settings(keySource, keyData, needCertificate, pass),
      strong_ciphers_only(strongCiphersOnly),
      server_name(serverName) {}

eSSLSetupInfo::eSSLSetupInfo(const eSSLSettings& keySettings, bool isOn, int tlsMethod, bool strongCiphersOnly)
    : on(isOn), method(tlsMethod), settings(keySettings), strong_ciphers_only(strongCiphersOnly) {}

bool eSSLSetupInfo::IsValid() const {
  if (!on) return true;
  if (!settings.IsValid() && !IsKeylessClient()) return false;
  return !(strong_ciphers_only && method != kSSLMethodTLS);
}

std::string eSSLSetupInfo::ToString() const {
  return format("on/%1%, settings/%2%, method/%3% strongCiphersOnly/%4%") % on % settings.ToString() % method %
         strong_ciphers_only;
}

// ------------------------------------------------------------- eSSLCryptData

eSSLCryptData::~eSSLCryptData() {
  // EVP_PKEY_free clears the private key's numbers before freeing them.
  EVP_PKEY_free(privateKey);
  X509_free(certificate);
}

eSSLCryptData* CreateSSLCryptData(const eSSLSetupInfo& setup) {
  if (!setup.on) return nullptr;
  const eSSLSettings& settings = setup.settings;
  if (setup.strong_ciphers_only && setup.method != kSSLMethodTLS) return nullptr;
  if (setup.IsKeylessClient()) {
    // A client of a named host shows no key of its own; trust comes from
    // the server's verified chain and name.
    eReferencedHolder<eSSLCryptData> data = MakeReferenced<eSSLCryptData>();
    data->method = setup.method;
    data->strongCiphersOnly = setup.strong_ciphers_only;
    data->serverName = setup.server_name;
    data->caFile = setup.ca_file;
    data->pinSha256 = setup.pin_sha256;
    return data.release();  // the caller's reference
  }
  if (settings.key_source != SSL_KEY_SOURCE_TEXT && settings.key_source != SSL_KEY_SOURCE_FILE) return nullptr;
  if (!settings.IsValid()) return nullptr;

  eReferencedHolder<eSSLCryptData> data = MakeReferenced<eSSLCryptData>();
  data->method = setup.method;
  data->strongCiphersOnly = setup.strong_ciphers_only;
  data->serverName = setup.server_name;
  data->caFile = setup.ca_file;
  data->pinSha256 = setup.pin_sha256;

  std::string keyData = settings.key_data.Get();
  std::string password = settings.password.Get();
  bool loaded;
  if (settings.key_source == SSL_KEY_SOURCE_TEXT) {
    loaded = LoadFromText(*data, keyData, password, settings.need_certificate);
  } else {
    loaded = FileExists(keyData) && LoadFromFile(*data, keyData, password, settings.need_certificate);
  }
  SecureClear(keyData);
  SecureClear(password);
  ERR_clear_error();
  if (!loaded) return nullptr;
  return data.release();  // the caller's reference
}

EVP_PKEY* ReadPrivateKeyPem(BIO* bio, const std::string& password) {
  return PEM_read_bio_PrivateKey(bio, nullptr, PasswordCallback, const_cast<std::string*>(&password));
}

void LogSSLErrors(const char* file, int line) {
  if (!settings::g_sslShowErrors.Value()) {
    ERR_clear_error();
    return;
  }
  struct eWhere {
    const char* file;
    int line;
  } where{file, line};
  ERR_print_errors_cb(
      [](const char* text, size_t length, void* user) -> int {
        const eWhere* at = static_cast<const eWhere*>(user);
        std::string message(text, length);
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
        xConsole::WarningS(at->file, at->line, format("[SSL] %1%") % message);
        return 1;
      },
      &where);
}

bool ParsePins(const std::string& text, std::vector<std::string>& pins) {
  pins.clear();
  std::string digits;
  bool ok = true;
  auto finish = [&]() {
    if (digits.empty()) return;
    if (digits.size() != 64) {
      ok = false;
    } else {
      std::string pin(32, '\0');
      for (size_t i = 0; i < 32; ++i) {
        pin[i] = static_cast<char>(HexDigit(digits[2 * i]) * 16 + HexDigit(digits[2 * i + 1]));
      }
      pins.push_back(pin);
    }
    digits.clear();
  };
  for (char c : text) {
    if (c == ',' || c == ';' || std::isspace(static_cast<unsigned char>(c))) {
      finish();
    } else if (c == ':') {
      continue;
    } else if (HexDigit(c) >= 0) {
      digits.push_back(c);
    } else {
      ok = false;
    }
  }
  finish();
  return ok;
}

std::string PublicKeySha256(X509* certificate) {
  if (certificate == nullptr) return std::string();
  X509_PUBKEY* key = X509_get_X509_PUBKEY(certificate);
  unsigned char* der = nullptr;
  const int length = i2d_X509_PUBKEY(key, &der);
  if (length <= 0 || der == nullptr) return std::string();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  const bool ok = EVP_Digest(der, static_cast<size_t>(length), digest, &digestLength, EVP_sha256(), nullptr) == 1;
  OPENSSL_free(der);
  if (!ok) return std::string();
  return std::string(reinterpret_cast<const char*>(digest), digestLength);
}

eSSLSetupInfo KeylessClientSetup(const std::string& host) {
  eSSLSetupInfo setup;
  setup.on = true;
  setup.method = kSSLMethodTLS;
  setup.strong_ciphers_only = true;
  setup.settings.key_source = SSL_KEY_SOURCE_NONE;
  setup.settings.need_certificate = false;
  setup.server_name = host;
  return setup;
}

std::string ServerPinSha256(const eSSLSetupInfo& setup) {
  const eReferencedHolder<eSSLCryptData> data = AdoptRef(CreateSSLCryptData(setup));
  if (data == nullptr || data->certificate == nullptr) return std::string();
  return ToHex(PublicKeySha256(data->certificate));
}

}  // namespace xNet
