// A service client: the library's object for one account at the service (one
// service name and one login, seen by one application kind).
//
// The caller gets it from iCore::ClientCreate as `xRD::eClient`. Every request
// entry point checks its arguments (-1 and nothing queued when they are
// wrong), queues a request with the next id of the client (0 upward) and
// wakes the client's "CLIENT" thread; that thread hands the request to the
// control that owns its kind of work and posts its start result (0 started,
// -2 refused in the current state). Results, progress and every client-state
// change follow as events, fetched with EventsGet and freed with
// EventsRelease:
//
//   int id = -1;
//   if (client->LoginStart(id) == 0) ... wait for the start result with `id`
//   if (xRD::eEvents* events = client->EventsGet()) { ...; client->EventsRelease(); }
//
// `xClientAPI::eClientImpl` is the implementation: it owns the client's
// description, database, controls, main-service transport and queues, and
// its CLIENT thread steps the transport, the database, the controls, the
// queued requests and the client state, in that order.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_api/internal/client_controls.h"
#include "client_api/client_core.h"
#include "client_api/client_desc.h"
#include "client_api/internal/client_event_queue.h"
#include "client_api/client_values.h"
#include "client_api/internal/init_control.h"
#include "zvk_db/sqlite_wrap.h"
#include "sw/sw_transport.h"
#include "zvk_io/system_w.h"
#include "transport/transport_session.h"
#include "zvk_base/container_template.h"
#include "zvk_base/referenced.h"
#include "zvk_base/strings.h"
#include "zvk_base/thread.h"

namespace xRD {

enum eRegistrationStatus : int {
  UNKNOWN = 0,
  REGISTERED = 1,
  NOT_REGISTERED = 2,
};

enum eClientState : int {
  CREATED = 0,
  INITIALIZING = 1,
  INITIALIZING_FAIL = 2,
  READY_TO_ENTER = 3,
  REGISTRATION_STARTING = 4,
  LOGIN_STARTING = 5,
  CRYPTO_CHANNEL_STARTING = 6,
  RELOGIN_STARTING = 7,
  CLEARING_INVALID_DATA = 8,
  WAIT_APPROVE_CODE = 9,
  START_APPROVE_CODE = 10,
  WAIT_AUTH_SET = 11,
  START_AUTH_SET = 12,
  WAIT_AUTH_CHECK = 13,
  START_AUTH_CHECK = 14,
  START_AUTH_RESTORE = 15,
  ENTERED = 16,
  CONNECTION_LOST = 17,
  LOGGING_OUT = 18,
  CLOSING = 19,
  CLOSED = 20,
};

// A phone-number country of the service: "+" and the calling code (empty
// when the country table does not know the country), and the country as the
// service sent it.
struct eCountryPhoneCode {
  std::string callingCode;
  std::string countryCode;
};

// The interface of a service client. The fields are written by the client's
// thread; the caller learns of each change through the events, in order.
// `SupportedCountries` is read after the register or login result event; it
// answers a copy, since the client's thread replaces the list at every login
// (its own re-logins included) while callers on other threads read it.
class eClient {
 public:
  eClient() = default;
  eClient(const eClient&) = delete;
  eClient& operator=(const eClient&) = delete;

  int RegistrationStatus() const { return registrationStatus.load(std::memory_order_acquire); }
  bool IsUserExternal() const { return isUserExternal.load(std::memory_order_acquire); }
  int ServiceMode() const { return serviceMode.load(std::memory_order_acquire); }
  int State() const { return state.load(std::memory_order_acquire); }
  std::vector<eCountryPhoneCode> SupportedCountries() const {
    eCriticalSectionScope lock(countries_lock_);
    return supportedCountries;
  }

