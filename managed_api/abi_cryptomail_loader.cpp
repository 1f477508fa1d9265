// The cryptomail loader's part of the flat C interface: CryptomailLoad, the
// loader executor (header, body, attachments, set-read, recall, delivery
// infos), the downloaded attachments and their decrypted contents, the
// delivery infos and e-mail headers it hands out, and the handlers of the
// loader and of its requests.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client_api/client_values.h"
#include "client_api_with_email/client_with_mail_api.h"
#include "client_api_with_email/client_with_mail_client.h"
#include "client_api_with_email/cryptomail_api.h"
#include "managed_api/internal/abi_handles.h"
#include "managed_api/managed_abi.h"

namespace xManagedAPI {
namespace {

using xClientWithEmail::iAttachmentDownload;
using xClientWithEmail::iCryptomailExecutor_Loader;
using xClientWithEmail::iRDAccount;
using eLoaderPtr = std::shared_ptr<iCryptomailExecutor_Loader>;
using eDownloadPtr = std::shared_ptr<iAttachmentDownload>;

// The listener gets no handle to the loader, only numbers, the link's text and lent objects. One
// handler serves the whole load, with a callback for each kind of event.
class eLoadHandler : public xClientWithEmail::iCryptomailHandler_Loader, public iManagedHandler {
 public:
  // The core passes only the previous state. The current one is read from the loader at this
  // moment, which is why an event without a loader is dropped.
  void OnStateChange(eLoaderPtr loader, int previous) override {
    if (!loader) return;
    Notify(listener_, &zvk_callbacks::cm_load_state_change, static_cast<int32_t>(loader->State()),
           static_cast<int32_t>(previous));
  }
  void OnAttachmentUpdate(eLoaderPtr, eDownloadPtr attachment) override {
    // With an empty listener slot the call ends here, before a handle is built that nobody would
    // receive.
    if (!attachment || listener_.Get() == 0) return;
    // The handle lives on the stack and ends with this method. The listener may read it during the
    // callback but must neither keep nor release it. A handle that lasts comes from
    // zvk_loader_attachment_item.
    eSharedHandle<iAttachmentDownload> lent(std::move(attachment));
    // The cast passes the handle as the base type zvk_object*, which the functions taking an
    // attachment expect, instead of the concrete handle class.
    Notify(listener_, &zvk_callbacks::cm_load_attachment_update, 0,
           static_cast<zvk_object*>(&lent));
  }
  // Only a signal: the listener reads the number itself with zvk_loader_download_rate.
  void OnDownloadRateUpdate(eLoaderPtr) override {
    Notify(listener_, &zvk_callbacks::cm_load_download_rate);
  }
  void OnRecalledNotify(eLoaderPtr loader, uint64_t recalled_date) override {
    if (!loader) return;
    // The text is lent for the length of this call, so a listener that wants to keep the link must
    // copy it.
    Notify(listener_, &zvk_callbacks::cm_load_recalled, loader->Link().Link.c_str(), recalled_date);
  }
  // Shares its callback with the attachment variant below. A null attachment handle tells the
  // listener that the change concerns the loader's own delivery infos.
  void OnDeliveryInfosChangedNotify(eLoaderPtr loader, const xRD::eDeliveryInfo& info) override {
    if (!loader || listener_.Get() == 0) return;
    // Lent from the stack like the attachment handles. The listener reads it with the
    // zvk_delivery_info functions before it returns.
    eValueHandle<xRD::eDeliveryInfo> lent(info);
    // nullptr is cast because a bare one would be passed as std::nullptr_t and not as a
    // zvk_object*.
    Notify(listener_, &zvk_callbacks::cm_load_delivery_infos_changed, loader->Link().Link.c_str(),
           static_cast<zvk_object*>(nullptr), static_cast<zvk_object*>(&lent));
  }
  void OnAttachmentDeliveryInfosChangedNotify(eLoaderPtr loader, eDownloadPtr attachment,
                                              const xRD::eDeliveryInfo& info) override {
    if (!loader || !attachment || listener_.Get() == 0) return;
    // Both handles must outlive the Notify call below, so they are named locals. They are
    // destroyed when the method returns.
    eSharedHandle<iAttachmentDownload> lent_attachment(std::move(attachment));
    eValueHandle<xRD::eDeliveryInfo> lent(info);
    Notify(listener_, &zvk_callbacks::cm_load_delivery_infos_changed, loader->Link().Link.c_str(),
           static_cast<zvk_object*>(&lent_attachment), static_cast<zvk_object*>(&lent));
  }
  eListenerSlot& Listener() override { return listener_; }

