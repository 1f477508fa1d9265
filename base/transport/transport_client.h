// Service clients and client managers: TCP clients of the message transport
// that keep a processor registry and open only over TLS.
//
// Each class adds to its TCP base a processor registrator (Register,
// Unregister, and the registry that its sessions get) and a TLS set-up that
// it builds itself when it is constructed: a fresh EC key, no certificate
// (transport_ssl.h). When the key could not be made, every open returns
// false (and every CreateClient none) before anything of the TCP layer runs.
//
//   eClient                    a stand-alone client; its owner runs Update
//   eClientWithThread          a client on a thread runner of its own, with a
//                              fixed reconnect period
//   eClientMulti               a client of an eClientsManager
//   eClientsManager            many eClientMulti on pooled transport threads
//   eClientsManagerWithThread  a manager on a thread runner of its own that
//                              makes its clients (eClientMultiWithThread)
//                              with its own five protocol factories
//
// The protocol transports derive from these and supply the encoder, the
// session (an xTransport::eSession built with GetRegistry() and the client's
// id) and the optional parts:
//
//   class eNotesClient : public xTransport::eClient {
//    public:
//     using xTransport::eClient::eClient;
//     ~eNotesClient() override { Close(); }
//     xTCP::eMsgEncoder* CreateEncoder() override { return new eNotesEncoder; }
//     xTCP::eSession* CreateSession(xTCP::eMsgProcessor* p) override {
//       return new eNotesSession(GetRegistry(), GetId(), p);
//     }
//   };
//   eNotesClient client("NOTES", 1, &pool, &breaker, xTCP::eReconnectPeriod(5.0f), 0, false);
//   client.Register(control);
//   client.Open("127.0.0.1:3001", "", 0, 0);
//
// A derived class closes in its own destructor, while its factories still
// exist.
#pragma once

#include <string>

#include "zvk_net/ssl_setup.h"
#include "transport_tcp/tcp_client.h"
#include "transport_tcp/tcp_clients_manager.h"
#include "transport_tcp/tcp_server.h"
#include "transport/transport_processor.h"
#include "zvk_base/strings.h"

class eThreadBreaker;
class eThreadPool;

namespace xTransport {

// A stand-alone service client.
class eClient : public xTCP::eClient, public eProcessorsRegistrator {
 public:
  // The arguments of xTCP::eClient, passed on; then the registry and the
  // client-kind TLS set-up.
  eClient(const std::string& name, int id, eThreadPool* pool, eThreadBreaker* breaker,
          const xTCP::eReconnectPeriod& period, float pingPeriod, bool wakeOwnersEachRound);
  // Closes (the open session is detached from the processors), then the
  // set-up, the registrator and the TCP client go.
  ~eClient() override;

  using xTCP::eClient::Open;
  // The TCP form: refuses a set-up that is not usable, so a service
  // connection never opens without TLS.
  bool OpenAddresses(const eStrings& addresses, const std::string& localAddress,
                     const xNet::eSSLSetupInfo& setup, int sendSize, int recvSize) override;
  // False when the own set-up is not usable; otherwise the TCP client's
  // open with it.
  virtual bool OpenAddresses(const eStrings& addresses, const std::string& localAddress,
                             int sendSize, int recvSize);
  virtual bool Open(const std::string& address, const std::string& localAddress, int sendSize,
                    int recvSize);

  const xNet::eSSLSetupInfo& GetSSLSetup() const { return setup_; }

 protected:
  // For derived classes that must change the set-up (tests).
  xNet::eSSLSetupInfo& MutableSSLSetup() { return setup_; }

 private:
  xNet::eSSLSetupInfo setup_;
};

// A service client on a thread runner of its own.
class eClientWithThread : public xTCP::eClientWithThread, public eProcessorsRegistrator {
 public:
  // As xTCP::eClientWithThread, with one fixed reconnect period (seconds)
  // and without the wake-each-round flag (off).
  eClientWithThread(const std::string& name, int id, int sleepPeriodMs, float bouncePeriodMs,
                    eThreadPool* pool, float reconnectPeriod, float pingPeriod);
  // Closes (runner stopped first).
  ~eClientWithThread() override;

  using xTCP::eClientWithThread::Open;
  // The TCP form: refuses a set-up that is not usable.
  bool OpenAddresses(const eStrings& addresses, const std::string& localAddress,
                     const xNet::eSSLSetupInfo& setup, int sendSize, int recvSize) override;
  // False when the set-up is not usable; otherwise the threaded client's
  // open with no local address and the set-up (the runner starts).
  virtual bool OpenAddresses(const eStrings& addresses, int sendSize, int recvSize);
  virtual bool Open(const std::string& address, int sendSize, int recvSize);

  const xNet::eSSLSetupInfo& GetSSLSetup() const { return setup_; }

 protected:
  xNet::eSSLSetupInfo& MutableSSLSetup() { return setup_; }

 private:
  xNet::eSSLSetupInfo setup_;
};

// A client of a service clients manager; it uses the set-up its manager
// passes.
class eClientMulti : public xTCP::eClientMulti, public eProcessorsRegistrator {
 public:
  eClientMulti(const std::string& name, int id, xTCP::eClientsManager* manager,
               eThreadBreaker* breaker, const xTCP::eReconnectPeriod& period, float pingPeriod);
  ~eClientMulti() override;

