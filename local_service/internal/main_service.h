// The main service endpoint of the local service: the peer transport of the
// main service protocol with the processor that gives it the service's
// behaviour.
//
// Per connection the processor follows the lobby: version check, connect
// (the right service name and slot, answered once the session has its
// pooled RSA pair), then registration with an approval code or login of an
// approved device. After the approval or the login it sets the device's
// approval-code hash as the channel key text and starts the crypto channel;
// authorization (set or check) follows inside the channel, and only an
// authorized session may query users and work with resources. Requests out
// of that order are refused with the protocol's failure results.
//
// A resource check names every addressee to the owner only; an addressee
// learns its own entry alone, so nobody but the sender sees who else (a Bcc
// recipient above all) was given the resource.
//
// When an addressee reads a resource or opens a download, the owner's
// authorized sessions get a delivery-status push, which they acknowledge.
// A recall that takes effect is told to the owner's other sessions
// (M_RESOURCE_RECALL_NOTIFICATION) and to the addressees' sessions
// (M_RESOURCE_DESTROY); a delayed one when RecallDue reaches its time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "local_service/internal/local_store.h"
#include "sw/sw_peer_processors.h"
#include "sw/sw_peer_transport.h"

namespace xLocalService {

struct eMainServiceOptions {
  std::string serviceName = "local";
  int32_t swSlotId = 1;
  std::string appVersionRequired = "1.0.0";
  std::string appVersionRecommended = "1.0.0";
  std::vector<std::string> supportedCountries = {"US", "GB", "DE"};
  // The data gateway handed out with upload and download sessions; empty:
  // the local service's own gateway (or none is online when it has none).
  std::string dgAddress;
};

class eMainServiceProcessor : public xTransportClientSW::eProcessorClientConnect,
                              public xTransportClientSW::eProcessorClientRegister,
                              public xTransportClientSW::eProcessorClientLogin,
                              public xTransportClientSW::eProcessorClientAuth,
                              public xTransportClientSW::eProcessorClientUser,
                              public xTransportClientSW::eProcessorClientResource {
 public:
  using eSessionClient = xTransportClientSW::eSessionClient;

  eMainServiceProcessor(const eMainServiceOptions& options, eLocalStore* store);
  ~eMainServiceProcessor() override;

  // The service's EC key pair (public key as DER), made at the first call;
  // later calls (a restarted service) keep it.
  bool Init();
  const std::string& GetServerECPublicKey() const { return ec_public_key_; }

  // Answers connects that waited for their session's key pair; the
  // endpoint calls it in every update step.
  void ServePending();

  // Called with the login and the code of every new registration (the
  // program prints it: the local stand-in for the text message).
  using eCodeListener = std::function<void(const std::string&, const std::string&)>;
  void SetApprovalCodeListener(eCodeListener listener) { code_listener_ = std::move(listener); }

  // Where the local gateway listens, asked when a session is handed out and
  // no other gateway address was configured; set before the endpoint opens.
  void SetOwnGateway(std::function<std::string()> address) { own_gateway_ = std::move(address); }
  // The gateway address handed out with sessions; empty: no gateway online.
  std::string GatewayAddress() const;

  // Pushes M_SERVICE_MODE with the values to every connected session, from
  // the endpoint's next update step; the mode sessions connecting later get
  // nothing. Any thread.
  void PushServiceMode(bool isReadOnlyMode, xBase::eServiceReadOnlyModeReason reason);
  // Service-mode messages sent so far.
  int GetServiceModesSent() const;
  // Ends every session logged in as `login` (any thread): the endpoint's
  // next update step closes them, as a service that drops its clients does.
  void DropSessions(const std::string& login);
  // Tests: ends download session `id` as a service that withdraws it does
  // (M_RESOURCE_DOWNLOAD_SESSION_DESTROY to its owner's sessions); false
  // when there is no such download session.
  bool DestroyDownloadSession(int32_t id);

  // Tests: recalls every resource whose delayed recall is due by `now` as
  // the service does when the time comes, from the endpoint's next update
  // step (any thread).
  void RecallDue(uint64_t now);
  // Recall notifications (to the owner's other sessions) and destroy pushes
  // (to the addressees' sessions) acknowledged so far.
  int GetRecallPushesAcknowledged() const;

  // Delivery-status pushes sent and acknowledged so far.
  int GetPushesSent() const;
  int GetPushesAcknowledged() const;

  void OnSessionConnected(eSessionClient* session) override;
  void OnSessionDisconnected(eSessionClient* session) override;
  void OnSessionCryptoEstablished(eSessionClient* session) override;

  void OnVersionCheck(eSessionClient* s, xBase::eAppType appType,
                      const std::string& appVersion) override;
  void OnConnect(eSessionClient* s, const std::string& serviceName, int32_t swSlotId,
                 const std::string& localIp, const std::string& deviceName,
                 const std::string& osVersion) override;
  void OnRegister(eSessionClient* s, const std::string& loginEmail, xBase::eAppType appType,
                  const std::string& deviceInfo, const std::string& deviceDesc) override;
  void OnApproveCode(eSessionClient* s, const std::string& approveCodeHash) override;
  void OnLogin(eSessionClient* s, const std::string& loginEmail, xBase::eAppType appType,
               const std::string& deviceInfo, const std::string& deviceDesc) override;
  void OnAuthSet(eSessionClient* s, int32_t requestId, const std::string& authHash) override;
  void OnAuthCheck(eSessionClient* s, int32_t requestId, const std::string& authHash) override;
  void OnAuthRestoreStart(eSessionClient* s) override;
  void OnUserCheck(eSessionClient* s, int32_t requestId, const std::string& userLogin) override;
  void OnUserPhoneNumberSet(eSessionClient* s, int32_t requestId, const std::string& userLogin,
                            const std::string& phoneNumber) override;
  void OnResourceCreate(eSessionClient* s, int32_t requestId, uint32_t payloadSize,
                        const xBase::eAddresseeList& addressees) override;
  void OnResourcesCreateAliases(eSessionClient* s, int32_t requestId,
                                const std::string& emailSenderLogin, const eStrings& links,
                                const xBase::eAddresseeList& addressees) override;
  void OnResourceCheckReq(eSessionClient* s, int32_t requestId,
                          const std::string& emailSenderLogin, const std::string& link) override;
  void OnResourceRecall(eSessionClient* s, const std::string& link,
                        uint64_t recallDelayedDateTime) override;
  void OnResourceDeliveryStatusesReq(eSessionClient* s, const std::string& link) override;
  void OnResourceDeliveryStatusUpdateAck(eSessionClient* s, int32_t updateId) override;
  void OnResourceRecallNotificationAck(eSessionClient* s, int32_t requestId) override;
  void OnResourceDestroyAck(eSessionClient* s, int32_t requestId) override;
  void OnResourceSetRead(eSessionClient* s, const std::string& link) override;
  void OnResourceUploadSessionCreate(eSessionClient* s, const std::string& link) override;
  void OnResourceUploadSessionDestroy(eSessionClient* s, const std::string& dgAddress,
                                      int32_t dgSessionId) override;
  void OnResourceDownloadSessionCreate(eSessionClient* s, const std::string& link) override;
  void OnResourceDownloadSessionDestroy(eSessionClient* s, const std::string& dgAddress,
                                        int32_t dgSessionId) override;

 private:
  enum eStage { STAGE_NEW, STAGE_VERSION_OK, STAGE_CONNECTED, STAGE_REGISTERING, STAGE_LOGGED_IN };
  struct eState {
    eReferencedHolder<eSessionClient> session;
    eStage stage = STAGE_NEW;
    bool connect_pending = false;
    bool authorized = false;
    std::string login;
    std::string deviceInfo;
    std::string deviceDesc;
    std::string deviceName;
    int32_t appType = 0;
    std::set<int32_t> pending_updates;
    std::set<int32_t> pending_recalls;  // recall notifications and destroy pushes
  };

  // The state of the session, created on first use.
  eState& StateOf(eSessionClient* s);
  // The session's login when it is authorized; empty otherwise.
  std::string AuthorizedLogin(eSessionClient* s);
  eStrings Countries() const;
  // Records the delivery state and pushes it to the owner's sessions.
  void PushDelivery(const eResourceRecord& resource, const eState& reader,
                    xBase::eResourceDeliveryState status);

  // Tells the other sessions of the owner and the addressees' sessions that
  // `resource` was recalled; `origin` (may be null) asked for it.
  void PushRecalled(const eResourceRecord& resource, eSessionClient* origin);

  eMainServiceOptions options_;
  eLocalStore* store_;
  eCodeListener code_listener_;
  std::function<std::string()> own_gateway_;
  std::string ec_public_key_;
  std::map<int, eState> states_;  // by session id; the server's thread only
  std::recursive_mutex lock_;
  int32_t next_update_id_ = 1;
  // A service mode waiting for the next update step.
  bool mode_pending_ = false;
  bool mode_read_only_ = false;
  xBase::eServiceReadOnlyModeReason mode_reason_{};
  int modes_sent_ = 0;
  std::set<std::string> drop_logins_;  // under lock_
  bool recall_due_pending_ = false;  // under lock_
  uint64_t recall_due_ = 0;          // under lock_
  int recall_pushes_acked_ = 0;
  int pushes_sent_ = 0;
  int pushes_acked_ = 0;
};

// The peer transport whose update step also serves the processor's waiting
// connects.
class eMainServiceEndpoint : public xTransportClientSW::eTransportClient {
 public:
  eMainServiceEndpoint(eThreadPool* pool, eMainServiceProcessor* processor);
  ~eMainServiceEndpoint() override;
  void Update() override;

 private:
  eMainServiceProcessor* processor_;
};

}  // namespace xLocalService