  // Request entry points: 0 queued (the id is in `request_id`), -1 a bad
  // argument (nothing queued, `request_id` untouched).
  virtual int RegisterStart(int& request_id) = 0;
  virtual int LoginStart(int& request_id) = 0;
  virtual int Logout(int& request_id) = 0;
  virtual int ApproveCode(int& request_id, const std::string& code) = 0;
  virtual int AuthSet(int& request_id, const std::string& password) = 0;
  virtual int AuthCheck(int& request_id, const std::string& password) = 0;
  virtual int AuthCheckByHash(int& request_id, const std::string& hash) = 0;
  virtual int AuthChangeStart(int& request_id, const std::string& password) = 0;
  virtual int AuthRestoreStart(int& request_id) = 0;
  virtual int UserCheck(int& request_id, const std::string& login) = 0;
  virtual int UserPhoneNumberSet(int& request_id, const std::string& login,
                                 const std::string& phone_number) = 0;
  virtual int ResourceUploadStartFilePath(int& request_id, const eFileNameW& file,
                                          const eStrings& addressees, int restrictions) = 0;
  virtual int ResourceUploadStartBuffer(int& request_id, const void* data, unsigned size,
                                        const eStrings& addressees, int restrictions) = 0;
  // The same with bytes the caller hands over: the request keeps a
  // reference to `data` instead of a copy, so they must not change any more.
  // The default copies them through the form above.
  virtual int ResourceUploadStartShared(int& request_id, xCFS::eRefRawBuffer* data,
                                        const eStrings& addressees, int restrictions) {
    if (data == nullptr) return -1;
    return ResourceUploadStartBuffer(request_id, data->GetData(), data->GetSize(), addressees,
                                     restrictions);
  }
  virtual int ResourceDownloadStart(int& request_id, const std::string& sender_login,
                                    const eLink& link, const eFileNameW& target) = 0;
  virtual int ResourcesCreateAliases(int& request_id, const std::string& sender_login,
                                     const std::vector<eLink>& links, const eStrings& addressees,
                                     int restrictions) = 0;
  virtual int ResourceSetRead(int& request_id, const eLink& link) = 0;
  virtual int ResourceInfosGet(int& request_id, const eLink& link) = 0;
  virtual int ResourceRecall(int& request_id, const eLink& link, uint64_t recall_date_time) = 0;
  virtual int ResourceGetState(int& request_id, const eLink& link) = 0;
  virtual int ResourcesDeleteCache(int& request_id, uint64_t limit) = 0;
  virtual int ResourceDeleteCache(int& request_id, const eLink& link) = 0;
  // The next batch (at most "client_api_eventControlCutToCount" events, maybe
  // none); null while the previous batch still holds events.
  virtual eEvents* EventsGet() = 0;
  // Deletes the handed-out events; returns null.
  virtual eEvents* EventsRelease() = 0;
  // The 64-byte authorization hash of `password` for this client's login;
  // empty when it cannot be derived. Password-equivalent: keep it secret.
  virtual std::string AuthHashCalculate(const std::string& password) = 0;
  virtual ~eClient() = default;

 protected:
  std::atomic<int> registrationStatus{UNKNOWN};
  std::atomic<bool> isUserExternal{false};
  std::atomic<int> serviceMode{0};
  std::atomic<int> state{CREATED};
  mutable eCriticalSection countries_lock_;
  std::vector<eCountryPhoneCode> supportedCountries GUARDED_BY(countries_lock_);
};

}  // namespace xRD

namespace xClientAPI {

class eClientImpl;
class eLobbyControl;

// A request to a client; Execute runs on its CLIENT thread and posts the
// start result.
class eRequestClient : public xBase::eRequestBase {
 public:
  virtual void Execute(eClientImpl& client) = 0;
};

using eRequestsQueueClient = eSTRefVector<eRequestClient, int, 1>;

// The client's init control as one of its controls.
class eClientInitControl : public eControl {
 public:
  eClientInitControl(eClientImpl& client, iInitControlOwner& owner, eSQLDBWrapper& db)
      : eControl(client), init_(owner, db) {}
  void Start() override { init_.Start(); }
  void Stop() override { init_.Stop(); }
  void Update() override { init_.Update(); }
  void Reset() { init_.Reset(); }
  bool IsReady() const { return init_.GetState() == eInitControl::READY; }
  bool IsFailed() const { return init_.GetState() == eInitControl::FAILED; }
  eInitControl& Get() { return init_; }

 private:
  eInitControl init_;
};

class eClientImpl : public xRD::eClient, public virtual eReferenced, public iInitControlOwner {
 public:
  // `service_name` and `login` come lower-cased from the manager.
  eClientImpl(int app_type, const std::string& app_version, const std::string& service_name,
              const std::string& login, const eFileName& folder, const eDeviceInfo& device_info,
              eThreadPool* thread_pool);
  ~eClientImpl() override;

  // ---- xRD::eClient ----
  int RegisterStart(int& request_id) override;
  int LoginStart(int& request_id) override;
  int Logout(int& request_id) override;
  int ApproveCode(int& request_id, const std::string& code) override;
  int AuthSet(int& request_id, const std::string& password) override;
  int AuthCheck(int& request_id, const std::string& password) override;
  int AuthCheckByHash(int& request_id, const std::string& hash) override;
  int AuthChangeStart(int& request_id, const std::string& password) override;
  int AuthRestoreStart(int& request_id) override;
  int UserCheck(int& request_id, const std::string& login) override;
  int UserPhoneNumberSet(int& request_id, const std::string& login,
                         const std::string& phone_number) override;
  int ResourceUploadStartFilePath(int& request_id, const eFileNameW& file,
                                  const eStrings& addressees, int restrictions) override;
  int ResourceUploadStartBuffer(int& request_id, const void* data, unsigned size,
                                const eStrings& addressees, int restrictions) override;
  int ResourceUploadStartShared(int& request_id, xCFS::eRefRawBuffer* data,
                                const eStrings& addressees, int restrictions) override;
  int ResourceDownloadStart(int& request_id, const std::string& sender_login,
                            const xRD::eLink& link, const eFileNameW& target) override;
  int ResourcesCreateAliases(int& request_id, const std::string& sender_login,
                             const std::vector<xRD::eLink>& links, const eStrings& addressees,
                             int restrictions) override;
  int ResourceSetRead(int& request_id, const xRD::eLink& link) override;
  int ResourceInfosGet(int& request_id, const xRD::eLink& link) override;
  int ResourceRecall(int& request_id, const xRD::eLink& link, uint64_t recall_date_time) override;
  int ResourceGetState(int& request_id, const xRD::eLink& link) override;
  int ResourcesDeleteCache(int& request_id, uint64_t limit) override;
  int ResourceDeleteCache(int& request_id, const xRD::eLink& link) override;
  xRD::eEvents* EventsGet() override;
  xRD::eEvents* EventsRelease() override;
  std::string AuthHashCalculate(const std::string& password) override;

