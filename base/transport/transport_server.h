// Service servers: TCP servers of the message transport that keep a
// processor registry and open only over TLS.
//
// Each builds its TLS set-up once, when it is constructed: a fresh EC key
// with a self-signed certificate (transport_ssl.h). When the certificate
// could not be made, Open returns false before anything listens.
//
//   eServer            its owner runs Update
//   eServerWithThread  Update runs on a thread runner of its own
//
// The peer sides of the service protocols derive from these and supply the
// encoder, the session (an xTransport::eSession built with GetRegistry() and
// the connection id) and the optional parts:
//
//   class eNotesServer : public xTransport::eServerWithThread {
//    public:
//     using xTransport::eServerWithThread::eServerWithThread;
//     ~eNotesServer() override { Close(); }
//     xTCP::eMsgEncoder* CreateEncoder() override { return new eNotesEncoder; }
//     xTCP::eSession* CreateSession(int id, xTCP::eMsgProcessor* p) override {
//       return new eNotesSession(GetRegistry(), id, p);
//     }
//   };
//   eNotesServer server("NOTES", -1, 2, 0.75f, 100, 100, 1.0f, &pool, 0, false, 0, 2147483647);
//   server.Register(control);
//   server.Open("127.0.0.1:0", 0, 0);
//
// A derived class closes in its own destructor, while its factories still
// exist.
#pragma once

#include <string>

#include "zvk_net/ssl_setup.h"
#include "transport_tcp/tcp_server.h"
#include "transport/transport_processor.h"

class eThreadBreaker;
class eThreadPool;

namespace xTransport {

class eServer : public xTCP::eServer, public eProcessorsRegistrator {
 public:
  // The arguments of xTCP::eServer, passed on; then the registry and the
  // server-kind set-up.
  eServer(const std::string& name, int id, unsigned int maxThreads, float loadToStartNew,
          int maxTransportsPerThread, eThreadPool* pool, eThreadBreaker* breaker, float pingPeriod,
          bool wakeOwnersEachRound, int firstId, int idBound);
  // Closes (open sessions are detached from the processors).
  ~eServer() override;

  // The TCP form: refuses a set-up that is not usable.
  bool Open(const std::string& address, const xNet::eSSLSetupInfo& setup, int sendSize,
            int recvSize) override;
  // False when the own set-up is not usable; otherwise the TCP server's
  // open with it.
  virtual bool Open(const std::string& address, int sendSize, int recvSize);

  const xNet::eSSLSetupInfo& GetSSLSetup() const { return setup_; }

 protected:
  xNet::eSSLSetupInfo& MutableSSLSetup() { return setup_; }

 private:
  xNet::eSSLSetupInfo setup_;
};

class eServerWithThread : public xTCP::eServerWithThread, public eProcessorsRegistrator {
 public:
  // The arguments of xTCP::eServerWithThread, passed on; then the registry
  // and the server-kind set-up.
  eServerWithThread(const std::string& name, int id, unsigned int maxThreads,
                    float loadToStartNew, int maxTransportsPerThread, int sleepPeriodMs,
                    float bouncePeriodMs, eThreadPool* pool, float pingPeriod,
                    bool wakeOwnersEachRound, int firstId, int idBound);
  // Closes (runner stopped first).
  ~eServerWithThread() override;

  // The TCP form: refuses a set-up that is not usable.
  bool Open(const std::string& address, const xNet::eSSLSetupInfo& setup, int sendSize,
            int recvSize) override;
  // False when the own set-up is not usable; otherwise the threaded
  // server's open with it (the runner starts).
  virtual bool Open(const std::string& address, int sendSize, int recvSize);

  const xNet::eSSLSetupInfo& GetSSLSetup() const { return setup_; }

 protected:
  xNet::eSSLSetupInfo& MutableSSLSetup() { return setup_; }

 private:
  xNet::eSSLSetupInfo setup_;
};

}  // namespace xTransport
