// The cryptomail sender: composing, the send pipeline, its rate and cancel
// (its addresses are in cryptomail_address.cpp, its attachment uploads in
// cryptomail_attachment_upload.cpp).
#include "client_api_with_email/internal/cryptomail_executor_sender.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "client_api_with_email/client_with_mail_client.h"
#include "client_api_with_email/internal/cryptomail_carrier.h"
#include "zvk_email_base/email_model.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_crypto/cryptopp_basecoder.h"

namespace xClientWithEmail {

namespace {

// A macro, because __FILE__ and __LINE__ must expand where the message is written; inside a
// function they would name that function's own place for every message.
#define CMS_LOG(text) xConsole::WarningS(__FILE__, __LINE__, (text))

// Bits of one restrictions mask, so they combine with |. RestrictionsAllowed passes 0, 1 and 3 and
// refuses 2, which has forward without copy; kRestrictionsAll (7) holds both bits and passes.
constexpr int kRestrictionCanCopy = 1;
constexpr int kRestrictionCanForward = 2;
constexpr int kRestrictionsAll = 7;

// canForward without canCopy is not allowed.
bool RestrictionsAllowed(int restrictions) {
  // Both SetupRestrictions and Send ask this, so a mask that reaches the upload has met the rule
  // whichever way it was set.
  return (restrictions & kRestrictionCanCopy) != 0 ||
         (restrictions & kRestrictionCanForward) == 0;
}

// The longest address a mail path carries (RFC 5321: a 256-octet path,
// angle brackets included).
constexpr size_t kAddressMaxLength = 254;

// Whether `text` is well-formed UTF-8: no stray continuation byte, no
// overlong form, no surrogate (a lone UTF-16 half encoded on its own) and
// nothing past U+10FFFF.
bool IsWellFormedUtf8(const std::string& text) {
  // The index moves by whole sequences, so at the top of the loop it stands on a lead byte or on a
  // byte that may not begin a sequence. An empty text runs no round and counts as well formed.
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    // The sequence's length, the lead byte's bits and the least code point
    // of that length (anything below is an overlong form).
    size_t length = 0;
    uint32_t code = 0;
    uint32_t least = 0;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII. A
    // continuation byte (0x80 to 0xBF) met here matches no branch and ends in the return false
    // below.
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      code = c & 0x1Fu;
      least = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      code = c & 0x0Fu;
      least = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      code = c & 0x07u;
      least = 0x10000;
    } else {
      return false;
    }
    // Checked before the inner loop reads ahead, so a sequence cut off by the end of the text is
    // refused and no byte past the end is read.
    if (n - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits. E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC,
      // which is at least 0x800 and accepted.
      code = (code << 6) | (next & 0x3Fu);
    }
    // The lead byte alone cannot settle these cases. E0 80 80 gives 0, below 0x800, so it is
    // overlong; ED A0 80 gives 0xD800, a surrogate; F4 90 80 80 gives 0x110000, past the last code
    // point.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

uint64_t SystemSeconds() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace

// stat follows symbolic links, so a link to a regular file passes. The regular file test comes
// first because access would also grant a directory, which cannot be sent as an attachment.
bool CryptomailFileIsReadable(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return ::access(path.c_str(), R_OK) == 0;
}

// A path that cannot be examined, or that is no regular file, counts as a mismatch, so the caller
// needs no separate error case.
bool CryptomailFileHasSize(const std::string& path, uint64_t size) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return static_cast<uint64_t>(info.st_size) == size;
}

// For log lines only: SetFailByService takes the same numbers as its reason. An unlisted code
// gives "UNKNOWN" and never null, so the result can go straight into a format.
const char* ResourceUploadStartResultName(int result) {
  switch (result) {
    case 0: return "SUCCESS";
    case -1: return "FAIL_TO_CREATE_LOCAL_RESOURCE";
    case -2: return "FAIL_TO_CREATE_SERVER_RESOURCE";
    case -3: return "FAIL_BY_INVALID_ADDRESSEE";
    case -4: return "FAIL_BY_READ_ONLY_MODE";
    case -5: return "FAIL_SRC_FILE_INACCESSIBLE";
    case -6: return "FAIL_BY_SERVICE_HAS_NO_RIGHTS";
    case -7: return "FAIL_BY_SERVICE_SENDER_MISMATCH";
    case -8: return "FAIL_BY_SERVICE_RESOURCE_NOT_FOUND";
    case -9: return "FAIL_BY_SERVICE_TEMPORARY_INVALID";
    case -10: return "FAIL_BY_UNKNOWN_EXTERNAL_USER_IN_ADDRESSEE";
    case -11: return "FAIL_BY_UNKNOWN_INTERNAL_USER_IN_ADDRESSEE";
  }
  return "UNKNOWN";
}

// These codes are a separate set from the upload's: -7 is an invalid link here but a sender
// mismatch there. A recall result therefore has to be named by this function.
const char* ResourceRecallResultName(int result) {
  switch (result) {
    case 0: return "SUCCESS";
    case -1: return "FAIL_BY_ALREADY_STARTED";
    case -2: return "FAIL_UPDATE_DB";
    case -3: return "FAIL_RESOURCE_OWNER_MISSMATCH";
    case -4: return "FAIL_BY_SERVICE_RESOURCE_NOT_RIGHT";
    case -5: return "FAIL_BY_SERVICE_RESOURCE_NOT_FOUND";
    case -6: return "FAIL_BY_SERVICE_TEMPORARY_NOT_VALID";
    case -7: return "FAIL_BY_LINK_NOT_VALID";
  }
  return "UNKNOWN";
}

// There is no default branch, so a state outside the list falls through to the final return and
// still yields a printable name.
const char* CryptocontentUploadStateName(int state) {
  switch (state) {
    case iRDAExecutor_CryptocontentUpload::START: return "START";
    case iRDAExecutor_CryptocontentUpload::STARTING: return "STARTING";
    case iRDAExecutor_CryptocontentUpload::KEY_GENERATING: return "KEY_GENERATING";
    case iRDAExecutor_CryptocontentUpload::CACHING: return "CACHING";
    case iRDAExecutor_CryptocontentUpload::PROCESSING: return "PROCESSING";
    case iRDAExecutor_CryptocontentUpload::UPLOADED: return "UPLOADED";
    case iRDAExecutor_CryptocontentUpload::FAIL: return "FAIL";
    case iRDAExecutor_CryptocontentUpload::CANCELLING: return "CANCELLING";
    case iRDAExecutor_CryptocontentUpload::CANCELLED: return "CANCELLED";
  }
  return "UNKNOWN";
}

// ---- eCryptomailExecutor_Sender ------------------------------------------------------------

const char* iCryptomailExecutor_Sender::StateName(int state) {
  switch (state) {
    case START: return "START";
    case EDIT: return "EDIT";
    case UPLOADING_ATTACHMENTS: return "UPLOADING_ATTACHMENTS";
    case UPLOADING_CONTENT: return "UPLOADING_CONTENT";
    case DELAY_RECALL_SETUP: return "DELAY_RECALL_SETUP";
    case EMAIL_SENDING: return "EMAIL_SENDING";
    case EMAIL_SENT: return "EMAIL_SENT";
    case CANCELLING: return "CANCELLING";
    case CANCELLED: return "CANCELLED";
    case FAIL: return "FAIL";
  }
  return "UNKNOWN";
}

// No handler is called from here, since Self() works only once a shared_ptr owns the object. The
// first Update makes the move from START to EDIT, and that is the first state change the host
// hears of.
eCryptomailExecutor_Sender::eCryptomailExecutor_Sender(
    eCryptomail* owner, int id, std::shared_ptr<iCryptomailSenderAccount> account,
    std::shared_ptr<iCryptomailHandler_Sender> handler, int app_type, std::string version)
    : owner_(owner),
      account_(std::move(account)),
      handler_(std::move(handler)),
      id_(id),
      encoder_(static_cast<xBase::eAppType>(app_type), std::move(version)),
      clock_(SystemSeconds) {
  CMS_LOG("CWE / eCryptomailExecutor_Sender / constructor");
}

eCryptomailExecutor_Sender::~eCryptomailExecutor_Sender() = default;

// Needs an object already owned by a shared_ptr, which SenderCreate ensures with make_shared.
std::shared_ptr<iCryptomailExecutor_Sender> eCryptomailExecutor_Sender::Self() {
  return shared_from_this();
}

// Null once Done or State_Cancelled has let the account go, so a caller has to expect that.
std::shared_ptr<iRDAccount> eCryptomailExecutor_Sender::RDAccount() {
  return account_ ? account_->Account() : nullptr;
}

// Seconds since the epoch, the unit of the recall date. The clock is a replaceable member; when it
// is empty the system clock answers.
uint64_t eCryptomailExecutor_Sender::Now() const { return clock_ ? clock_() : SystemSeconds(); }

// The cast is unchecked. It holds because embedded_ and attachments_ are filled only in this
// class, with eAttachmentUpload objects; an entry of another kind would break every caller.
std::shared_ptr<eAttachmentUpload> eCryptomailExecutor_Sender::Upload(
    const std::shared_ptr<iAttachmentUpload>& a) const {
  return std::static_pointer_cast<eAttachmentUpload>(a);
}

template <typename F>
void eCryptomailExecutor_Sender::ForEachAttachment(F f) const {
  // Copies: a callback may change the lists.
  eAttachments all = embedded_;
  // Embedded images come first, then the attachments. The copied pointers also keep each object
  // alive during its call, even when a callback deletes it from the real list.
  all.insert(all.end(), attachments_.begin(), attachments_.end());
  for (auto& a : all) f(Upload(a));
}

iCryptomailExecutor_Sender::eAddresses& eCryptomailExecutor_Sender::TypeList(
    iCryptomailAddress::eType type) {
  // An unlisted type falls to the To list. AddressDelete turns such a type into TO itself, to
  // agree with this choice.
  switch (type) {
    case iCryptomailAddress::CC: return cc_;
    case iCryptomailAddress::BCC: return bcc_;
    default: return to_;
  }
}

// unique_ holds one object per address however many lists name it, so a single check and a single
// phone number serve To, Cc and Bcc together.
std::shared_ptr<eCryptomailAddress> eCryptomailExecutor_Sender::FindUnique(
    const std::string& email) const {
  for (const auto& address : unique_) {
    if (address->Email() == email) return std::static_pointer_cast<eCryptomailAddress>(address);
  }
  return nullptr;
}

// Built from unique_, so an address in both To and Cc is named once. Bcc addresses are included:
// they too must be able to open the body and the attachments, though the body's headers do not
// show them.
eStrings eCryptomailExecutor_Sender::Addressees() const {
  eStrings list;
  for (const auto& address : unique_) list.Add(address->Email());
  return list;
}

// ---- setup ----

eCryptomailExecutorSenderSetupResult eCryptomailExecutor_Sender::SetupSubject(
    const std::string& subject) {
  CMS_LOG("CWE / eCryptomailExecutor_Sender / SetupSubject");
  if (WrongState()) return SETUP_FAIL_WRONG_STATE;
  if (!account_->IsAuthorized()) return SETUP_FAIL_RD_ACCOUNT_NOT_LOGGED_IN;
  // The subject becomes a header line of the carrier e-mail: a line break
  // (or another control character but the tab) there is refused now, not
  // after every upload.
  std::string without_tabs = subject;
  // Only the copy loses its tabs, so that the control character test does not trip on them. The
  // subject stored below keeps them.
  std::replace(without_tabs.begin(), without_tabs.end(), '\t', ' ');
  if (xEmail::HasControlCharacter(without_tabs)) {
    CMS_LOG("CWE / eCryptomailExecutor_Sender / SetupSubject. A control character refused");
    return SETUP_FAIL_PARAMETERS;
  }
  // A text that is not UTF-8 (a lone surrogate among it) would reach the
  // recipient changed, as U+FFFD; it is refused instead.
  if (!IsWellFormedUtf8(subject)) {
    CMS_LOG("CWE / eCryptomailExecutor_Sender / SetupSubject. A text that is not UTF-8 refused");
    return SETUP_FAIL_PARAMETERS;
  }
  subject_ = subject;
  return SETUP_SUCCESS;
}

eCryptomailExecutorSenderSetupResult eCryptomailExecutor_Sender::SetupRestrictions(
    int restrictions) {
  CMS_LOG("CWE / eCryptomailExecutor_Sender / SetupRestrictions");
  if (WrongState()) return SETUP_FAIL_WRONG_STATE;
  if (!account_->IsAuthorized()) return SETUP_FAIL_RD_ACCOUNT_NOT_LOGGED_IN;
  if (!RestrictionsAllowed(restrictions)) return SETUP_FAIL_PARAMETERS;
  restrictions_ = restrictions;
  return SETUP_SUCCESS;
}

eCryptomailExecutorSenderSetupResult eCryptomailExecutor_Sender::SetupRecallDelayedDateTime(
    uint64_t date) {
  CMS_LOG("CWE / eCryptomailExecutor_Sender / SetupRecallDelayedDateTime");
  if (WrongState()) return SETUP_FAIL_WRONG_STATE;
  if (!account_->IsAuthorized()) return SETUP_FAIL_RD_ACCOUNT_NOT_LOGGED_IN;
  // The date must lie strictly in the future. This also keeps out 0, which in recallDelayedDate_
  // means that no recall is wanted. Send compares again, as composing may outlast the date.
  if (date <= Now()) return SETUP_FAIL_PARAMETERS;
  recallDelayedDate_ = date;
  return SETUP_SUCCESS;
}

eCryptomailExecutorSenderSetupResult eCryptomailExecutor_Sender::SetupContent(
    const std::string& html) {
  CMS_LOG("CWE / eCryptomailExecutor_Sender / SetupContent");
  if (WrongState()) return SETUP_FAIL_WRONG_STATE;
  if (!account_->IsAuthorized()) return SETUP_FAIL_RD_ACCOUNT_NOT_LOGGED_IN;
  // The images belong to the HTML that brought them, so new content replaces them as a whole. Each
  // old one is ended before the list lets it go; attachments added by the user stay.
  for (auto& image : embedded_) Upload(image)->Done();
  embedded_.clear();
  eEmbeddedImages images;
  // The encoder keeps the HTML and hands back the images it found in it, with Base64 data. Each
  // becomes an EMBEDDED attachment that is uploaded like any other.
  encoder_.SetupContent(html, images);
  for (const auto& image : images) {
    std::string decoded = xCrypt::Base64Decode(image.data);
    // The same counter numbers embedded images and user attachments, so an id is unique across
    // both lists.
    ++attachmentIdCounter_;
    auto attachment = std::make_shared<eAttachmentUpload>(
        account_, static_cast<int>(attachmentIdCounter_), image.file_name, EMBEDDED,
        decoded.data(), static_cast<uint32_t>(decoded.size()));
    // State_UploadBody writes this hash into the body's attachment info, for embedded images only.
    attachment->SetHash(image.hash);
    embedded_.push_back(attachment);
    // The host did not add these itself, so it is told of each one, after the image is already in
    // embedded_.
    if (!done_ && handler_) handler_->OnNewEmbeddedAttachment(Self(), attachment);
  }
  return SETUP_SUCCESS;
}

// ---- addresses ----

eCryptomailExecutorSenderAddressAddResult eCryptomailExecutor_Sender::AddressAdd(
    iCryptomailAddress::eType type, const std::string& email) {
  CMS_LOG("CWE / eCryptomailExecutor_Sender / AddressAdd");
  if (WrongState()) return ADDRESS_ADD_FAIL_WRONG_STATE;
  if (email.empty()) return ADDRESS_ADD_FAIL_PARAMETERS;
  if (email.size() > kAddressMaxLength) {
    CMS_LOG(format("CWE / eCryptomailExecutor_Sender / AddressAdd. An address of %1% bytes "
                   "refused (at most %2%)") % email.size() % kAddressMaxLength);
    return ADDRESS_ADD_FAIL_PARAMETERS;
  }
  // The address goes into the carrier's SMTP envelope as it stands.
  if (!xEmail::IsEnvelopeAddress(email)) {
    CMS_LOG("CWE / eCryptomailExecutor_Sender / AddressAdd. A control character or angle "
            "bracket refused");
    return ADDRESS_ADD_FAIL_PARAMETERS;
  }
  // Duplicates are refused per list only. The same address may stand in To and in Cc; the second
  // add then finds the object in unique_ and both lists share it.
  eAddresses& list = TypeList(type);
  for (const auto& address : list) {
    if (address->Email() == email) return ADDRESS_ADD_FAIL_ALREADY_ADDED;
  }
  if (!account_->IsPastLoggedOut()) return ADDRESS_ADD_FAIL_RD_ACCOUNT_NOT_LOGGED_IN;
  std::shared_ptr<eCryptomailAddress> address = FindUnique(email);
  if (!address) {
    // The address keeps this callback and the sender keeps the address. A strong pointer here
    // would close that circle and neither would be freed.
    std::weak_ptr<eCryptomailExecutor_Sender> weak = weak_from_this();
    address = std::make_shared<eCryptomailAddress>(
        account_, email,
        [weak](std::shared_ptr<eCryptomailAddress> changed, iCryptomailAddress::eState previous) {
          if (auto self = weak.lock()) self->OnAddressChange(std::move(changed), previous);
        });
    unique_.push_back(address);
  }
  list.push_back(address);
  return ADDRESS_ADD_SUCCESS;
}

eCryptomailExecutorSenderAddressDelResult eCryptomailExecutor_Sender::AddressDelete(
    iCryptomailAddress::eType type, const std::string& email) {
  CMS_LOG("CWE / eCryptomailExecutor_Sender / AddressDelete");
  if (WrongState()) return ADDRESS_DEL_FAIL_WRONG_STATE;
  if (email.empty()) return ADDRESS_DEL_FAIL_PARAMETERS;
  // Brings the type in line with TypeList. Without it an unlisted type would take the To list, yet
  // the loop below would not skip TO, would find the address there and would leave it in unique_.
  if (type != iCryptomailAddress::CC && type != iCryptomailAddress::BCC) {
    type = iCryptomailAddress::TO;
  }
  eAddresses& list = TypeList(type);
  auto found = std::find_if(list.begin(), list.end(),
                            [&](const auto& address) { return address->Email() == email; });
  if (found == list.end()) return ADDRESS_DEL_FAIL_NOT_FOUND;
  // A pointer of its own, since the iterator is gone after the erase and the address is still
  // needed for Cancel.
  auto address = std::static_pointer_cast<eCryptomailAddress>(*found);
  bool elsewhere = false;
  for (auto other : {iCryptomailAddress::TO, iCryptomailAddress::CC, iCryptomailAddress::BCC}) {
    if (other == type) continue;
    for (const auto& a : TypeList(other)) {
      if (a->Email() == email) elsewhere = true;
    }
  }
  list.erase(found);
  if (!elsewhere) {
    // unique_ keeps an address as long as one of the lists still names it, because Send checks and
    // addresses only what unique_ holds.
    unique_.erase(std::remove(unique_.begin(), unique_.end(), address), unique_.end());
  }
  // Removed from Unique first, so that its cancellation is not reported.
  address->Cancel();
  return ADDRESS_DEL_SUCCESS;
}

eCryptomailExecutorSenderAddressPhoneSetResult eCryptomailExecutor_Sender::AddressPhoneSetup(
    const std::string& email, const std::string& phone) {
  CMS_LOG("CWE / eCryptomailExecutor_Sender / AddressPhoneSetup");
  if (WrongState()) return PHONE_SET_FAIL_WRONG_STATE;
  if (email.empty()) return PHONE_SET_FAIL_PARAMETERS;
  auto address = FindUnique(email);
  if (!address) return PHONE_SET_FAIL_ADDRESS_NOT_FOUND;
  // A number is taken only while the address waits for one, or after a setup that failed, which
  // makes this the way to retry too.
  if (address->State() != iCryptomailAddress::NEED_PHONE_NUMBER &&
      address->State() != iCryptomailAddress::FAIL_SETUP) {
    return PHONE_SET_FAIL_ADDRESS_STATE;
  }
  return address->StartUserPhoneNumberSet(phone) ? PHONE_SET_SUCCESS : PHONE_SET_FAIL_START;
}

void eCryptomailExecutor_Sender::OnAddressChange(std::shared_ptr<eCryptomailAddress> address,
                                                 iCryptomailAddress::eState previous) {
  if (done_) return;
  // While cancelling, a change of an address matters only because it may have been the last one
  // pending. The host gets no address event then.
  if (state_ == CANCELLING) {
    CheckCancelled();
    return;
  }
  if (IsCompleted()) return;
  // An address that AddressDelete has taken out may still report. It is no longer part of the
  // letter, so the host does not hear of it.
  if (std::find(unique_.begin(), unique_.end(), address) == unique_.end()) return;
  if (handler_) handler_->OnAddressStateChange(address, previous);
}

// ---- attachments ----

eCryptomailExecutorSenderAttachmentAddResult eCryptomailExecutor_Sender::AttachmentAddBuffer(
    const std::string& name, const void* bytes, uint32_t count,
    std::shared_ptr<iAttachmentUpload>& attachment) {
  CMS_LOG("CWE / eCryptomailExecutor_Sender / AttachmentAdd");
  if (WrongState()) return ATTACHMENT_ADD_FAIL_WRONG_STATE;
  // The output pointer must come in empty; a filled one is refused, so a caller's earlier
  // attachment is never replaced unnoticed.
  if (name.empty() || !bytes || count == 0 || attachment) return ATTACHMENT_ADD_FAIL_PARAMETERS;
  ++attachmentIdCounter_;
  auto upload = std::make_shared<eAttachmentUpload>(
      account_, static_cast<int>(attachmentIdCounter_), name, VALUE, bytes, count);
  attachments_.push_back(upload);
  attachment = upload;
  return ATTACHMENT_ADD_SUCCESS;
}

eCryptomailExecutorSenderAttachmentAddResult eCryptomailExecutor_Sender::AttachmentAddFile(
    const std::string& name, const std::string& path, uint32_t size,
    std::shared_ptr<iAttachmentUpload>& attachment) {
  CMS_LOG("CWE / eCryptomailExecutor_Sender / AttachmentAdd");
  if (WrongState()) return ATTACHMENT_ADD_FAIL_WRONG_STATE;
  if (name.empty() || path.empty() || size == 0 || attachment) {
    return ATTACHMENT_ADD_FAIL_PARAMETERS;
  }
  // Asked before the size, because the size test also fails on an unreadable path and the host
  // would then get the less exact parameter error.
  if (!CryptomailFileIsReadable(path)) return ATTACHMENT_ADD_FAIL_FILE_NOT_READABLE;
  // The size goes into the body as the attachment's own; the file is what
  // is sent, so the two must agree.
  if (!CryptomailFileHasSize(path, size)) {
    CMS_LOG(format("CWE / eCryptomailExecutor_Sender / AttachmentAdd. The declared size %1% is "
                   "not the file's") %
            size);
    return ATTACHMENT_ADD_FAIL_PARAMETERS;
  }
  ++attachmentIdCounter_;
  auto upload = std::make_shared<eAttachmentUpload>(
      account_, static_cast<int>(attachmentIdCounter_), name, VALUE, size, path);
  attachments_.push_back(upload);
  attachment = upload;
  return ATTACHMENT_ADD_SUCCESS;
}

int eCryptomailExecutor_Sender::AttachmentDelete(int id) {
  CMS_LOG("CWE / eCryptomailExecutor_Sender / AttachmentDelete");
  if (WrongState()) return ATTACHMENT_DEL_FAIL_WRONG_STATE;
  if (id == -1) return ATTACHMENT_DEL_FAIL_PARAMETERS;
  // Only the user's attachments are searched. The id of an embedded image gives NOT_FOUND, as
  // those images change only along with the content.
  auto found = std::find_if(attachments_.begin(), attachments_.end(),
                            [id](const auto& a) { return a->Id() == id; });
  if (found == attachments_.end()) return ATTACHMENT_DEL_FAIL_NOT_FOUND;
  Upload(*found)->Done();
  attachments_.erase(found);
  return ATTACHMENT_DEL_SUCCESS;
}

void eCryptomailExecutor_Sender::OnAttachmentChange(std::shared_ptr<eAttachmentUpload> attachment,
                                                    bool rate_changed) {
  if (done_ || IsCompleted()) return;
  if (state_ == CANCELLING) {
    CheckCancelled();
    return;
  }
  if (state_ != UPLOADING_ATTACHMENTS) return;
  // The rate is brought up to date before the host is told of the attachment, so a handler that
  // reads it there sees the new value.
  UploadRateCalc();
  if (done_ || state_ != UPLOADING_ATTACHMENTS) return;
  if (handler_) handler_->OnAttachmentUpdate(Self(), attachment);
  if (rate_changed && handler_ && !done_) handler_->OnAttachmentUploadRateUpdate(Self(), attachment);
  // Each handler call may cancel or end the sender. The state is therefore read again before the
  // pipeline is moved on.
  if (done_ || state_ != UPLOADING_ATTACHMENTS) return;
  bool in_progress = false;
  bool failed = false;
  bool all_uploaded = true;
  ForEachAttachment([&](const std::shared_ptr<eAttachmentUpload>& a) {
    if (a->IsInProgress()) in_progress = true;
    if (a->IsFail()) failed = true;
    if (!a->IsUploaded()) all_uploaded = false;
  });
  // One failure does not stop the others: the send fails once nothing is in progress any more.
  // With one attachment failed and one still uploading nothing happens yet; the report that ends
  // the second one brings FAIL.
  if (!in_progress && failed) {
    failReason_ = FAIL_BY_ATTACHMENT_UPLOAD;
    SetState(FAIL);
  } else if (attachment->IsUploaded() && all_uploaded) {
    // The report must come from an attachment that is itself uploaded while all the rest are too.
    // SetState may run host code that cancels, so State_UploadBody looks at the state again before
    // it starts.
    SetState(UPLOADING_CONTENT);
    State_UploadBody();
  }
}

// ---- the send pipeline ----

eCryptomailSendStartResult eCryptomailExecutor_Sender::Send() {
  CMS_LOG("CWE / eCryptomailExecutor_Sender / Send");
  // START is refused as well: a new sender can send only after Update has moved it to EDIT.
  if (done_ || (state_ != EDIT && state_ != FAIL)) return SEND_FAIL_WRONG_STATE;
  // A resend from FAIL sends only the carrier again: that needs the body's
  // link and a failure of the carrier itself.
  if (state_ == FAIL &&
      (!link_.IsValid || failReason_ < FAIL_BY_EMAIL_SEND ||
       failReason_ > FAIL_BY_EMAIL_INSUFFICIENT_PERMISSION)) {
    return SEND_FAIL_WRONG_STATE;
  }
  // A failed sender may be kept long: its service account may have logged
  // out or been removed with its e-mail account since, and then nothing is
  // sent in its name.
  if (state_ == FAIL && (!account_ || !account_->IsPastLoggedOut())) return SEND_FAIL_WRONG_STATE;
  if (unique_.empty()) return SEND_FAIL_NO_ADDRESSES;
  // Each address must have finished its check with a valid result. The uploads are made for these
  // addressees, so none may still be open when they start.
  for (const auto& address : unique_) {
    if (!address->IsValid()) return SEND_FAIL_ADDRESS_NOT_VALID;
  }
  if (!RestrictionsAllowed(restrictions_)) return SEND_FAIL_RESTRICTIONS;
  if (recallDelayedDate_ != 0 && recallDelayedDate_ <= Now()) {
    return SEND_FAIL_RECALL_DELAYED_DATE_PASSED;
  }
  // The resend skips the uploads and goes straight to the carrier, with the link of the body
  // uploaded before.
  if (state_ == FAIL) {
    ChangeState(EMAIL_SENDING);
    return SEND_SUCCESS;
  }
  // Every byte counts twice, once for each half of the work that UploadRateCalc measures: 100 and
  // 50 bytes make 300. The body's share is added in State_UploadBody, when its size is known.
  attachmentsTotal_ = 0;
  for (const auto& a : embedded_) attachmentsTotal_ += 2ull * a->Size();
  for (const auto& a : attachments_) attachmentsTotal_ += 2ull * a->Size();
  // The first step runs inside this call. SEND_SUCCESS therefore says only that the send was
  // started; a refused upload may have brought FAIL already, and the outcome is told through
  // OnStateChange.
  ChangeState(UPLOADING_ATTACHMENTS);
  return SEND_SUCCESS;
}

void eCryptomailExecutor_Sender::SetState(eState state) {
  // Setting the same state again does nothing, so the host gets no second event and the clean-up
  // below does not run twice.
  if (state == state_) return;
  CMS_LOG(format("CWE / eCryptomailExecutor_Sender / SetState changed %1% -> %2%") %
          StateName(state_) % StateName(state));
  eState previous = state_;
  // The new state is in place before the clean-up and the handler call, so code reached from
  // either sees it, not the old one.
  state_ = state;
  if (state != UPLOADING_ATTACHMENTS && state != UPLOADING_CONTENT) reportedWait_ = TRANSFER_WAIT_NONE;
  if (state == EMAIL_SENT) ReleaseContent();
  if (state == FAIL) {
    // The actions have ended. They hold the sender as their handler: kept
    // here, the two would keep each other while the failed sender waits
    // for the host.
    bodyUploader_.reset();
    recallExecutor_.reset();
  }
  if (!done_ && handler_) {
    // Done, called from inside the event, clears handler_. This copy keeps the handler alive until
    // its own call returns.
    auto handler = handler_;
    handler->OnStateChange(Self(), previous);
  }
}

// Sets a state and starts its work. A send runs UPLOADING_ATTACHMENTS, UPLOADING_CONTENT,
// DELAY_RECALL_SETUP if a date is set, EMAIL_SENDING and EMAIL_SENT. The host may change the state
// during SetState while the switch still follows the argument, so every State_ method first checks
// that its state still holds.
void eCryptomailExecutor_Sender::ChangeState(eState state) {
  SetState(state);
  switch (state) {
    case UPLOADING_ATTACHMENTS: State_UploadAttachments(); break;
    case UPLOADING_CONTENT: State_UploadBody(); break;
    case DELAY_RECALL_SETUP: State_DelayRecallSetup(); break;
    case EMAIL_SENDING: State_SendEmail(); break;
    case CANCELLED: State_Cancelled(); break;
    default: break;
  }
}

void eCryptomailExecutor_Sender::State_UploadAttachments() {
  CMS_LOG("CWE / eCryptomailExecutor_Sender / State_UploadAttachments");
  if (done_ || state_ != UPLOADING_ATTACHMENTS) return;
  // With nothing to upload no attachment would ever report, and OnAttachmentChange could not move
  // the send on.
  if (embedded_.empty() && attachments_.empty()) {
    ChangeState(UPLOADING_CONTENT);
    return;
  }
  eStrings addressees = Addressees();
  // The attachments hold this callback while the sender holds them, so it is weak for the same
  // reason as in AddressAdd.
  std::weak_ptr<eCryptomailExecutor_Sender> weak = weak_from_this();
  auto callback = [weak](std::shared_ptr<eAttachmentUpload> a, bool rate_changed) {
    if (auto self = weak.lock()) self->OnAttachmentChange(std::move(a), rate_changed);
  };
  bool all_started = true;
  ForEachAttachment([&](const std::shared_ptr<eAttachmentUpload>& a) {
    // After the first refusal, or once a callback has changed the state, the remaining attachments
    // are passed over without being started.
    if (!all_started || done_ || state_ != UPLOADING_ATTACHMENTS) return;
    if (!a->StartUpload(addressees, callback)) all_started = false;
  });
  if (all_started || done_ || state_ != UPLOADING_ATTACHMENTS) return;
  // Uploads begun before the refusal are stopped. A cancel may report back at once through
  // OnAttachmentChange and set FAIL there, hence the check that follows.
  ForEachAttachment([](const std::shared_ptr<eAttachmentUpload>& a) { a->Cancel(); });
  if (done_ || state_ != UPLOADING_ATTACHMENTS) return;
  failReason_ = FAIL_BY_ATTACHMENT_UPLOAD;
  SetState(FAIL);
}

void eCryptomailExecutor_Sender::State_UploadBody() {
  CMS_LOG("CWE / eCryptomailExecutor_Sender / State_UploadBody");
  // An upload already held means the body is on its way; a second entry must not start another.
  if (done_ || state_ != UPLOADING_CONTENT || bodyUploader_) return;
  eStrings addressees = Addressees();
  // Runs after the attachments, because the body carries each one's link. Embedded images come
  // first, in the order they have in the content.
  for (const auto& list : {&embedded_, &attachments_}) {
    for (const auto& a : *list) {
      auto upload = Upload(a);
      eAttachmentInfo info;
      info.embedded = upload->IsEmbedded();
      info.name = upload->DisplayName();
      info.link = upload->Link().Link;
      info.size = upload->Size();
      if (info.embedded) info.hash = upload->Hash();
      encoder_.AttachmentInfoAdd(info);
    }
  }
  auto emails = [](const eAddresses& list) {
    eStrings out;
    for (const auto& a : list) out.Add(a->Email());
    return out;
  };
  eCryptomailHeaders& headers = encoder_.Headers();
  headers.SetSubject(subject_);
  headers.SetFrom(account_->Email().Value());
  headers.SetTo(emails(to_));
  headers.SetCc(emails(cc_));
  // Every addressee decrypts this body: the Bcc list stays out of it (the
  // carrier's envelope alone reaches the Bcc recipients).
  headers.SetBcc(eStrings());
  // Built last, since it takes in the HTML, the attachment infos and the headers set above. The
  // size of the result gives the body's share of the rate, again counted twice.
  bodyContent_ = encoder_.ResourcesXmlBuild();
  bodyTotal_ = 2ull * bodyContent_.size();
  std::shared_ptr<iRDAExecutor_CryptocontentUpload> executor;
  int result = account_->CryptocontentUploadMemory(bodyContent_.data(), bodyContent_.size(),
                                                   restrictions_, addressees, shared_from_this(),
                                                   executor);
  if (result == 0 && executor) {
    // Not kept when it failed already, from inside the call.
    if (!bodyUploader_ && state_ == UPLOADING_CONTENT) bodyUploader_ = std::move(executor);
    return;
  }
  // Any refusal ends the send: waiting for an upload that never started
  // would never end.
  SetFailByService(result == -1 ? -9 : -5);
}

void eCryptomailExecutor_Sender::OnStateChange(
    std::shared_ptr<iRDAExecutor_CryptocontentUpload> executor,
    iRDAExecutor_CryptocontentUpload::eState current,
    iRDAExecutor_CryptocontentUpload::eState previous) {
  if (done_ || IsCompleted() || !executor) return;
  CMS_LOG(format("CWE / eCryptomailExecutor_Sender / OnStateChange %1% -> %2%") %
          CryptocontentUploadStateName(previous) % CryptocontentUploadStateName(current));
  if (state_ == UPLOADING_CONTENT) {
    // Decides on the executor's own state, not on the reported one, which is only logged. UPLOADED
    // has no case, because OnCompleted handles the end of the upload.
    switch (executor->State()) {
      case iRDAExecutor_CryptocontentUpload::KEY_GENERATING: link_ = executor->Link(); break;
      case iRDAExecutor_CryptocontentUpload::CACHING:
      case iRDAExecutor_CryptocontentUpload::PROCESSING:
        // Covers an upload whose KEY_GENERATING report gave no valid link or was not seen. A link
        // already held is kept.
        if (!link_.IsValid) link_ = executor->Link();
        UploadRateCalc();
        break;
      case iRDAExecutor_CryptocontentUpload::FAIL:
        SetFailByService(executor->UploadStartResult());
        break;
      default: break;
    }
  } else if (state_ == CANCELLING) {
    CheckCancelled();
  }
}

void eCryptomailExecutor_Sender::OnUpdateResourceState(
    std::shared_ptr<iRDAExecutor_CryptocontentUpload> executor) {
  if (done_ || IsCompleted() || !executor) return;
  CMS_LOG("CWE / eCryptomailExecutor_Sender / OnUpdateResourceState");
  // Progress counts only for the upload whose link this sender holds.
  if (state_ == UPLOADING_CONTENT && link_.IsValid && link_.IsEqual(executor->Link())) {
    UploadRateCalc();
  }
}

void eCryptomailExecutor_Sender::OnCompleted(
    std::shared_ptr<iRDAExecutor_CryptocontentUpload> executor) {
  if (done_ || IsCompleted() || !executor) return;
  CMS_LOG("CWE / eCryptomailExecutor_Sender / OnCompleted");
  if (state_ == CANCELLING) {
    CheckCancelled();
    return;
  }
  if (state_ != UPLOADING_CONTENT) return;
  if (executor->IsUploaded() && !executor->IsFail()) {
    // The last chance to take the link: the recall and the carrier e-mail both depend on it.
    if (!link_.IsValid) link_ = executor->Link();
    UploadRateCalc();
    // UploadRateCalc may have called the host, which may have cancelled or ended the sender.
    if (done_ || state_ != UPLOADING_CONTENT) return;
    // The body's action has ended: from here a cancel waits for the recall
    // (if any), not for the finished upload.
    bodyUploader_.reset();
    // The recall is arranged before the carrier goes out, so that no letter is sent whose
    // requested recall could not be set up.
    ChangeState(recallDelayedDate_ != 0 ? DELAY_RECALL_SETUP : EMAIL_SENDING);
  } else if (executor->IsFail()) {
    // A failure whose state report did not reach us still ends the send.
    SetFailByService(executor->UploadStartResult());
  }
}

void eCryptomailExecutor_Sender::State_DelayRecallSetup() {
  CMS_LOG("CWE / eCryptomailExecutor_Sender / State_DelayRecallSetup");
  if (done_ || state_ != DELAY_RECALL_SETUP) return;
  std::shared_ptr<iRDAExecutor_ResourceRecall> executor;
  int result = account_->ResourceRecall(link_, recallDelayedDate_, shared_from_this(), executor);
  if (result == 0 && executor) {
    // OnComplete may already have run inside the call and moved the send on. The finished recall
    // is then not kept.
    if (!recallExecutor_ && state_ == DELAY_RECALL_SETUP) recallExecutor_ = std::move(executor);
    return;
  }
  // Only an invalid link (-7) keeps its own reason. Every other refusal, and a missing executor,
  // is reported as -6, temporarily not valid.
  SetFailByServiceDelayRecall(result == -7 ? -7 : -6);
}

void eCryptomailExecutor_Sender::OnComplete(std::shared_ptr<iRDAccount>,
                                            std::shared_ptr<iRDAExecutor_ResourceRecall> executor) {
  CMS_LOG("CWE / eCryptomailExecutor_Sender / OnComplete");
  if (done_ || IsCompleted() || !executor) return;
  if (state_ == CANCELLING) {
    CheckCancelled();
    return;
  }
  // An answer for another link, or one that comes after the send has moved on, changes nothing.
  if (state_ != DELAY_RECALL_SETUP || !executor->Link().IsEqual(link_)) return;
  if (executor->IsRecalled()) {
    ChangeState(EMAIL_SENDING);
  } else {
    SetFailByServiceDelayRecall(executor->Result());
  }
}

void eCryptomailExecutor_Sender::State_SendEmail() {
  CMS_LOG("CWE / eCryptomailExecutor_Sender / State_SendEmail");
  if (done_ || state_ != EMAIL_SENDING) return;
  eCarrierInputs inputs;
  inputs.link = link_.Link;
  inputs.subject = subject_;
  for (const auto& a : to_) inputs.to.Add(a->Email());
  for (const auto& a : cc_) inputs.cc.Add(a->Email());
  // The carrier does get the Bcc list, for its envelope; the uploaded body leaves it empty.
  for (const auto& a : bcc_) inputs.bcc.Add(a->Email());
  inputs.account_email = account_->MailboxEmail();
  inputs.service_type = account_->ServiceType();
  // Without an owner the app type and version keep whatever eCarrierInputs starts with.
  if (owner_) {
    inputs.app_type = owner_->Client().AppType();
    inputs.version = owner_->Client().Version();
  }
  xEmail::eEmailMessage message;
  if (!CarrierMessageBuild(inputs, message)) {
    CMS_LOG("CWE / eCryptomailExecutor_Sender / State_SendEmail. carrier not built");
    SetFailByEmailSend(FAIL_BY_EMAIL_SEND);
    return;
  }
  // A strong pointer, unlike in the address and attachment callbacks: the sender stays alive until
  // the mail account has answered or dropped the callback.
  std::shared_ptr<eCryptomailExecutor_Sender> self = shared_from_this();
  // Set before the call, because the completion may come from inside it. Set afterwards, it would
  // overwrite the cleared flag and stay true.
  sendPending_ = true;
  int result = account_->SendEmail(message, [self](xEmail::eSendEmailResult sent) {
    self->OnEmailSendComplete(sent);
  });
  if (result != 0) {
    // Refused at once: no completion follows.
    sendPending_ = false;
    CMS_LOG(format("CWE / eCryptomailExecutor_Sender / State_SendEmail. send refused %1%") %
            result);
    if (!done_ && state_ == EMAIL_SENDING) SetFailByEmailSend(FAIL_BY_EMAIL_SEND);
  }
}

void eCryptomailExecutor_Sender::OnEmailSendComplete(xEmail::eSendEmailResult result) {
  CMS_LOG("CWE / eCryptomailExecutor_Sender / OnEmailSendComplete");
  sendPending_ = false;
  // Cancel leaves EMAIL_SENDING at once without waiting for the mail account. A result that comes
  // later clears sendPending_ and does nothing more.
  if (done_ || IsCompleted() || state_ != EMAIL_SENDING) return;
  switch (result) {
    case xEmail::eSendEmailResult::SUCCESS: SetState(EMAIL_SENT); return;
    case xEmail::eSendEmailResult::FAIL_BY_TIMEOUT:
      SetFailByEmailSend(FAIL_BY_EMAIL_SEND_TIMEOUT);
      return;
    case xEmail::eSendEmailResult::FAIL_INSUFFICIENT_PERMISION:
      SetFailByEmailSend(FAIL_BY_EMAIL_INSUFFICIENT_PERMISSION);
      return;
    case xEmail::eSendEmailResult::FAIL_UNAUTHORIZED:
      SetFailByEmailSend(FAIL_BY_EMAIL_UNAUTHORIZED);
      return;
    default: SetFailByEmailSend(FAIL_BY_EMAIL_SEND); return;
  }
}

void eCryptomailExecutor_Sender::SetFailByEmailSend(eFailReason reason) {
  // The reason goes in before the state, because SetState calls the host, which may read the
  // reason in that event. Send reads it too, when it decides whether a resend is allowed.
  failReason_ = reason;
  SetState(FAIL);
}

void eCryptomailExecutor_Sender::SetFailByService(int reason) {
  CMS_LOG(format("CWE / eCryptomailExecutor_Sender / SetFailByService. "
                 "fail_reason/FAIL_BY_SERVICE, service_reason/%1%") %
          ResourceUploadStartResultName(reason));
  failReason_ = FAIL_BY_SERVICE;
  // Holds the exact upload code beside the general reason. Both are set before ChangeState tells
  // the host; FAIL has no work step of its own.
  failReasonService_ = reason;
  ChangeState(FAIL);
}

void eCryptomailExecutor_Sender::SetFailByServiceDelayRecall(int reason) {
  CMS_LOG(format("CWE / eCryptomailExecutor_Sender / SetFailByService. "
                 "fail_reason/FAIL_BY_SET_DELAY_RECALL, recall_result/%1%") %
          ResourceRecallResultName(reason));
  failReason_ = FAIL_BY_SET_DELAY_RECALL;
  // Recall codes have a field of their own, since the same numbers mean other things among the
  // upload codes.
  failReasonRecall_ = reason;
  ChangeState(FAIL);
}

void eCryptomailExecutor_Sender::UploadRateCalc() {
  if (state_ != UPLOADING_ATTACHMENTS && state_ != UPLOADING_CONTENT) return;
  uint64_t processed = 0;
  ForEachAttachment([&](const std::shared_ptr<eAttachmentUpload>& a) {
    uint64_t size = a->Size();
    if (a->IsUploaded()) {
      processed += 2 * size;
    } else if (a->State() == iAttachmentUpload::UPLOADING) {
      // An attachment that is uploading has its first half behind it. One of 100 bytes at progress
      // 0.5 gives 150 of 200, a rate of 0.75 if it is the only one and the body is not built yet.
      processed += size + static_cast<uint64_t>(static_cast<double>(size) * a->Progress());
    }
  });
  uint64_t body = bodyContent_.size();
  if (bodyUploader_) {
    if (bodyUploader_->IsUploaded()) {
      processed += 2 * body;
      CMS_LOG(format("CWE / uploader_->IsUploaded() / processed %1%") % processed);
    } else if (bodyUploader_->IsProcessing()) {
      // The same measure for the body. With that attachment done (200) and a body of 50 bytes at
      // 0.5, 75 is added: 275 of 300, about 0.92.
      processed += static_cast<uint64_t>((bodyUploader_->Progress() + 1.0) *
                                         static_cast<double>(body));
      CMS_LOG(format("CWE / uploader_->IsProcessing() / processed %1%") % processed);
    }
  }
  uint64_t total = attachmentsTotal_ + bodyTotal_;
  // With nothing to count yet the rate stays where it is.
  if (total == 0) return;
  float rate = static_cast<float>(processed) / static_cast<float>(total);
  // The rate never leaves here above 1, even when the counted bytes exceed the total.
  if (rate > 1.0f) rate = 1.0f;
  CMS_LOG(format("CWE / UploadRate / processed %1%, totalUploadingSize/%2%, upload rate %3%") %
          processed % total % rate);
  // A wait that begins or ends is reported like a new rate: the host reads
  // WaitReason at that event.
  const eTransferWaitReason wait = WaitReason();
  if (rate != uploadRate_ || wait != reportedWait_) {
    // Both values are stored before the host is called, so a calculation started from that event
    // does not report the same change again.
    uploadRate_ = rate;
    reportedWait_ = wait;
    if (!done_ && handler_) handler_->OnUploadRateUpdate(Self());
  }
}

eTransferWaitReason eCryptomailExecutor_Sender::WaitReason() const {
  if (!IsUploading()) return TRANSFER_WAIT_NONE;
  eTransferWaitReason wait = TRANSFER_WAIT_NONE;
  ForEachAttachment([&](const std::shared_ptr<eAttachmentUpload>& a) {
    // The first attachment that waits decides, embedded images before the others; the body is
    // asked only when no attachment waits.
    if (wait == TRANSFER_WAIT_NONE) wait = a->WaitReason();
  });
  if (wait == TRANSFER_WAIT_NONE && bodyUploader_ && bodyUploader_->IsProcessing() &&
      bodyUploader_->UploadState() == xRD::kResourceStateUploadRefusedWait) {
    wait = TRANSFER_WAIT_GATEWAY_REFUSED;
  }
  return wait;
}

// Asks the running uploads to look at their progress again. No rate is worked out here; that is
// left to UploadRateCalc.
void eCryptomailExecutor_Sender::RefreshSendRate() {
  if (done_ || !IsUploading()) return;
  ForEachAttachment([](const std::shared_ptr<eAttachmentUpload>& a) { a->RefreshProgress(); });
  if (bodyUploader_) bodyUploader_->RefreshState();
}

void eCryptomailExecutor_Sender::Cancel() {
  CMS_LOG("CWE / eCryptomailExecutor_Sender / Cancel");
  // FAIL cannot be cancelled: a failed sender is resent, reset by ResetToEditAfterFail or ended by
  // Done. START and EMAIL_SENT pass this line but have no case below, so nothing happens for them
  // either.
  if (done_ || state_ == CANCELLING || state_ == CANCELLED || state_ == FAIL) return;
  switch (state_) {
    // No waiting state here: OnEmailSendComplete ignores an answer that arrives after this.
    case EMAIL_SENDING: ChangeState(CANCELLED); break;
    case EDIT: {
      if (unique_.empty()) {
        ChangeState(CANCELLED);
        break;
      }
      SetState(CANCELLING);
      // A copy, because each Cancel may report back through OnAddressChange, finish the
      // cancellation and run host code that changes unique_.
      eAddresses addresses = unique_;
      for (auto& a : addresses) std::static_pointer_cast<eCryptomailAddress>(a)->Cancel();
      ForEachAttachment([](const std::shared_ptr<eAttachmentUpload>& a) { a->Cancel(); });
      // Needed when nothing was pending and so no report will come. If a report has already led to
      // CANCELLED, the check at the top of CheckCancelled stops this call.
      CheckCancelled();
      break;
    }
    case UPLOADING_ATTACHMENTS: {
      if (embedded_.empty() && attachments_.empty()) {
        ChangeState(CANCELLED);
        break;
      }
      SetState(CANCELLING);
      ForEachAttachment([](const std::shared_ptr<eAttachmentUpload>& a) { a->Cancel(); });
      CheckCancelled();
      break;
    }
    case UPLOADING_CONTENT: {
      if (!bodyUploader_) {
        ChangeState(CANCELLED);
        break;
      }
      // A pointer of its own: SetState calls the host, and a Done from there would clear
      // bodyUploader_ before the Cancel below.
      auto uploader = bodyUploader_;
      SetState(CANCELLING);
      uploader->Cancel();
      CheckCancelled();
      break;
    }
    case DELAY_RECALL_SETUP: {
      if (!recallExecutor_) {
        ChangeState(CANCELLED);
        break;
      }
      auto recall = recallExecutor_;
      SetState(CANCELLING);
      recall->Cancel();
      CheckCancelled();
      break;
    }
    default: break;
  }
}

void eCryptomailExecutor_Sender::CheckCancelled() {
  if (done_ || state_ != CANCELLING) return;
  bool finished = true;
  // Only the action that can still be running is asked. The body comes before the recall, and
  // OnCompleted drops the finished body so that the recall gets its turn. Without either,
  // addresses and attachments must all have come to rest.
  if (bodyUploader_) {
    finished = bodyUploader_->IsCompleted();
  } else if (recallExecutor_) {
    finished = recallExecutor_->IsCompleted();
  } else {
    for (const auto& a : unique_) {
      if (std::static_pointer_cast<eCryptomailAddress>(a)->IsPending()) finished = false;
    }
    ForEachAttachment([&](const std::shared_ptr<eAttachmentUpload>& a) {
      if (a->IsInProgress()) finished = false;
    });
  }
  if (finished) ChangeState(CANCELLED);
}

void eCryptomailExecutor_Sender::State_Cancelled() {
  CMS_LOG("CWE / eCryptomailExecutor_Sender / State_Cancelled");
  if (done_ || state_ != CANCELLED) return;
  // ChangeState has already told the host of CANCELLED, so the handler is no longer needed. The
  // address and attachment objects stay until Done.
  handler_.reset();
  bodyUploader_.reset();
  // The account goes last: the address and attachment objects keep their
  // own reference until Done.
  account_.reset();
}

void eCryptomailExecutor_Sender::Update() {
  if (done_) return;
  // Meant to be called again and again: it opens a new sender for editing, starts the checks of
  // added addresses, and looks once more whether a cancellation has finished. In the other states
  // the reports drive the sender.
  switch (state_) {
    case START: SetState(EDIT); break;
    case CANCELLING: CheckCancelled(); break;
    case EDIT: {
      eAddresses addresses = unique_;
      for (auto& a : addresses) {
        auto address = std::static_pointer_cast<eCryptomailAddress>(a);
        // Starting a check may run host code, so the state is read again before each address. The
        // loop walks a copy for the same reason.
        if (done_ || state_ != EDIT) break;
        // Only an address not yet checked is started, so repeated updates do not begin the same
        // check twice.
        if (!address->IsDone() && address->State() == iCryptomailAddress::UNDEFINED) {
          static_cast<void>(address->StartUserCheck());  // a refusal shows as FAIL_CHECK
        }
      }
      break;
    }
    default: break;
  }
}

void eCryptomailExecutor_Sender::DoneAddresses() {
  // Ending the objects in unique_ is enough, since every address in To, Cc and Bcc is also held
  // there. The lists only drop their pointers.
  for (auto& a : unique_) std::static_pointer_cast<eCryptomailAddress>(a)->Done();
  unique_.clear();
  to_.clear();
  cc_.clear();
  bcc_.clear();
}

void eCryptomailExecutor_Sender::DoneAttachments() {
  for (auto& a : embedded_) Upload(a)->Done();
  for (auto& a : attachments_) Upload(a)->Done();
  embedded_.clear();
  attachments_.clear();
}

// SetState calls this on EMAIL_SENT, when no resend can follow. The attachments stay in their
// lists, without their content.
void eCryptomailExecutor_Sender::ReleaseContent() {
  ForEachAttachment([](const std::shared_ptr<eAttachmentUpload>& a) { a->ReleaseContent(); });
  // The swap gives the memory back; clear() would leave the capacity of a large body in place.
  std::string().swap(bodyContent_);
  encoder_.Reset();
  bodyUploader_.reset();
  recallExecutor_.reset();
}

void eCryptomailExecutor_Sender::Done() {
  CMS_LOG("CWE / eCryptomailExecutor_Sender / Done");
  // Set first, so that reports set off by the steps below return at once. state_ is left as it is
  // and the host hears nothing of this.
  done_ = true;
  handler_.reset();
  bodyUploader_.reset();
  recallExecutor_.reset();
  DoneAttachments();
  DoneAddresses();
  account_.reset();
  recallDelayedDate_ = 0;
  restrictions_ = kRestrictionsAll;
}

// Empties a failed sender for a new letter. Account and handler are kept, which is what sets it
// apart from Done; it works only in FAIL.
bool eCryptomailExecutor_Sender::ResetToEditAfterFail() {
  CMS_LOG("CWE / eCryptomailExecutor_Sender / ResetToEditAfterFail");
  if (state_ != FAIL || done_) return false;
  // An old link must not survive: Send takes a valid link as the sign that the body is already
  // uploaded.
  link_ = xRD::eLink();
  failReason_ = FAIL_BY_SERVICE;
  failReasonService_ = -9;
  failReasonRecall_ = -6;
  bodyUploader_.reset();
  recallExecutor_.reset();
  DoneAddresses();
  DoneAttachments();
  encoder_.Reset();
  bodyContent_.clear();
  recallDelayedDate_ = 0;
  restrictions_ = kRestrictionsAll;
  attachmentsTotal_ = 0;
  bodyTotal_ = 0;
  uploadRate_ = 0.0f;
  // Ids start from 1 again, so ids noted before the reset no longer stand for the same
  // attachments.
  attachmentIdCounter_ = 0;
  // Comes last because it calls the host, which may start composing inside that event and must
  // find everything already emptied.
  SetState(EDIT);
  return true;
}

// ---- the registry's creation -------------------------------------------------------------

bool eCryptomailExecutorsUpload::SenderCreate(std::shared_ptr<eRDAccount> account,
                                              std::shared_ptr<iCryptomailHandler_Sender> handler,
                                              std::shared_ptr<iCryptomailExecutor_Sender>& executor) {
  // Account and handler are required, and executor must come in empty. The check precedes TakeId,
  // so a refused call uses up no id.
  if (!account || !handler || executor) return false;
  auto sender = std::make_shared<eCryptomailExecutor_Sender>(
      &Owner(), TakeId(), CryptomailSenderAccount(std::move(account)), std::move(handler),
      Owner().Client().AppType(), Owner().Client().Version());
  // The registry holds the sender as well, so it lives on even if the host drops its own pointer.
  Append(sender);
  executor = sender;
  return true;
}

}  // namespace xClientWithEmail
