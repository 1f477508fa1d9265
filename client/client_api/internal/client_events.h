// The events of the service client library.
//
// Everything the library has to tell its caller after a call returned comes
// as an event object: the start result of every queued request, the final
// result of the work it started, transfer progress, client-state and
// service-mode changes, and the notifications the service pushes. The worker
// thread that owns the work (a client's "CLIENT" thread, or the "CORE"
// thread for the service-id lookups) creates the event on the heap and posts
// it into a queue, which owns it from then on; the caller fetches a batch
// (xRD::eEvents), switches on GetType, casts to the class of that type and
// reads the fields through their getters; releasing the batch deletes the
// events.
//
//   for (int i = 0; i < events->GetCount(); ++i) {
//     const xRD::eClientEvent* event = events->GetAt(i);
//     if (event->GetType() == xRD::EVENT_UPDATE_CLIENT_STATE) {
//       auto* update = static_cast<const xRD::eEventUpdateClientState*>(event);
//       Show(update->GetState());
//     }
//   }
//
// Every event is a self-contained snapshot: texts, links, resource and
// delivery records are copied in when it is built.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client_api/client_values.h"
#include "base/service_id.h"

namespace xRD {

// The type numbers. Start results 0 to 18 (and 47), state updates 19 to 23,
// final results 24 to 42 (and 48), pushed notifications 43 to 46.
enum eEventType : int {
  // Readers lean on the numbers: ClientEvents::Describe casts a type of 18 or less to
  // eEventRequestStartResult. A value from 0 to 18 must therefore belong to a class derived from
  // that base, and an event of another shape needs a number above 18.
  EVENT_REQUEST_START_RESULT_REGISTER = 0,
  EVENT_REQUEST_START_RESULT_LOGIN = 1,
  // Logout has a start result but no final result type in this enum, so a caller must not wait for
  // one. The end of a logout has to be learned in another way than by an EVENT_RESULT number.
  EVENT_REQUEST_START_RESULT_LOGOUT = 2,
  EVENT_REQUEST_START_RESULT_APPROVE_CODE = 3,
  EVENT_REQUEST_START_RESULT_AUTH_SET = 4,
  EVENT_REQUEST_START_RESULT_AUTH_CHECK = 5,
  EVENT_REQUEST_START_RESULT_AUTH_CHECK_BY_HASH = 6,
  EVENT_REQUEST_START_RESULT_AUTH_CHANGE_START = 7,
  EVENT_REQUEST_START_RESULT_AUTH_RESTORE_START = 8,
  EVENT_REQUEST_START_RESULT_USER_CHECK = 9,
  EVENT_REQUEST_START_RESULT_USER_PHONE_SET = 10,
  EVENT_REQUEST_START_RESULT_RESOURCE_UPLOAD_START = 11,
  EVENT_REQUEST_START_RESULT_RESOURCE_DOWNLOAD_START = 12,
  EVENT_REQUEST_START_RESULT_RESOURCES_CREATE_ALIASES = 13,
  EVENT_REQUEST_START_RESULT_RESOURCE_SET_READ = 14,
  EVENT_REQUEST_START_RESULT_RESOURCE_INFOS_GET = 15,
  EVENT_REQUEST_START_RESULT_RESOURCE_RECALL = 16,
  EVENT_REQUEST_START_RESULT_RESOURCE_GET_STATE = 17,
  EVENT_REQUEST_START_RESULT_RESOURCE_DELETE_CACHE = 18,
  // 19 is the first value past the unbroken run of start results. Events from here on differ in
  // their fields, so the reader has to cast to the class of the exact type.
  EVENT_UPDATE_SERVICE_MODE = 19,
  EVENT_UPDATE_CLIENT_STATE = 20,
  EVENT_UPDATE_RESOURCE_STATUS = 21,
  EVENT_UPDATE_RESOURCE_STATE_UPLOADING = 22,
  EVENT_UPDATE_RESOURCE_STATE_DOWNLOADING = 23,
  EVENT_RESULT_REGISTER_START = 24,
  EVENT_RESULT_LOGIN_START = 25,
  EVENT_RESULT_APPROVE_CODE = 26,
  EVENT_RESULT_AUTH_SET = 27,
  EVENT_RESULT_AUTH_CHECK = 28,
  EVENT_RESULT_AUTH_CHANGE_START = 29,
  EVENT_RESULT_AUTH_RESTORE_START = 30,
  EVENT_RESULT_USER_CHECK = 31,
  EVENT_RESULT_USER_PHONE_NUMBER_SET = 32,
  EVENT_RESULT_RESOURCE_UPLOAD_START = 33,
  EVENT_RESULT_RESOURCE_UPLOAD = 34,
  // Final numbers cannot be computed from start numbers with a fixed offset. Upload start goes
  // from 11 to 33, which is 22 apart, but download start goes from 12 to 35, which is 23 apart,
  // because the upload's completion (34) sits between them. Map the types by name.
  EVENT_RESULT_RESOURCE_DOWNLOAD_START = 35,
  EVENT_RESULT_RESOURCE_DOWNLOAD = 36,
  EVENT_RESULT_RESOURCES_CREATE_ALIASES = 37,
  EVENT_RESULT_RESOURCE_INFOS_GET = 38,
  EVENT_RESULT_RESOURCE_GET_STATE = 39,
  EVENT_RESULT_RESOURCE_SET_READ = 40,
  EVENT_RESULT_RESOURCE_RECALL = 41,
  EVENT_RESULT_RESOURCE_DELETE_CACHE = 42,
  EVENT_NTF_RESOURCE_DESTROY = 43,
  EVENT_NTF_RESOURCE_DELIVERY_UPDATE = 44,
  EVENT_NTF_AUTH_WILL_EXPIRE = 45,
  EVENT_NTF_RESOURCE_RECALLED = 46,
  // The two service-id types stand after the notifications, so neither the start results nor the
  // final results form one unbroken range. A range test for start results, such as 0 to 18, does
  // not include 47.
  EVENT_REQUEST_START_RESULT_SERVICE_IDS = 47,
  // This is the highest value, and kEventTypeCount is written by hand as one more than it (48 + 1
  // = 49). A type appended here needs the count raised with it.
  EVENT_RESULT_SERVICE_IDS = 48,
};

// Number of event types (0 to 48).
inline constexpr int kEventTypeCount = 49;

// Start results carried by the start-result events.
enum eRequestStartResult : int {
  // The events store the result as a plain int, so nothing in the type system limits it to these
  // two values. Zero means started; compare with the names rather than testing for a positive
  // number, since a refusal is negative.
  REQUEST_START_RESULT_STARTED = 0,
  REQUEST_START_RESULT_REFUSED = -2,
};

// The base of every event.
class eClientEvent {
 public:
  // Has to be spelled out: declaring the copy constructor below, even as deleted, suppresses the
  // implicit default constructor that the derived classes call.
  eClientEvent() = default;
  // Events are passed around by base pointer, and a copy made through the base would slice off the
  // derived fields. Deleting the copy operations here makes the derived events non-copyable as
  // well, and no move operations are generated, so an event stays where it was allocated.
  eClientEvent(const eClientEvent&) = delete;
  eClientEvent& operator=(const eClientEvent&) = delete;
  // Queue and batch keep eClientEvent pointers and delete through them. Without a virtual
  // destructor that would be undefined behaviour for the derived events, and their strings,
  // vectors and buffers would not be released properly.
  virtual ~eClientEvent() = default;
  // This number is the reader's sole guide to the concrete class. Callers follow it with a
  // static_cast, which checks nothing at run time, so an override must return the number that
  // belongs to its own class.
  virtual int GetType() const = 0;
};

// ---- start results ---------------------------------------------------------

class eEventRequestStartResult : public eClientEvent {
 public:
  // GetType is not overridden here, so this class stays abstract and cannot be posted itself. Code
  // that needs just the id and the result can cast any start-result event to this base instead of
  // to its concrete class.
  eEventRequestStartResult(int request_id, int result) : requestId_(request_id), result_(result) {}
  int GetRequestId() const { return requestId_; }
  int GetResult() const { return result_; }