  // ---- the manager (its calling thread) ----
  // State INITIALIZING, the init control's start, the CLIENT thread: 0, or
  // -7 when the thread did not start.
  [[nodiscard]] int Start();
  // Stops and joins the CLIENT thread, stops the controls, closes the
  // database, drops queued events and requests. Never on the CLIENT thread.
  void Stop();

  // ---- the CLIENT thread ----
  // One step.
  void Update();
  void StateSet(int state);
  void ServiceModeSet(int mode, int read_only_reason);
  void RegistrationStatusSet(int status) override;
  void UserExternalSet(bool is_user_external) override;
  // Replaces the supported countries from the service's country texts.
  void SupportedCountriesSet(const eStrings& countries);
  // The queue owns the event. While RunHoldingEvents runs on this thread,
  // the answers posted on it wait until that run's own event is posted
  // (state updates and pushes pass at once).
  void EventPost(xRD::eClientEvent* event);
  // Runs `run` and posts the event it returns before every answer posted
  // on this thread meanwhile: a request's start result always comes before
  // the answers its control gave at once.
  void RunHoldingEvents(const std::function<xRD::eClientEvent*()>& run);

  eSQLiteWrap& GetDB() const { return *db_; }
  eClientInitControl& GetInitControl() const { return *init_control_; }
  eLobbyControl& GetLobbyControl() const { return *lobby_control_; }
  eResourceControl& GetResourceControl() const { return *resource_control_; }
  eServiceControl& GetServiceControl() const { return *service_control_; }
  xTransportClientSW::eTransportSW& GetTransportSW() const { return *transport_sw_; }
  eThreadPool* GetThreadPool() const { return thread_pool_; }
  eClientDesc& GetDesc() const { return *desc_; }
  const eDeviceInfo& GetDeviceInfo() const { return device_info_; }
  eThreadBreaker& GetBreaker() const;
  // The main-service transport's id: CRC-32 of service name and login.
  int GetTransportId() const { return transport_id_; }
  // Number of queued requests and events (diagnostics, tests).
  int GetQueuedRequestCount() const;
  int GetQueuedEventCount() const { return events_queue_.GetCount(); }
  bool IsThreadRunning() const;
  // True when nothing needs a step until something wakes the thread: no
  // connection, no running work, no state in passing, no queued request.
  bool IsIdle() const;

  // ---- iInitControlOwner ----
  eClientDesc& InitControlDesc() override { return *desc_; }
  eThreadBreaker& InitControlBreaker() override { return GetBreaker(); }
  iDBResultLoader* InitControlResourcesLoader() override {
    return resource_control_->ResourcesLoader();
  }
  iDBResultLoader* InitControlDeliveriesLoader() override {
    return resource_control_->DeliveriesLoader();
  }

 private:
  class eUpdater;

  // Queues `request` (it gets its id), wakes the thread; 0.
  int Queue(eRequestClient* request, int& request_id);
  void ProcessRequests();
  void StateStep();
  // Stop of the lobby, resource and service controls, in that order.
  void StopEnterControls();

  std::unique_ptr<eUpdater> updater_;
  eReferencedHolder<eClientDesc> desc_;
  const eDeviceInfo& device_info_;
  eRequestsQueueClient requests_;
  eEventsQueue events_queue_;
  eEventsImpl events_;  // the caller's thread only
  eReferencedHolder<eSQLiteWrap> db_;
  eReferencedHolder<eClientInitControl> init_control_;
  eReferencedHolder<eLobbyControl> lobby_control_;
  eReferencedHolder<eResourceControl> resource_control_;
  eReferencedHolder<eServiceControl> service_control_;
  std::unique_ptr<xTransportClientSW::eTransportSW> transport_sw_;
  eThreadPool* const thread_pool_;
  const int transport_id_;
};

}  // namespace xClientAPI
