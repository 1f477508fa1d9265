// The cryptomail sender's part of the flat C interface: CryptomailSend, the
// sender executor (subject, content, restrictions, addresses, attachments,
// sending), the addresses and uploads it lists, and the sender's handler.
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

using xClientWithEmail::iAttachmentUpload;
using xClientWithEmail::iCryptomailAddress;
using xClientWithEmail::iCryptomailExecutor_Sender;
using xClientWithEmail::iRDAccount;
using eSenderPtr = std::shared_ptr<iCryptomailExecutor_Sender>;

// The sender's handler. The body's link is reported once, on the first
// state change after which the sender holds a valid link.
class eSendHandler : public xClientWithEmail::iCryptomailHandler_Sender, public iManagedHandler {
 public:
  // The order matters to the listener: the state change always comes first, and the link, if it is
  // reported at all, follows in the same call.
  void OnStateChange(eSenderPtr sender, iCryptomailExecutor_Sender::eState previous) override {
    if (!sender) return;
    Notify(listener_, &zvk_callbacks::cm_send_state_change, static_cast<int32_t>(sender->State()),
           static_cast<int32_t>(previous));
    // If the link is invalid at the first change and valid at the second, the first reports only a
    // state, the second a state and the link, and the third only a state again.
    if (linkReported_ || !sender->Link().IsValid) return;
    // Set before the listener is called, so a further state change raised from inside that
    // callback does not report the link a second time.
    linkReported_ = true;
    Notify(listener_, &zvk_callbacks::cm_send_link_obtained, static_cast<int32_t>(sender->Id()),
           sender->Link().Link.c_str());
  }
  // The three attachment events share one callback and differ in the kind number: 0 for a new
  // embedded attachment, 1 for an update, 2 for a change of its upload rate. The listener has to
  // use the same numbers.
  void OnNewEmbeddedAttachment(eSenderPtr, std::shared_ptr<iAttachmentUpload> attachment) override {
    Attachment(0, std::move(attachment));
  }
  void OnAttachmentUpdate(eSenderPtr, std::shared_ptr<iAttachmentUpload> attachment) override {
    Attachment(1, std::move(attachment));
  }
  // Carries no number: the listener asks for it with zvk_sender_upload_rate.
  void OnUploadRateUpdate(eSenderPtr) override {
    Notify(listener_, &zvk_callbacks::cm_send_upload_rate);
  }
  void OnAttachmentUploadRateUpdate(eSenderPtr,
                                    std::shared_ptr<iAttachmentUpload> attachment) override {
    Attachment(2, std::move(attachment));
  }
  void OnAddressStateChange(std::shared_ptr<iCryptomailAddress> address,
                            iCryptomailAddress::eState previous) override {
    // No handle is built when there is no address to show or no listener to see it.
    if (!address || listener_.Get() == 0) return;
    // Lent from the stack for the length of the callback. The listener reads the new state from it
    // with zvk_cm_address_state, as only the previous one is passed as a number.
    eSharedHandle<iCryptomailAddress> lent(std::move(address));
    Notify(listener_, &zvk_callbacks::cm_send_address_state_change,
           static_cast<zvk_object*>(&lent), static_cast<int32_t>(previous));
  }
  eListenerSlot& Listener() override { return listener_; }

 private:
  // The common path of the three attachment events. It wraps the upload in a handle that is valid
  // only until the listener returns, so the listener must not store it.
  void Attachment(int32_t kind, std::shared_ptr<iAttachmentUpload> attachment) {
    if (!attachment || listener_.Get() == 0) return;
    eSharedHandle<iAttachmentUpload> lent(std::move(attachment));
    Notify(listener_, &zvk_callbacks::cm_send_attachment, kind, static_cast<zvk_object*>(&lent));
  }

  eListenerSlot listener_;
  // Belongs to the handler and is never set back, so a handler reports one link in its lifetime.
  // Every send needs a handler of its own to have its link reported.
  bool linkReported_ = false;
};

// The sender's counterpart of OnLoader: results are int32_t, and `failed` is the value handed to
// OnShared for a call that cannot be carried out.
template <class F>
int32_t OnSender(zvk_object* handle, const char* what, int32_t failed, F&& body) {
  return OnShared<iCryptomailExecutor_Sender>(handle, what, failed, std::forward<F>(body));
}

