// The directory endpoints of the local service: the name server and the
// locator, on the server ends of their protocols, with behaviour that tests
// can change while the service runs.
//
// The name server answers an info request for the service's own name with
// the locator's address and the versions the service wants, and an unknown
// name with SERVICE_NOT_FOUND; it resolves each e-mail login to the service
// name when the store has such a user (SUCCESS), to nothing when it has not
// (SERVICE_NOT_FOUND), or refuses a text that is not an address
// (EMAIL_NOT_VALID). A client whose version begins with "1.3" gets the older
// answer form. The locator gives its version verdict and then the main
// service's address and slot.
//
//   xLocalService::eDirectoryBehaviour& d = service.GetDirectory();
//   d.SetVersionAllowed(false);                       // the locator refuses
//   d.SetInfoResult(xTransportClientNS::eInfoReqAckResult::UPDATE_REQUIRED);
//   d.SetMainService("127.0.0.1:9", 7);               // another address and slot
//
// Addresses left empty are those of the local service's own endpoints.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "local_service/internal/local_store.h"
#include "locator/locator_peer.h"
#include "ns/ns_peer.h"

namespace xLocalService {

struct eDirectoryOptions {
  // Where the two endpoints listen ("host:port", port 0: any).
  std::string nameServerAddress = "127.0.0.1:0";
  std::string locatorListenAddress = "127.0.0.1:0";
  // The locator the name server names; empty: the local locator.
  std::string locatorAddress;
  xTransportClientNS::eInfoReqAckResult infoResult = xTransportClientNS::eInfoReqAckResult::SUCCESS;
  xBase::eServiceState serviceState = xBase::eServiceState::OK;
  // The locator's verdict on every version.
  bool versionAllowed = true;
  xTransportClientLocator::eSWAddressAckResult swResult =
      xTransportClientLocator::eSWAddressAckResult::SUCCESS;
  // The main service the locator names; empty: the local main service.
  std::string swAddress;
  // The slot it names; -1: the main service's own slot.
  int32_t swSlotId = -1;
};

// The behaviour of both endpoints, shared with the tests (locked).
class eDirectoryBehaviour {
 public:
  // `serviceName`, the versions and the slot come from the main service's
  // options; `ownLocator` and `ownMainService` give the addresses of the
  // local endpoints once they listen.
  eDirectoryBehaviour(const eDirectoryOptions& options, const std::string& serviceName,
                      const std::string& appVersionRequired,
                      const std::string& appVersionRecommended, int32_t swSlotId,
                      std::function<std::string()> ownLocator,
                      std::function<std::string()> ownMainService);

  void SetLocatorAddress(const std::string& address);
  void SetInfoResult(xTransportClientNS::eInfoReqAckResult result);
  void SetServiceState(xBase::eServiceState state);
  void SetVersionAllowed(bool allowed);
  void SetSWAddressResult(xTransportClientLocator::eSWAddressAckResult result);
  // Address empty: the local main service; slot -1: its own slot.
  void SetMainService(const std::string& address, int32_t slot);

  struct eInfoAnswer {
    xTransportClientNS::eInfoReqAckResult result;
    xBase::eServiceState state;
    std::string locator, required, recommended;
  };
  eInfoAnswer InfoFor(const std::string& serviceName) const;
  struct eVersionAnswer {
    bool allowed;
    std::string required, recommended;
  };
  eVersionAnswer VersionFor(const std::string& appVersion) const;
  struct eAddressAnswer {
    xTransportClientLocator::eSWAddressAckResult result;
    std::string address;
    int32_t slot;
  };
  eAddressAnswer AddressFor(const std::string& serviceName) const;
  const std::string& GetServiceName() const { return service_name_; }

 private:
  mutable std::mutex lock_;
  eDirectoryOptions options_;
  const std::string service_name_;
  const std::string required_;
  const std::string recommended_;
  const int32_t own_slot_;
  const std::function<std::string()> own_locator_;
  const std::function<std::string()> own_main_service_;
};

// The name server's behaviour on its peer transport.
class eNameServerProcessor : public xTransportClientNS::eProcessorClient {
 public:
  eNameServerProcessor(const eDirectoryBehaviour* behaviour, const eLocalStore* store)
      : behaviour_(behaviour), store_(store) {}
  void OnInfoReq(xTransportClientNS::eSessionClient* session, const std::string& serviceName,
                 xBase::eAppType appType, const std::string& appVersion) override;
  void OnServiceIdReq(xTransportClientNS::eSessionClient* session, int32_t requestId,
                      const eStrings& emailLogins) override;

 private:
  const eDirectoryBehaviour* behaviour_;
  const eLocalStore* store_;
};

// The locator's behaviour on its peer transport.
class eLocatorProcessor : public xTransportClientLocator::eProcessorClient {
 public:
  explicit eLocatorProcessor(const eDirectoryBehaviour* behaviour) : behaviour_(behaviour) {}
  void OnVersionCheck(xTransportClientLocator::eSessionClient* session, xBase::eAppType appType,
                      const std::string& appVersion) override;
  void OnSWAddressReq(xTransportClientLocator::eSessionClient* session,
                      const std::string& serviceName) override;

 private:
  const eDirectoryBehaviour* behaviour_;
};

}  // namespace xLocalService
