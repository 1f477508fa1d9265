#include "transport/transport_server.h"

#include "transport/transport_session.h"
#include "transport/internal/transport_ssl.h"

namespace xTransport {

eServer::eServer(const std::string& name, int id, unsigned int maxThreads, float loadToStartNew,
                 int maxTransportsPerThread, eThreadPool* pool, eThreadBreaker* breaker,
                 float pingPeriod, bool wakeOwnersEachRound, int firstId, int idBound)
    : xTCP::eServer(name, id, maxThreads, loadToStartNew, maxTransportsPerThread, pool, breaker,
                    pingPeriod, wakeOwnersEachRound, firstId, idBound) {
  BuildServerSSLSetup(setup_);
}

eServer::~eServer() { Close(); }

bool eServer::Open(const std::string& address, const xNet::eSSLSetupInfo& setup, int sendSize,
                   int recvSize) {
  if (!IsSSLSetupUsable(setup)) return false;
  return xTCP::eServer::Open(address, setup, sendSize, recvSize);
}

bool eServer::Open(const std::string& address, int sendSize, int recvSize) {
  if (!IsSSLSetupUsable(setup_)) return false;
  return Open(address, setup_, sendSize, recvSize);
}

eServerWithThread::eServerWithThread(const std::string& name, int id, unsigned int maxThreads,
                                     float loadToStartNew, int maxTransportsPerThread,
                                     int sleepPeriodMs, float bouncePeriodMs, eThreadPool* pool,
                                     float pingPeriod, bool wakeOwnersEachRound, int firstId,
                                     int idBound)
    : xTCP::eServerWithThread(name, id, maxThreads, loadToStartNew, maxTransportsPerThread,
                              sleepPeriodMs, bouncePeriodMs, pool, pingPeriod,
                              wakeOwnersEachRound, firstId, idBound) {
  BuildServerSSLSetup(setup_);
}

eServerWithThread::~eServerWithThread() { Close(); }

bool eServerWithThread::Open(const std::string& address, const xNet::eSSLSetupInfo& setup,
                             int sendSize, int recvSize) {
  if (!IsSSLSetupUsable(setup)) return false;
  return xTCP::eServerWithThread::Open(address, setup, sendSize, recvSize);
}

bool eServerWithThread::Open(const std::string& address, int sendSize, int recvSize) {
  if (!IsSSLSetupUsable(setup_)) return false;
  return Open(address, setup_, sendSize, recvSize);
}

}  // namespace xTransport