 private:
  int requestId_;
  int result_;
};

// Generates one concrete class per start-result type. The using-declaration inherits the
// (request_id, result) constructor, and GetType is the single thing added, so the classes have the
// same data. The semicolon that ends the class is part of the macro, which is why the uses below
// have none.
#define ZVK_RD_START_RESULT_EVENT(NAME, TYPE)                                     \
  class NAME : public eEventRequestStartResult {                                  \
   public:                                                                        \
    using eEventRequestStartResult::eEventRequestStartResult;                     \
    int GetType() const override { return TYPE; }                                 \
  };

// For example, eEventRequestStartResultRegister(7, REQUEST_START_RESULT_REFUSED) has GetType 0,
// GetRequestId 7 and GetResult -2. Name and type are paired by hand in this list, and the compiler
// does not notice if two classes are given the same number.
ZVK_RD_START_RESULT_EVENT(eEventRequestStartResultRegister, EVENT_REQUEST_START_RESULT_REGISTER)
ZVK_RD_START_RESULT_EVENT(eEventRequestStartResultLogin, EVENT_REQUEST_START_RESULT_LOGIN)
ZVK_RD_START_RESULT_EVENT(eEventRequestStartResultLogout, EVENT_REQUEST_START_RESULT_LOGOUT)
ZVK_RD_START_RESULT_EVENT(eEventRequestStartResultApproveCode,
                          EVENT_REQUEST_START_RESULT_APPROVE_CODE)
ZVK_RD_START_RESULT_EVENT(eEventRequestStartResultAuthSet, EVENT_REQUEST_START_RESULT_AUTH_SET)
ZVK_RD_START_RESULT_EVENT(eEventRequestStartResultAuthCheck,
                          EVENT_REQUEST_START_RESULT_AUTH_CHECK)
ZVK_RD_START_RESULT_EVENT(eEventRequestStartResultAuthCheckByHash,
                          EVENT_REQUEST_START_RESULT_AUTH_CHECK_BY_HASH)
ZVK_RD_START_RESULT_EVENT(eEventRequestStartResultAuthChangeStart,
                          EVENT_REQUEST_START_RESULT_AUTH_CHANGE_START)
ZVK_RD_START_RESULT_EVENT(eEventRequestStartResultAuthRestoreStart,
                          EVENT_REQUEST_START_RESULT_AUTH_RESTORE_START)
ZVK_RD_START_RESULT_EVENT(eEventRequestStartResultUserCheck,
                          EVENT_REQUEST_START_RESULT_USER_CHECK)
ZVK_RD_START_RESULT_EVENT(eEventRequestStartResultUserPhoneSet,
                          EVENT_REQUEST_START_RESULT_USER_PHONE_SET)
ZVK_RD_START_RESULT_EVENT(eEventRequestStartResultResourceUploadStart,
                          EVENT_REQUEST_START_RESULT_RESOURCE_UPLOAD_START)
ZVK_RD_START_RESULT_EVENT(eEventRequestStartResultResourceDownloadStart,
                          EVENT_REQUEST_START_RESULT_RESOURCE_DOWNLOAD_START)
ZVK_RD_START_RESULT_EVENT(eEventRequestStartResultResourcesCreateAliases,
                          EVENT_REQUEST_START_RESULT_RESOURCES_CREATE_ALIASES)
ZVK_RD_START_RESULT_EVENT(eEventRequestStartResultResourceSetRead,
                          EVENT_REQUEST_START_RESULT_RESOURCE_SET_READ)
ZVK_RD_START_RESULT_EVENT(eEventRequestStartResultResourceInfosGet,
                          EVENT_REQUEST_START_RESULT_RESOURCE_INFOS_GET)
ZVK_RD_START_RESULT_EVENT(eEventRequestStartResultResourceRecall,
                          EVENT_REQUEST_START_RESULT_RESOURCE_RECALL)
ZVK_RD_START_RESULT_EVENT(eEventRequestStartResultResourceGetState,
                          EVENT_REQUEST_START_RESULT_RESOURCE_GET_STATE)
ZVK_RD_START_RESULT_EVENT(eEventRequestStartResultResourceDeleteCache,
                          EVENT_REQUEST_START_RESULT_RESOURCE_DELETE_CACHE)
ZVK_RD_START_RESULT_EVENT(eEventRequestStartResultServiceIds,
                          EVENT_REQUEST_START_RESULT_SERVICE_IDS)

#undef ZVK_RD_START_RESULT_EVENT

// ---- state updates ---------------------------------------------------------

class eEventUpdateServiceMode : public eClientEvent {
 public:
  // Both numbers are stored as given. The reason is present whatever the mode is, so read the mode
  // first to decide whether the reason matters. Both are ints, so swapped arguments would still
  // compile.
  eEventUpdateServiceMode(int service_mode, int read_only_reason)
      : serviceMode_(service_mode), readOnlyReason_(read_only_reason) {}
  int GetType() const override { return EVENT_UPDATE_SERVICE_MODE; }
  int GetServiceMode() const { return serviceMode_; }
  int GetReadOnlyReason() const { return readOnlyReason_; }

