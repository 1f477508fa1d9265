// Demo step: service accounts authorized, a cryptomail composed and sent,
// its carrier found in the recipient's mailbox.
#include "cryptomail_demo.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "client_api/client_api_settings.h"
#include "client_api_with_email/cryptomail_api.h"
#include "cryptomail_load_demo.h"
#include "email_demo.h"
#include "local_service/local_service.h"
#include "zvk_base/set.h"
#include "zvk_crypto/cryptopp_basecoder.h"

namespace zvk_demo {
namespace {

using xClientWithEmail::eEmailAccount;
using xClientWithEmail::eRDAccount;
using xClientWithEmail::iAttachmentUpload;
using xClientWithEmail::iCryptomailAddress;
using xClientWithEmail::iRDAccount;
using eSender = xClientWithEmail::iCryptomailExecutor_Sender;
using eAuthState = xClientWithEmail::iRDAExecutor_Authorization::eState;

constexpr const char* kService = "svc.localhost";
constexpr const char* kPassword = "demo service password";
// This is 2097929 bytes. CryptomailStep writes exactly this many to the report file and Send
// declares the same number for the attachment, so both must keep using the constant.
constexpr size_t kAttachmentSize = 2 * 1024 * 1024 + 777;

// Only tells that the addition has ended. Authorize waits for the count to leave zero and then
// looks the account up in the list itself.
class eAddCount : public xClientWithEmail::iRDAHandler_Add {
 public:
  void OnComplete(const std::string&, std::shared_ptr<iRDAccount>) override { ++count; }
  int count = 0;
};

// Records the states an authorization reports, so that each waiting state
// is answered once however quickly the account moves on.
class eAuthStates : public xClientWithEmail::iRDAHandler_Authorization {
 public:
  void OnStateChange(std::shared_ptr<iRDAccount>, eAuthState current, eAuthState) override {
    // States are only appended. The polling lambda in Authorize keeps its own read index into this
    // vector, so nothing may be erased or reordered here.
    states.push_back(current);
  }
  std::vector<eAuthState> states;
};

// Output only: Authorize decides by asking the account and the executor, not by these callbacks.
class eAccountStates : public xClientWithEmail::iRDAHandler_State {
 public:
  void OnStateChange(std::shared_ptr<iRDAccount> account, iRDAccount::eState current,
                     iRDAccount::eState) override {
    std::printf("    service account of %s: %s\n", account->Email().Value().c_str(),
                iRDAccount::StateName(current));
  }
  void OnPasswordObsolete(std::shared_ptr<iRDAccount>) override {}
  void OnServiceModeChange(std::shared_ptr<iRDAccount>, int, int) override {}
};

// Prints what the sender reports.
class eSenderPrinter : public xClientWithEmail::iCryptomailHandler_Sender {
 public:
  void OnStateChange(std::shared_ptr<eSender> sender, eSender::eState) override {
    std::printf("    sender: %s\n", eSender::StateName(sender->State()));
  }
  void OnNewEmbeddedAttachment(std::shared_ptr<eSender>,
                               std::shared_ptr<iAttachmentUpload> image) override {
    std::printf("    sender: inline image %s (%u bytes) leaves the body as a resource\n",
                image->DisplayName().c_str(), image->Size());
  }
  void OnAttachmentUpdate(std::shared_ptr<eSender>, std::shared_ptr<iAttachmentUpload>) override {}
  void OnUploadRateUpdate(std::shared_ptr<eSender> sender) override {
    // Every quarter of the way, and the end.
    const int quarter = static_cast<int>(sender->UploadRate() * 4);
    // The mark only rises, so a rate that falls back prints nothing. A jump from 0.20 to 0.80 goes
    // from quarter 0 to quarter 3 and prints one line, not three.
    if (quarter > lastQuarter_) {
      lastQuarter_ = quarter;
      std::printf("    sender: upload rate %.2f\n", sender->UploadRate());
    }
  }
  void OnAttachmentUploadRateUpdate(std::shared_ptr<eSender>,
                                    std::shared_ptr<iAttachmentUpload>) override {}
  void OnAddressStateChange(std::shared_ptr<iCryptomailAddress> address,
                            iCryptomailAddress::eState) override {
    std::printf("    address %s: %s\n", address->Email().c_str(),
                iCryptomailAddress::StateName(address->State()));
  }

