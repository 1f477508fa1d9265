/*
 * Runs one client of the service library. The caller's threads check arguments and queue request
 * objects; the client's own thread takes them up in Update, hands them to the lobby, resource or
 * service control, and posts a start result ahead of the answers given meanwhile. Events gather in
 * a queue and reach the caller in batches through EventsGet, which needs EventsRelease before the
 * next batch. The same thread steps the state machine from INITIALIZING to READY_TO_ENTER and, on
 * closing, to CLOSED. Replacement controls come from a process-wide store that the constructor
 * reads once.
 */
#include "client_api/client_impl.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "base/auth_hash.h"
#include "client_api/client_api_settings.h"
#include "base/countries.h"
#include "zvk_crypto/crypt.h"
#include "zvk_crypto/cryptopp_hash.h"
#include "client_api/device_info.h"
#include "client_api/internal/lobby_control.h"
#include "client_api/internal/resource_control.h"
#include "zvk_base/thread_breaker.h"

namespace xClientAPI {

namespace {

// Every bit set, the largest 64-bit value, so no date lies beyond it.
constexpr uint64_t kAllDates = ~uint64_t{0};

// Both ends count as inside, and the length is in bytes: a letter that takes two bytes in UTF-8
// counts twice.
bool LengthIn(const std::string& text, size_t low, size_t high) {
  return text.size() >= low && text.size() <= high;
}

// The shortest login that passes has 5 bytes, such as "bob@x"; "al@x" with 4 is turned down.
bool LoginOk(const std::string& login) { return LengthIn(login, 5, 256); }
bool PasswordOk(const std::string& password) { return LengthIn(password, 1, 512); }

// A request whose Run answers whether its control took it; Execute posts the
// start result of class `Event` with the request's id.
template <class Event>
class eRequestWithStart : public eRequestClient {
 public:
  // Run comes first because its answer decides the start result, yet the start result must reach
  // the caller first. RunHoldingEvents settles this by holding back the answers that Run posts.
  void Execute(eClientImpl& client) final {
    client.RunHoldingEvents([&]() -> xRD::eClientEvent* {
      const bool taken = Run(client);
      return new Event(GetId(), taken ? xRD::REQUEST_START_RESULT_STARTED
                                      : xRD::REQUEST_START_RESULT_REFUSED);
    });
  }

 protected:
  // Runs on the client's thread. False turns into REQUEST_START_RESULT_REFUSED, so an override
  // must return true once its control has accepted the work.
  virtual bool Run(eClientImpl& client) = 0;
};

// A request that carries one secret text (password, code or hash).
template <class Event>
class eRequestWithSecret : public eRequestWithStart<Event> {
 public:
  // Takes its own copy, because the request runs later on another thread; the wipe below touches
  // this copy and leaves the caller's string as it was.
  explicit eRequestWithSecret(const std::string& secret) : secret_(secret) {}
  // Tied to the destructor, not to Execute, so that a request dropped from the queue without
  // running has its secret wiped too.
  ~eRequestWithSecret() override { xCrypt::SecureWipe(secret_); }

