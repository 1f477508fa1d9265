// The local service: its store, its endpoints and their threads.
#include "local_service/local_service.h"

#include <stdlib.h>

#include <filesystem>
#include <utility>

#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/thread.h"

namespace xLocalService {

namespace {

// A peer transport opened on one address with its processor, which is
// registered while the transport is open.
template <class Transport, class Processor>
class eTransportEndpoint : public eLocalEndpoint {
 public:
  // `transportArgs` are the transport's own constructor arguments.
  template <class... TransportArgs>
  eTransportEndpoint(const char* name, Processor* processor, const std::string& address,
                     TransportArgs&&... transportArgs)
      : name_(name),
        transport_(std::forward<TransportArgs>(transportArgs)...),
        processor_(processor),
        address_(address) {}
  ~eTransportEndpoint() override { Close(); }

  std::string GetName() const override { return name_; }
  bool Open() override {
    transport_.ProcessorRegister(processor_);
    if (transport_.Open(address_, 0, 0)) {
      // The port chosen now is kept: a reopened endpoint listens where the
      // clients were told to connect.
      address_ = GetAddress();
      return true;
    }
    transport_.ProcessorUnregister(processor_);
    return false;
  }
  void Close() override {
    transport_.Close();
    transport_.ProcessorUnregister(processor_);
  }
  std::string GetAddress() const override {
    // The listener keeps its last address once closed.
    if (!transport_.IsListening()) return std::string();
    const xNet::eAddress bound = transport_.GetBoundAddress();
    return bound.IsValid() ? bound.ToString(true) : std::string();
  }
  std::string GetPin() const override { return transport_.GetPinSha256(); }
  std::string GetListenAddress() const override { return address_; }

  Transport& GetTransport() { return transport_; }

 private:
  std::string name_;
  Transport transport_;
  Processor* processor_;
  std::string address_;
};

// The main service endpoint: the peer transport of the main service
// protocol with its processor.
class eMainEndpoint : public eTransportEndpoint<eMainServiceEndpoint, eMainServiceProcessor> {
 public:
  eMainEndpoint(eThreadPool* pool, eMainServiceProcessor* processor, const std::string& address)
      : eTransportEndpoint("main service", processor, address, pool, processor) {}
};

// A directory endpoint: the peer transport of the name-server or locator
// protocol with its processor.
template <class Transport, class Processor>
class eDirectoryEndpoint : public eTransportEndpoint<Transport, Processor> {
 public:
  eDirectoryEndpoint(const char* name, eThreadPool* pool, Processor* processor,
                     const std::string& address)
      : eTransportEndpoint<Transport, Processor>(name, processor, address, pool) {}
};

}  // namespace

eLocalService::eLocalService(const eLocalServiceOptions& options)
    : options_(options),
      pool_(std::make_unique<eThreadPool>(static_cast<unsigned>(
          options.threadPoolLimit > 0 ? options.threadPoolLimit : 1))) {
  options_.store.serviceName = options_.mainService.serviceName;
  store_ = std::make_unique<eLocalStore>(options_.store);
  main_processor_ = AdoptRef(new eMainServiceProcessor(options_.mainService, store_.get()));
  endpoints_.push_back(
      std::make_unique<eMainEndpoint>(pool_.get(), main_processor_.get(), options_.mainServiceAddress));
  AddDirectoryEndpoints();
  AddDataEndpoints();
}

void eLocalService::AddDataEndpoints() {
  data_folder_ = options_.dataFolder;
  if (data_folder_.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                          "/zvk_local_service.XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) {
      data_folder_ = pattern;
      temporary_folder_ = true;
    } else {
      xConsole::WarningS(__FILE__, __LINE__, "LOCAL / no temporary data folder");
    }
  }
  content_ = std::make_unique<eContentStore>(data_folder_ + "/content");
  gateway_processor_ = eReferencedHolder<eGatewayProcessor>(
      AdoptRef(new eGatewayProcessor(store_.get(), content_.get())));
  collector_ = eReferencedHolder<eCrashCollector>(AdoptRef(
      new eCrashCollector(data_folder_ + "/crash_reports", options_.maxCrashReportSize)));
  auto gateway = std::make_unique<eGatewayEndpoint>(pool_.get(), gateway_processor_.get(),
                                                    options_.gatewayAddress);
  auto collector = std::make_unique<eCrashCollectorEndpoint>(pool_.get(), collector_.get(),
                                                             options_.crashCollectorAddress);
  gateway_endpoint_ = gateway.get();
  collector_endpoint_ = collector.get();
  endpoints_.push_back(std::move(gateway));
  endpoints_.push_back(std::move(collector));
  // Sessions name this gateway unless another address was configured.
  main_processor_->SetOwnGateway([this] { return GetGatewayAddress(); });
}