 private:
  int serviceMode_;
  int readOnlyReason_;
};

// Holds the state as it was when the event was built; by the time the caller reads it the client
// may have moved on. Each change is its own event and the queue keeps posting order, so walking
// the batches from front to back gives the sequence of states.
class eEventUpdateClientState : public eClientEvent {
 public:
  // Explicit, as for the other events built from a single argument, so that a bare number is never
  // turned into an event by an implicit conversion.
  explicit eEventUpdateClientState(int state) : state_(state) {}
  int GetType() const override { return EVENT_UPDATE_CLIENT_STATE; }
  int GetState() const { return state_; }

 private:
  int state_;
};

// The base of the events that carry a copy of a resource record.
class eEventResourceBase : public eClientEvent {
 public:
  explicit eEventResourceBase(const eResource& resource) : resource_(resource) {}
  // The reference points into the event, so it ends when the batch is released. A caller that
  // needs the record longer must copy it first. The same holds for the other getters that return a
  // reference.
  const eResource& GetResource() const { return resource_; }

 private:
  eResource resource_;
};

// The same pattern as for the start results, for events whose whole content is the resource
// record. The inherited constructor stays explicit. Events that carry more than the record derive
// from eEventResourceBase by hand instead.
#define ZVK_RD_RESOURCE_EVENT(NAME, TYPE)                  \
  class NAME : public eEventResourceBase {                 \
   public:                                                 \
    using eEventResourceBase::eEventResourceBase;          \
    int GetType() const override { return TYPE; }          \
  };

// Three progress updates and one pushed notification share this shape, so their content looks
// alike and GetType alone tells them apart.
ZVK_RD_RESOURCE_EVENT(eEventUpdateResourceStatus, EVENT_UPDATE_RESOURCE_STATUS)
ZVK_RD_RESOURCE_EVENT(eEventUpdateResourceStateUploading, EVENT_UPDATE_RESOURCE_STATE_UPLOADING)
ZVK_RD_RESOURCE_EVENT(eEventUpdateResourceStateDownloading,
                      EVENT_UPDATE_RESOURCE_STATE_DOWNLOADING)
ZVK_RD_RESOURCE_EVENT(eEventNtfResourceDestroy, EVENT_NTF_RESOURCE_DESTROY)

#undef ZVK_RD_RESOURCE_EVENT

// ---- final results: lobby ----------------------------------------------------

class eEventResultRegisterStart : public eClientEvent {
 public:
  // The fields are filled whatever the result is, so check GetResult before relying on the flag
  // and the texts. The three texts have the same type and follow one another, so a changed
  // argument order would compile without a warning.
  eEventResultRegisterStart(int result, bool is_user_already_registered,
                            const std::string& user_phone_number_masked,
                            const std::string& app_version_required,
                            const std::string& app_version_recommended)
      : result_(result),
        isUserAlreadyRegistered_(is_user_already_registered),
        userPhoneNumberMasked_(user_phone_number_masked),
        appVersionRequired_(app_version_required),
        appVersionRecommended_(app_version_recommended) {}
  int GetType() const override { return EVENT_RESULT_REGISTER_START; }
  int GetResult() const { return result_; }
  bool GetIsUserAlreadyRegistered() const { return isUserAlreadyRegistered_; }
  const std::string& GetUserPhoneNumberMasked() const { return userPhoneNumberMasked_; }
  const std::string& GetAppVersionRequired() const { return appVersionRequired_; }
  const std::string& GetAppVersionRecommended() const { return appVersionRecommended_; }