 protected:
  std::string secret_;
};

// The events a run of RunHoldingEvents holds back, per thread.
struct eHeldEvents {
  // Lets EventPost compare: an event that another client posts on this thread during the run goes
  // straight to that client's queue.
  const eClientImpl* client;
  // Holds the events in the order they were posted. They are in no queue yet, so RunHoldingEvents
  // has to pass them on after the run.
  std::vector<xRD::eClientEvent*> events;
};
// Null while no run is in progress on this thread. Otherwise it points to a local of
// RunHoldingEvents, so it must be reset before that call returns.
thread_local eHeldEvents* t_held = nullptr;

}  // namespace

// The answer of a request, as opposed to its start result, a state update
// or a push.
bool IsAnswer(const xRD::eClientEvent& event) {
  // In the type order that the events test checks, the range covers 24 to 42, and the service ids
  // answer stands apart at 48. An answer class numbered elsewhere needs its own term here, or it
  // could reach the caller before its start result.
  const int type = event.GetType();
  return (type >= xRD::EVENT_RESULT_REGISTER_START && type <= xRD::EVENT_RESULT_RESOURCE_DELETE_CACHE) ||
         type == xRD::EVENT_RESULT_SERVICE_IDS;
}

// Holds an event back if it is an answer, belongs to this client and is posted on the thread of
// the current run. State updates and pushes go out at once, even ahead of the start result. Null
// skips the type check and ends in the queue's Add, which ignores it.
void eClientImpl::EventPost(xRD::eClientEvent* event) {
  if (t_held != nullptr && t_held->client == this && event != nullptr && IsAnswer(*event)) {
    t_held->events.push_back(event);
    return;
  }
  events_queue_.Add(event);
}

// If run posts an answer A and then returns the start result S, the queue receives S and then A.
// Without the detour the caller would get an answer to a request it has not yet seen started.
void eClientImpl::RunHoldingEvents(const std::function<xRD::eClientEvent*()>& run) {
  eHeldEvents held{this, {}};
  xRD::eClientEvent* first = nullptr;
  {
    // Puts the former pointer back when the block ends, also when run throws. A nested run thus
    // returns to the list of the outer one.
    struct eRestore {
      eHeldEvents* outer;
      ~eRestore() { t_held = outer; }
    } restore{t_held};
    // Set after restore has saved the old value; the other way round, restore would save the
    // address of held and leave it dangling after the return.
    t_held = &held;
    first = run();
  }
  // Must stay behind the block: with t_held still on held, the loop below would append the answers
  // to the very list it walks. In a nested run for the same client they move on to the outer list
  // and wait for its start result.
  EventPost(first);
  for (xRD::eClientEvent* event : held.events) EventPost(event);
}

// ---- the requests ----

class eRequestRegisterStart : public eRequestWithStart<xRD::eEventRequestStartResultRegister> {
  // The control is given no request id, so the id the caller got from Queue comes back in the
  // start result.
  bool Run(eClientImpl& c) override { return c.GetLobbyControl().RegisterStart(); }
};

class eRequestLoginStart : public eRequestWithStart<xRD::eEventRequestStartResultLogin> {
  bool Run(eClientImpl& c) override { return c.GetLobbyControl().LoginStart(); }
};

class eRequestLogout : public eRequestWithStart<xRD::eEventRequestStartResultLogout> {
  bool Run(eClientImpl& c) override { return c.GetLobbyControl().Logout(); }
};

class eRequestApproveCode : public eRequestWithSecret<xRD::eEventRequestStartResultApproveCode> {
 public:
  using eRequestWithSecret::eRequestWithSecret;
  bool Run(eClientImpl& c) override { return c.GetLobbyControl().ApproveCode(secret_); }
};

class eRequestAuthSet : public eRequestWithSecret<xRD::eEventRequestStartResultAuthSet> {
 public:
  using eRequestWithSecret::eRequestWithSecret;
  // The id goes along with the secret, so that the control can tie its later work to this request.
  bool Run(eClientImpl& c) override { return c.GetLobbyControl().AuthSet(secret_, GetId()); }
};

class eRequestAuthCheck : public eRequestWithSecret<xRD::eEventRequestStartResultAuthCheck> {
 public:
  using eRequestWithSecret::eRequestWithSecret;
  bool Run(eClientImpl& c) override { return c.GetLobbyControl().AuthCheck(secret_, GetId()); }
};

class eRequestAuthCheckByHash
    : public eRequestWithSecret<xRD::eEventRequestStartResultAuthCheckByHash> {
 public:
  using eRequestWithSecret::eRequestWithSecret;
  bool Run(eClientImpl& c) override {
    return c.GetLobbyControl().AuthCheckByHash(secret_, GetId());
  }
};

class eRequestAuthChangeStart
    : public eRequestWithSecret<xRD::eEventRequestStartResultAuthChangeStart> {
 public:
  using eRequestWithSecret::eRequestWithSecret;
  bool Run(eClientImpl& c) override {
    return c.GetLobbyControl().AuthChangeStart(secret_, GetId());
  }
};

class eRequestAuthRestoreStart
    : public eRequestWithStart<xRD::eEventRequestStartResultAuthRestoreStart> {
  bool Run(eClientImpl& c) override { return c.GetLobbyControl().AuthRestoreStart(); }
};

class eRequestUserCheck : public eRequestWithStart<xRD::eEventRequestStartResultUserCheck> {
 public:
  // The login is copied, since the caller's string may be gone when the client's thread runs the
  // request.
  explicit eRequestUserCheck(const std::string& login) : login_(login) {}
  bool Run(eClientImpl& c) override { return c.GetServiceControl().UserCheck(GetId(), login_); }

