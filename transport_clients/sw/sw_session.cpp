// The main service client session: per-connection RSA keys and the sealing
// of sensitive fields.
#include "sw_session.h"

#include "crypt_tools.h"
#include "cryptopp_rsa.h"
#include "ssl_setup.h"
#include "sw_field_crypto.h"
#include "sw_jobs.h"
#include "sw_msg_registry.h"
#include "sw_processors.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xTransportClientSW {

namespace {

void WipeText(std::string& text) {
  xFields::Wipe(text);
  text.clear();
}

}  // namespace

std::string LowerAscii(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

xDer::eMsg* eMsgEncoder::CreateProtocolMsg(uint32_t type) {
  if (type > 0x7FFFFFFFu) return nullptr;
  return MsgCreate(static_cast<int32_t>(type));
}

eSessionSW::eSessionSW(xTransport::eProcessors* registry, int id,
                       xTCP::eMsgProcessor* msgProcessor)
    : xTransport::eSession(registry, id, msgProcessor) {}

eSessionSW::~eSessionSW() = default;

bool eSessionSW::GenerateSessionKeys(std::string& publicKey, std::string& privateKey) {
  std::string pub, priv;
  if (!xCrypt::GenerateKeyPair(xCrypt::kKeyPairRSA, &pub, &priv, std::string(),
                               kSessionRSAKeyBits)) {
    WipeText(priv);
    return false;
  }
  publicKey.swap(pub);
  WipeText(privateKey);
  privateKey.swap(priv);
  return true;
}

void eSessionSW::OnConnected() {
  {
    eCriticalSectionScope lock(key_lock_);
    std::string pub, priv;
    if (GenerateSessionKeys(pub, priv)) {
      public_key_.swap(pub);
    } else {
      public_key_.clear();
      xConsole::Warning(__FILE__, __LINE__, "SW / eSessionSW / no RSA key pair for this connection");
    }
    decoder_ = std::make_unique<xCrypt::eRSADecoder>(priv, std::string());
    WipeText(priv);
    server_encoder_.reset();
    server_public_key_.clear();
  }
  ForEachSWProcessor([this](eProcessorSW* p) { p->OnSessionConnected(this); });
}

void eSessionSW::OnDisconnected() {
  {
    eCriticalSectionScope lock(key_lock_);
    decoder_.reset();
    server_encoder_.reset();
    server_public_key_.clear();
  }
  ForEachSWProcessor([this](eProcessorSW* p) { p->OnSessionDisconnected(this); });
  xTransport::eSession::OnDisconnected();
}

void eSessionSW::DispatchMessage(xTCP::eMsg* msg) { xTransport::eSession::DispatchMessage(msg); }

void eSessionSW::OnChannelUp() {
  ForEachSWProcessor([this](eProcessorSW* p) { p->OnSessionCryptoEstablished(this); });
}

void eSessionSW::CreateJobs() {
  xTransport::eProcessors* registry = GetRegistry();
  AddJob(new eJobSWConnect(registry, this));
  AddJob(new eJobSWRegister(registry, this));
  AddJob(new eJobSWLogin(registry, this));
  AddJob(new eJobSWAuth(registry, this));
  AddJob(new eJobSWUser(registry, this));
  AddJob(new eJobSWResource(registry, this));
  AddJob(new eJobSWService(registry, this));
}

std::string eSessionSW::GetPublicKey() const {
  eCriticalSectionScope lock(key_lock_);
  return public_key_;
}

std::string eSessionSW::GetServerPublicKey() const {
  eCriticalSectionScope lock(key_lock_);
  return server_public_key_;
}

void eSessionSW::SetServerPublicKey(const std::string& text) {
  eCriticalSectionScope lock(key_lock_);
  server_public_key_ = text;
  server_encoder_ = std::make_unique<xCrypt::eRSAEncoder>(text);
}

bool eSessionSW::HasServerKey() const {
  eCriticalSectionScope lock(key_lock_);
  return server_encoder_ != nullptr && server_encoder_->IsValid();
}

std::string eSessionSW::EncryptField(const std::string& plain) const {
  if (plain.empty()) return std::string();
  eCriticalSectionScope lock(key_lock_);
  std::string hex;
  if (!SealField(server_encoder_.get(), plain, hex)) return std::string();
  return hex;
}

std::string eSessionSW::DecryptField(const std::string& hex) const {
  if (hex.empty()) return std::string();
  eCriticalSectionScope lock(key_lock_);
  std::string plain;
  if (!OpenField(decoder_.get(), hex, plain)) return std::string();
  return plain;
}

bool eSessionSW::SealOutgoing(iFieldList& list) const {
  eCriticalSectionScope lock(key_lock_);
  return SealFields(list, server_encoder_.get());
}

bool eSessionSW::OpenIncoming(iFieldList& list) const {
  eCriticalSectionScope lock(key_lock_);
  return OpenFields(list, decoder_.get());
}

void eSessionSW::OnProtocolError(const char* what) {
  xConsole::WarningS(__FILE__, __LINE__,
                     format("SW / eSessionSW / %1%: protocol error, connection closed") % what);
  Close();
}

void eSessionSW::ForEachSWProcessor(const std::function<void(eProcessorSW*)>& call) {
  xTransport::eProcessors* registry = GetRegistry();
  if (registry == nullptr) return;
  xTransport::eProcessorsCopy copy;
  registry->CopyProcessors(copy);
  for (xTransport::eProcessorBase* processor : copy) {
    if (processor == nullptr || !processor->IsEnabled()) continue;
    if (auto* sw = dynamic_cast<eProcessorSW*>(processor)) call(sw);
  }
  copy.Clear();
}

}  // namespace xTransportClientSW
