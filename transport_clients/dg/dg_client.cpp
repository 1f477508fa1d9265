// The client end of the data-gateway protocol.
#include "dg/dg_client.h"

#include "transport/transport_processor.h"
#include "dg/internal/dg_settings.h"
#include "transport_tcp/tcp_crypto_channel.h"
#include "transport_tcp/tcp_due_time.h"
#include "transport_tcp/tcp_ping_sender.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xTransportClientDG {

// ---- session

eSessionDG::eSessionDG(xTransport::eProcessors* registry, int id,
                       xTCP::eMsgProcessor* msgProcessor)
    : xTransport::eSession(registry, id, msgProcessor) {}

// Both connection events and gateway messages reach the processors through here. The lambdas
// passed in capture locals of their caller by reference, so `call` is valid only while that caller
// is on the stack and must not be stored.
void eSessionDG::ForEachDGProcessor(const std::function<void(eProcessorDG*)>& call) {
  xTransport::ForEachProcessorOf<eProcessorDG>(GetRegistry(), call);
}

void eSessionDG::OnConnected() {
  ForEachDGProcessor([this](eProcessorDG* p) { p->OnSessionConnected(this); });
}

// Processors hear of the loss first, before the base class does its own handling. OnConnected and
// OnChannelUp have no such second step.
void eSessionDG::OnDisconnected() {
  ForEachDGProcessor([this](eProcessorDG* p) { p->OnSessionDisconnected(this); });
  xTransport::eSession::OnDisconnected();
}

void eSessionDG::OnChannelUp() {
  ForEachDGProcessor([this](eProcessorDG* p) { p->OnSessionCryptoEstablished(this); });
}

// Picks the class by type number and hands the fields to each processor. The static_casts are
// right only because the registry in dg_msgs.cpp pairs each type with that same class. The two
// start messages have no case here, since this end sends them, so they would take the default
// branch.
void eSessionDG::DispatchMessage(xTCP::eMsg* msg) {
  switch (msg->GetType()) {
    case M_RESOURCE_UPLOAD_START_ACK: {
      auto* m = static_cast<eMsgResourceUploadStartAck*>(msg);
      ForEachDGProcessor([&](eProcessorDG* p) {
        p->OnResourceUploadStartAck(this, m->sessionId, m->size, m->result);
      });
      return;
    }
    case M_RESOURCE_DOWNLOAD_START_ACK: {
      auto* m = static_cast<eMsgResourceDownloadStartAck*>(msg);
      ForEachDGProcessor([&](eProcessorDG* p) {
        p->OnResourceDownloadStartAck(this, m->sessionId, m->size, m->result);
      });
      return;
    }
    case M_RESOURCE_PUT: {
      auto* m = static_cast<eMsgResourcePut*>(msg);
      // One copy serves all processors, which get the same const reference. A processor that needs
      // the bytes after OnResourcePut returns has to copy them.
      const std::string payload = m->payload;  // owned by the dispatch
      ForEachDGProcessor([&](eProcessorDG* p) {
        p->OnResourcePut(this, m->sessionId, m->sequenceNumber, payload);
      });
      return;
    }
    case M_RESOURCE_PUT_ACK: {
      auto* m = static_cast<eMsgResourcePutAck*>(msg);
      ForEachDGProcessor([&](eProcessorDG* p) {
        p->OnResourcePutAck(this, m->sessionId, m->sequenceNumber, m->result);
      });
      return;
    }
    case M_RESOURCE_PUT_COMPLETE: {
      const int32_t id = static_cast<eMsgResourcePutComplete*>(msg)->sessionId;
      ForEachDGProcessor([&](eProcessorDG* p) { p->OnResourcePutComplete(this, id); });
      return;
    }
    case M_RESOURCE_PUT_COMPLETE_ACK: {
      const int32_t id = static_cast<eMsgResourcePutCompleteAck*>(msg)->sessionId;
      ForEachDGProcessor([&](eProcessorDG* p) { p->OnResourcePutCompleteAck(this, id); });
      return;
    }
    default:
      xTransport::eSession::DispatchMessage(msg);  // no jobs: dropped
  }
}

// Takes over the reference the message was created with: the callers do not touch or release `msg`
// afterwards, whether the result is true or false.
bool eSessionDG::SendNew(xDer::eMsg* msg) { return xTCP::SendCreated(*this, msg); }

