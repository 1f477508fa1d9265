// The peer transport of the main service protocol.
#include "sw/sw_peer_transport.h"

#include "zvk_net/ssl_setup.h"
#include "sw/sw_peer_session.h"
#include "sw/sw_session.h"
#include "sw/sw_settings.h"
#include "transport_tcp/tcp_crypto_channel.h"
#include "transport_tcp/tcp_ping_sender.h"
#include "zvk_base/text_functions.h"

namespace xTransportClientSW {

// Joins a threaded server with an RSA key pool and a pair storage, and supplies the protocol's own
// parts for each connection through the Create methods. Sessions get plain pointers to the pool
// and the storage, which therefore have to work for as long as sessions may run. This sets the
// order: the pool starts before the server opens and stops after it closes.
eTransportClient::eTransportClient(eThreadPool* threadPool)
    : xTransport::eServerWithThread(
          "TRANSPORT_CLIENT", -1,
          static_cast<unsigned>(g_transportClientThreadsMaxCount > 0
                                    ? g_transportClientThreadsMaxCount.Value()
                                    : 1),
          g_transportClientThreadsLoadToStartNew, g_transportClientThreadMaxSize,
          g_transportClientThreadSleepPeriod, g_transportClientThreadBouncePeriod, threadPool,
          g_transportPingPeriod, false, 0, 2147483647),
      key_gen_(xTCP::eAgent::GetBreaker(), threadPool),
      key_storage_(g_rsaKeyStorageKeyExpirationPeriod, g_rsaKeyStorageReserveKeysCount) {}

// Closing has to happen here: key_gen_ and key_storage_ are destroyed before the base destructor
// runs, and a worker still stepping would use them.
eTransportClient::~eTransportClient() { Close(); }

bool eTransportClient::Open(const std::string& address, int sendSize, int recvSize) {
  // Started first because a client may connect, and its session ask for a pair, as soon as the
  // server is open.
  key_gen_.Start();
  if (xTransport::eServerWithThread::Open(address, sendSize, recvSize)) return true;
  key_gen_.Done();
  return false;
}

void eTransportClient::Update() {
  xTransport::eServerWithThread::Update();
  key_gen_.Update();
}

bool eTransportClient::Step() {
  Update();
  return true;
}

void eTransportClient::Close() {
  // Sessions ending during this call still cancel their pool requests and put their pairs back, so
  // the storage is cleared last.
  xTransport::eServerWithThread::Close();
  key_gen_.Done();
  key_storage_.Clear();
}

// A pool in the running state keeps the server from being idle even when no client is connected.
bool eTransportClient::IsIdle() {
  return xTransport::eServerWithThread::IsIdle() &&
         key_gen_.GetPoolState() != eRSAKeysGeneratorBase::kRunning;
}

std::string eTransportClient::GetPinSha256() const {
  return xNet::ServerPinSha256(GetSSLSetup());
}

xTCP::eMsgEncoder* eTransportClient::CreateEncoder() { return new eMsgEncoder; }

xTCP::eSession* eTransportClient::CreateSession(int connectionId, xTCP::eMsgProcessor* processor) {
  return new eSessionClient(GetRegistry(), connectionId, processor, &key_gen_, &key_storage_);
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

}  // namespace xTransportClientSW