 private:
  std::string login_;
};

class eRequestUserPhoneNumberSet
    : public eRequestWithStart<xRD::eEventRequestStartResultUserPhoneSet> {
 public:
  eRequestUserPhoneNumberSet(const std::string& login, const std::string& phone)
      : login_(login), phone_(phone) {}
  bool Run(eClientImpl& c) override {
    return c.GetServiceControl().UserPhoneNumberSet(GetId(), login_, phone_);
  }

 private:
  std::string login_;
  std::string phone_;
};

class eRequestResourceUploadingStartFilePath
    : public eRequestWithStart<xRD::eEventRequestStartResultResourceUploadStart> {
 public:
  eRequestResourceUploadingStartFilePath(const eFileNameW& file, eAddressees* addressees,
                                         int restrictions)
      : file_(file), addressees_(addressees), restrictions_(restrictions) {}
  bool Run(eClientImpl& c) override {
    return c.GetResourceControl().ResourceUploadStartFilePath(GetId(), file_, addressees_.get(),
                                                              restrictions_);
  }

 private:
  eFileNameW file_;
  // The request keeps its own reference: the caller's holder ends with the call that queued it,
  // which can be before Run.
  eReferencedHolder<eAddressees> addressees_;
  int restrictions_;
};

class eRequestResourceUploadingStartBuffer
    : public eRequestWithStart<xRD::eEventRequestStartResultResourceUploadStart> {
 public:
  // Both pointers are shared, not copied, so the bytes behind data must not change while the
  // request is waiting or running.
  eRequestResourceUploadingStartBuffer(xCFS::eRefRawBuffer* data, eAddressees* addressees,
                                       int restrictions)
      : data_(data), addressees_(addressees), restrictions_(restrictions) {}
  bool Run(eClientImpl& c) override {
    return c.GetResourceControl().ResourceUploadStartBuffer(GetId(), data_.get(),
                                                            addressees_.get(), restrictions_);
  }

 private:
  eReferencedHolder<xCFS::eRefRawBuffer> data_;
  eReferencedHolder<eAddressees> addressees_;
  int restrictions_;
};

class eRequestResourceDownloadingStart
    : public eRequestWithStart<xRD::eEventRequestStartResultResourceDownloadStart> {
 public:
  eRequestResourceDownloadingStart(const std::string& sender, const xRD::eLink& link,
                                   const eFileNameW& target)
      : sender_(sender), link_(link), target_(target) {}
  bool Run(eClientImpl& c) override {
    return c.GetResourceControl().ResourceDownloadStart(GetId(), sender_, link_, target_);
  }

 private:
  std::string sender_;
  xRD::eLink link_;
  eFileNameW target_;
};

class eRequestResourcesCreateAliases
    : public eRequestWithStart<xRD::eEventRequestStartResultResourcesCreateAliases> {
 public:
  // The two lists are held by reference until the request goes; the sender is copied.
  eRequestResourcesCreateAliases(const std::string& sender, eLinks* links, eAddressees* addressees,
                                 int restrictions)
      : sender_(sender), links_(links), addressees_(addressees), restrictions_(restrictions) {}
  bool Run(eClientImpl& c) override {
    return c.GetResourceControl().ResourcesCreateAliases(GetId(), sender_, links_.get(),
                                                         addressees_.get(), restrictions_);
  }

 private:
  std::string sender_;
  eReferencedHolder<eLinks> links_;
  eReferencedHolder<eAddressees> addressees_;
  int restrictions_;
};

class eRequestResourceSetReadStatus
    : public eRequestWithStart<xRD::eEventRequestStartResultResourceSetRead> {
 public:
  // Run passes the link without the request id. The matching answer event is built from the link
  // as well, so a caller pairs the two by link.
  explicit eRequestResourceSetReadStatus(const xRD::eLink& link) : link_(link) {}
  bool Run(eClientImpl& c) override { return c.GetResourceControl().ResourceSetRead(link_); }

 private:
  xRD::eLink link_;
};

class eRequestResourceDeliveryInfosGet
    : public eRequestWithStart<xRD::eEventRequestStartResultResourceInfosGet> {
 public:
  explicit eRequestResourceDeliveryInfosGet(const xRD::eLink& link) : link_(link) {}
  bool Run(eClientImpl& c) override { return c.GetResourceControl().ResourceInfosGet(link_); }

 private:
  xRD::eLink link_;
};

class eRequestResourceRecall
    : public eRequestWithStart<xRD::eEventRequestStartResultResourceRecall> {
 public:
  // The date goes to the control as given; neither this class nor eClientImpl::ResourceRecall
  // checks its range.
  eRequestResourceRecall(const xRD::eLink& link, uint64_t when) : link_(link), when_(when) {}
  bool Run(eClientImpl& c) override {
    return c.GetResourceControl().ResourceRecall(link_, when_);
  }

 private:
  xRD::eLink link_;
  uint64_t when_;
};

class eRequestResourceGetState
    : public eRequestWithStart<xRD::eEventRequestStartResultResourceGetState> {
 public:
  explicit eRequestResourceGetState(const xRD::eLink& link) : link_(link) {}
  bool Run(eClientImpl& c) override { return c.GetResourceControl().ResourceGetState(link_); }

 private:
  xRD::eLink link_;
};

// One resource's cache (the link, the limit all ones) or every cache older
// than the limit. Which of the two is kept apart from the limit, so that a
// caller's limit of all ones still means every cache, not an empty link.
class eRequestResourceDeleteCache
    : public eRequestWithStart<xRD::eEventRequestStartResultResourceDeleteCache> {
 public:
  // The limit is a filler here: Run does not read it when single_ is set.
  explicit eRequestResourceDeleteCache(const xRD::eLink& link)
      : link_(link), limit_(kAllDates), single_(true) {}
  explicit eRequestResourceDeleteCache(uint64_t limit) : limit_(limit), single_(false) {}
  bool Run(eClientImpl& c) override {
    // Decided by the flag, not by comparing limit_ with kAllDates: a caller who passes all ones as
    // the limit must reach ResourcesDeleteCache.
    if (single_) return c.GetResourceControl().ResourceDeleteCache(GetId(), link_);
    return c.GetResourceControl().ResourcesDeleteCache(GetId(), limit_);
  }

 private:
  xRD::eLink link_;
  uint64_t limit_;
  bool single_;
};

// ---- the CLIENT thread ----

// Between steps the thread naps 1 ms for the bounce period after each
// wake-up, sleeps up to the sleep period while the client has work in hand,
// and blocks until woken while it is idle: 20 idle clients cost next to
// nothing. The breaker itself has no sleep limit; Run sets it per sleep.
class eClientImpl::eUpdater : public eThreadRunnerWithBreaker {
 public:
  eUpdater(eClientImpl& client, eThreadPool* pool)
      : eThreadRunnerWithBreaker("CLIENT", 0, g_clientThreadBouncePeriodBeforeSleep.Value(),
                                 pool),
        client_(client),
        sleep_ms_(std::max(1, g_clientThreadSleepPeriod.Value())) {}
  bool MayExceedPoolLimit() override { return true; }
  // The answer is a constant true, so the loop in Run ends through IsStopped and not through a
  // step.
  bool Step() override {
    client_.Update();
    return true;
  }
  // OnStop follows even when OnStart fails and the loop is skipped, so it must cope with a start
  // that was not completed.
  void Run() override {
    if (OnStart()) {
      while (!IsStopped()) {
        if (!Step()) break;
        // IsIdle is asked after the step, on the state that the step left behind. The -1 means
        // sleeping until a Break, which Queue gives after adding a request.
        GetBreaker().Sleep(client_.IsIdle() ? -1 : sleep_ms_);
      }
    }
    OnStop();
  }

