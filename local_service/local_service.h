// The local service: a stand-in for the product's service that runs in one
// process, on loopback, for tests, the demo and users who want to try the
// library without the real service.
//
// It speaks the real wire protocol through the peer side of each service
// protocol (TLS with a self-signed certificate made at start, the crypto
// channel, RSA-sealed fields) and gives the behaviour the protocol leaves to
// the server from its own state (local_store.h). Each endpoint is a server
// with its own threads; for now the main service endpoint:
//
//   xLocalService::eLocalServiceOptions options;        // 127.0.0.1, any port
//   xLocalService::eLocalService service(options);
//   if (!service.Start()) ...
//   std::string address = service.GetMainServiceAddress();   // "127.0.0.1:40211"
//   std::string pin = service.GetMainServicePin();           // for the client's pin setting
//   ...
//   service.Stop();                                          // every thread joined
//
// Endpoints of further service protocols (name server, locator, data
// gateways, crash collector) are added as eLocalEndpoint objects sharing the
// same store and thread pool.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "local_store.h"
#include "main_service.h"
#include "transport_session.h"  // complete where the session lists are instantiated

class eThreadPool;

namespace xLocalService {

struct eLocalServiceOptions {
  // Where the main service endpoint listens ("host:port", port 0: any).
  std::string mainServiceAddress = "127.0.0.1:0";
  eStoreOptions store;
  eMainServiceOptions mainService;
  // Threads the endpoints may take from the service's pool.
  int threadPoolLimit = 64;
};

// One listening endpoint of the local service.
class eLocalEndpoint {
 public:
  virtual ~eLocalEndpoint() = default;
  // Its name in the start report ("main service").
  virtual std::string GetName() const = 0;
  virtual bool Open() = 0;
  virtual void Close() = 0;
  // "host:port" actually listened on; empty when closed.
  virtual std::string GetAddress() const = 0;
  // SHA-256 of its certificate's public key, hex.
  virtual std::string GetPin() const = 0;
};

class eLocalService {
 public:
  explicit eLocalService(const eLocalServiceOptions& options);
  ~eLocalService();
  eLocalService(const eLocalService&) = delete;
  eLocalService& operator=(const eLocalService&) = delete;

  // Opens the store, then every endpoint; false (everything closed again)
  // when one fails.
  bool Start();
  // Closes every endpoint (threads stopped and joined), then the store.
  void Stop();
  bool IsRunning() const { return running_; }

  // One line per endpoint: name, address, pin.
  std::string Describe() const;

  std::string GetMainServiceAddress() const;
  std::string GetMainServicePin() const;

  eLocalStore& GetStore() { return *store_; }
  eMainServiceProcessor& GetMainServiceProcessor() { return *main_processor_; }
  xTransportClientSW::eTransportClient& GetMainServiceTransport();
  eThreadPool& GetThreadPool() { return *pool_; }

 private:
  eLocalServiceOptions options_;
  std::unique_ptr<eThreadPool> pool_;
  std::unique_ptr<eLocalStore> store_;
  eMainServiceProcessor* main_processor_ = nullptr;  // one reference
  std::vector<std::unique_ptr<eLocalEndpoint>> endpoints_;
  bool running_ = false;
};

}  // namespace xLocalService
