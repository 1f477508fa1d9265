// The main service client session: per-connection RSA keys and the sealing
// of sensitive fields.
#include "sw/sw_session.h"

#include "zvk_crypto/crypt_tools.h"
#include "zvk_crypto/cryptopp_rsa.h"
#include "zvk_net/ssl_setup.h"
#include "sw/sw_field_crypto.h"
#include "sw/sw_jobs.h"
#include "sw/sw_msg_registry.h"
#include "sw/sw_processors.h"
#include "transport/transport_processor.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xTransportClientSW {

namespace {

// A fresh RSA pair is made for each connection: the public half is kept under key_lock_ for
// readers, the private half goes to field_keys_, which does all sealing and opening of fields. The
// service's key arrives later through SetServerPublicKey and is forgotten again on connect and on
// disconnect. Processors hear of connecting and disconnecting only after the session has updated
// its own key state.
void WipeText(std::string& text) {
  xFields::Wipe(text);
  text.clear();
}

}  // namespace

// Changes only the bytes A to Z, so "Key-Ü" gives "key-Ü"; no locale is consulted and the bytes of
// multi-byte characters pass unchanged.
std::string LowerAscii(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

xDer::eMsg* eMsgEncoder::CreateProtocolMsg(uint32_t type) {
  // A type such as 0x80000000 would turn negative in the cast below, so it gets null before
  // MsgCreate is asked.
  if (type > 0x7FFFFFFFu) return nullptr;
  return MsgCreate(static_cast<int32_t>(type));
}

eSessionSW::eSessionSW(xTransport::eProcessors* registry, int id,
                       xTCP::eMsgProcessor* msgProcessor)
    : xTransport::eSession(registry, id, msgProcessor) {}

eSessionSW::~eSessionSW() = default;

bool eSessionSW::GenerateSessionKeys(std::string& publicKey, std::string& privateKey) {
  // Works on locals, so a failed generation leaves both output strings as they were.
  std::string pub, priv;
  if (!xCrypt::GenerateKeyPair(xCrypt::kKeyPairRSA, &pub, &priv, std::string(),
                               kSessionRSAKeyBits)) {
    WipeText(priv);
    return false;
  }
  publicKey.swap(pub);
  // Wiped before the swap: otherwise the caller's former private key would move into `priv` and be
  // freed with its bytes intact.
  WipeText(privateKey);
  privateKey.swap(priv);
  return true;
}

void eSessionSW::OnConnected() {
  {
    // Held through the whole generation, so a thread in GetPublicKey waits for the new key instead
    // of reading the last connection's.
    eCriticalSectionScope lock(key_lock_);
    std::string pub, priv;
    if (GenerateSessionKeys(pub, priv)) {
      public_key_.swap(pub);
    } else {
      public_key_.clear();
      xConsole::Warning(__FILE__, __LINE__, "SW / eSessionSW / no RSA key pair for this connection");
    }
    // Runs after a failure as well; `priv` is then still empty, and that replaces the previous
    // connection's private key.
    field_keys_.SetPrivateKey(priv);
    WipeText(priv);
    // The service's key belongs to one connection; a new one must come through SetServerPublicKey
    // before fields can be sealed.
    field_keys_.ForgetPeer();
  }
  ForEachSWProcessor([this](eProcessorSW* p) { p->OnSessionConnected(this); });
}

void eSessionSW::OnDisconnected() {
  // The keys go first, so a processor called below already finds no service key; the base class is
  // told last.
  field_keys_.DropCoders();
  field_keys_.ForgetPeer();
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

std::string eSessionSW::GetServerPublicKey() const { return field_keys_.GetPeerPublicKey(); }

void eSessionSW::SetServerPublicKey(const std::string& text) {
  field_keys_.SetPeerPublicKey(text);
}

bool eSessionSW::HasServerKey() const { return field_keys_.HasPeerKey(); }

std::string eSessionSW::EncryptField(const std::string& plain) const {
  return field_keys_.EncryptField(plain);
}

std::string eSessionSW::DecryptField(const std::string& hex) const {
  return field_keys_.DecryptField(hex);
}

bool eSessionSW::SealOutgoing(iFieldList& list) const { return field_keys_.SealOutgoing(list); }

bool eSessionSW::OpenIncoming(iFieldList& list) const { return field_keys_.OpenIncoming(list); }

void eSessionSW::OnProtocolError(const char* what) {
  xConsole::WarningS(__FILE__, __LINE__,
                     format("SW / eSessionSW / %1%: protocol error, connection closed") % what);
  Close();
}

void eSessionSW::ForEachSWProcessor(const std::function<void(eProcessorSW*)>& call) {
  xTransport::ForEachProcessorOf<eProcessorSW>(GetRegistry(), call);
}

}  // namespace xTransportClientSW