 private:
  int result_;
  bool isUserAlreadyRegistered_;
  std::string userPhoneNumberMasked_;
  std::string appVersionRequired_;
  std::string appVersionRecommended_;
};

// Like the registration result, this carries no request id. The caller recognises it by its type
// and cannot match it to an id from the start result.
class eEventResultLoginStart : public eClientEvent {
 public:
  eEventResultLoginStart(int result, const std::string& app_version_required,
                         const std::string& app_version_recommended)
      : result_(result),
        appVersionRequired_(app_version_required),
        appVersionRecommended_(app_version_recommended) {}
  int GetType() const override { return EVENT_RESULT_LOGIN_START; }
  int GetResult() const { return result_; }
  const std::string& GetAppVersionRequired() const { return appVersionRequired_; }
  const std::string& GetAppVersionRecommended() const { return appVersionRecommended_; }

 private:
  int result_;
  std::string appVersionRequired_;
  std::string appVersionRecommended_;
};

// A result with the anti-brute-force verdict and the time of the next try.
class eEventResultAntiBruteForce : public eClientEvent {
 public:
  // Keeps the general result and the anti-brute-force verdict as separate numbers, and a reader
  // should look at both. The time is passed through without conversion or range check. The class
  // leaves GetType open, so it serves only as a base.
  eEventResultAntiBruteForce(int result, int anti_brute_force_result,
                             uint64_t next_try_available_dt)
      : result_(result),
        antiBruteForceResult_(anti_brute_force_result),
        nextTryAvailableDT_(next_try_available_dt) {}
  int GetResult() const { return result_; }
  int GetAntiBruteForceResult() const { return antiBruteForceResult_; }
  uint64_t GetNextTryAvailableDT() const { return nextTryAvailableDT_; }