bool eSessionDG::SendResourceUploadStart(int32_t sessionId, uint32_t size) {
  auto* msg = static_cast<eMsgResourceUploadStart*>(MsgCreate(M_RESOURCE_UPLOAD_START));
  // The messages are created with new (std::nothrow), so a failed allocation shows up as null here
  // and becomes false, the same answer as a refusal by the connection.
  if (msg == nullptr) return false;
  msg->sessionId = sessionId;
  msg->size = size;
  return SendNew(msg);
}

bool eSessionDG::SendResourceDownloadStart(int32_t sessionId, uint32_t processedSize) {
  auto* msg = static_cast<eMsgResourceDownloadStart*>(MsgCreate(M_RESOURCE_DOWNLOAD_START));
  if (msg == nullptr) return false;
  msg->sessionId = sessionId;
  msg->processedSize = processedSize;
  return SendNew(msg);
}

bool eSessionDG::SendResourcePut(int32_t sessionId, uint32_t sequenceNumber,
                                 const std::string& payload, uint32_t length) {
  // "eSessionDG" only names the sender in the warning logged for a bad length. Null covers both
  // that refusal and a failed creation.
  xDer::eMsg* msg = NewResourcePut("eSessionDG", sessionId, sequenceNumber, payload, length);
  return msg != nullptr && SendNew(msg);
}

bool eSessionDG::PrepareResourcePut(int32_t sessionId, uint32_t sequenceNumber,
                                    const std::string& payload, uint32_t length,
                                    xTCP::ePreparedMsg& prepared) {
  // Unlike SendNew, preparing does not consume the message, so the holder adopts the creation
  // reference and drops it on return, whether Prepare succeeded or not. The holder may be empty,
  // hence the null test before Prepare.
  const eReferencedHolder<xDer::eMsg> msg =
      AdoptRef(NewResourcePut("eSessionDG", sessionId, sequenceNumber, payload, length));
  return msg != nullptr && Prepare(msg.get(), prepared);
}

bool eSessionDG::SendResourcePutAck(int32_t sessionId, uint32_t sequenceNumber,
                                    eResourcePutAckResult result) {
  // `result` is not checked here; the message's own IsValid is what judges it.
  xDer::eMsg* msg = NewResourcePutAck(sessionId, sequenceNumber, result);
  return msg != nullptr && SendNew(msg);
}

bool eSessionDG::SendResourcePutComplete(int32_t sessionId) {
  xDer::eMsg* msg = NewResourcePutComplete(sessionId);
  return msg != nullptr && SendNew(msg);
}

bool eSessionDG::SendResourcePutCompleteAck(int32_t sessionId) {
  xDer::eMsg* msg = NewResourcePutCompleteAck(sessionId);
  return msg != nullptr && SendNew(msg);
}

// ---- transport

eTransportDG::eTransportDG(const std::string& name, int id, xTCP::eClientsManager* manager,
                           eThreadBreaker* breaker, const xTCP::eReconnectPeriod& period,
                           float pingPeriod)
    : xTransport::eClientMulti(name, id, manager, breaker, period, pingPeriod) {}

// Closes while the object is still an eTransportDG. Once this body ends, virtual calls resolve to
// the base class and no longer reach the overrides below.
eTransportDG::~eTransportDG() { Close(); }

// The dynamic_cast gives null for a missing session as well as for one of another class, so
// callers need a single null test.
eSessionDG* eTransportDG::GetSessionDG() const { return dynamic_cast<eSessionDG*>(GetSession()); }

// This is the encoder of dg_msgs.cpp, which creates the data-gateway messages and applies the
// frame size cap.
xTCP::eMsgEncoder* eTransportDG::CreateEncoder() { return new eMsgEncoder; }

// The session gets the transport's own registry, which is how ForEachDGProcessor finds the
// processors registered on the transport.
xTCP::eSession* eTransportDG::CreateSession(xTCP::eMsgProcessor* processor) {
  return new eSessionDG(GetRegistry(), GetId(), processor);
}

xTCP::eCryptoChannel* eTransportDG::CreateCryptoChannel(xTCP::eMsgProcessor* processor) {
  return new xDer::eCryptoChannel(processor);
}

xTCP::eVersionChecker* eTransportDG::CreateVersionChecker(xTCP::eMsgProcessor*) {
  return new eVersionChecker;
}

xTCP::ePingSender* eTransportDG::CreatePingSender(xTCP::eMsgProcessor*) {
  return new xDer::ePingSender(GetPingPeriod());
}

// ---- manager