bool eLocalService::PrepareDataFolder() {
  if (data_folder_.empty()) return false;
  if (!MakePrivateFolder(data_folder_)) return false;
  return content_->Open();
}

void eLocalService::AddDirectoryEndpoints() {
  const eMainServiceOptions& main = options_.mainService;
  directory_ = std::make_unique<eDirectoryBehaviour>(
      options_.directory, main.serviceName, main.appVersionRequired, main.appVersionRecommended,
      main.swSlotId, [this] { return GetLocatorAddress(); },
      [this] { return GetMainServiceAddress(); });
  ns_processor_ = eReferencedHolder<eNameServerProcessor>(
      AdoptRef(new eNameServerProcessor(directory_.get(), store_.get())));
  locator_processor_ =
      eReferencedHolder<eLocatorProcessor>(AdoptRef(new eLocatorProcessor(directory_.get())));
  auto ns = std::make_unique<
      eDirectoryEndpoint<xTransportClientNS::eTransportClient, eNameServerProcessor>>(
      "name server", pool_.get(), ns_processor_.get(), options_.directory.nameServerAddress);
  auto locator = std::make_unique<
      eDirectoryEndpoint<xTransportClientLocator::eTransportClient, eLocatorProcessor>>(
      "locator", pool_.get(), locator_processor_.get(), options_.directory.locatorListenAddress);
  ns_endpoint_ = ns.get();
  locator_endpoint_ = locator.get();
  endpoints_.push_back(std::move(ns));
  endpoints_.push_back(std::move(locator));
}

eLocalService::~eLocalService() {
  Stop();
  endpoints_.clear();
  main_processor_ = nullptr;  // before the pool stops: its threads may hold the last other reference
  pool_->StopAll();
  if (temporary_folder_) {
    std::error_code ignored;
    std::filesystem::remove_all(data_folder_, ignored);
  }
}

bool eLocalService::Start() {
  if (running_) return true;
  if (!PrepareDataFolder() || !store_->Open() || !main_processor_->Init()) {
    store_->Close();
    return false;
  }
  for (auto& endpoint : endpoints_) {
    if (!endpoint->Open()) {
      // Most often the address is taken (by another process, between a
      // stop and a start): the caller sees false at once and may try again.
      xConsole::WarningS(__FILE__, __LINE__,
                         format("LOCAL / %1% did not open on %2%") % endpoint->GetName() %
                             endpoint->GetListenAddress());
      for (auto& other : endpoints_) other->Close();
      store_->Close();
      return false;
    }
  }
  running_ = true;
  return true;
}

void eLocalService::Stop() {
  for (auto& endpoint : endpoints_) endpoint->Close();
  if (running_) store_->Close();
  running_ = false;
}

std::string eLocalService::Describe() const {
  std::string text;
  for (const auto& endpoint : endpoints_) {
    text += (format("%1% on %2%, key pin sha256 %3%\n") % endpoint->GetName() %
             endpoint->GetAddress() % endpoint->GetPin())
                .str();
  }
  return text;
}

std::string eLocalService::GetMainServiceAddress() const { return endpoints_[0]->GetAddress(); }

std::string eLocalService::GetMainServicePin() const { return endpoints_[0]->GetPin(); }

xTransportClientSW::eTransportClient& eLocalService::GetMainServiceTransport() {
  return static_cast<eMainEndpoint*>(endpoints_[0].get())->GetTransport();
}

}  // namespace xLocalService