 private:
  int result_;
  int antiBruteForceResult_;
  uint64_t nextTryAvailableDT_;
};

class eEventResultApproveCode : public eEventResultAntiBruteForce {
 public:
  using eEventResultAntiBruteForce::eEventResultAntiBruteForce;
  int GetType() const override { return EVENT_RESULT_APPROVE_CODE; }
};

// Derives straight from eClientEvent because it has no verdict and no next-try time. It must not
// be cast to eEventResultAntiBruteForce along with the neighbouring auth results.
class eEventResultAuthSet : public eClientEvent {
 public:
  explicit eEventResultAuthSet(int result) : result_(result) {}
  int GetType() const override { return EVENT_RESULT_AUTH_SET; }
  int GetResult() const { return result_; }

 private:
  int result_;
};

// There are two start types for a check, 5 and 6 (by hash), but one final type, 28. With no
// request id among the fields, the event itself does not say which kind of check it answers.
class eEventResultAuthCheck : public eEventResultAntiBruteForce {
 public:
  using eEventResultAntiBruteForce::eEventResultAntiBruteForce;
  int GetType() const override { return EVENT_RESULT_AUTH_CHECK; }
};

// The one anti-brute-force result here that names its request. It keeps the id itself and is not
// an eEventRequestResult, so code that handles request results through that base must treat it
// separately.
class eEventResultAuthChangeStart : public eEventResultAntiBruteForce {
 public:
  // The id comes first and the other three arguments go on to the base: (7, 0, 1, 500) gives
  // GetRequestId 7, GetResult 0, GetAntiBruteForceResult 1 and GetNextTryAvailableDT 500.
  eEventResultAuthChangeStart(int request_id, int result, int anti_brute_force_result,
                              uint64_t next_try_available_dt)
      : eEventResultAntiBruteForce(result, anti_brute_force_result, next_try_available_dt),
        requestId_(request_id) {}
  int GetType() const override { return EVENT_RESULT_AUTH_CHANGE_START; }
  int GetRequestId() const { return requestId_; }