  // Refuses a set-up that is not usable; otherwise the TCP client's open.
  bool OpenAddresses(const eStrings& addresses, const std::string& localAddress,
                     const xNet::eSSLSetupInfo& setup, int sendSize, int recvSize) override;
};

// A manager of service clients (eClientMulti).
class eClientsManager : public xTCP::eClientsManager {
 public:
  // As xTCP::eClientsManager without the wake-each-round flag (off); keeps
  // a copy of the name, then builds the client-kind set-up.
  eClientsManager(const std::string& name, unsigned int maxThreads, float loadToStartNew,
                  int maxTransportsPerThread, eThreadPool* pool, eThreadBreaker* breaker);
  ~eClientsManager() override;

  // None when the set-up is not usable; otherwise the client that the TCP
  // manager creates (or finds, for an id in use) with the manager's name and
  // set-up, captured for the caller; none when it is not an eClientMulti of
  // this layer.
  eClientMulti* CreateClient(const eStrings& addresses, const std::string& localAddress,
                             const xTCP::eReconnectPeriod& period, float pingPeriod, int id,
                             int sendSize, int recvSize);
  eClientMulti* CreateClient(const std::string& address, const std::string& localAddress,
                             const xTCP::eReconnectPeriod& period, float pingPeriod, int id,
                             int sendSize, int recvSize);

  const std::string& GetName() const { return name_; }
  const xNet::eSSLSetupInfo& GetSSLSetup() const { return setup_; }

 protected:
  xNet::eSSLSetupInfo& MutableSSLSetup() { return setup_; }

 private:
  std::string name_;
  xNet::eSSLSetupInfo setup_;
};

class eClientsManagerWithThread;

// A client of an eClientsManagerWithThread: its five protocol factories ask
// the manager. Its sessions use the manager's registry.
class eClientMultiWithThread : public xTCP::eClientMulti {
 public:
  eClientMultiWithThread(eClientsManagerWithThread* manager, const std::string& name, int id,
                         eThreadBreaker* breaker, const xTCP::eReconnectPeriod& period,
                         float pingPeriod);
  ~eClientMultiWithThread() override;

  // Refuses a set-up that is not usable; otherwise the TCP client's open.
  bool OpenAddresses(const eStrings& addresses, const std::string& localAddress,
                     const xNet::eSSLSetupInfo& setup, int sendSize, int recvSize) override;

  xTCP::eMsgEncoder* CreateEncoder() override;
  xTCP::eSession* CreateSession(xTCP::eMsgProcessor* processor) override;
  xTCP::eVersionChecker* CreateVersionChecker(xTCP::eMsgProcessor* processor) override;
  xTCP::eCryptoChannel* CreateCryptoChannel(xTCP::eMsgProcessor* processor) override;
  xTCP::ePingSender* CreatePingSender(xTCP::eMsgProcessor* processor) override;

 private:
  eClientsManagerWithThread* Manager() const;
};

// A clients manager on a thread runner of its own, with one registry for all
// its clients and the protocol factories they use.
class eClientsManagerWithThread : public xTCP::eClientsManagerWithThread,
                                  public eProcessorsRegistrator {
 public:
  // As xTCP::eClientsManagerWithThread without the wake-each-round flag
  // (off); keeps a copy of the name, then builds the client-kind set-up.
  eClientsManagerWithThread(const std::string& name, unsigned int maxThreads,
                            float loadToStartNew, int maxTransportsPerThread, int sleepPeriodMs,
                            float bouncePeriodMs, eThreadPool* pool);
  // Closes every client (runner stopped first).
  ~eClientsManagerWithThread() override;

  // False when the set-up is not usable; otherwise whether the TCP manager
  // created (or found) a client with the manager's name, the set-up and a
  // fixed reconnect period.
  bool CreateClient(const eStrings& addresses, const std::string& localAddress,
                    float reconnectPeriod, float pingPeriod, int id, int sendSize, int recvSize);
  bool CreateClient(const std::string& address, const std::string& localAddress,
                    float reconnectPeriod, float pingPeriod, int id, int sendSize, int recvSize);

  // An eClientMultiWithThread bound to this manager.
  xTCP::eClientMulti* CreateClientObject(const std::string& name, int id, eThreadBreaker* breaker,
                                         const xTCP::eReconnectPeriod& period,
                                         float pingPeriod) override;

  // The protocol factories of every client of this manager; `msgProcessor`
  // is the new connection's message processor.
  virtual xTCP::eMsgEncoder* CreateEncoder() = 0;
  virtual xTCP::eVersionChecker* CreateVersionChecker(xTCP::eMsgProcessor* msgProcessor) = 0;
  virtual xTCP::ePingSender* CreatePingSender(xTCP::eMsgProcessor* msgProcessor,
                                              float pingPeriod) = 0;
  virtual xTCP::eSession* CreateSession(int clientId, xTCP::eMsgProcessor* msgProcessor) = 0;
  // None here: no crypto channel.
  virtual xTCP::eCryptoChannel* CreateCryptoChannel(xTCP::eMsgProcessor* msgProcessor) {
    return nullptr;
  }

  const std::string& GetName() const { return name_; }
  const xNet::eSSLSetupInfo& GetSSLSetup() const { return setup_; }

 protected:
  xNet::eSSLSetupInfo& MutableSSLSetup() { return setup_; }

 private:
  std::string name_;
  xNet::eSSLSetupInfo setup_;
};

}  // namespace xTransport
