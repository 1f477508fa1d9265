#include "transport/transport_client.h"

#include "transport/transport_session.h"
#include "transport/internal/transport_ssl.h"

namespace xTransport {

// -------------------------------------------------------------------- eClient

eClient::eClient(const std::string& name, int id, eThreadPool* pool, eThreadBreaker* breaker,
                 const xTCP::eReconnectPeriod& period, float pingPeriod, bool wakeOwnersEachRound)
    : xTCP::eClient(name, id, pool, breaker, period, pingPeriod, wakeOwnersEachRound) {
  BuildClientSSLSetup(setup_);
}

eClient::~eClient() { Close(); }

bool eClient::OpenAddresses(const eStrings& addresses, const std::string& localAddress,
                            const xNet::eSSLSetupInfo& setup, int sendSize, int recvSize) {
  if (!IsSSLSetupUsable(setup)) return false;
  return xTCP::eClient::OpenAddresses(addresses, localAddress, setup, sendSize, recvSize);
}

bool eClient::OpenAddresses(const eStrings& addresses, const std::string& localAddress,
                            int sendSize, int recvSize) {
  if (!IsSSLSetupUsable(setup_)) return false;
  return OpenAddresses(addresses, localAddress, setup_, sendSize, recvSize);
}

bool eClient::Open(const std::string& address, const std::string& localAddress, int sendSize,
                   int recvSize) {
  if (!IsSSLSetupUsable(setup_)) return false;
  return xTCP::eClient::Open(address, localAddress, setup_, sendSize, recvSize);
}

// ---------------------------------------------------------- eClientWithThread

eClientWithThread::eClientWithThread(const std::string& name, int id, int sleepPeriodMs,
                                     float bouncePeriodMs, eThreadPool* pool,
                                     float reconnectPeriod, float pingPeriod)
    : xTCP::eClientWithThread(name, id, sleepPeriodMs, bouncePeriodMs, pool,
                              xTCP::eReconnectPeriod(reconnectPeriod), pingPeriod, false) {
  BuildClientSSLSetup(setup_);
}

eClientWithThread::~eClientWithThread() { Close(); }

bool eClientWithThread::OpenAddresses(const eStrings& addresses, const std::string& localAddress,
                                      const xNet::eSSLSetupInfo& setup, int sendSize,
                                      int recvSize) {
  if (!IsSSLSetupUsable(setup)) return false;
  return xTCP::eClientWithThread::OpenAddresses(addresses, localAddress, setup, sendSize,
                                                recvSize);
}

bool eClientWithThread::OpenAddresses(const eStrings& addresses, int sendSize, int recvSize) {
  if (!IsSSLSetupUsable(setup_)) return false;
  return OpenAddresses(addresses, std::string(), setup_, sendSize, recvSize);
}

bool eClientWithThread::Open(const std::string& address, int sendSize, int recvSize) {
  if (!IsSSLSetupUsable(setup_)) return false;
  return xTCP::eClientWithThread::Open(address, std::string(), setup_, sendSize, recvSize);
}

// --------------------------------------------------------------- eClientMulti

eClientMulti::eClientMulti(const std::string& name, int id, xTCP::eClientsManager* manager,
                           eThreadBreaker* breaker, const xTCP::eReconnectPeriod& period,
                           float pingPeriod)
    : xTCP::eClientMulti(name, id, manager, breaker, period, pingPeriod) {}

eClientMulti::~eClientMulti() { Close(); }

bool eClientMulti::OpenAddresses(const eStrings& addresses, const std::string& localAddress,
                                 const xNet::eSSLSetupInfo& setup, int sendSize, int recvSize) {
  if (!IsSSLSetupUsable(setup)) return false;
  return xTCP::eClientMulti::OpenAddresses(addresses, localAddress, setup, sendSize, recvSize);
}

// ------------------------------------------------------------ eClientsManager

eClientsManager::eClientsManager(const std::string& name, unsigned int maxThreads,
                                 float loadToStartNew, int maxTransportsPerThread,
                                 eThreadPool* pool, eThreadBreaker* breaker)
    : xTCP::eClientsManager(name, maxThreads, loadToStartNew, maxTransportsPerThread, pool,
                            breaker, false),
      name_(name) {
  BuildClientSSLSetup(setup_);
}

eClientsManager::~eClientsManager() { CloseAll(); }

eClientMulti* eClientsManager::CreateClient(const eStrings& addresses,
                                            const std::string& localAddress,
                                            const xTCP::eReconnectPeriod& period, float pingPeriod,
                                            int id, int sendSize, int recvSize) {
  if (!IsSSLSetupUsable(setup_)) return nullptr;
  const eReferencedHolder<xTCP::eClientMulti> client = AdoptRef(xTCP::eClientsManager::CreateClient(
      name_, addresses, localAddress, setup_, period, pingPeriod, id, sendSize, recvSize));
  auto* typed = dynamic_cast<eClientMulti*>(client.get());
  // A reference of the caller's own, as the derived class.
  return typed != nullptr ? eReferencedHolder<eClientMulti>(typed).release() : nullptr;
}

eClientMulti* eClientsManager::CreateClient(const std::string& address,
                                            const std::string& localAddress,
                                            const xTCP::eReconnectPeriod& period, float pingPeriod,
                                            int id, int sendSize, int recvSize) {
  eStrings addresses;
  addresses.push_back(address);
  return CreateClient(addresses, localAddress, period, pingPeriod, id, sendSize, recvSize);
}

// ----------------------------------------------------- eClientMultiWithThread

eClientMultiWithThread::eClientMultiWithThread(eClientsManagerWithThread* manager,
                                               const std::string& name, int id,
                                               eThreadBreaker* breaker,
                                               const xTCP::eReconnectPeriod& period,
                                               float pingPeriod)
    : xTCP::eClientMulti(name, id, manager, breaker, period, pingPeriod) {}

eClientMultiWithThread::~eClientMultiWithThread() { Close(); }

bool eClientMultiWithThread::OpenAddresses(const eStrings& addresses,
                                           const std::string& localAddress,
                                           const xNet::eSSLSetupInfo& setup, int sendSize,
                                           int recvSize) {
  if (!IsSSLSetupUsable(setup)) return false;
  return xTCP::eClientMulti::OpenAddresses(addresses, localAddress, setup, sendSize, recvSize);
}

eClientsManagerWithThread* eClientMultiWithThread::Manager() const {
  return dynamic_cast<eClientsManagerWithThread*>(GetManager());
}

xTCP::eMsgEncoder* eClientMultiWithThread::CreateEncoder() {
  eClientsManagerWithThread* manager = Manager();
  return manager != nullptr ? manager->CreateEncoder() : nullptr;
}

xTCP::eSession* eClientMultiWithThread::CreateSession(xTCP::eMsgProcessor* processor) {
  eClientsManagerWithThread* manager = Manager();
  return manager != nullptr ? manager->CreateSession(GetId(), processor) : nullptr;
}

xTCP::eVersionChecker* eClientMultiWithThread::CreateVersionChecker(
    xTCP::eMsgProcessor* processor) {
  eClientsManagerWithThread* manager = Manager();
  return manager != nullptr ? manager->CreateVersionChecker(processor) : nullptr;
}

xTCP::eCryptoChannel* eClientMultiWithThread::CreateCryptoChannel(xTCP::eMsgProcessor* processor) {
  eClientsManagerWithThread* manager = Manager();
  return manager != nullptr ? manager->CreateCryptoChannel(processor) : nullptr;
}

xTCP::ePingSender* eClientMultiWithThread::CreatePingSender(xTCP::eMsgProcessor* processor) {
  eClientsManagerWithThread* manager = Manager();
  return manager != nullptr ? manager->CreatePingSender(processor, GetPingPeriod()) : nullptr;
}

// -------------------------------------------------- eClientsManagerWithThread

eClientsManagerWithThread::eClientsManagerWithThread(const std::string& name,
                                                     unsigned int maxThreads,
                                                     float loadToStartNew,
                                                     int maxTransportsPerThread,
                                                     int sleepPeriodMs, float bouncePeriodMs,
                                                     eThreadPool* pool)
    : xTCP::eClientsManagerWithThread(name, maxThreads, loadToStartNew, maxTransportsPerThread,
                                      sleepPeriodMs, bouncePeriodMs, pool, false),
      name_(name) {
  BuildClientSSLSetup(setup_);
}

eClientsManagerWithThread::~eClientsManagerWithThread() { CloseAll(); }

bool eClientsManagerWithThread::CreateClient(const eStrings& addresses,
                                             const std::string& localAddress,
                                             float reconnectPeriod, float pingPeriod, int id,
                                             int sendSize, int recvSize) {
  if (!IsSSLSetupUsable(setup_)) return false;
  // The manager keeps the client; this reference is not needed.
  const eReferencedHolder<xTCP::eClientMulti> client = AdoptRef(xTCP::eClientsManager::CreateClient(
      name_, addresses, localAddress, setup_, xTCP::eReconnectPeriod(reconnectPeriod), pingPeriod,
      id, sendSize, recvSize));
  return client != nullptr;
}

bool eClientsManagerWithThread::CreateClient(const std::string& address,
                                             const std::string& localAddress,
                                             float reconnectPeriod, float pingPeriod, int id,
                                             int sendSize, int recvSize) {
  eStrings addresses;
  addresses.push_back(address);
  return CreateClient(addresses, localAddress, reconnectPeriod, pingPeriod, id, sendSize,
                      recvSize);
}

xTCP::eClientMulti* eClientsManagerWithThread::CreateClientObject(
    const std::string& name, int id, eThreadBreaker* breaker, const xTCP::eReconnectPeriod& period,
    float pingPeriod) {
  return new eClientMultiWithThread(this, name, id, breaker, period, pingPeriod);
}

}  // namespace xTransport