 private:
  int requestId_;
};

class eEventResultAuthRestoreStart : public eEventResultAntiBruteForce {
 public:
  // Two times of the same type stand side by side. The first goes to the base as the next-try
  // time, the second stays here as the time of the admin request; swapping them would compile and
  // mislead the caller.
  eEventResultAuthRestoreStart(int result, int anti_brute_force_result,
                               uint64_t next_try_available_dt,
                               uint64_t date_time_of_admin_permision_request,
                               const std::string& user_phone_number_masked)
      : eEventResultAntiBruteForce(result, anti_brute_force_result, next_try_available_dt),
        dateTimeOfAdminPermisionRequest_(date_time_of_admin_permision_request),
        userPhoneNumberMasked_(user_phone_number_masked) {}
  int GetType() const override { return EVENT_RESULT_AUTH_RESTORE_START; }
  uint64_t GetDateTimeOfAdminPermisionRequest() const { return dateTimeOfAdminPermisionRequest_; }
  const std::string& GetUserPhoneNumberMasked() const { return userPhoneNumberMasked_; }

 private:
  uint64_t dateTimeOfAdminPermisionRequest_;
  std::string userPhoneNumberMasked_;
};

// ---- final results with a request id -----------------------------------------

// A final result that names its request.
class eEventRequestResult : public eClientEvent {
 public:
  // Has the same two fields as eEventRequestStartResult but is an unrelated class, so a cast must
  // not cross from one to the other. The result is not limited to the eRequestStartResult values.
  eEventRequestResult(int request_id, int result) : requestId_(request_id), result_(result) {}
  int GetRequestId() const { return requestId_; }
  int GetResult() const { return result_; }

 private:
  int requestId_;
  int result_;
};

class eEventResultUserCheck : public eEventRequestResult {
 public:
  using eEventRequestResult::eEventRequestResult;
  int GetType() const override { return EVENT_RESULT_USER_CHECK; }
};

class eEventResultUserPhoneNumberSet : public eEventRequestResult {
 public:
  using eEventRequestResult::eEventRequestResult;
  int GetType() const override { return EVENT_RESULT_USER_PHONE_NUMBER_SET; }
};

// Reports on the start of an upload and adds the link to the id and result. The later
// eEventResultResourceUpload has an id and a link too, which lets a caller tie the two together.
class eEventResultResourceUploadStart : public eEventRequestResult {
 public:
  eEventResultResourceUploadStart(int request_id, int result, const eLink& link)
      : eEventRequestResult(request_id, result), link_(link) {}
  int GetType() const override { return EVENT_RESULT_RESOURCE_UPLOAD_START; }
  const eLink& GetLink() const { return link_; }

 private:
  eLink link_;
};

// Has a request id but no result field, so it derives from eClientEvent directly and cannot be
// read as an eEventRequestResult.
class eEventResultResourceUpload : public eClientEvent {
 public:
  eEventResultResourceUpload(int request_id, const eLink& link)
      : requestId_(request_id), link_(link) {}
  int GetType() const override { return EVENT_RESULT_RESOURCE_UPLOAD; }
  int GetRequestId() const { return requestId_; }
  const eLink& GetLink() const { return link_; }

 private:
  int requestId_;
  eLink link_;
};

class eEventResultResourceDownloadStart : public eEventRequestResult {
 public:
  // The recall time is stored for any result, and there is no separate flag that says whether the
  // resource was recalled.
  eEventResultResourceDownloadStart(int request_id, int result, uint64_t recalled_date_time)
      : eEventRequestResult(request_id, result), recalledDateTime_(recalled_date_time) {}
  int GetType() const override { return EVENT_RESULT_RESOURCE_DOWNLOAD_START; }
  uint64_t GetRecalledDateTime() const { return recalledDateTime_; }