 private:
  eClientImpl& client_;
  // Read once, when the client is built, and raised to at least 1: a setting of -1 would otherwise
  // mean an endless sleep with work in hand, and 0 no pause at all.
  const int64_t sleep_ms_;
};

namespace {

// The same service and login give the same id in each run of the program. The four digest bytes
// are copied into an integer as they lie in memory, so the id can be negative; a digest of another
// length leaves it at 0.
int TransportIdOf(const std::string& service_name, const std::string& login) {
  xCrypt::eHash crc(xCrypt::eHash::kCRC32);
  const std::string digest = crc.Calculate(service_name + login);
  uint32_t value = 0;
  if (digest.size() == sizeof(value)) std::memcpy(&value, digest.data(), sizeof(value));
  return static_cast<int>(value);
}

}  // namespace

// Builds the parts without starting the thread; Start does that. The database takes its breaker
// from updater_, so updater_ must be declared ahead of db_ in the class, whatever the order
// written here.
eClientImpl::eClientImpl(int app_type, const std::string& app_version,
                         const std::string& service_name, const std::string& login,
                         const eFileName& folder, const eDeviceInfo& device_info,
                         eThreadPool* thread_pool)
    : updater_(std::make_unique<eUpdater>(*this, thread_pool)),
      desc_(MakeReferenced<eClientDesc>(app_type, app_version, service_name, login, folder,
                                        device_info.GetDeviceId())),
      device_info_(device_info),
      db_(MakeReferenced<eSQLiteWrap>(&updater_->GetBreaker(), thread_pool, -1)),
      thread_pool_(thread_pool),
      transport_id_(TransportIdOf(service_name, login)) {
  // A copy of the stored parts: a later SetClientControlParts affects clients built after it, not
  // this one.
  const eClientControlParts parts = GetClientControlParts();
  init_control_ = MakeReferenced<eClientInitControl>(*this, *this, *db_);
  // The controls receive a client that is still being built. Their constructors may keep the
  // reference but must not reach for the transport, which is created last.
  lobby_control_ = MakeReferenced<eLobbyControl>(*this, parts.lobby_actions);
  resource_control_ = parts.resource_control ? parts.resource_control(*this)
                                             : MakeReferenced<eResourceControlImpl>(*this);
  // A factory may be set and still return null. The default steps in, so the rest of the class can
  // use the pointer without a check.
  if (!resource_control_) resource_control_ = MakeReferenced<eResourceControlImpl>(*this);
  service_control_ = parts.service_control ? parts.service_control(*this)
                                           : MakeReferenced<eServiceControl>(*this);
  if (!service_control_) service_control_ = MakeReferenced<eServiceControl>(*this);
  transport_sw_ = std::make_unique<xTransportClientSW::eTransportSW>(
      thread_pool, &updater_->GetBreaker(), transport_id_);
}

eClientImpl::~eClientImpl() {
  // A client that was never started (or whose start failed) still has its
  // thread runner stopped here before anything it steps goes.
  updater_->Stop();
  // The parts go while updater_ still exists, because the transport and the database were given
  // its breaker.
  transport_sw_.reset();
  service_control_ = nullptr;
  resource_control_ = nullptr;
  lobby_control_ = nullptr;
  init_control_ = nullptr;
  // Released after init_control_, which was built on a reference to it.
  db_ = nullptr;
  // Emptied after the controls are released, so that events they post on the way out are dropped
  // too.
  events_.Clear();
  events_queue_.Clear();
  requests_.Clear();
}

eThreadBreaker& eClientImpl::GetBreaker() const { return updater_->GetBreaker(); }

// Asks the thread runner, not the state: a client in CLOSED still counts as running until Stop is
// called.
bool eClientImpl::IsThreadRunning() const { return !updater_->IsStopped(); }

int eClientImpl::GetQueuedRequestCount() const {
  // Callers add requests from their own threads, so even the size is read under the lock.
  eCriticalSectionScope lock(requests_.GetLock());
  return static_cast<int>(requests_.size());
}

// Decides between a timed sleep and one that lasts until woken. The four states listed move on by
// steps alone, as LOGGING_OUT does while it waits for the transport, so blocking there could leave
// the client stuck in them.
bool eClientImpl::IsIdle() const {
  switch (State()) {
    case xRD::INITIALIZING:
    case xRD::CLEARING_INVALID_DATA:
    case xRD::LOGGING_OUT:
    case xRD::CLOSING:
      return false;
    default:
      break;
  }
  // The queue counts too, because a step takes a limited number of requests: with a limit of 10
  // and 25 waiting, 15 remain and nobody calls Break for them again.
  return !transport_sw_->HasConnection() && !lobby_control_->IsBusy() &&
         !resource_control_->IsBusy() && !service_control_->IsBusy() &&
         GetQueuedRequestCount() == 0;
}

// The state and the init control are set before the thread starts, so its first step already finds
// INITIALIZING. If the thread does not start, the error code is returned and the state stays
// INITIALIZING.
int eClientImpl::Start() {
  StateSet(xRD::INITIALIZING);
  init_control_->Start();
  return updater_->Start() ? 0 : xRD::CLIENT_CREATE_SYSTEM_ERROR;
}

// The thread is stopped first, because it steps the parts stopped after it. The database closes
// once the controls that may use it have stopped, and the events go near the end, with those
// posted on the way. No CLOSED state is set or announced here.
void eClientImpl::Stop() {
  updater_->Stop();
  init_control_->Stop();
  resource_control_->Stop();
  service_control_->Stop();
  lobby_control_->Stop();
  db_->Close();
  events_.Clear();
  events_queue_.Clear();
  requests_.Clear();
}

// One step of the client's thread. Transport and database come first so that the controls see what
// has just arrived; the state is stepped last, on the outcome of the controls and requests.
void eClientImpl::Update() {
  transport_sw_->Update();
  db_->Update();
  init_control_->Update();
  lobby_control_->Update();
  resource_control_->Update();
  service_control_->Update();
  ProcessRequests();
  StateStep();
}

void eClientImpl::ProcessRequests() {
  eRefVectorGeneric<eRequestClient> taken;
  {
    // The block releases the lock before LockedMoveTo, which works on the same queue. A request
    // added in between is simply taken along.
    eCriticalSectionScope lock(requests_.GetLock());
    if (requests_.empty()) return;
  }
  // At least one per step: with 0 the queue would not drain, and IsIdle would keep the thread
  // awake for it.
  const int count = std::max(1, g_clientRequestMaxCountAtOnce.Value());
  requests_.LockedMoveTo(0, static_cast<size_t>(count), taken);
  // Executed outside the queue's lock, so callers can go on queueing while a request runs.
  for (eRequestClient* request : taken) request->Execute(*this);
  taken.Clear();
}

void eClientImpl::StopEnterControls() {
  lobby_control_->Stop();
  resource_control_->Stop();
  service_control_->Stop();
}

// Makes the transitions that wait for a condition; a state without a case, such as CLOSED or
// READY_TO_ENTER, stays until something else changes it.
void eClientImpl::StateStep() {
  switch (State()) {
    case xRD::INITIALIZING:
      if (init_control_->IsReady()) {
        // The controls start before the new state is announced, so a caller who reacts to
        // READY_TO_ENTER finds them running.
        lobby_control_->Start();
        resource_control_->Start();
        service_control_->Start();
        StateSet(xRD::READY_TO_ENTER);
      } else if (init_control_->IsFailed()) {
        // A passing state: it is replaced by CLOSING within the same step, but its event remains
        // in the queue and tells the caller why the client closes. CLOSED follows one step later.
        StateSet(xRD::INITIALIZING_FAIL);
        init_control_->Stop();
        StateSet(xRD::CLOSING);
      }
      break;
    case xRD::CLEARING_INVALID_DATA:
      // Stopped before their data is wiped; they start again when INITIALIZING next finds the init
      // control ready.
      StopEnterControls();
      // The wipe below removes the rows and files behind the records in
      // memory: they go too, so nothing resumes or answers from them.
      resource_control_->ForgetRecords();
      init_control_->Reset();
      StateSet(xRD::INITIALIZING);
      break;
    case xRD::LOGGING_OUT:
      // No connection, or one that has closed (or waits to reconnect).
      if (transport_sw_->IsIdle()) {
        // Closed before READY_TO_ENTER is set, so that the next login does not begin on the old
        // connection.
        transport_sw_->Close();
        StateSet(xRD::READY_TO_ENTER);
      }
      break;
    case xRD::CLOSING:
      StopEnterControls();
      StateSet(xRD::CLOSED);
      break;
    default:
      break;
  }
}

void eClientImpl::StateSet(int new_state) {
  // Setting the same state again posts nothing. The check and the store are separate steps, so two
  // threads must not set the state at the same time.
  if (state.load(std::memory_order_relaxed) == new_state) return;
  // Stored before the event is posted: a caller who gets the event and then reads the state finds
  // this value or a later one.
  state.store(new_state, std::memory_order_release);
  EventPost(new xRD::eEventUpdateClientState(new_state));
}

void eClientImpl::ServiceModeSet(int mode, int read_only_reason) {
  // Compared by mode alone, so a new reason under an unchanged mode is neither stored nor posted.
  if (serviceMode.load(std::memory_order_relaxed) == mode) return;
  serviceMode.store(mode, std::memory_order_release);
  EventPost(new xRD::eEventUpdateServiceMode(mode, read_only_reason));
}

void eClientImpl::RegistrationStatusSet(int status) {
  // Posts no event, unlike the state and the service mode; readers have to look at the value.
  registrationStatus.store(status, std::memory_order_release);
}

void eClientImpl::UserExternalSet(bool is_user_external) {
  isUserExternal.store(is_user_external, std::memory_order_release);
}

void eClientImpl::SupportedCountriesSet(const eStrings& countries) {
  // The list is built before the lock is taken, which keeps the phone code lookups out of it. The
  // swap leaves the old list in this local, and it is freed after the lock is released.
  std::vector<xRD::eCountryPhoneCode> list;
  list.reserve(countries.size());
  for (const std::string& country : countries) {
    list.push_back({xBase::eCountries::GetPhoneCodeByIso(country), country});
  }
  eCriticalSectionScope lock(countries_lock_);
  supportedCountries.swap(list);
}

// ---- the caller's threads ----

int eClientImpl::Queue(eRequestClient* request, int& request_id) {
  // Takes over the reference that came with new, so callers pass a fresh request and must not
  // release it themselves.
  eReferencedHolder<eRequestClient> held = AdoptRef(request);
  requests_.Add(held.get());
  // The client's thread may run and drop the request as soon as it is in the queue; held keeps it
  // alive while the id is read.
  const int id = held->GetId();
  held = nullptr;
  // Wakes the thread, which may be sleeping without a time limit. Without this an idle client
  // would not notice the request.
  GetBreaker().Break();
  request_id = id;
  return 0;
}

int eClientImpl::RegisterStart(int& request_id) {
  return Queue(new eRequestRegisterStart(), request_id);
}

int eClientImpl::LoginStart(int& request_id) { return Queue(new eRequestLoginStart(), request_id); }

int eClientImpl::Logout(int& request_id) { return Queue(new eRequestLogout(), request_id); }

// On -1 nothing is queued, request_id keeps its old value and no event follows; the other calls
// below treat bad arguments the same way. Codes of 6 and of 16 bytes both pass.
int eClientImpl::ApproveCode(int& request_id, const std::string& code) {
  if (!LengthIn(code, 6, 16)) return -1;
  return Queue(new eRequestApproveCode(code), request_id);
}

int eClientImpl::AuthSet(int& request_id, const std::string& password) {
  if (!PasswordOk(password)) return -1;
  return Queue(new eRequestAuthSet(password), request_id);
}

int eClientImpl::AuthCheck(int& request_id, const std::string& password) {
  if (!PasswordOk(password)) return -1;
  return Queue(new eRequestAuthCheck(password), request_id);
}

int eClientImpl::AuthCheckByHash(int& request_id, const std::string& hash) {
  // The length of a hash is not checked here, just that there is one.
  if (hash.empty()) return -1;
  return Queue(new eRequestAuthCheckByHash(hash), request_id);
}

int eClientImpl::AuthChangeStart(int& request_id, const std::string& password) {
  if (!PasswordOk(password)) return -1;
  return Queue(new eRequestAuthChangeStart(password), request_id);
}

int eClientImpl::AuthRestoreStart(int& request_id) {
  return Queue(new eRequestAuthRestoreStart(), request_id);
}

int eClientImpl::UserCheck(int& request_id, const std::string& login) {
  if (!LoginOk(login)) return -1;
  return Queue(new eRequestUserCheck(login), request_id);
}

int eClientImpl::UserPhoneNumberSet(int& request_id, const std::string& login,
                                    const std::string& phone_number) {
  if (!LoginOk(login) || phone_number.empty()) return -1;
  return Queue(new eRequestUserPhoneNumberSet(login, phone_number), request_id);
}

int eClientImpl::ResourceUploadStartFilePath(int& request_id, const eFileNameW& file,
                                             const eStrings& addressees, int restrictions) {
  // The file is checked when the call is made, but the control gets the path later on the client's
  // thread, so it must still expect the file to be gone.
  if (file.IsEmpty() || !eFileNameW::Exists(file, 4) || addressees.empty()) return -1;
  eReferencedHolder<eAddressees> list = MakeReferenced<eAddressees>(addressees);
  return Queue(new eRequestResourceUploadingStartFilePath(file, list.get(), restrictions),
               request_id);
}

int eClientImpl::ResourceUploadStartBuffer(int& request_id, const void* data, unsigned size,
                                           const eStrings& addressees, int restrictions) {
  // Compared in 64 bits, so that a large unsigned size, such as 3000000000, stays positive and is
  // measured against the limit as it is.
  const int64_t limit = g_clientResourceBufferSizeMax.Value();
  if (data == nullptr || size == 0 || static_cast<int64_t>(size) > limit || addressees.empty()) {
    return -1;
  }
  // Copied, so the caller may free or reuse its memory as soon as the call returns.
  eReferencedHolder<xCFS::eRefRawBuffer> copy = MakeReferenced<xCFS::eRefRawBuffer>(size);
  std::memcpy(copy->GetData(), data, size);
  eReferencedHolder<eAddressees> list = MakeReferenced<eAddressees>(addressees);
  return Queue(new eRequestResourceUploadingStartBuffer(copy.get(), list.get(), restrictions),
               request_id);
}

int eClientImpl::ResourceUploadStartShared(int& request_id, xCFS::eRefRawBuffer* data,
                                           const eStrings& addressees, int restrictions) {
  const int64_t limit = g_clientResourceBufferSizeMax.Value();
  // Same limits as the copying call, but the buffer itself is shared with the request, which saves
  // a second copy of large content. The caller must leave the bytes unchanged from here on.
  if (data == nullptr || data->GetSize() == 0 || static_cast<int64_t>(data->GetSize()) > limit ||
      addressees.empty()) {
    return -1;
  }
  eReferencedHolder<eAddressees> list = MakeReferenced<eAddressees>(addressees);
  return Queue(new eRequestResourceUploadingStartBuffer(data, list.get(), restrictions), request_id);
}

int eClientImpl::ResourceDownloadStart(int& request_id, const std::string& sender_login,
                                       const xRD::eLink& link, const eFileNameW& target) {
  // An empty sender asks the service to check no sender (the wire allows
  // it): a load that does not know the sender yet (a cryptomail's body).
  if (!link.IsValid || (!sender_login.empty() && !LoginOk(sender_login))) return -1;
  return Queue(new eRequestResourceDownloadingStart(sender_login, link, target), request_id);
}

int eClientImpl::ResourcesCreateAliases(int& request_id, const std::string& sender_login,
                                        const std::vector<xRD::eLink>& links,
                                        const eStrings& addressees, int restrictions) {
  // Unlike a download, an empty sender is refused here, since LoginOk asks for at least 5 bytes.
  if (links.empty() || !LoginOk(sender_login) || addressees.empty()) return -1;
  // One invalid link refuses the whole call, so no part of the list is queued.
  for (const xRD::eLink& link : links) {
    if (!link.IsValid) return -1;
  }
  eReferencedHolder<eLinks> link_list = MakeReferenced<eLinks>(links);
  eReferencedHolder<eAddressees> list = MakeReferenced<eAddressees>(addressees);
  return Queue(new eRequestResourcesCreateAliases(sender_login, link_list.get(), list.get(),
                                                  restrictions),
               request_id);
}

int eClientImpl::ResourceSetRead(int& request_id, const xRD::eLink& link) {
  if (!link.IsValid) return -1;
  return Queue(new eRequestResourceSetReadStatus(link), request_id);
}

int eClientImpl::ResourceInfosGet(int& request_id, const xRD::eLink& link) {
  if (!link.IsValid) return -1;
  return Queue(new eRequestResourceDeliveryInfosGet(link), request_id);
}

int eClientImpl::ResourceRecall(int& request_id, const xRD::eLink& link,
                                uint64_t recall_date_time) {
  if (!link.IsValid) return -1;
  return Queue(new eRequestResourceRecall(link, recall_date_time), request_id);
}

int eClientImpl::ResourceGetState(int& request_id, const xRD::eLink& link) {
  if (!link.IsValid) return -1;
  return Queue(new eRequestResourceGetState(link), request_id);
}

int eClientImpl::ResourcesDeleteCache(int& request_id, uint64_t limit) {
  return Queue(new eRequestResourceDeleteCache(limit), request_id);
}

int eClientImpl::ResourceDeleteCache(int& request_id, const xRD::eLink& link) {
  if (!link.IsValid) return -1;
  return Queue(new eRequestResourceDeleteCache(link), request_id);
}

xRD::eEvents* eClientImpl::EventsGet() {
  // Null means that the last batch has not been released. An empty queue gives an empty batch, not
  // null, so callers must tell the two apart.
  if (!events_.IsEmpty()) return nullptr;
  events_queue_.MoveTo(events_);
  // The batch stays a member of the client: the caller must not delete it, and its contents go
  // with EventsRelease or Stop.
  return &events_;
}

// The null result lets the caller release the batch and clear its own pointer in one statement.
xRD::eEvents* eClientImpl::EventsRelease() {
  events_.Clear();
  return nullptr;
}

std::string eClientImpl::AuthHashCalculate(const std::string& password) {
  std::string salt = desc_->login;
  for (char& c : salt) {
    // Just the letters A to Z are changed, without regard to the locale, so the hash comes out
    // alike on each machine: "Bob@X" and "bob@x" give the same salt.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return xBase::MakeHash64(password, salt);
}

// ---- the control seams ----

eAddressees::eAddressees(const eStrings& logins) {
  // Taken by value because the loop lowers the letters in place. The list keeps the order of first
  // appearance: "Bob@x", "al@x", "bob@x" becomes "bob@x", "al@x".
  for (std::string login : logins) {
    for (char& c : login) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    bool seen = false;
    // A plain scan over the logins kept so far; the work grows with the square of the list's
    // length.
    for (const std::string& kept : logins_) seen = seen || kept == login;
    if (!seen) logins_.push_back(login);
  }
}

eLinks::eLinks(const std::vector<xRD::eLink>& links) {
  // Keeps the text alone. An invalid link would add an empty text, which ResourcesCreateAliases
  // prevents by checking the links first.
  for (const xRD::eLink& link : links) links_.push_back(link.Link);
}

// The base class takes no work: false here reaches the caller as a refused start result. A
// replacement control overrides what it supports and leaves the rest refused.
bool eResourceControl::ResourceUploadStartFilePath(int, const eFileNameW&, eAddressees*, int) {
  return false;
}
bool eResourceControl::ResourceUploadStartBuffer(int, xCFS::eRefRawBuffer*, eAddressees*, int) {
  return false;
}
bool eResourceControl::ResourceDownloadStart(int, const std::string&, const xRD::eLink&,
                                             const eFileNameW&) {
  return false;
}
bool eResourceControl::ResourcesCreateAliases(int, const std::string&, eLinks*, eAddressees*,
                                              int) {
  return false;
}
bool eResourceControl::ResourceSetRead(const xRD::eLink&) { return false; }
bool eResourceControl::ResourceInfosGet(const xRD::eLink&) { return false; }
bool eResourceControl::ResourceRecall(const xRD::eLink&, uint64_t) { return false; }
bool eResourceControl::ResourceGetState(const xRD::eLink&) { return false; }
bool eResourceControl::ResourceDeleteCache(int, const xRD::eLink&) { return false; }
bool eResourceControl::ResourcesDeleteCache(int, uint64_t) { return false; }

// The constructor falls back to this class itself, so without a service_control part user checks
// and phone changes are refused.
bool eServiceControl::UserCheck(int, const std::string&) { return false; }
bool eServiceControl::UserPhoneNumberSet(int, const std::string&, const std::string&) {
  return false;
}

namespace {

// Never destroyed: the client's threads may still use the parts at exit.
std::mutex& ControlPartsLock() {
  // Created on first use, which the language makes safe between threads, so parts may be set even
  // from another file's static initializers.
  static std::mutex* const lock = new std::mutex;
  return *lock;
}

eClientControlParts& ControlParts() {
  // The reference is meant to be used while ControlPartsLock is held, as the three functions below
  // do.
  static eClientControlParts* const parts = new eClientControlParts;
  return *parts;
}

template <class T>
void Take(T& stored, const T& given) {
  // An empty function leaves the stored one alone, so separate calls can each set their own part.
  // Removing a part therefore takes ResetClientControlParts.
  if (given) stored = given;
}

}  // namespace

void SetClientControlParts(const eClientControlParts& parts) {
  // The parts are merged field by field; a field added to the struct needs its own line here, or
  // it is silently dropped.
  std::lock_guard<std::mutex> guard(ControlPartsLock());
  eClientControlParts& stored = ControlParts();
  Take(stored.resource_control, parts.resource_control);
  Take(stored.service_control, parts.service_control);
  Take(stored.lobby_actions.register_action, parts.lobby_actions.register_action);
  Take(stored.lobby_actions.login_action, parts.lobby_actions.login_action);
  Take(stored.lobby_actions.relogin_action, parts.lobby_actions.relogin_action);
  Take(stored.lobby_actions.logout_action, parts.lobby_actions.logout_action);
  Take(stored.lobby_actions.auth_change_action, parts.lobby_actions.auth_change_action);
}

eClientControlParts GetClientControlParts() {
  std::lock_guard<std::mutex> guard(ControlPartsLock());
  // The copy is made under the lock, but the constructor calls the factories after it is released,
  // so a factory may itself use these functions without a deadlock.
  return ControlParts();
}

void ResetClientControlParts() {
  std::lock_guard<std::mutex> guard(ControlPartsLock());
  // Clients that already exist keep the controls they were built with.
  ControlParts() = eClientControlParts();
}

}  // namespace xClientAPI