// Returns a pointer into the sender and copies nothing, so the caller must hold a reference to the
// sender for as long as it uses the list.
const iCryptomailExecutor_Sender::eAddresses* SenderAddresses(const iCryptomailExecutor_Sender& s,
                                                               int32_t which) {
  switch (which) {
    case 0: return &s.AddressesTo();
    case 1: return &s.AddressesCC();
    case 2: return &s.AddressesBCC();
    // A fourth list for reading only: 3 is valid here, but it is no address type that
    // zvk_sender_address_add would accept.
    case 3: return &s.AddressesUnique();
    default: return nullptr;
  }
}

// Uses the numbers of the loader's lists, 0 for embedded and 1 for ordinary attachments. An
// unknown number gives null here, where the loader's function gives an empty list.
const iCryptomailExecutor_Sender::eAttachments* SenderAttachments(
    const iCryptomailExecutor_Sender& s, int32_t which) {
  if (which == 0) return &s.Embedded();
  if (which == 1) return &s.Attachments();
  return nullptr;
}

constexpr int32_t kSendFailParameters = xClientWithEmail::CRYPTOMAIL_SEND_FAIL_PARAMETERS;
// The setup calls pass this as their failure value, so a wrong sender handle and a sender in the
// wrong state can look the same to the host.
constexpr int32_t kSetupWrongState = xClientWithEmail::SETUP_FAIL_WRONG_STATE;

}  // namespace
}  // namespace xManagedAPI

using namespace xManagedAPI;  // NOLINT: the C functions below are this file's own