eTransportsManagerDG::eTransportsManagerDG(eThreadPool* threadPool, eThreadBreaker* threadBreaker)
    : xTransport::eClientsManager(
          "TRANSPORT_DG",
          static_cast<unsigned>(g_transportDGThreadsMaxCount > 0 ? g_transportDGThreadsMaxCount.Value()
                                                                 : 1),
          g_transportDGThreadsLoadToStartNew, g_transportDGThreadMaxSize, threadPool,
          threadBreaker) {}

// Inside a destructor a virtual call does not reach a derived class, so this never runs the
// CloseAll of eTransportsManagerDGWithThread. That class has to stop its thread in its own
// destructor.
eTransportsManagerDG::~eTransportsManagerDG() { CloseAll(); }

// TransportGet depends on this hook making an eTransportDG: for a client of another class its cast
// fails and it returns null.
xTCP::eClientMulti* eTransportsManagerDG::CreateClientObject(const std::string& name, int id,
                                                             eThreadBreaker* breaker,
                                                             const xTCP::eReconnectPeriod& period,
                                                             float pingPeriod) {
  return new eTransportDG(name, id, this, breaker, period, pingPeriod);
}

eTransportDG* eTransportsManagerDG::TransportGet(const std::string& address,
                                                 const std::string& secondaryAddress, int id) {
  const float period = g_transportDGServerReconnectPeriod;
  const int buffer = g_transportBufferSizeMax;
  // The holder owns the reference from CreateClient, so the early return below gives it back
  // without further code.
  eReferencedHolder<xTransport::eClientMulti> client = AdoptRef(
      CreateClient(address, secondaryAddress, xTCP::eReconnectPeriod(period, period, 0),
                   g_transportPingPeriod, id, buffer, buffer));
  // Also catches a null client, as dynamic_cast of null is null.
  if (dynamic_cast<eTransportDG*>(client.get()) == nullptr) return nullptr;
  // release() hands the reference on without dropping it. The caller gives it back through
  // TransportRelease.
  return static_cast<eTransportDG*>(client.release());  // the caller's reference
}

bool eTransportsManagerDG::TransportRelease(eTransportDG*& transport){
  if (transport == nullptr) return false;
  // Removal comes first, so that on failure the caller still has both its pointer and its
  // reference. The id must be read before Release, which may destroy the transport.
  if (!RemoveClient(transport->GetId())) return false;
  transport->Release();
  // With the pointer emptied, a second call with the same variable returns false and does not
  // release twice.
  transport = nullptr;
  return true;
}

// ---- the manager on a thread of its own ----------------------------------------

eTransportsManagerDGWithThread::eTransportsManagerDGWithThread(eThreadPool* threadPool)
    : eThreadRunnerWithBreaker("TRANSPORT_DG", g_transportDGThreadSleepPeriod,
                               g_transportDGThreadBouncePeriod, threadPool),
      eTransportsManagerDG(threadPool, &eThreadRunnerWithBreaker::GetBreaker()) {}

// The thread must be gone before anything is destroyed. Bases are destroyed in reverse order, the
// manager before the thread runner, so a loop still running would step a manager that no longer
// exists.
eTransportsManagerDGWithThread::~eTransportsManagerDGWithThread() {
  eThreadRunnerWithBreaker::Stop();
  eTransportsManagerDG::CloseAll();
}

// The manager starts first, and the && keeps the thread from starting when that fails, so the loop
// never steps a manager whose Start returned false.
bool eTransportsManagerDGWithThread::Start() {
  return eTransportsManagerDG::Start() && eThreadRunnerWithBreaker::Start();
}

// Stopping first means no Update runs while the transports close. Do not call this from a
// processor callback: callbacks run on the very thread this waits for.
void eTransportsManagerDGWithThread::CloseAll() {
  eThreadRunnerWithBreaker::Stop();
  eTransportsManagerDG::CloseAll();
}

void eTransportsManagerDGWithThread::Run() {
  gate_.Enter();
  // The lambda is asked for the next due time as the loop goes, so the sleep follows timers that
  // steps have added or moved.
  xTCP::RunStepsUntilStopped(*this, [this] { return eTransportsManagerDG::GetNextDue(); });
  // Leaves only after the last step, so once WaitLeft returns in Finish no Step is in progress.
  gate_.Leave();
}

void eTransportsManagerDGWithThread::Finish() {
  // The break has to precede the wait: it is what ends the loop, and WaitLeft would otherwise
  // block on a loop nobody told to stop.
  eThreadRunnerWithBreaker::GetBreaker().Break();
  gate_.WaitLeft();
  eThreadRunnerWithBreaker::Finish();
}

bool eTransportsManagerDGWithThread::Step() {
  eTransportsManagerDG::Update();
  return true;
}

}  // namespace xTransportClientDG
