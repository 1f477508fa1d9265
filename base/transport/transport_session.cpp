#include "transport/transport_session.h"

#include <vector>

#include "transport_tcp/tcp_msg.h"

namespace xTransport {

unsigned int eJobs::GetKey(const eJob* job) const {
  return static_cast<unsigned int>(job->GetTypeId());
}

// ------------------------------------------------------------------- eSession

eSession::eSession(eProcessors* registry, int id, xTCP::eMsgProcessor* msgProcessor)
    : xTCP::eSession(id, msgProcessor), registry_(registry) {}

eSession::~eSession() {
  {
    eCriticalSectionScope lock(jobs_lock_);
    jobs_.Clear();
  }
}

void eSession::Attach() {
  xTCP::eSession::Attach();
  eCriticalSectionScope lock(jobs_lock_);
  // A second attach without a detach must not leave the jobs of the first.
  jobs_.Clear();
  CreateJobs();
}

void eSession::Detach() {
  {
    eCriticalSectionScope lock(jobs_lock_);
    jobs_.Clear();
  }
  xTCP::eSession::Detach();
}

void eSession::OnConnectionUp() {
  // Not at OnConnecting: a connection that never got up (a bare TCP connect
  // that never does TLS) never reaches the processors, so it cannot
  // displace the session of a single-session processor.
  opened_.store(true);
  if (registry_ != nullptr) registry_->OnSessionOpened(this);
}

void eSession::OnDisconnected() {
  if (!opened_.exchange(false)) return;
  if (registry_ != nullptr) registry_->OnSessionClosed(this);
}

void eSession::DispatchMessage(xTCP::eMsg* msg) { DispatchToJobs(msg); }

bool eSession::DispatchToJobs(xTCP::eMsg* msg) {
  if (msg == nullptr) return false;
  // The jobs are walked on a captured copy, so that neither a detach nor a
  // job lookup from another thread meets the walk, and no lock is held
  // while a job calls its processors.
  std::vector<eReferencedHolder<eJob>> jobs;
  {
    eCriticalSectionScope lock(jobs_lock_);
    if (jobs_.empty()) return false;
    jobs.reserve(jobs_.size());
    for (eJob* job : jobs_) jobs.emplace_back(job);
  }
  for (const eReferencedHolder<eJob>& job : jobs) {
    if (job->HandleMessage(msg)) return true;
  }
  return false;
}

void eSession::AddJob(eJob* job) {
  // The caller's reference is taken over; the list captures its own.
  const eReferencedHolder<eJob> taken = AdoptRef(job);
  if (taken == nullptr) return;
  eCriticalSectionScope lock(jobs_lock_);
  jobs_.Add(job);
}

eJob* eSession::FindJobByTypeId(unsigned int typeId) {
  eCriticalSectionScope lock(jobs_lock_);
  return jobs_.FindCaptured(typeId);
}

size_t eSession::GetJobCount() const {
  eCriticalSectionScope lock(jobs_lock_);
  return jobs_.size();
}

// ----------------------------------------------------------------------- eJob

eJob::eJob(int typeId, eProcessors* registry, eSession* session)
    : type_id_(typeId), registry_(registry), session_(session) {}

eJob::~eJob() = default;

bool eJob::Send(xTCP::eMsg* msg) { return session_ != nullptr && session_->Send(msg); }

// ------------------------------------------------------------- eSessionCrypto

eSessionCrypto::eSessionCrypto(eProcessors* registry, int id, xTCP::eMsgProcessor* msgProcessor,
                               const std::string& keyMaterial, bool initiator)
    : eSession(registry, id, msgProcessor), initiator_(initiator) {
  SetKeyText(keyMaterial);
}

void eSessionCrypto::OnConnected() {
  if (initiator_) StartCryptoChannel();
}

void eSessionCrypto::OnChannelUp() {
  channel_up_.store(true);
  if (GetRegistry() != nullptr) GetRegistry()->OnSessionOpened(this);
  OnCryptoChannelOpened();
}

void eSessionCrypto::OnDisconnected() {
  if (channel_up_.exchange(false)) OnCryptoChannelClosed();
  if (GetRegistry() != nullptr) GetRegistry()->OnSessionClosed(this);
}

}  // namespace xTransport
