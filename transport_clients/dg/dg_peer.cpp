// The gateway's end of the data-gateway protocol.
#include "dg/dg_peer.h"

#include <utility>

#include "transport/transport_processor.h"
#include "dg/internal/dg_settings.h"
#include "zvk_net/ssl_setup.h"
#include "transport_tcp/tcp_crypto_channel.h"
#include "transport_tcp/tcp_ping_sender.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/text_functions.h"

namespace xTransportClientDG {

// ---- session

eSessionClient::eSessionClient(xTransport::eProcessors* registry, int id,
                               xTCP::eMsgProcessor* msgProcessor)
    : xTransport::eSession(registry, id, msgProcessor) {}

// Each handler below reaches the behaviour through here. The registry is the one CreateSession
// passes in, shared by all listeners of a set, so a processor registered once hears the sessions
// of each of them and tells them apart by the session pointer.
void eSessionClient::ForEachClientProcessor(const std::function<void(eProcessorClient*)>& call) {
  xTransport::ForEachProcessorOf<eProcessorClient>(GetRegistry(), call);
}

void eSessionClient::OnConnected() {
  ForEachClientProcessor([this](eProcessorClient* p) { p->OnSessionConnected(this); });
}

// The processors are told first, before the base class does its own disconnect handling, so they
// still get the session as it was before that step.
void eSessionClient::OnDisconnected() {
  ForEachClientProcessor([this](eProcessorClient* p) { p->OnSessionDisconnected(this); });
  xTransport::eSession::OnDisconnected();
}

// From here on types 200 and up may travel, so a processor with chunks to send waits for this
// call.
void eSessionClient::OnChannelUp() {
  ForEachClientProcessor([this](eProcessorClient* p) { p->OnSessionCryptoEstablished(this); });
}

// Turns a decoded message into calls on the processors. The unchecked casts rest on each type
// number belonging to one message class, so a new case must cast to the class whose constructor
// passes that type. Every registered processor gets the call, whatever the sessionId, so a
// processor that serves only some transfers has to compare the id itself.
void eSessionClient::DispatchMessage(xTCP::eMsg* msg) {
  switch (msg->GetType()) {
    case M_RESOURCE_UPLOAD_START: {
      auto* m = static_cast<eMsgResourceUploadStart*>(msg);
      ForEachClientProcessor(
          [&](eProcessorClient* p) { p->OnResourceUploadStart(this, m->sessionId, m->size); });
      return;
    }
    case M_RESOURCE_DOWNLOAD_START: {
      auto* m = static_cast<eMsgResourceDownloadStart*>(msg);
      ForEachClientProcessor([&](eProcessorClient* p) {
        p->OnResourceDownloadStart(this, m->sessionId, m->processedSize);
      });
      return;
    }
    case M_RESOURCE_PUT: {
      auto* m = static_cast<eMsgResourcePut*>(msg);
      // A copy of its own keeps the bytes unchanged for all processors, whatever happens to the
      // message during the calls. It costs one copy per chunk.
      const std::string payload = m->payload;
      ForEachClientProcessor([&](eProcessorClient* p) {
        p->OnResourcePut(this, m->sessionId, m->sequenceNumber, payload);
      });
      return;
    }
    // Acknowledgements come in when the gateway is the sender of the chunks, that is, during a
    // download.
    case M_RESOURCE_PUT_ACK: {
      auto* m = static_cast<eMsgResourcePutAck*>(msg);
      ForEachClientProcessor([&](eProcessorClient* p) {
        p->OnResourcePutAck(this, m->sessionId, m->sequenceNumber, m->result);
      });
      return;
    }
    case M_RESOURCE_PUT_COMPLETE: {
      const int32_t id = static_cast<eMsgResourcePutComplete*>(msg)->sessionId;
      ForEachClientProcessor([&](eProcessorClient* p) { p->OnResourcePutComplete(this, id); });
      return;
    }
    case M_RESOURCE_PUT_COMPLETE_ACK: {
      const int32_t id = static_cast<eMsgResourcePutCompleteAck*>(msg)->sessionId;
      ForEachClientProcessor([&](eProcessorClient* p) { p->OnResourcePutCompleteAck(this, id); });
      return;
    }
    // Types 1 and 101 have no case because this end sends them; they go to the base class with all
    // other types.
    default:
      xTransport::eSession::DispatchMessage(msg);
  }
}

// The Send methods do not touch the message after this call: the reference they got on creation
// goes with it to SendCreated.
bool eSessionClient::SendNew(xDer::eMsg* msg) { return xTCP::SendCreated(*this, msg); }

// sessionId starts as -1 and result as an invalid enum value, so both must be filled in before the
// message counts as valid.
bool eSessionClient::SendResourceUploadStartAck(int32_t sessionId, uint32_t size,
                                                eResourceUploadStartResult result) {
  auto* msg = static_cast<eMsgResourceUploadStartAck*>(MsgCreate(M_RESOURCE_UPLOAD_START_ACK));
  if (msg == nullptr) return false;
  msg->sessionId = sessionId;
  msg->size = size;
  msg->result = result;
  return SendNew(msg);
}

bool eSessionClient::SendResourceDownloadStartAck(int32_t sessionId, uint32_t size,
                                                  eResourceDownloadStartResult result) {
  auto* msg =
      static_cast<eMsgResourceDownloadStartAck*>(MsgCreate(M_RESOURCE_DOWNLOAD_START_ACK));
  if (msg == nullptr) return false;
  msg->sessionId = sessionId;
  msg->size = size;
  msg->result = result;
  return SendNew(msg);
}

// With a payload of 10 bytes, length 4 sends the first 4, length 0 sends all 10, and length 11
// yields no message, so the call returns false.
bool eSessionClient::SendResourcePut(int32_t sessionId, uint32_t sequenceNumber,
                                     const std::string& payload, uint32_t length) {
  xDer::eMsg* msg = NewResourcePut("eSessionClient", sessionId, sequenceNumber, payload, length);
  return msg != nullptr && SendNew(msg);
}

// The payload is given away even if the send then fails, so a caller that may retry has to keep
// its own copy.
bool eSessionClient::SendResourcePut(int32_t sessionId, uint32_t sequenceNumber,
                                     std::string&& payload) {
  xDer::eMsg* msg = NewResourcePut(sessionId, sequenceNumber, std::move(payload));
  return msg != nullptr && SendNew(msg);
}

bool eSessionClient::PrepareResourcePut(int32_t sessionId, uint32_t sequenceNumber,
                                        std::string&& payload, xTCP::ePreparedMsg& prepared) {
  // Unlike the Send methods, this one keeps the new reference in a holder, which drops it on
  // return whether or not Prepare succeeded.
  const eReferencedHolder<xDer::eMsg> msg =
      AdoptRef(NewResourcePut(sessionId, sequenceNumber, std::move(payload)));
  return msg != nullptr && Prepare(msg.get(), prepared);
}

// Pass the number of the chunk being answered: a sender with one chunk in flight moves on only
// when the number matches its last one.
bool eSessionClient::SendResourcePutAck(int32_t sessionId, uint32_t sequenceNumber,
                                        eResourcePutAckResult result) {
  xDer::eMsg* msg = NewResourcePutAck(sessionId, sequenceNumber, result);
  return msg != nullptr && SendNew(msg);
}

bool eSessionClient::SendResourcePutComplete(int32_t sessionId) {
  xDer::eMsg* msg = NewResourcePutComplete(sessionId);
  return msg != nullptr && SendNew(msg);
}

// Answers the client's M_RESOURCE_PUT_COMPLETE at the end of an upload.
bool eSessionClient::SendResourcePutCompleteAck(int32_t sessionId) {
  xDer::eMsg* msg = NewResourcePutCompleteAck(sessionId);
  return msg != nullptr && SendNew(msg);
}

// ---- one listener

eTransportClient::eTransportClient(eThreadPool* threadPool, int firstId, int idBound,
                                   xTransport::eProcessors* registry)
    : xTransport::eServerWithThread(
          "TRANSPORT_CLIENT", -1,
          static_cast<unsigned>(g_transportClientThreadsMaxCount > 0
                                    ? g_transportClientThreadsMaxCount.Value()
                                    : 1),
          g_transportClientThreadsLoadToStartNew, g_transportClientThreadMaxSize,
          g_transportClientThreadSleepPeriod, g_transportClientThreadBouncePeriod, threadPool,
          g_transportPingPeriod, false, firstId, idBound),
      shared_(registry),
      first_id_(firstId) {}

// Closing here, not in the base destructor, stops the server while shared_ and the Create
// overrides below still exist.
eTransportClient::~eTransportClient() { Close(); }

bool eTransportClient::Open(const std::string& address) {
  // Read once, so both buffer sizes passed on are equal even if the setting changes meanwhile.
  const int buffer = g_transportBufferSizeMax;
  return xTransport::eServerWithThread::Open(address, buffer, buffer);
}

std::string eTransportClient::GetPinSha256() const {
  return xNet::ServerPinSha256(GetSSLSetup());
}

xTCP::eMsgEncoder* eTransportClient::CreateEncoder() { return new eMsgEncoder; }

// Hands over the set's shared registry, so processors registered with the set hear this listener's
// sessions.
xTCP::eSession* eTransportClient::CreateSession(int connectionId, xTCP::eMsgProcessor* processor) {
  return new eSessionClient(shared_.get(), connectionId, processor);
}

xTCP::eCryptoChannel* eTransportClient::CreateCryptoChannel(xTCP::eMsgProcessor* processor) {
  return new xDer::eCryptoChannel(processor);
}

xTCP::eVersionChecker* eTransportClient::CreateVersionChecker(xTCP::eMsgProcessor*) {
  return new eVersionChecker;
}

xTCP::ePingSender* eTransportClient::CreatePingSender(xTCP::eMsgProcessor*) {
  return new xDer::ePingSender(GetPingPeriod());
}

// ---- the set

eTransportClients::eTransportClients(eThreadPool* threadPool) : pool_(threadPool) {}

// Runs before the base class is destroyed, so the registry outlives the listeners. The pool is
// only borrowed and must outlive this object.
eTransportClients::~eTransportClients() { Stop(); }

// Ids start at 0 on each call, so call Stop before opening a set again. A count of 0 or less opens
// nothing and succeeds, which also keeps the division below from a zero divisor.
bool eTransportClients::Open(const std::string& address, uint16_t firstPort, int count) {
  if (count <= 0) return true;
  const int width = 2147483647 / count;
  for (int i = 0; i < count; ++i) {
    const int first = i * width;
    // The last slice takes the remainder. For count 3 the width is 715827882, and the slices start
    // at 0, 715827882 and 1431655764, the last one ending at 2147483647.
    const int bound = i + 1 == count ? 2147483647 : first + width;
    auto listener = std::make_unique<eTransportClient>(pool_, first, bound, GetRegistry());
    // Port 0 must stay 0 for each listener; adding i would ask for ports 1, 2 and so on instead of
    // free ones.
    const uint16_t port = firstPort == 0 ? 0 : static_cast<uint16_t>(firstPort + i);
    if (!listener->Open((format("%1%:%2%") % address % port).str())) {
      // The failed listener is never added to the list; earlier ones keep running until the caller
      // stops them.
      listener->Close();
      return false;
    }
    listeners_.push_back(std::move(listener));
  }
  return true;
}

// The closed listeners stay in the list, so GetCount and GetListener still work afterwards.
void eTransportClients::CloseAll() {
  for (auto& listener : listeners_) listener->Close();
}

// An open listener is known by its valid bound address. An empty set counts as all open.
bool eTransportClients::AreAllOpen() const {
  for (const auto& listener : listeners_) {
    if (!listener->GetBoundAddress().IsValid()) return false;
  }
  return true;
}

// All listeners are closed before the first is destroyed. Their destructors call Close again, so
// Close has to bear a repeated call.
void eTransportClients::Stop() {
  CloseAll();
  listeners_.clear();
}

}  // namespace xTransportClientDG
