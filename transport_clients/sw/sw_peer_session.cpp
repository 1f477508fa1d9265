// The peer session of the main service protocol: pooled key pairs,
// sealing, deadlines.
#include "sw/sw_peer_session.h"

#include <utility>

#include "sw/sw_field_crypto.h"
#include "sw/sw_peer_jobs.h"
#include "sw/sw_peer_processors.h"
#include "transport/transport_processor.h"
#include "sw/internal/sw_rsa_keys.h"
#include "sw/sw_settings.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/timer.h"

namespace xTransportClientSW {

// Carries one client connection from connecting to disconnection. OnConnecting takes a stored key
// pair or asks the pool for one, and SetKeyPair fills it in later. The pair and the private key
// given to field_keys_ change together under key_lock_, and the sealing and opening calls pass
// straight to field_keys_. One atomic deadline serves first the connecting period and then the
// alive period, and OnUpdate acts on it. Connection events are passed on to the processors through
// ForEachClientProcessor.
eSessionClient::eSessionClient(xTransport::eProcessors* registry, int id,
                               xTCP::eMsgProcessor* msgProcessor, eRsaKeyGen* keyGen,
                               eRsaKeyStorage* keyStorage)
    : xTransport::eSession(registry, id, msgProcessor),
      key_gen_(keyGen),
      key_storage_(keyStorage) {}

eSessionClient::~eSessionClient() = default;

// Deadlines are absolute performance counter ticks: 2.5 seconds at 10,000,000 ticks per second is
// the counter plus 25,000,000. Zero or negative seconds give a deadline of now, so the next
// OnUpdate ends the session.
void eSessionClient::SetDeadlineAfter(float seconds) {
  const int64_t ticks =
      static_cast<int64_t>(static_cast<double>(seconds) * GetPerformanceFrequency());
  const int64_t at = GetPerformanceCounter() + (ticks > 0 ? ticks : 0);
  // Zero means "no deadline" to OnUpdate, so a sum that happens to be 0 is stored as 1.
  deadline_.store(at == 0 ? 1 : at);
}

// Only the host address counts, not the port, so parallel connections from one host share a key.
// The storage can hold several pairs under it.
uint64_t eSessionClient::GetStorageKey() const {
  return eRsaKeyStorage::KeyOf(GetRemoteAddress().HostIp());
}

void eSessionClient::OnConnecting() {
  xTransport::eSession::OnConnecting();
  SetDeadlineAfter(g_sessionClientConnectingPeriod);
  bool need_pair = false;
  {
    eCriticalSectionScope lock(key_lock_);
    // What is left of an earlier connection goes first, so a new client is never served with the
    // former peer's key or coders.
    key_pair_.reset();
    field_keys_.DropCoders();
    field_keys_.ForgetPeer();
    // The storage's reference moves to this session.
    if (key_storage_ != nullptr) key_pair_ = AdoptRef(key_storage_->Take(GetStorageKey()));
    if (key_pair_ != nullptr) {
      field_keys_.SetPrivateKey(key_pair_->GetPrivateKey());
    } else {
      // Also reached without a storage, because key_pair_ was reset above.
      need_pair = true;
    }
  }
  // Asked outside the key lock: the pool delivers under its own lock and
  // then takes this session's key lock.
  if (need_pair && key_gen_ != nullptr) key_gen_->Request(GetId(), this);
}

// Nothing here waits for the key pair: a pair asked from the pool may still be on its way, which
// HasKeyPair tells.
void eSessionClient::OnConnected() {
  ForEachClientProcessor([this](eProcessorClient* p) { p->OnSessionConnected(this); });
}

void eSessionClient::OnChannelUp() {
  // Replaces the connecting deadline. The alive period runs from this moment and OnUpdate does not
  // extend it, however busy the session is.
  SetDeadlineAfter(g_sessionClientAlivePeriod);
  ForEachClientProcessor([this](eProcessorClient* p) { p->OnSessionCryptoEstablished(this); });
}

void eSessionClient::OnUpdate() {
  const int64_t deadline = deadline_.load();
  if (deadline == 0 || GetPerformanceCounter() < deadline) return;
  // Cleared before disconnecting, so that a further update does not log and disconnect a second
  // time.
  deadline_.store(0);
  xConsole::WarningS(__FILE__, __LINE__,
                     format("SW / eSessionClient / session %1% ended: its time is over") % GetId());
  Disconnect();
}

void eSessionClient::OnDisconnected() {
  deadline_.store(0);
  // Cancelled before the pair is given back, so that no late delivery puts a new pair into an
  // ended session. It also has to stay outside key_lock_: the pool takes its own lock first and
  // the key lock second, and the reverse order here could deadlock.
  if (key_gen_ != nullptr) key_gen_->CancelRequest(GetId());
  {
    eCriticalSectionScope lock(key_lock_);
    if (key_pair_ != nullptr) {
      // The storage holds a reference of its own, so the reset below gives up only the session's.
      // Put refuses an expired pair, which then goes with that reset.
      if (key_storage_ != nullptr) key_storage_->Put(GetStorageKey(), key_pair_.get());
      key_pair_.reset();
    }
    field_keys_.DropCoders();
  }
  ForEachClientProcessor([this](eProcessorClient* p) { p->OnSessionDisconnected(this); });
  xTransport::eSession::OnDisconnected();
}

void eSessionClient::CreateJobs() {
  xTransport::eProcessors* registry = GetRegistry();
  AddJob(new eJobClientConnect(registry, this));
  AddJob(new eJobClientRegister(registry, this));
  AddJob(new eJobClientLogin(registry, this));
  AddJob(new eJobClientAuth(registry, this));
  AddJob(new eJobClientUser(registry, this));
  AddJob(new eJobClientResource(registry, this));
  AddJob(new eJobClientService(registry, this));
}

void eSessionClient::SetKeyPair(const std::string& publicKey, const std::string& privateKey) {
  // Built before the lock is taken, which keeps the allocation and the key copies out of the
  // locked part.
  eReferencedHolder<eRsaKeyPair> pair = MakeReferenced<eRsaKeyPair>(publicKey, privateKey, GetTimeNow());
  eCriticalSectionScope lock(key_lock_);
  key_pair_ = std::move(pair);
  field_keys_.SetPrivateKey(key_pair_->GetPrivateKey());
}

// Returns a copy made under the lock, so the caller's text stays valid when the pair is replaced
// or given back.
std::string eSessionClient::GetPublicKey() const {
  eCriticalSectionScope lock(key_lock_);
  return key_pair_ != nullptr ? key_pair_->GetPublicKey() : std::string();
}

bool eSessionClient::HasKeyPair() const {
  eCriticalSectionScope lock(key_lock_);
  return key_pair_ != nullptr;
}

void eSessionClient::SetClientPublicKey(const std::string& text) {
  field_keys_.SetPeerPublicKey(text);
}

std::string eSessionClient::GetClientPublicKey() const { return field_keys_.GetPeerPublicKey(); }

std::string eSessionClient::EncryptField(const std::string& plain) const {
  return field_keys_.EncryptField(plain);
}

std::string eSessionClient::DecryptField(const std::string& hex) const {
  return field_keys_.DecryptField(hex);
}

bool eSessionClient::SealOutgoing(iFieldList& list) const {
  return field_keys_.SealOutgoing(list);
}

bool eSessionClient::OpenIncoming(iFieldList& list) const {
  return field_keys_.OpenIncoming(list);
}

void eSessionClient::OnProtocolError(const char* what) {
  xConsole::WarningS(__FILE__, __LINE__,
                     format("SW / eSessionClient / %1%: protocol error, connection closed") % what);
  Close();
}

void eSessionClient::ForEachClientProcessor(const std::function<void(eProcessorClient*)>& call) {
  xTransport::ForEachProcessorOf<eProcessorClient>(GetRegistry(), call);
}

}  // namespace xTransportClientSW