 private:
  uint64_t recalledDateTime_;
};

// The downloaded content, either in memory (`data`) or in a file
// (`filePath`, with no data and a size of 0). A load that failed carries
// neither and says so in IsLoaded; the resource's status still tells where
// its payload is (a complete one stays complete and can be loaded again).
class eEventResultResourceDownload : public eEventResourceBase {
 public:
  // Takes `data_size` bytes from `data` (a null `data` carries none).
  eEventResultResourceDownload(const eResource& resource, const void* data, int data_size,
                               const std::wstring& file_path, bool loaded = true);
  int GetType() const override { return EVENT_RESULT_RESOURCE_DOWNLOAD; }
  // Points into the buffer the event owns, so the bytes are gone once the batch is released. It is
  // null when the event carries no data; use it together with GetDataSize, since the bytes have no
  // terminator to rely on.
  const uint8_t* GetData() const { return data_.get(); }
  int GetDataSize() const { return dataSize_; }
  const std::wstring& GetFilePath() const { return filePath_; }
  // False when the content could not be loaded into its target.
  bool IsLoaded() const { return loaded_; }

 private:
  // The array form makes the destructor use delete[], which a buffer made with new[] requires. It
  // also gives the event sole ownership of the bytes.
  std::unique_ptr<uint8_t[]> data_;
  // The initial value pairs with the empty pointer above: unless the constructor sets them, the
  // event has a null buffer and a size of 0, never a size without bytes.
  int dataSize_ = 0;
  std::wstring filePath_;
  bool loaded_ = true;
};

// The aliases are copied as a list, and the link they were made for is not among the fields. The
// caller has to remember it under the request id.
class eEventResultResourcesCreateAliases : public eEventRequestResult {
 public:
  eEventResultResourcesCreateAliases(int request_id, int result, const std::vector<eLink>& aliases)
      : eEventRequestResult(request_id, result), aliases_(aliases) {}
  int GetType() const override { return EVENT_RESULT_RESOURCES_CREATE_ALIASES; }
  const std::vector<eLink>& GetAliases() const { return aliases_; }

 private:
  std::vector<eLink> aliases_;
};

class eEventResultResourceInfosGet : public eClientEvent {
 public:
  // No request id here: the answer is matched by its link. The link also comes before the result,
  // unlike in the events that start with a request id. An empty list is stored as it is, so
  // GetResult is needed to tell a failure from an answer without records.
  eEventResultResourceInfosGet(const eLink& link, int result,
                               const std::vector<eDeliveryInfo>& infos)
      : link_(link), result_(result), infos_(infos) {}
  int GetType() const override { return EVENT_RESULT_RESOURCE_INFOS_GET; }
  const eLink& GetLink() const { return link_; }
  int GetResult() const { return result_; }
  const std::vector<eDeliveryInfo>& GetInfos() const { return infos_; }

 private:
  eLink link_;
  int result_;
  std::vector<eDeliveryInfo> infos_;
};

class eEventResultResourceGetState : public eEventResourceBase {
 public:
  // Passes the record to the base and keeps the link beside it, so the caller can match the answer
  // by link without looking inside the record.
  eEventResultResourceGetState(const eResource& resource, const eLink& link, int result)
      : eEventResourceBase(resource), link_(link), result_(result) {}
  int GetType() const override { return EVENT_RESULT_RESOURCE_GET_STATE; }
  const eLink& GetLink() const { return link_; }
  int GetResult() const { return result_; }

 private:
  eLink link_;
  int result_;
};

class eEventResultResourceSetRead : public eClientEvent {
 public:
  eEventResultResourceSetRead(const eLink& link, int result) : link_(link), result_(result) {}
  int GetType() const override { return EVENT_RESULT_RESOURCE_SET_READ; }
  const eLink& GetLink() const { return link_; }
  int GetResult() const { return result_; }

 private:
  eLink link_;
  int result_;
};

// The answer to a recall this client asked for, with a result and matched by link. A recall pushed
// by the service arrives as eEventNtfResourceRecalled (46) instead, which has a time but no
// result.
class eEventResultResourceRecall : public eClientEvent {
 public:
  eEventResultResourceRecall(const eLink& link, int result, uint64_t recalled_dt)
      : link_(link), result_(result), recalledDT_(recalled_dt) {}
  int GetType() const override { return EVENT_RESULT_RESOURCE_RECALL; }
  const eLink& GetLink() const { return link_; }
  int GetResult() const { return result_; }
  uint64_t GetRecalledDT() const { return recalledDT_; }