 private:
  eListenerSlot listener_;
};

// Reports the end of one recall. The core gives it no loader, so the link's text is all that tells
// the listener which message was meant.
class eRecallHandler : public xClientWithEmail::iCryptomailHandler_LoaderRecall,
                       public iManagedHandler {
 public:
  void OnComplete(const xRD::eLink& link, uint64_t recalled_date, int result) override {
    Notify(listener_, &zvk_callbacks::cm_load_recall_complete, link.Link.c_str(), recalled_date,
           static_cast<int32_t>(result));
  }
  eListenerSlot& Listener() override { return listener_; }

 private:
  eListenerSlot listener_;
};

// A delivery-infos fetch of the loader or, with `attachment`, of one of its
// attachments (the listener finds the attachment by the link).
class eDeliveryInfosHandler : public xClientWithEmail::iCryptomailHandler_LoaderDeliveryInfos,
                              public iManagedHandler {
 public:
  // The flag is set once by the factory function: false for the loader's own fetch, true for that
  // of an attachment.
  explicit eDeliveryInfosHandler(bool attachment) : attachment_(attachment) {}
  void OnComplete(const xRD::eLink& link, int result) override {
    // The two branches of the choice must have one type, so both callbacks have to keep the same
    // signature: the link's text, then the result.
    Notify(listener_,
           attachment_ ? &zvk_callbacks::cm_load_attachment_delivery_infos_complete
                       : &zvk_callbacks::cm_load_delivery_infos_complete,
           link.Link.c_str(), static_cast<int32_t>(result));
  }
  eListenerSlot& Listener() override { return listener_; }

 private:
  // Constant, because the handler may already be with the core when the fetch completes, and the
  // completion must go to the callback chosen at the start.
  const bool attachment_;
  eListenerSlot listener_;
};

// A set-read's handler: its completion is not passed on.
class eSetReadHandler : public xClientWithEmail::iCryptomailHandler_LoaderSetRead {
 public:
  // The object exists because SetRead takes a handler. It has no listener slot and is no
  // iManagedHandler, so a managed listener cannot be attached to it.
  void OnComplete(const xRD::eLink& /*link*/, int /*result*/) override {}
};

// Fixes the result type to int32_t, so callers can pass a plain 0 or an error constant as
// `failed`. `what` is the name of the call that OnShared is given.
template <class F>
int32_t OnLoader(zvk_object* handle, const char* what, int32_t failed, F&& body) {
  return OnShared<iCryptomailExecutor_Loader>(handle, what, failed, std::forward<F>(body));
}

// 0 selects the embedded files and 1 the ordinary attachments. Any other number gives an empty
// list, so its count is 0 and it has no items. The vector is returned by value, so each call works
// on a list of its own.
std::vector<eDownloadPtr> LoaderAttachments(const iCryptomailExecutor_Loader& l, int32_t which) {
  if (which == 0) return l.Embedded();
  if (which == 1) return l.Attachments();
  return {};
}

// Makes a new handle for one entry, which passes to the caller. The list may be a temporary,
// because nothing refers to it after the return.
zvk_object* InfoHandle(const std::vector<xRD::eDeliveryInfo>& infos, int32_t index) {
  // The sign is tested before the cast to size_t. With 3 entries, 0 to 2 are accepted, while -1
  // and 3 give null.
  if (index < 0 || static_cast<size_t>(index) >= infos.size()) return nullptr;
  return new eValueHandle<xRD::eDeliveryInfo>(infos[static_cast<size_t>(index)]);
}

// The boxes of one group of a header: From is one group without a name.
const std::vector<xEmail::eEmailGroup>* HeaderGroups(const xEmail::eEmailHeader& h,
                                                     int32_t which) {
  // 0, the From group, also ends in the default branch, because it is a plain list of boxes and
  // not a list of groups. Callers deal with 0 before they come here.
  switch (which) {
    case 1: return &h.to;
    case 2: return &h.cc;
    case 3: return &h.bcc;
    default: return nullptr;
  }
}

// Turns a group selection into its list of boxes, or null when the handle is no header or the
// selection does not exist. The result points into the header inside the handle, so it is usable
// only while that handle lives.
const std::vector<xEmail::eEmailBox>* HeaderBoxes(zvk_object* header, int32_t which,
                                                  int32_t group) {
  const auto* h = AsValue<xEmail::eEmailHeader>(header);
  if (h == nullptr) return nullptr;
  // From has just group 0, matching the single group that zvk_email_header_group_count reports for
  // it.
  if (which == 0) return group == 0 ? &h->from : nullptr;
  const auto* groups = HeaderGroups(*h, which);
  if (groups == nullptr || group < 0 || static_cast<size_t>(group) >= groups->size()) {
    return nullptr;
  }
  // The address of the element itself, not of a copy, so the text pointers taken from it later
  // outlive this call.
  return &(*groups)[static_cast<size_t>(group)].addresses;
}

// Adds the last index to HeaderBoxes. If To holds two groups with 2 and 1 boxes, which 1, group 1,
// index 0 finds the third box, while index 1 in the same group gives null.
const xEmail::eEmailBox* HeaderBox(zvk_object* header, int32_t which, int32_t group,
                                   int32_t index) {
  const auto* boxes = HeaderBoxes(header, which, group);
  if (boxes == nullptr || index < 0 || static_cast<size_t>(index) >= boxes->size()) return nullptr;
  return &(*boxes)[static_cast<size_t>(index)];
}

// Stored as int32_t so that the same constant serves as a direct return value and as the failure
// value given to Guarded.
constexpr int32_t kLoadFailParameters = xClientWithEmail::CRYPTOMAIL_LOAD_FAIL_PARAMETERS;
// Returned for a missing handler and also given to OnLoader and OnShared as their failure value,
// so the host cannot tell from this number which handle was wrong.
constexpr int32_t kLoaderParameters = xClientWithEmail::LOADER_REQUEST_FAIL_PARAMETERS;

}  // namespace
}  // namespace xManagedAPI