 private:
  int lastQuarter_ = 0;
};

// The sequence of mt19937 is fixed by the C++ standard, so one seed gives the same bytes on each
// run. A byte is the low 8 bits of one generator output.
std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// Appends the low byte first: the value 54 with 4 bytes becomes 36 00 00 00 in hex. `bytes` must
// not exceed 4, because shifting a 32-bit value by 32 or more is undefined.
void PutLE(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A 24-bit BMP picture of `side` x `side` pixels (a colour gradient):
// large enough that the body carries it as a resource of its own.
std::string GradientBmp(uint32_t side) {
  // BMP rows are padded to a multiple of 4 bytes. A side of 5 needs 15 bytes and gets (15 + 3) &
  // ~3 = 16; a side of 128 needs 384 and stays at 384.
  const uint32_t row = (side * 3 + 3) & ~3u;
  const uint32_t pixels = row * side;
  std::string bmp = "BM";
  // The whole file size: a 14-byte file header, a 40-byte info header and the pixels. For a side
  // of 128 that is 54 + 49152 = 49206.
  PutLE(bmp, 54 + pixels, 4);
  PutLE(bmp, 0, 4);
  PutLE(bmp, 54, 4);
  PutLE(bmp, 40, 4);  // BITMAPINFOHEADER
  PutLE(bmp, side, 4);
  // A positive height means that rows are stored bottom-up, so y = 0 in the loop below is the
  // lowest row of the picture.
  PutLE(bmp, side, 4);
  PutLE(bmp, 1, 2);
  PutLE(bmp, 24, 2);
  PutLE(bmp, 0, 4);
  PutLE(bmp, pixels, 4);
  PutLE(bmp, 2835, 4);
  PutLE(bmp, 2835, 4);
  PutLE(bmp, 0, 4);
  PutLE(bmp, 0, 4);
  for (uint32_t y = 0; y < side; ++y) {
    std::string line;
    for (uint32_t x = 0; x < side; ++x) {
      // The byte order in a pixel is blue, green, red: blue grows with x, green with y, and red
      // stays at 128. For x = 127 and a side of 128 the value is 32385 / 128 = 253. A side of 0
      // never gets here, so it cannot divide by zero.
      line += static_cast<char>(x * 255 / side);
      line += static_cast<char>(y * 255 / side);
      line += static_cast<char>(128);
    }
    line.resize(row, '\0');
    bmp += line;
  }
  return bmp;
}

// Adds the account's service account and authorizes it as a new
// registration: the approval code the service hands out, then a password.
std::shared_ptr<eRDAccount> Authorize(eDemoEmailAccounts& accounts, eEmailAccount& mail,
                                      xLocalService::eLocalService& service) {
  const std::string login = mail.Email().Value();
  auto added = std::make_shared<eAddCount>();
  auto& list = mail.RDAccounts();
  // Pump tests its condition before it updates the client, so the wait also ends at once if the
  // callback has already run when AccountAdd returns.
  if (list.AccountAdd(kService, added) != xClientWithEmail::RDA_ADD_SUCCESS ||
      !accounts.Pump([&] { return added->count > 0; })) {
    std::printf("  %s: the service account could not be added\n", login.c_str());
    return nullptr;
  }
  auto account = std::dynamic_pointer_cast<eRDAccount>(list.Find(kService));
  if (!account) return nullptr;
  auto states = std::make_shared<eAuthStates>();
  int create_result = 0;
  std::shared_ptr<xClientWithEmail::iRDAExecutor_Authorization> executor;
  // The executor is checked together with the result because the polling lambda below dereferences
  // it on its first turn.
  if (account->Authorize(states, std::make_shared<eAccountStates>(), create_result, executor) !=
          xClientWithEmail::RDA_AUTHORIZE_SUCCESS ||
      !executor) {
    std::printf("  %s: the authorization did not start (%d)\n", login.c_str(), create_result);
    return nullptr;
  }
  // These three live outside the lambda because Pump calls it many times: `seen` is the next
  // recorded state to read, `pending` the newest state still without an answer, or -1 for none.
  size_t seen = 0;
  int pending = -1;
  bool answered_wrong = false;
  const bool ended = accounts.Pump([&] {
    // Only the newest state survives this loop. If two states were recorded since the last turn,
    // the first has already been left and gets no answer.
    for (; seen < states->states.size(); ++seen) pending = states->states[seen];
    if (pending == executor->State()) {
      int result = 0;
      if (pending == eAuthState::WAIT_APPROVE_CODE) {
        // The store is asked by login, the same address that CryptomailStep passed to AddUser, so
        // the user has to be registered before Authorize runs.
        const std::string code = service.GetStore().GetApprovalCode(login);
        std::printf("    service: approval code %s sent to %s's phone\n", code.c_str(),
                    login.c_str());
        result = executor->SetupApproveCode(code);
      } else if (pending == eAuthState::WAIT_AUTH_SET) {
        result = executor->SetupPassword(kPassword);
      } else if (pending == eAuthState::WAIT_AUTH_CHECK) {
        result = executor->CheckPassword(kPassword);
      }
      // A result of 0 clears the state, also for states that need no answer, since the result
      // starts at 0. A result of -2 ends the wait as a failure. With another value the state stays
      // pending and the same answer is tried again on the next turn.
      if (result == 0) {
        pending = -1;
      } else if (result == -2) {
        answered_wrong = true;
        return true;
      }
    }
    return !account->IsAuthorizing();
  });
  // The wait also ends when the account stops authorizing without success, so a finished wait
  // alone proves nothing and IsAuthorized has the last word.
  if (!ended || answered_wrong || !account->IsAuthorized()) {
    std::printf("  %s: the authorization FAILED (%s)\n", login.c_str(),
                iRDAccount::StateName(account->State()));
    return nullptr;
  }
  std::printf("  %s: service account at %s authorized (%s)\n", login.c_str(), kService,
              executor->IsNewRegistration() ? "new registration" : "login");
  return account;
}

// Composes and sends the cryptomail; its link, or empty when it failed.
std::string Send(eDemoEmailAccounts& accounts, const std::shared_ptr<eRDAccount>& from,
                 const std::string& to, const std::string& attachment_path,
                 std::shared_ptr<eSender>& sender) {
  auto printer = std::make_shared<eSenderPrinter>();
  const auto started = accounts.Client()->Cryptomail()->CryptomailSend(from, printer, sender);
  if (started != xClientWithEmail::CRYPTOMAIL_SEND_SUCCESS || !sender ||
      !accounts.Pump([&] { return sender->IsEdit(); })) {
    std::printf("  the sender did not open (%s)\n",
                xClientWithEmail::CryptomailSendStartResultName(started));
    return std::string();
  }
  if (sender->AddressAdd(iCryptomailAddress::TO, to) != xClientWithEmail::ADDRESS_ADD_SUCCESS) {
    std::printf("  the address %s was refused\n", to.c_str());
    return std::string();
  }
  // Relies on the list ending with the address just added. Its check is still running at this
  // point, so the wait below ends on either verdict and the second test then separates valid from
  // invalid.
  const std::shared_ptr<iCryptomailAddress> address = sender->AddressesUnique().back();
  if (!accounts.Pump([&] { return address->IsValid() || address->IsInvalid(); }) ||
      !address->IsValid()) {
    std::printf("  the address %s is not valid (%s)\n", to.c_str(),
                iCryptomailAddress::StateName(address->State()));
    return std::string();
  }
  const std::string picture = GradientBmp(128);
  // The picture travels in the HTML as a data URI: 49206 bytes make 65608 base64 characters. The
  // sender reports through OnNewEmbeddedAttachment when it takes such an image out of the body.
  const std::string html =
      "<p>Hello from the zvk demo.</p><p>A picture, inline:</p>"
      "<img src=\"data:image/bmp;base64," +
      xCrypt::Base64Encode(picture) + "\"><p>and a report attached.</p>";
  std::shared_ptr<iAttachmentUpload> attachment;
  if (sender->SetupSubject("Demo cryptomail") != xClientWithEmail::SETUP_SUCCESS ||
      sender->SetupContent(html) != xClientWithEmail::SETUP_SUCCESS ||
      sender->AttachmentAddFile("report.bin", attachment_path,
                                static_cast<uint32_t>(kAttachmentSize),
                                attachment) != xClientWithEmail::ATTACHMENT_ADD_SUCCESS) {
    std::printf("  the cryptomail could not be composed\n");
    return std::string();
  }
  std::printf("  composed: subject \"%s\", HTML body with a %zu-byte inline picture, attachment "
              "report.bin (%zu bytes), to %s\n",
              sender->Subject().c_str(), picture.size(), kAttachmentSize, to.c_str());
  const auto sent = sender->Send();
  // A refused send skips the wait. Failure ends the wait too, so that it does not run for the full
  // 300 seconds, and the last test tells the two outcomes apart.
  if (sent != xClientWithEmail::SEND_SUCCESS ||
      !accounts.Pump([&] { return sender->IsEmailSent() || sender->IsFail(); }, 300) ||
      !sender->IsEmailSent()) {
    std::printf("  the cryptomail was NOT sent (send %d, %s, fail reason %d, service %d)\n",
                static_cast<int>(sent), eSender::StateName(sender->State()),
                static_cast<int>(sender->FailReason()), sender->FailReasonService());
    return std::string();
  }
  std::printf("  %s: EMAIL_SENT; resources: %zu inline image(s), %zu attachment(s), the body\n",
              from->Email().Value().c_str(), sender->Embedded().size(),
              sender->Attachments().size());
  // The caller takes an empty string as failure, which is why the error exits above return one.
  return sender->Link().Link;
}

}  // namespace

bool CryptomailStep(const std::string& folder) {
  std::printf(
      "\n== cryptomail: authorize, compose, send through the local service and Postfix "
      "(loopback), load as the recipient\n");
  xLocalService::eLocalServiceOptions options;
  options.mainService.serviceName = kService;
  xLocalService::eLocalService service(options);
  if (!service.Start()) {
    std::printf("  local service did not start\n");
    return false;
  }
  std::printf("  local service: name server %s\n", service.GetNameServerAddress().c_str());
  // The address is known only after the service has started, and it has to be in place before
  // accounts.Start() creates the client below.
  SetupSetValue("client_api_lobby_operation_obtain_address_locator_addressNS",
                service.GetNameServerAddress(), false);
  xClientAPI::g_addressesNS.Reset();

  eDemoEmailAccounts accounts(folder + "/cryptomail_client/", "mail.localhost");
  bool ok = accounts.Start();
  // Declared outside the block so that they can be released by hand before accounts.Stop()
  // destroys the client.
  std::shared_ptr<eRDAccount> from;
  std::shared_ptr<eRDAccount> to;
  std::shared_ptr<eSender> sender;
  if (ok) {
    eEmailAccount& sending = *accounts.Sender();
    eEmailAccount& receiving = *accounts.Recipient();
    // Both addresses are users of the service (with their phones).
    ok = service.GetStore().AddUser(sending.Email().Value(), "+15550100401") &&
         service.GetStore().AddUser(receiving.Email().Value(), "+15550100402");
    // Each stage runs only if the one before it succeeded: both users registered, then the sending
    // account, then the receiving one.
    from = ok ? Authorize(accounts, sending, service) : nullptr;
    to = from ? Authorize(accounts, receiving, service) : nullptr;
    ok = from && to;
  }
  std::string link;
  const std::string attachment = folder + "/cryptomail_report.bin";
  if (ok) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before Send hands its path to the sender.
    std::ofstream(attachment, std::ios::binary) << RandomBytes(kAttachmentSize, 53);
    link = Send(accounts, from, accounts.Recipient()->Email().Value(), attachment, sender);
    ok = !link.empty();
  }
  if (ok) {
    std::printf("  link %s\n", link.c_str());
    std::string uid;
    ok = FindByLinkHeader(accounts, *accounts.Recipient(), "INBOX", link, &uid);
    if (ok) {
      std::printf("  carrier in %s's mailbox: folder INBOX, UID %s\n",
                  accounts.Recipient()->Email().Value().c_str(), uid.c_str());
    }
  }
  ok = ok && LoadCryptomail(accounts, from, to, link, attachment, folder);
  // This runs after failed steps as well. The sender and both service accounts are let go first,
  // then the client and the mail servers stop, and the local service goes last, so it is still up
  // while the client shuts down.
  sender.reset();
  from.reset();
  to.reset();
  accounts.Stop();
  service.Stop();
  std::printf("  %s\n", ok ? "servers stopped; the cryptomail was sent, found and loaded"
                           : "the cryptomail step FAILED");
  return ok;
}

}  // namespace zvk_demo