 private:
  eLink link_;
  int result_;
  uint64_t recalledDT_;
};

class eEventResultResourceDeleteCache : public eEventRequestResult {
 public:
  // Four ints in a row, so the order matters and the compiler cannot check it: (7, 0, 5, 3) means
  // request 7, result 0, five found and three deleted. The counts are kept apart, which lets the
  // caller see that two were left.
  eEventResultResourceDeleteCache(int request_id, int result, int found_count, int deleted_count)
      : eEventRequestResult(request_id, result),
        foundCount_(found_count),
        deletedCount_(deleted_count) {}
  int GetType() const override { return EVENT_RESULT_RESOURCE_DELETE_CACHE; }
  int GetFoundCount() const { return foundCount_; }
  int GetDeletedCount() const { return deletedCount_; }

 private:
  int foundCount_;
  int deletedCount_;
};

// ---- pushed notifications ------------------------------------------------------

class eEventNtfResourceDeliveryUpdate : public eClientEvent {
 public:
  // Carries a single delivery record, while eEventResultResourceInfosGet delivers a list. A caller
  // that keeps its own list updates it with this one record rather than replacing the list.
  eEventNtfResourceDeliveryUpdate(const eLink& link, const eDeliveryInfo& delivery_info)
      : link_(link), deliveryInfo_(delivery_info) {}
  int GetType() const override { return EVENT_NTF_RESOURCE_DELIVERY_UPDATE; }
  const eLink& GetLink() const { return link_; }
  const eDeliveryInfo& GetDeliveryInfo() const { return deliveryInfo_; }

 private:
  eLink link_;
  eDeliveryInfo deliveryInfo_;
};

class eEventNtfAuthWillExpire : public eClientEvent {
 public:
  explicit eEventNtfAuthWillExpire(uint64_t expiry_date_time) : expiryDateTime_(expiry_date_time) {}
  int GetType() const override { return EVENT_NTF_AUTH_WILL_EXPIRE; }
  uint64_t GetExpiryDateTime() const { return expiryDateTime_; }

 private:
  uint64_t expiryDateTime_;
};

class eEventNtfResourceRecalled : public eClientEvent {
 public:
  // The time is stored as given, without conversion. There is no request id, since no request of
  // the caller leads to it; the link tells which resource is meant.
  eEventNtfResourceRecalled(const eLink& link, uint64_t date_and_time)
      : link_(link), dateAndTime_(date_and_time) {}
  int GetType() const override { return EVENT_NTF_RESOURCE_RECALLED; }
  const eLink& GetLink() const { return link_; }
  uint64_t GetDateAndTime() const { return dateAndTime_; }

 private:
  eLink link_;
  uint64_t dateAndTime_;
};

// ---- the core's service-id answer ------------------------------------------

// Result 0: the name server answered (each item has its own outcome); -1:
// no answer (the list is empty).
class eEventResultServiceIds : public eEventRequestResult {
 public:
  // Two levels of outcome have to be read in order: first GetResult for the whole query, then the
  // outcome inside each item. A result of 0 therefore does not mean that every id was resolved.
  eEventResultServiceIds(int request_id, int result,
                         const std::vector<xBase::eServiceIdResolveResult>& results)
      : eEventRequestResult(request_id, result), results_(results) {}
  int GetType() const override { return EVENT_RESULT_SERVICE_IDS; }
  const std::vector<xBase::eServiceIdResolveResult>& GetResults() const { return results_; }

 private:
  std::vector<xBase::eServiceIdResolveResult> results_;
};

// ---- the batch handed to the caller ------------------------------------------

// A read-only list of events; valid until the caller releases it.
class eEvents {
 public:
  // The caller sees just this reading interface. Adding, moving and clearing belong to
  // xClientAPI::eEventsImpl, which owns the events and deletes them in its destructor, so the
  // destructor must be virtual for a delete through this base.
  virtual ~eEvents() = default;
  virtual int GetCount() const = 0;
  // The event at `index`, or null when the index is not below the count.
  virtual const eClientEvent* GetAt(int index) const = 0;
};

}  // namespace xRD