using namespace xManagedAPI;  // NOLINT: the C functions below are this file's own

extern "C" {

// The new handle passes to the caller. zvk_cryptomail_load takes its own reference to the handler
// inside it.
zvk_object* zvk_cm_load_handler_new(void) {
  return new eSharedHandle<eLoadHandler>(std::make_shared<eLoadHandler>());
}
zvk_object* zvk_cm_recall_handler_new(void) {
  return new eSharedHandle<eRecallHandler>(std::make_shared<eRecallHandler>());
}
// Its handle has the same type as the one from the next function, so the fetch calls accept
// either. The factory used, not the call it is passed to, decides which callback reports the
// completion.
zvk_object* zvk_cm_delivery_infos_handler_new(void) {
  return new eSharedHandle<eDeliveryInfosHandler>(std::make_shared<eDeliveryInfosHandler>(false));
}
// Use this one for zvk_attachment_download_delivery_infos_get, so that the completion arrives
// through the callback for attachments.
zvk_object* zvk_cm_attachment_delivery_infos_handler_new(void) {
  return new eSharedHandle<eDeliveryInfosHandler>(std::make_shared<eDeliveryInfosHandler>(true));
}
// The set-read calls refuse a missing handler, so the host needs this object although no
// completion reaches it.
zvk_object* zvk_cm_set_read_handler_new(void) {
  return new eSharedHandle<eSetReadHandler>(std::make_shared<eSetReadHandler>());
}

// The returned code and the executor are separate answers: the code tells how the load was taken,
// the executor gives access to it.
int32_t zvk_cryptomail_load(void* cryptomail, zvk_object* link, zvk_object* rd_account,
                            zvk_object* handler, zvk_object** executor) {
  // Cleared before any check, so every early return leaves null and not an old handle in the
  // host's variable.
  if (executor != nullptr) *executor = nullptr;
  const xRD::eLink* native_link = AsValue<xRD::eLink>(link);
  // These shared_ptr locals keep the account and the handler alive for the whole call, independent
  // of the handles they came from.
  const std::shared_ptr<iRDAccount> account = SharedOf<iRDAccount>(rd_account);
  const std::shared_ptr<eLoadHandler> load_handler = SharedOf<eLoadHandler>(handler);
  // All four inputs are required and are checked before the core is called. A null executor is
  // allowed.
  if (cryptomail == nullptr || native_link == nullptr || !account || !load_handler) {
    return kLoadFailParameters;
  }
  // Reverses the conversion to void* made by zvk_client_cryptomail, so only a pointer from that
  // function may come in.
  auto* facade = static_cast<xClientWithEmail::iCryptomail*>(cryptomail);
  eLoaderPtr loader;
  const int32_t result = Guarded("CryptomailLoad", kLoadFailParameters, [&] {
    return static_cast<int32_t>(
        facade->CryptomailLoad(*native_link, account, load_handler, loader));
  });
  // The test is on the loader and not on the result, so a loader that the core supplies with a
  // failure code still reaches the host. The caller then owns the new handle.
  if (loader && executor != nullptr) {
    *executor = new eSharedHandle<iCryptomailExecutor_Loader>(std::move(loader));
  }
  return result;
}

// type and id are handed on without a check here. The core's own answer comes back as the result.
int32_t zvk_loader_load_attachment(zvk_object* loader, int32_t type, int32_t id, const char* path) {
  return OnLoader(loader, "LoadAttachment", kLoaderParameters,
                  [&](iCryptomailExecutor_Loader& l) { return l.LoadAttachment(type, id, Text(path)); });
}
int32_t zvk_loader_set_read(zvk_object* loader, zvk_object* handler) {
  const auto set_read = SharedOf<eSetReadHandler>(handler);
  // The handler is tested before the loader is looked at, so a wrong one ends the call without
  // reaching the core.
  if (!set_read) return kLoaderParameters;
  return OnLoader(loader, "SetRead", kLoaderParameters,
                  [&](iCryptomailExecutor_Loader& l) { return l.SetRead(set_read); });
}
// The returned number only answers the request. The recalled date and the final result arrive
// later through eRecallHandler::OnComplete.
int32_t zvk_loader_recall(zvk_object* loader, uint64_t delayed_date, zvk_object* handler) {
  const auto recall = SharedOf<eRecallHandler>(handler);
  if (!recall) return kLoaderParameters;
  return OnLoader(loader, "Recall", kLoaderParameters,
                  [&](iCryptomailExecutor_Loader& l) { return l.Recall(delayed_date, recall); });
}
// The list itself is not returned. After the completion callback the host reads it with
// zvk_loader_delivery_infos_count and zvk_loader_delivery_info_item.
int32_t zvk_loader_delivery_infos_get(zvk_object* loader, zvk_object* handler) {
  const auto infos = SharedOf<eDeliveryInfosHandler>(handler);
  if (!infos) return kLoaderParameters;
  return OnLoader(loader, "DeliveryInfosGet", kLoaderParameters,
                  [&](iCryptomailExecutor_Loader& l) { return l.DeliveryInfosGet(infos); });
}
// Cancel has no result, so the lambda returns 0 to fit OnLoader, and the cast to void drops that
// number on purpose.
void zvk_loader_cancel(zvk_object* loader) {
  static_cast<void>(OnLoader(loader, "Cancel", 0, [](iCryptomailExecutor_Loader& l) {
    l.Cancel();
    return 0;
  }));
}
// 0 is also the answer for a wrong handle, so it does not prove that a loader is present. The same
// holds for the two fail reasons below.
int32_t zvk_loader_state(zvk_object* loader) {
  return OnLoader(loader, "State", 0, [](iCryptomailExecutor_Loader& l) { return l.State(); });
}
int32_t zvk_loader_fail_reason(zvk_object* loader) {
  return OnLoader(loader, "FailReason", 0,
                  [](iCryptomailExecutor_Loader& l) { return l.FailReason(); });
}
int32_t zvk_loader_fail_reason_service(zvk_object* loader) {
  return OnLoader(loader, "FailReasonService", 0,
                  [](iCryptomailExecutor_Loader& l) { return l.FailReasonService(); });
}
// native holds a reference of its own, so the loader cannot go away between the test and the read.
// The other short getters rely on this too.
float zvk_loader_download_rate(zvk_object* loader) {
  const eLoaderPtr native = SharedOf<iCryptomailExecutor_Loader>(loader);
  return native ? native->DownloadRate() : 0.0f;
}
// The pointer refers to text kept by the loader and not to a copy, so the host must copy it before
// it releases the loader. This relies on Link() returning a reference: a link returned by value
// would be gone by the time the host reads it.
const char* zvk_loader_link(zvk_object* loader) {
  const eLoaderPtr native = SharedOf<iCryptomailExecutor_Loader>(loader);
  return native ? native->Link().Link.c_str() : nullptr;
}
// Each call makes a new header handle, which passes to the caller. The zvk_email_header functions
// read it.
zvk_object* zvk_loader_email_header(zvk_object* loader) {
  return OnShared<iCryptomailExecutor_Loader>(
      loader, "EmailHeader", static_cast<zvk_object*>(nullptr),
      [](iCryptomailExecutor_Loader& l) -> zvk_object* {
        // The stated return type turns the new handle into a zvk_object*, the same type as the
        // null given above for failure.
        return new eValueHandle<xEmail::eEmailHeader>(l.EmailHeader());
      });
}
// The body goes out as an object made by TextBuffer, not as a bare text pointer like the link.
zvk_object* zvk_loader_html_body(zvk_object* loader) {
  return OnShared<iCryptomailExecutor_Loader>(
      loader, "HTMLBody", static_cast<zvk_object*>(nullptr),
      [](iCryptomailExecutor_Loader& l) { return TextBuffer(l.HTMLBody()); });
}
// Counts a list fetched for this call alone. 0 means an empty list, an unknown `which` or a wrong
// handle.
int32_t zvk_loader_attachments_count(zvk_object* loader, int32_t which) {
  return OnLoader(loader, "Attachments", 0, [&](iCryptomailExecutor_Loader& l) {
    return static_cast<int32_t>(LoaderAttachments(l, which).size());
  });
}
// Fetches the list again, so an index is good only as long as the list has not changed since it
// was counted. The host should be ready for null even below the counted number.
zvk_object* zvk_loader_attachment_item(zvk_object* loader, int32_t which, int32_t index) {
  return OnShared<iCryptomailExecutor_Loader>(
      loader, "Attachments", static_cast<zvk_object*>(nullptr),
      [&](iCryptomailExecutor_Loader& l) { return ItemHandle(LoaderAttachments(l, which), index); });
}
uint32_t zvk_loader_restrictions(zvk_object* loader) {
  const eLoaderPtr native = SharedOf<iCryptomailExecutor_Loader>(loader);
  return native ? static_cast<uint32_t>(native->Restrictions()) : 0;
}
int32_t zvk_loader_state_recall(zvk_object* loader) {
  const eLoaderPtr native = SharedOf<iCryptomailExecutor_Loader>(loader);
  return native ? native->StateRecall() : 0;
}
// 0 is returned for a wrong handle as well as for a date that is 0 in the loader.
uint64_t zvk_loader_recall_delayed_date(zvk_object* loader) {
  const eLoaderPtr native = SharedOf<iCryptomailExecutor_Loader>(loader);
  return native ? native->RecallDelayedDate() : 0;
}
uint64_t zvk_loader_recalled_date(zvk_object* loader) {
  const eLoaderPtr native = SharedOf<iCryptomailExecutor_Loader>(loader);
  return native ? native->RecalledDate() : 0;
}
int32_t zvk_loader_delivery_infos_count(zvk_object* loader) {
  const eLoaderPtr native = SharedOf<iCryptomailExecutor_Loader>(loader);
  return native ? static_cast<int32_t>(native->DeliveryInfos().size()) : 0;
}
// InfoHandle checks the index, so one past the end gives null. A handle that is returned passes to
// the caller, unlike the infos lent in callbacks.
zvk_object* zvk_loader_delivery_info_item(zvk_object* loader, int32_t index) {
  const eLoaderPtr native = SharedOf<iCryptomailExecutor_Loader>(loader);
  return native ? InfoHandle(native->DeliveryInfos(), index) : nullptr;
}

// -1 and not 0 for a wrong handle, so that the answer cannot be mistaken for an attachment with id
// 0.
int32_t zvk_attachment_download_id(zvk_object* attachment) {
  const eDownloadPtr native = SharedOf<iAttachmentDownload>(attachment);
  return native ? native->Id() : -1;
}
int32_t zvk_attachment_download_type(zvk_object* attachment) {
  const eDownloadPtr native = SharedOf<iAttachmentDownload>(attachment);
  return native ? native->Type() : 0;
}
// The text belongs to the attachment. With a handle lent to a callback it must be copied before
// the callback returns.
const char* zvk_attachment_download_name(zvk_object* attachment) {
  const eDownloadPtr native = SharedOf<iAttachmentDownload>(attachment);
  return native ? native->DisplayName().c_str() : nullptr;
}
uint32_t zvk_attachment_download_size(zvk_object* attachment) {
  const eDownloadPtr native = SharedOf<iAttachmentDownload>(attachment);
  return native ? static_cast<uint32_t>(native->Size()) : 0;
}
float zvk_attachment_download_rate(zvk_object* attachment) {
  const eDownloadPtr native = SharedOf<iAttachmentDownload>(attachment);
  return native ? native->DownloadRate() : 0.0f;
}
int32_t zvk_attachment_download_state(zvk_object* attachment) {
  const eDownloadPtr native = SharedOf<iAttachmentDownload>(attachment);
  return native ? static_cast<int32_t>(native->State()) : 0;
}
int32_t zvk_attachment_download_fail_reason(zvk_object* attachment) {
  const eDownloadPtr native = SharedOf<iAttachmentDownload>(attachment);
  return native ? native->FailReason() : 0;
}
int32_t zvk_attachment_download_wait_reason(zvk_object* attachment) {
  const eDownloadPtr native = SharedOf<iAttachmentDownload>(attachment);
  return native ? static_cast<int32_t>(native->WaitReason()) : 0;
}
// The same link text identifies the attachment when a delivery-infos fetch completes, because that
// callback carries no attachment handle.
const char* zvk_attachment_download_link(zvk_object* attachment) {
  const eDownloadPtr native = SharedOf<iAttachmentDownload>(attachment);
  return native ? native->Link().Link.c_str() : nullptr;
}
// Takes the same kind of handler as zvk_loader_set_read, so zvk_cm_set_read_handler_new serves
// both calls.
int32_t zvk_attachment_download_set_read(zvk_object* attachment, zvk_object* handler) {
  const auto set_read = SharedOf<eSetReadHandler>(handler);
  if (!set_read) return kLoaderParameters;
  return OnShared<iAttachmentDownload>(attachment, "SetRead", kLoaderParameters,
                                       [&](iAttachmentDownload& a) { return a.SetRead(set_read); });
}
// Does not check which factory made the handler. One made for the loader is accepted too, but then
// reports through the loader's callback.
int32_t zvk_attachment_download_delivery_infos_get(zvk_object* attachment, zvk_object* handler) {
  const auto infos = SharedOf<eDeliveryInfosHandler>(handler);
  if (!infos) return kLoaderParameters;
  return OnShared<iAttachmentDownload>(attachment, "DeliveryInfosGet", kLoaderParameters,
                                       [&](iAttachmentDownload& a) {
                                         return a.DeliveryInfosGet(infos);
                                       });
}
int32_t zvk_attachment_download_delivery_infos_count(zvk_object* attachment) {
  const eDownloadPtr native = SharedOf<iAttachmentDownload>(attachment);
  return native ? static_cast<int32_t>(native->DeliveryInfos().size()) : 0;
}
// Follows the rules of zvk_loader_delivery_info_item: null for an index out of range, otherwise a
// new handle for the caller.
zvk_object* zvk_attachment_download_delivery_info_item(zvk_object* attachment, int32_t index) {
  const eDownloadPtr native = SharedOf<iAttachmentDownload>(attachment);
  return native ? InfoHandle(native->DeliveryInfos(), index) : nullptr;
}
int32_t zvk_attachment_content_storage_type(zvk_object* attachment) {
  const eDownloadPtr native = SharedOf<iAttachmentDownload>(attachment);
  return native ? static_cast<int32_t>(native->Cryptocontent().StorageType()) : 0;
}
// Gives the address of the contents as the attachment holds them, with no copy made here. The host
// takes the length from zvk_attachment_content_buffer_size and must keep the attachment while it
// reads.
const uint8_t* zvk_attachment_content_buffer(zvk_object* attachment) {
  const eDownloadPtr native = SharedOf<iAttachmentDownload>(attachment);
  return native ? native->Cryptocontent().Buffer() : nullptr;
}
int64_t zvk_attachment_content_buffer_size(zvk_object* attachment) {
  const eDownloadPtr native = SharedOf<iAttachmentDownload>(attachment);
  return native ? static_cast<int64_t>(native->Cryptocontent().BufferSize()) : 0;
}
// The path is returned as an object made by TextBuffer, so the host receives a handle here and not
// a text pointer as for the name.
zvk_object* zvk_attachment_content_dst_path(zvk_object* attachment) {
  return OnShared<iAttachmentDownload>(
      attachment, "DstPath", static_cast<zvk_object*>(nullptr),
      [](iAttachmentDownload& a) { return TextBuffer(a.Cryptocontent().DstPath()); });
}

// The text is read out of the value in the info handle, so it is usable only while that handle
// exists. For an info lent in a callback, that is until the callback returns.
const char* zvk_delivery_info_addressee(zvk_object* info) {
  const auto* value = AsValue<xRD::eDeliveryInfo>(info);
  return value == nullptr ? nullptr : value->Addressee().c_str();
}
const char* zvk_delivery_info_device_info(zvk_object* info) {
  const auto* value = AsValue<xRD::eDeliveryInfo>(info);
  return value == nullptr ? nullptr : value->DeviceInfo().c_str();
}
// -1 marks a wrong handle, as it does for the status below, while the date uses 0.
int32_t zvk_delivery_info_app_type(zvk_object* info) {
  const auto* value = AsValue<xRD::eDeliveryInfo>(info);
  return value == nullptr ? -1 : value->AppType();
}
const char* zvk_delivery_info_location(zvk_object* info) {
  const auto* value = AsValue<xRD::eDeliveryInfo>(info);
  return value == nullptr ? nullptr : value->Location().c_str();
}
uint64_t zvk_delivery_info_date(zvk_object* info) {
  const auto* value = AsValue<xRD::eDeliveryInfo>(info);
  return value == nullptr ? 0 : value->DateTime();
}
int32_t zvk_delivery_info_status(zvk_object* info) {
  const auto* value = AsValue<xRD::eDeliveryInfo>(info);
  return value == nullptr ? -1 : value->Status();
}

// Points into the header's own string, so the text lasts as long as the header handle, even after
// the loader handle is released.
const char* zvk_email_header_subject(zvk_object* header) {
  const auto* value = AsValue<xEmail::eEmailHeader>(header);
  return value == nullptr ? nullptr : value->subject.c_str();
}
int64_t zvk_email_header_date(zvk_object* header) {
  const auto* value = AsValue<xEmail::eEmailHeader>(header);
  return value == nullptr ? 0 : value->origDate;
}
// A host walks a header in three steps: groups, boxes of a group, then name and address of a box.
// For To with groups of 2 and 1 boxes the count is 2. From counts as 1 even when it has no boxes.
int32_t zvk_email_header_group_count(zvk_object* header, int32_t which) {
  const auto* value = AsValue<xEmail::eEmailHeader>(header);
  if (value == nullptr) return 0;
  // Answered here because HeaderGroups returns null for 0, which would come out as no groups.
  if (which == 0) return 1;
  const auto* groups = HeaderGroups(*value, which);
  return groups == nullptr ? 0 : static_cast<int32_t>(groups->size());
}
const char* zvk_email_header_group_name(zvk_object* header, int32_t which, int32_t group) {
  const auto* value = AsValue<xEmail::eEmailHeader>(header);
  if (value == nullptr) return nullptr;
  // An empty text means that the group exists but has no name, while null means that there is no
  // such group. The literal lives for the whole program, so no handle has to keep it alive.
  if (which == 0) return group == 0 ? "" : nullptr;
  const auto* groups = HeaderGroups(*value, which);
  if (groups == nullptr || group < 0 || static_cast<size_t>(group) >= groups->size()) {
    return nullptr;
  }
  return (*groups)[static_cast<size_t>(group)].name.c_str();
}
// 0 covers both an empty group and a selection that does not exist. zvk_email_header_group_count
// tells them apart.
int32_t zvk_email_header_box_count(zvk_object* header, int32_t which, int32_t group) {
  const auto* boxes = HeaderBoxes(header, which, group);
  return boxes == nullptr ? 0 : static_cast<int32_t>(boxes->size());
}
const char* zvk_email_header_box_name(zvk_object* header, int32_t which, int32_t group,
                                      int32_t index) {
  const xEmail::eEmailBox* box = HeaderBox(header, which, group, index);
  return box == nullptr ? nullptr : box->name.c_str();
}
// Uses the same lookup as the name, so equal indexes on one header handle give the name and
// address of the same box.
const char* zvk_email_header_box_address(zvk_object* header, int32_t which, int32_t group,
                                         int32_t index) {
  const xEmail::eEmailBox* box = HeaderBox(header, which, group, index);
  return box == nullptr ? nullptr : box->address.c_str();
}

}  // extern "C"