extern "C" {

// Make a new one for each send, because the handler remembers that it has reported a link.
zvk_object* zvk_cm_send_handler_new(void) {
  return new eSharedHandle<eSendHandler>(std::make_shared<eSendHandler>());
}

int32_t zvk_cryptomail_send(void* cryptomail, zvk_object* rd_account, zvk_object* handler,
                            zvk_object** executor) {
  // Cleared first, so the host never finds an old handle after a refused call.
  if (executor != nullptr) *executor = nullptr;
  const std::shared_ptr<iRDAccount> account = SharedOf<iRDAccount>(rd_account);
  const std::shared_ptr<eSendHandler> send_handler = SharedOf<eSendHandler>(handler);
  // The account and the handler are required. A null executor is not an error.
  if (cryptomail == nullptr || !account || !send_handler) return kSendFailParameters;
  auto* facade = static_cast<xClientWithEmail::iCryptomail*>(cryptomail);
  eSenderPtr sender;
  const int32_t result = Guarded("CryptomailSend", kSendFailParameters, [&] {
    return static_cast<int32_t>(facade->CryptomailSend(account, send_handler, sender));
  });
  // The sender decides, not the result code, so a sender delivered together with a failure is
  // handed over too. Without an executor variable this reference is simply dropped.
  if (sender && executor != nullptr) {
    *executor = new eSharedHandle<iCryptomailExecutor_Sender>(std::move(sender));
  }
  return result;
}

// Subject, content, addresses and attachments are given in separate calls beforehand. This call
// only starts the sending of what the sender holds, and progress comes through the handler.
int32_t zvk_sender_send(zvk_object* sender) {
  return OnSender(sender, "Send", xClientWithEmail::SEND_FAIL_WRONG_STATE,
                  [](iCryptomailExecutor_Sender& s) { return s.Send(); });
}

// The lambda returns 0 only to satisfy OnSender, and the number is dropped. The host gets no word
// when the handle is wrong.
void zvk_sender_refresh_send_rate(zvk_object* sender) {
  static_cast<void>(OnSender(sender, "RefreshSendRate", 0, [](iCryptomailExecutor_Sender& s) {
    s.RefreshSendRate();
    return 0;
  }));
}

// Reports nothing back, like the refresh above.
void zvk_sender_cancel(zvk_object* sender) {
  static_cast<void>(OnSender(sender, "Cancel", 0, [](iCryptomailExecutor_Sender& s) {
    s.Cancel();
    return 0;
  }));
}

int32_t zvk_sender_setup_subject(zvk_object* sender, const char* subject) {
  return OnSender(sender, "SetupSubject", kSetupWrongState,
                  [&](iCryptomailExecutor_Sender& s) { return s.SetupSubject(Text(subject)); });
}

int32_t zvk_sender_setup_content(zvk_object* sender, const char* html) {
  return OnSender(sender, "SetupContent", kSetupWrongState,
                  [&](iCryptomailExecutor_Sender& s) { return s.SetupContent(Text(html)); });
}

// The flags arrive unsigned and the core takes an int. The cast keeps the bits on the usual
// platforms, so a set top bit shows as a negative number inside and comes back unsigned from
// zvk_sender_restrictions.
int32_t zvk_sender_setup_restrictions(zvk_object* sender, uint32_t restrictions) {
  return OnSender(sender, "SetupRestrictions", kSetupWrongState,
                  [&](iCryptomailExecutor_Sender& s) {
                    return s.SetupRestrictions(static_cast<int>(restrictions));
                  });
}

int32_t zvk_sender_setup_recall_delayed(zvk_object* sender, uint64_t date) {
  return OnSender(sender, "SetupRecallDelayedDateTime", kSetupWrongState,
                  [&](iCryptomailExecutor_Sender& s) { return s.SetupRecallDelayedDateTime(date); });
}

// A wrong type and a wrong sender give different codes: parameters for the first, wrong state for
// the second. The type is judged first, so it is reported even when the sender is also wrong.
int32_t zvk_sender_address_add(zvk_object* sender, int32_t type, const char* email) {
  // Must come before the cast to eType below. The test with two bounds relies on the types being
  // numbered without gaps from TO to BCC.
  if (type < iCryptomailAddress::TO || type > iCryptomailAddress::BCC) {
    return xClientWithEmail::ADDRESS_ADD_FAIL_PARAMETERS;
  }
  return OnSender(sender, "AddressAdd", xClientWithEmail::ADDRESS_ADD_FAIL_WRONG_STATE,
                  [&](iCryptomailExecutor_Sender& s) {
                    return s.AddressAdd(static_cast<iCryptomailAddress::eType>(type), Text(email));
                  });
}

// The type is part of the request, so an address is deleted from the list it is named for. The
// checks run in the same order as for adding.
int32_t zvk_sender_address_delete(zvk_object* sender, int32_t type, const char* email) {
  if (type < iCryptomailAddress::TO || type > iCryptomailAddress::BCC) {
    return xClientWithEmail::ADDRESS_DEL_FAIL_PARAMETERS;
  }
  return OnSender(sender, "AddressDelete", xClientWithEmail::ADDRESS_DEL_FAIL_WRONG_STATE,
                  [&](iCryptomailExecutor_Sender& s) {
                    return s.AddressDelete(static_cast<iCryptomailAddress::eType>(type),
                                           Text(email));
                  });
}

// Takes no type: the address is identified by its e-mail text alone.
int32_t zvk_sender_address_phone_setup(zvk_object* sender, const char* email, const char* phone) {
  return OnSender(sender, "AddressPhoneSetup", xClientWithEmail::PHONE_SET_FAIL_WRONG_STATE,
                  [&](iCryptomailExecutor_Sender& s) {
                    return s.AddressPhoneSetup(Text(email), Text(phone));
                  });
}

int32_t zvk_sender_attachment_add_buffer(zvk_object* sender, const char* name,
                                         const uint8_t* bytes, uint32_t count,
                                         zvk_object** attachment) {
  // Cleared before the parameter check, so the refusal in the next step leaves null as well.
  if (attachment != nullptr) *attachment = nullptr;
  // Null with a count of 0 is accepted as an empty buffer. Null with a count of 5 is refused here,
  // before the core could read from it.
  if (bytes == nullptr && count != 0) return xClientWithEmail::ATTACHMENT_ADD_FAIL_PARAMETERS;
  std::shared_ptr<iAttachmentUpload> added;
  const int32_t result = OnSender(sender, "AttachmentAddBuffer",
                                  xClientWithEmail::ATTACHMENT_ADD_FAIL_WRONG_STATE,
                                  [&](iCryptomailExecutor_Sender& s) {
                                    // `added` is an output of the core. It stays empty when the
                                    // call never reaches the sender.
                                    return s.AttachmentAddBuffer(Text(name), bytes, count, added);
                                  });
  // A handle is made only if the host asked for one. Without it the attachment can still be found
  // later through zvk_sender_attachment_item.
  if (added && attachment != nullptr) *attachment = new eSharedHandle<iAttachmentUpload>(added);
  return result;
}

// The size comes from the host and is passed on without being compared with the file here.
int32_t zvk_sender_attachment_add_file(zvk_object* sender, const char* name, const char* path,
                                       uint32_t size, zvk_object** attachment) {
  if (attachment != nullptr) *attachment = nullptr;
  std::shared_ptr<iAttachmentUpload> added;
  const int32_t result = OnSender(sender, "AttachmentAddFile",
                                  xClientWithEmail::ATTACHMENT_ADD_FAIL_WRONG_STATE,
                                  [&](iCryptomailExecutor_Sender& s) {
                                    return s.AttachmentAddFile(Text(name), Text(path), size, added);
                                  });
  // The test is on the object and not on the result code, as in the buffer variant. The new handle
  // passes to the caller.
  if (added && attachment != nullptr) *attachment = new eSharedHandle<iAttachmentUpload>(added);
  return result;
}

// -1 for a wrong handle. The same id goes to the listener together with the link, so the host can
// match the two.
int32_t zvk_sender_id(zvk_object* sender) {
  return OnSender(sender, "Id", -1, [](iCryptomailExecutor_Sender& s) { return s.Id(); });
}
// 0 is also returned for a wrong handle, as in the fail reasons that follow.
int32_t zvk_sender_state(zvk_object* sender) {
  return OnSender(sender, "State", 0, [](iCryptomailExecutor_Sender& s) { return s.State(); });
}
int32_t zvk_sender_fail_reason(zvk_object* sender) {
  return OnSender(sender, "FailReason", 0,
                  [](iCryptomailExecutor_Sender& s) { return s.FailReason(); });
}
int32_t zvk_sender_fail_reason_service(zvk_object* sender) {
  return OnSender(sender, "FailReasonService", 0,
                  [](iCryptomailExecutor_Sender& s) { return s.FailReasonService(); });
}
int32_t zvk_sender_fail_reason_delay_recall(zvk_object* sender) {
  return OnSender(sender, "FailReasonServiceDelayRecall", 0,
                  [](iCryptomailExecutor_Sender& s) { return s.FailReasonServiceDelayRecall(); });
}
// Points to the sender's own text. The host must copy it before it releases the sender or sets
// another subject.
const char* zvk_sender_subject(zvk_object* sender) {
  const eSenderPtr native = SharedOf<iCryptomailExecutor_Sender>(sender);
  return native ? native->Subject().c_str() : nullptr;
}
// Returned without a look at IsValid. A host that needs a valid link should wait for the handler's
// link callback, which does test it.
const char* zvk_sender_link(zvk_object* sender) {
  const eSenderPtr native = SharedOf<iCryptomailExecutor_Sender>(sender);
  return native ? native->Link().Link.c_str() : nullptr;
}
float zvk_sender_upload_rate(zvk_object* sender) {
  const eSenderPtr native = SharedOf<iCryptomailExecutor_Sender>(sender);
  return native ? native->UploadRate() : 0.0f;
}
int32_t zvk_sender_wait_reason(zvk_object* sender) {
  const eSenderPtr native = SharedOf<iCryptomailExecutor_Sender>(sender);
  return native ? static_cast<int32_t>(native->WaitReason()) : 0;
}
uint64_t zvk_sender_recall_delayed_date(zvk_object* sender) {
  const eSenderPtr native = SharedOf<iCryptomailExecutor_Sender>(sender);
  return native ? native->RecallDelayedDate() : 0;
}
uint32_t zvk_sender_restrictions(zvk_object* sender) {
  const eSenderPtr native = SharedOf<iCryptomailExecutor_Sender>(sender);
  return native ? static_cast<uint32_t>(native->Restrictions()) : 0;
}

// The sender is tested before SenderAddresses dereferences it. A wrong handle and an unknown
// `which` then both end as a null list and count as 0.
int32_t zvk_sender_addresses_count(zvk_object* sender, int32_t which) {
  const eSenderPtr native = SharedOf<iCryptomailExecutor_Sender>(sender);
  const auto* list = native ? SenderAddresses(*native, which) : nullptr;
  return list == nullptr ? 0 : static_cast<int32_t>(list->size());
}
// native stays in scope until the return, which keeps the list alive while ItemHandle picks from
// it.
zvk_object* zvk_sender_address_item(zvk_object* sender, int32_t which, int32_t index) {
  const eSenderPtr native = SharedOf<iCryptomailExecutor_Sender>(sender);
  const auto* list = native ? SenderAddresses(*native, which) : nullptr;
  return list == nullptr ? nullptr : ItemHandle(*list, index);
}
// The embedded list can grow without a call from the host, which the listener learns through kind
// 0. A count taken before that event is then out of date.
int32_t zvk_sender_attachments_count(zvk_object* sender, int32_t which) {
  const eSenderPtr native = SharedOf<iCryptomailExecutor_Sender>(sender);
  const auto* list = native ? SenderAttachments(*native, which) : nullptr;
  return list == nullptr ? 0 : static_cast<int32_t>(list->size());
}
// The result is null for a wrong sender or an unknown list. The index goes to ItemHandle unchecked
// from here.
zvk_object* zvk_sender_attachment_item(zvk_object* sender, int32_t which, int32_t index) {
  const eSenderPtr native = SharedOf<iCryptomailExecutor_Sender>(sender);
  const auto* list = native ? SenderAttachments(*native, which) : nullptr;
  return list == nullptr ? nullptr : ItemHandle(*list, index);
}

// Works on handles from zvk_sender_address_item and on those lent to the address callback. The
// text of a lent one has to be copied inside the callback.
const char* zvk_cm_address_email(zvk_object* address) {
  const auto native = SharedOf<iCryptomailAddress>(address);
  return native ? native->Email().c_str() : nullptr;
}
int32_t zvk_cm_address_state(zvk_object* address) {
  const auto native = SharedOf<iCryptomailAddress>(address);
  return native ? static_cast<int32_t>(native->State()) : 0;
}
// 0 also stands for a wrong handle, so it is meaningful only for an address handle known to be
// good.
int32_t zvk_cm_address_check_result(zvk_object* address) {
  const auto native = SharedOf<iCryptomailAddress>(address);
  return native ? native->CheckResult() : 0;
}
int32_t zvk_cm_address_set_phone_number_result(zvk_object* address) {
  const auto native = SharedOf<iCryptomailAddress>(address);
  return native ? native->SetPhoneNumberResult() : 0;
}
int32_t zvk_cm_address_user_type(zvk_object* address) {
  const auto native = SharedOf<iCryptomailAddress>(address);
  return native ? static_cast<int32_t>(native->UserType()) : 0;
}

// -1 for a wrong handle, matching the download side, so it cannot be confused with id 0.
int32_t zvk_attachment_upload_id(zvk_object* attachment) {
  const auto native = SharedOf<iAttachmentUpload>(attachment);
  return native ? native->Id() : -1;
}
// The upload owns the text, so the pointer must not be used after the last reference to the upload
// is gone.
const char* zvk_attachment_upload_name(zvk_object* attachment) {
  const auto native = SharedOf<iAttachmentUpload>(attachment);
  return native ? native->DisplayName().c_str() : nullptr;
}
int32_t zvk_attachment_upload_type(zvk_object* attachment) {
  const auto native = SharedOf<iAttachmentUpload>(attachment);
  return native ? static_cast<int32_t>(native->Type()) : 0;
}
uint32_t zvk_attachment_upload_size(zvk_object* attachment) {
  const auto native = SharedOf<iAttachmentUpload>(attachment);
  return native ? native->Size() : 0;
}
// Read when the listener gets an attachment event of kind 2, which brings the upload but not the
// number.
float zvk_attachment_upload_rate(zvk_object* attachment) {
  const auto native = SharedOf<iAttachmentUpload>(attachment);
  return native ? native->ProcessingRate() : 0.0f;
}
// Read at the time of the call, so inside a callback it may already be newer than the event that
// led to it.
int32_t zvk_attachment_upload_state(zvk_object* attachment) {
  const auto native = SharedOf<iAttachmentUpload>(attachment);
  return native ? static_cast<int32_t>(native->State()) : 0;
}
int32_t zvk_attachment_upload_fail_reason(zvk_object* attachment) {
  const auto native = SharedOf<iAttachmentUpload>(attachment);
  return native ? native->FailReason() : 0;
}
int32_t zvk_attachment_upload_wait_reason(zvk_object* attachment) {
  const auto native = SharedOf<iAttachmentUpload>(attachment);
  return native ? static_cast<int32_t>(native->WaitReason()) : 0;
}

}  // extern "C"
