// Exception barrier, wrapper bases, random bytes and start-up of the crypto
// library.
#include "zvk_crypto/crypt.h"

#include <cryptopp/base32.h>
#include <cryptopp/base64.h>
#include <cryptopp/cryptlib.h>
#include <cryptopp/hex.h>
#include <cryptopp/misc.h>
#include <cryptopp/osrng.h>

#include <new>

#include "zvk_crypto/internal/openssl_support.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/hooks.h"
#include "zvk_base/set.h"

namespace xCrypt {

namespace {

eSet<int> s_RSAKeySizeDefault("zvk_crypt_RSAKeySizeDefault", 8192);

// Builds Crypto++'s own decoding tables once, before worker threads decode.
void PrepareDecoderTables() {
  (void)ZVK_CRYPTO_GUARD(false, [] {
    CryptoPP::Base32Decoder base32;
    CryptoPP::Base64Decoder base64;
    CryptoPP::Base64URLDecoder base64url;
    CryptoPP::HexDecoder hex;
    return true;
  });
}

struct eCryptoStartUp {
  eCryptoStartUp() { eAppHooks::RegisterApp("app.start", &PrepareDecoderTables, nullptr); }
};
eCryptoStartUp s_startUp;

}  // namespace

void ReportCryptoException(const char* file, int line) {
  try {
    throw;
  } catch (const CryptoPP::Exception& e) {
    xConsole::WarningS(file, line, format("CryptoPP exception: %1%") % e.what(), 0);
  } catch (const eOpensslError& e) {
    xConsole::WarningS(file, line, format("OpenSSL error: %1%") % e.what(), 0);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    xConsole::Warning(file, line, "CryptoPP undefined exception", 0);
  }
}

eCryptoContext::~eCryptoContext() = default;

bool eCryptoContext::IsValid() const { return true; }

eGeneric::eGeneric(eCryptoContext* context) : context_(context) {}

eGeneric::~eGeneric() = default;

bool eGeneric::IsValid() const { return context_ && context_->IsValid(); }

void eGeneric::SetContext(eCryptoContext* context) { context_.reset(context); }

eCoder::eCoder(eCryptoContext* context) : eGeneric(context) {}

eCoder::~eCoder() = default;

std::string eCoder::Process(const void* source, unsigned length) {
  std::string out(GetOutputSize(length), '\0');
  unsigned n = out.empty() ? 0 : Process(&out[0], static_cast<unsigned>(out.size()), source, length);
  out.resize(n);
  return out;
}

std::string eCoder::ProcessString(const std::string& source) {
  if (source.size() > 0xFFFFFFFFu) return std::string();
  return Process(source.data(), static_cast<unsigned>(source.size()));
}

eAsyncKeysGenerator::eAsyncKeysGenerator(int32_t kind, eCryptoContext* context)
    : eGeneric(context), kind_(kind) {}

eAsyncKeysGenerator::~eAsyncKeysGenerator() = default;

bool eAsyncKeysGenerator::GetPrivateKey(std::string& out) const {
  SecureWipe(out);
  out.resize(GetPrivateKeySize());
  unsigned n = out.empty() ? 0 : GetPrivateKey(&out[0], static_cast<unsigned>(out.size()));
  if (n != out.size()) {
    SecureWipe(out);
    return false;
  }
  return true;
}

bool eAsyncKeysGenerator::GetPublicKey(std::string& out) const {
  out.resize(GetPublicKeySize());
  unsigned n = out.empty() ? 0 : GetPublicKey(&out[0], static_cast<unsigned>(out.size()));
  if (n != out.size()) {
    out.clear();
    return false;
  }
  return true;
}

bool GenerateRandom(void* buffer, unsigned length) {
  if (buffer == nullptr || length == 0) return false;
  return ZVK_CRYPTO_GUARD(false, [&] {
    CryptoPP::AutoSeededRandomPool pool(false, 32);
    pool.GenerateBlock(static_cast<CryptoPP::byte*>(buffer), length);
    return true;
  });
}

int GetRSAKeySizeDefault() { return s_RSAKeySizeDefault.Value(); }

void SecureWipe(void* data, size_t length) {
  if (data != nullptr && length != 0) {
    CryptoPP::SecureWipeBuffer(static_cast<CryptoPP::byte*>(data), length);
  }
}

void SecureWipe(std::string& text) {
  if (!text.empty()) SecureWipe(&text[0], text.size());
  text.clear();
}

}  // namespace xCrypt
