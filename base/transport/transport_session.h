// Service sessions and the jobs that handle their messages.
//
// xTransport::eSession is the session every service protocol creates for a
// connection. It tells the processor registry of its client or server when
// the connection is up (OnConnectionUp: connected, TLS set up) and when it
// closes (OnDisconnected), and it
// offers every incoming message to its jobs in order: the first job that
// takes the message ends the walk; a message that no job takes is dropped.
// A protocol session creates its jobs in CreateJobs, which runs on every
// attach of the connection (every connection attempt); Detach clears them,
// which also breaks the reference cycle session -> job -> session.
//
//   class eNotesSession : public xTransport::eSession {
//    public:
//     using xTransport::eSession::eSession;
//     void CreateJobs() override {
//       AddJob(new eNotesJob(kNotesJob, GetRegistry(), this));
//     }
//   };
//
// xTransport::eJob handles a group of message types: HandleMessage looks at
// the type only, and for a type it takes calls the matching operation on
// every enabled processor of the registry that implements the job's
// processor interface (ForEachProcessor), then answers true.
//
// xTransport::eSessionCrypto shows the session to the processors only while
// the connection's crypto channel is up; the initiator starts the channel
// when the connection is made.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "transport_tcp/tcp_session.h"
#include "transport/transport_processor.h"
#include "zvk_base/container_template.h"
#include "zvk_base/referenced.h"

namespace xTCP {
class eMsg;
class eMsgProcessor;
}  // namespace xTCP

namespace xTransport {

class eJob;
class eSession;

// The jobs of a session keyed by their type id, in dispatch order.
class eJobs : public eRefVector_t<eJob, unsigned int> {
 public:
  unsigned int GetKey(const eJob* job) const override;
};

class eJob : public eReferenced {
 public:
  // Captures `registry` and `session` until the job is destroyed.
  eJob(int typeId, eProcessors* registry, eSession* session);
  ~eJob() override;
  eJob(const eJob&) = delete;
  eJob& operator=(const eJob&) = delete;

  // True when the job took the message (it looks at the type id only).
  virtual bool HandleMessage(xTCP::eMsg* msg) = 0;

  // Sends on the job's session; the session's result unchanged.
  bool Send(xTCP::eMsg* msg);

  // Calls `call` on every enabled processor of the registry that implements
  // interface I, in registration order, on a copy of the list (no lock is
  // held while the processors run).
  template <class I>
  void ForEachProcessor(const std::function<void(I*)>& call) {
    eProcessorsCopy copy;
    registry_->CopyProcessors(copy);
    for (eProcessorBase* processor : copy) {
      if (processor == nullptr) continue;
      // Counted before the enabled check, so that an Unregister that
      // disabled the processor either stops this call or waits for it.
      eProcessorCallScope in_flight(processor);
      if (!processor->IsEnabled()) continue;
      if (I* typed = dynamic_cast<I*>(processor)) call(typed);
    }
    copy.Clear();
  }

  int GetTypeId() const { return type_id_; }
  eSession* GetSession() const { return session_.get(); }
  eProcessors* GetRegistry() const { return registry_.get(); }

 private:
  int type_id_;
  // Released in reverse order: the session first, then the registry.
  const eReferencedHolder<eProcessors> registry_;
  const eReferencedHolder<eSession> session_;
};

class eSession : public xTCP::eSession {
 public:
  // `registry` (captured) belongs to the creating client or server; `id` is
  // the client's id or the server connection's id; `msgProcessor` is the
  // connection's message processor.
  eSession(eProcessors* registry, int id, xTCP::eMsgProcessor* msgProcessor);
  // Clears the jobs, releases the registry.
  ~eSession() override;

  // The connection's attach, then the jobs are created anew (CreateJobs,
  // under the jobs lock).
  void Attach() override;
  // The jobs are cleared (released), then the connection's detach.
  void Detach() override;
  // The registry's OnSessionOpened with this session: the connection is
  // up (TLS set up), just before OnConnected.
  void OnConnectionUp() override;
  // The registry's OnSessionClosed with this session, when it was opened.
  void OnDisconnected() override;
  // Offers the message to the jobs (DispatchToJobs).
  void DispatchMessage(xTCP::eMsg* msg) override;

  // The dispatch rule: each job in list order until one takes the message;
  // true when one did, false when none did or there is no job. Jobs run
  // without the jobs lock held.
  bool DispatchToJobs(xTCP::eMsg* msg);

  // Hook of the protocol session: creates its jobs (AddJob) in dispatch
  // order. Called once per attach, under the jobs lock.
  virtual void CreateJobs() REQUIRES(jobs_lock_) {}

  // Appends a job (the list captures it; the caller's reference is taken
  // over, so `AddJob(new eMyJob(...))` is the usual form).
  void AddJob(eJob* job);
  // The first job of class J, captured for the caller (who releases it), or
  // null. Safe from any thread.
  template <class J>
  J* FindJob() {
    eCriticalSectionScope lock(jobs_lock_);
    for (eJob* job : jobs_) {
      if (J* found = dynamic_cast<J*>(job)) return eReferencedHolder<J>(found).release();
    }
    return nullptr;
  }
  // The job with the type id, captured, or null.
  eJob* FindJobByTypeId(unsigned int typeId);
  size_t GetJobCount() const;

  eProcessors* GetRegistry() const { return registry_.get(); }
  eCriticalSection& GetJobsLock() const RETURN_CAPABILITY(jobs_lock_) { return jobs_lock_; }

 private:
  const eReferencedHolder<eProcessors> registry_;
  mutable eCriticalSection jobs_lock_;
  eJobs jobs_ GUARDED_BY(jobs_lock_);
  // The registry was told of this connection (OnConnectionUp) and not yet
  // of its end.
  std::atomic<bool> opened_{false};
};

// A session that the processors see only while the crypto channel is up.
class eSessionCrypto : public eSession {
 public:
  // `keyMaterial` goes to the key text of the connection's crypto channel;
  // `initiator` tells that this side starts the channel.
  eSessionCrypto(eProcessors* registry, int id, xTCP::eMsgProcessor* msgProcessor,
                 const std::string& keyMaterial, bool initiator);

  // Nothing: the processors are told when the channel is up.
  void OnConnectionUp() override {}
  // The initiator starts the channel; a responder waits for the peer.
  void OnConnected() override;
  // The channel is up: the processors attach the session, then
  // OnCryptoChannelOpened.
  void OnChannelUp() override;
  // OnCryptoChannelClosed when the channel had come up; then, always, the
  // registry's OnSessionClosed.
  void OnDisconnected() override;

  // Hooks of the protocol session.
  virtual void OnCryptoChannelOpened() {}
  virtual void OnCryptoChannelClosed() {}

  bool IsInitiator() const { return initiator_; }
  bool IsChannelUp() const { return channel_up_.load(); }

 private:
  bool initiator_;
  std::atomic<bool> channel_up_{false};
};

}  // namespace xTransport
