// Sealing and opening sensitive fields with the connection's RSA coders.
#include "sw/sw_field_crypto.h"

#include <climits>
#include <cstring>

#include "zvk_crypto/cryptopp_rsa.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/text_functions.h"

namespace xTransportClientSW {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Strict hex: an even, non-zero count of digits of either case.
bool HexToBytes(const std::string& hex, std::string& bytes) {
  bytes.clear();
  if (hex.empty() || hex.size() % 2 != 0) return false;
  bytes.resize(hex.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int high = HexDigit(hex[2 * i]);
    const int low = HexDigit(hex[2 * i + 1]);
    if (high < 0 || low < 0) {
      xFields::Wipe(bytes);
      bytes.clear();
      return false;
    }
    bytes[i] = static_cast<char>(high * 16 + low);
  }
  return true;
}

class eSealer : public eFieldVisitor {
 public:
  explicit eSealer(xCrypt::eRSAEncoder* encoder) : encoder_(encoder) {}
  bool ok = true;

 protected:
  void OnString(const eFieldInfo& f, std::string& v) override {
    if (!f.Has(kFieldSealed)) return;
    std::string hex;
    if (!SealField(encoder_, v, hex)) {
      xConsole::WarningS(__FILE__, __LINE__,
                         format("SW / field %1% cannot be sealed: not sent") % f.name);
      ok = false;
      Stop();
      return;
    }
    xFields::Wipe(v);
    v.swap(hex);
  }

 private:
  xCrypt::eRSAEncoder* encoder_;
};

class eOpener : public eFieldVisitor {
 public:
  explicit eOpener(xCrypt::eRSADecoder* decoder) : decoder_(decoder) {}
  bool ok = true;

 protected:
  void OnString(const eFieldInfo& f, std::string& v) override {
    if (!f.Has(kFieldSealed)) return;
    std::string plain;
    bool opened = false;
    if (f.Has(kFieldSessionKey) && !v.empty()) {
      opened = OpenSessionKey(decoder_, v, plain);
    } else {
      opened = OpenField(decoder_, v, plain);
    }
    if (!opened) {
      xConsole::WarningS(__FILE__, __LINE__,
                         format("SW / field %1% cannot be opened: protocol error") % f.name);
      ok = false;
      Stop();
      return;
    }
    v.swap(plain);
    xFields::Wipe(plain);
  }

 private:
  xCrypt::eRSADecoder* decoder_;
};

class eRequiredCheck : public eFieldVisitor {
 public:
  bool success = false;
  bool missing = false;

 protected:
  void OnEnum(const eFieldInfo& f, const eEnumRef& v) override {
    if (std::strcmp(f.name, "result") == 0) success = v.Get() >= 0 && v.Get() != INT_MAX;
  }
  void OnString(const eFieldInfo& f, std::string& v) override {
    if (f.Has(kFieldRequiredOnSuccess) && v.empty()) missing = true;
  }
};

}  // namespace

bool SealField(xCrypt::eRSAEncoder* encoder, const std::string& plain, std::string& hex) {
  hex.clear();
  if (plain.empty()) return true;
  if (encoder == nullptr || !encoder->IsValid()) return false;
  std::string sealed = encoder->ProcessString(plain);
  if (sealed.empty()) return false;
  hex = ToHex(sealed);
  return true;
}

bool OpenField(xCrypt::eRSADecoder* decoder, const std::string& hex, std::string& plain) {
  xFields::Wipe(plain);
  plain.clear();
  if (hex.empty()) return true;
  if (decoder == nullptr || !decoder->IsValid()) return false;
  std::string sealed;
  if (!HexToBytes(hex, sealed)) return false;
  plain = decoder->ProcessString(sealed);
  return !plain.empty();
}

bool OpenSessionKey(xCrypt::eRSADecoder* decoder, const std::string& hex, std::string& key) {
  if (!OpenField(decoder, hex, key) || key.size() < kSessionKeySize) {
    xFields::Wipe(key);
    key.clear();
    return false;
  }
  return true;
}

bool SealFields(iFieldList& list, xCrypt::eRSAEncoder* encoder) {
  eSealer sealer(encoder);
  list.VisitFields(sealer);
  return sealer.ok;
}

bool OpenFields(iFieldList& list, xCrypt::eRSADecoder* decoder) {
  eOpener opener(decoder);
  list.VisitFields(opener);
  return opener.ok;
}

bool LacksRequiredField(const iFieldList& list) {
  eRequiredCheck check;
  const_cast<iFieldList&>(list).VisitFields(check);
  return check.success && check.missing;
}

// ---- eFieldKeys

eFieldKeys::eFieldKeys() = default;
eFieldKeys::~eFieldKeys() = default;

void eFieldKeys::SetPrivateKey(const std::string& privateKey) {
  auto decoder = std::make_unique<xCrypt::eRSADecoder>(privateKey, std::string());
  eCriticalSectionScope lock(lock_);
  decoder_ = std::move(decoder);
}

void eFieldKeys::SetPeerPublicKey(const std::string& text) {
  eCriticalSectionScope lock(lock_);
  peer_public_key_ = text;
  encoder_ = std::make_unique<xCrypt::eRSAEncoder>(text);
}

std::string eFieldKeys::GetPeerPublicKey() const {
  eCriticalSectionScope lock(lock_);
  return peer_public_key_;
}

bool eFieldKeys::HasPeerKey() const {
  eCriticalSectionScope lock(lock_);
  return encoder_ != nullptr && encoder_->IsValid();
}

void eFieldKeys::DropCoders() {
  eCriticalSectionScope lock(lock_);
  decoder_.reset();
  encoder_.reset();
}

void eFieldKeys::ForgetPeer() {
  eCriticalSectionScope lock(lock_);
  encoder_.reset();
  peer_public_key_.clear();
}

std::string eFieldKeys::EncryptField(const std::string& plain) const {
  if (plain.empty()) return std::string();
  eCriticalSectionScope lock(lock_);
  std::string hex;
  if (!SealField(encoder_.get(), plain, hex)) return std::string();
  return hex;
}

std::string eFieldKeys::DecryptField(const std::string& hex) const {
  if (hex.empty()) return std::string();
  eCriticalSectionScope lock(lock_);
  std::string plain;
  if (!OpenField(decoder_.get(), hex, plain)) return std::string();
  return plain;
}

bool eFieldKeys::SealOutgoing(iFieldList& list) const {
  eCriticalSectionScope lock(lock_);
  return SealFields(list, encoder_.get());
}

bool eFieldKeys::OpenIncoming(iFieldList& list) const {
  eCriticalSectionScope lock(lock_);
  return OpenFields(list, decoder_.get());
}

}  // namespace xTransportClientSW
