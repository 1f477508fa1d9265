// The local service: a stand-in for the product's service that runs in one
// process, on loopback, for tests, the demo and users who want to try the
// library without the real service.
//
// It speaks the real wire protocol through the peer side of each service
// protocol (TLS with a self-signed certificate made with the service, the crypto
// channel, RSA-sealed fields) and gives the behaviour the protocol leaves to
// the server from its own state (local_store.h). Each endpoint is a server
// with its own threads: the main service, the name server, the locator, the
// data gateway and the crash-report collector:
//
//   xLocalService::eLocalServiceOptions options;        // 127.0.0.1, any port
//   xLocalService::eLocalService service(options);
//   if (!service.Start()) ...
//   std::string address = service.GetMainServiceAddress();   // "127.0.0.1:40211"
//   std::string pin = service.GetMainServicePin();           // for the client's pin setting
//   service.GetGatewayAddress();          // handed out with upload and download sessions
//   service.GetCrashCollectorAddress();   // for "client_api_client_report_controlAddressCG"
//   ...
//   service.Stop();                                          // every thread joined
//   if (!service.Start()) ...        // the same service again, see below
//
// The name server and the locator (directory_service.h), the data gateway
// (data_gateway.h) and the collector (crash_collector.h) are endpoints of
// their own, eLocalEndpoint objects sharing the same store and thread pool.
// Uploaded payloads and crash reports are files under the data folder
// (0700): a folder the options name, or a private temporary one that goes
// with the service object.
//
// Stop then Start on the same object is a restart that clients cannot tell
// from the real service coming back: every endpoint listens again on the
// address it had (ports chosen at the first start are kept) with the same
// certificate and pin, the main service keeps its EC key, and the store,
// the uploaded payloads and the crash reports are kept, the data-gateway
// sessions it handed out among them. Connections and what the main service
// knew of them (lobby stage, authorization) are lost, as they are when the
// real service restarts; clients connect and log in again. When
// an address was taken meanwhile (another process on a busy machine), Start
// fails at once (logged, everything closed again) and may be called again.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "local_service/internal/content_store.h"
#include "local_service/internal/crash_collector.h"
#include "local_service/internal/data_gateway.h"
#include "local_service/internal/directory_service.h"
#include "local_service/internal/local_endpoint.h"
#include "local_service/internal/local_store.h"
#include "local_service/internal/main_service.h"
#include "transport/transport_session.h"  // complete where the session lists are instantiated
#include "zvk_base/referenced.h"

class eThreadPool;

namespace xLocalService {

struct eLocalServiceOptions {
  // Where the main service endpoint listens ("host:port", port 0: any).
  std::string mainServiceAddress = "127.0.0.1:0";
  eStoreOptions store;
  eMainServiceOptions mainService;
  // The name server and the locator.
  eDirectoryOptions directory;
  // Where the data gateway and the crash collector listen ("host:port",
  // port 0: any).
  std::string gatewayAddress = "127.0.0.1:0";
  std::string crashCollectorAddress = "127.0.0.1:0";
  // The folder of uploaded payloads ("content") and crash reports
  // ("crash_reports"); empty: a private temporary folder, removed with the
  // service object.
  std::string dataFolder;
  // The largest crash report the collector keeps.
  uint64_t maxCrashReportSize = 64u << 20;
  // Threads the endpoints may take from the service's pool.
  int threadPoolLimit = 64;
};

class eLocalService {
 public:
  explicit eLocalService(const eLocalServiceOptions& options);
  ~eLocalService();
  eLocalService(const eLocalService&) = delete;
  eLocalService& operator=(const eLocalService&) = delete;

  // Opens the store, then every endpoint; false (everything closed again)
  // when one fails. After a Stop: opens them again where they were.
  [[nodiscard]] bool Start();
  // Closes every endpoint (threads stopped and joined, connections
  // dropped), then the store; what the service holds stays for a Start.
  void Stop();
  bool IsRunning() const { return running_; }

  // One line per endpoint: name, address, pin.
  std::string Describe() const;

  std::string GetMainServiceAddress() const;
  std::string GetMainServicePin() const;
  std::string GetNameServerAddress() const { return ns_endpoint_->GetAddress(); }
  std::string GetNameServerPin() const { return ns_endpoint_->GetPin(); }
  std::string GetLocatorAddress() const { return locator_endpoint_->GetAddress(); }
  std::string GetLocatorPin() const { return locator_endpoint_->GetPin(); }
  std::string GetGatewayAddress() const { return gateway_endpoint_->GetAddress(); }
  std::string GetGatewayPin() const { return gateway_endpoint_->GetPin(); }
  std::string GetCrashCollectorAddress() const { return collector_endpoint_->GetAddress(); }
  std::string GetCrashCollectorPin() const { return collector_endpoint_->GetPin(); }
  const std::string& GetDataFolder() const { return data_folder_; }
  // What the name server and the locator answer; tests may change it while
  // the service runs.
  eDirectoryBehaviour& GetDirectory() { return *directory_; }

  eLocalStore& GetStore() { return *store_; }
  eMainServiceProcessor& GetMainServiceProcessor() { return *main_processor_; }
  eContentStore& GetContentStore() { return *content_; }
  eGatewayProcessor& GetGatewayProcessor() { return *gateway_processor_; }
  eCrashCollector& GetCrashCollector() { return *collector_; }
  xTransportClientSW::eTransportClient& GetMainServiceTransport();
  eThreadPool& GetThreadPool() { return *pool_; }

 private:
  // The name server and the locator with their behaviour.
  void AddDirectoryEndpoints();
  // The data gateway and the crash collector on the data folder.
  void AddDataEndpoints();
  // The data folder: made when missing; false (logged) when it cannot be.
  bool PrepareDataFolder();

  eLocalServiceOptions options_;
  std::unique_ptr<eThreadPool> pool_;
  std::unique_ptr<eLocalStore> store_;
  eReferencedHolder<eMainServiceProcessor> main_processor_;
  std::vector<std::unique_ptr<eLocalEndpoint>> endpoints_;
  std::unique_ptr<eDirectoryBehaviour> directory_;
  eReferencedHolder<eNameServerProcessor> ns_processor_;
  eReferencedHolder<eLocatorProcessor> locator_processor_;
  eLocalEndpoint* ns_endpoint_ = nullptr;       // in endpoints_
  eLocalEndpoint* locator_endpoint_ = nullptr;  // in endpoints_
  std::string data_folder_;
  bool temporary_folder_ = false;
  std::unique_ptr<eContentStore> content_;
  eReferencedHolder<eGatewayProcessor> gateway_processor_;
  eReferencedHolder<eCrashCollector> collector_;
  eLocalEndpoint* gateway_endpoint_ = nullptr;    // in endpoints_
  eLocalEndpoint* collector_endpoint_ = nullptr;  // in endpoints_
  bool running_ = false;
};

}  // namespace xLocalService
