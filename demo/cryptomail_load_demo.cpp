// Demo step: the recipient loads a cryptomail by its link; the sender reads
// its delivery infos.
#include "cryptomail_load_demo.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>


namespace zvk_demo {
namespace {

using xClientWithEmail::iAttachmentDownload;
using eLoader = xClientWithEmail::iCryptomailExecutor_Loader;

// Limit in seconds for the load itself, the inline images and each attachment. The set-read and
// delivery-info requests use Pump's default instead.
constexpr double kTransferSeconds = 300;

// Prints the loader's states.
class eLoaderPrinter : public xClientWithEmail::iCryptomailHandler_Loader {
 public:
  void OnStateChange(std::shared_ptr<eLoader> loader, int) override {
    std::printf("    loader: %s\n", eLoader::StateName(loader->State()));
  }
  void OnAttachmentUpdate(std::shared_ptr<eLoader>,
                          std::shared_ptr<iAttachmentDownload>) override {}
  void OnDownloadRateUpdate(std::shared_ptr<eLoader>) override {}
  // Only prints. LoadCryptomail learns of a recall by polling IsRecalled, which ends its wait as a
  // failure.
  void OnRecalledNotify(std::shared_ptr<eLoader>, uint64_t) override {
    std::printf("    loader: recalled by its sender\n");
  }
  void OnDeliveryInfosChangedNotify(std::shared_ptr<eLoader>, const xRD::eDeliveryInfo&) override {}
  void OnAttachmentDeliveryInfosChangedNotify(std::shared_ptr<eLoader>,
                                              std::shared_ptr<iAttachmentDownload>,
                                              const xRD::eDeliveryInfo&) override {}
};

// Shared between LoadCryptomail and the request. The result stays at -99 until an answer comes, so
// -99 in the printed line means that none arrived in time.
class eSetReadResult : public xClientWithEmail::iCryptomailHandler_LoaderSetRead {
 public:
  void OnComplete(const xRD::eLink&, int answer) override {
    result = answer;
    done = true;
  }
  bool done = false;
  int result = -99;
};

// Copies the result and the list out of the executor, so LoadCryptomail needs no hold on the
// executor after the callback. As above, -99 stands for no answer yet.
class eInfosResult : public xClientWithEmail::iRDAHandler_ResourceDeliveryInfosGet {
 public:
  void OnComplete(std::shared_ptr<xClientWithEmail::iRDAccount>,
                  std::shared_ptr<xClientWithEmail::iRDAExecutor_DeliveryInfosGet> executor) override {
    result = executor->Result();
    infos = executor->DeliveryInfos();
    done = true;
  }
  bool done = false;
  int result = -99;
  std::vector<xRD::eDeliveryInfo> infos;
};

// Reads the whole file into memory, in binary mode so that no byte is translated. A file that
// cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text of an HTML body without its tags, on one line.
std::string PlainText(const std::string& html) {
  std::string text;
  bool in_tag = false;
  for (const char c : html) {
    if (c == '<') {
      in_tag = true;
      // A tag becomes one space, so "<p>a</p><p>b</p>" reads "a b" and not "ab". Neighbouring tags
      // add no second space, and a tag at the very start adds none.
      if (!text.empty() && text.back() != ' ') text += ' ';
    } else if (c == '>') {
      in_tag = false;
    } else if (!in_tag && c != '\r' && c != '\n') {
      // Entities such as &amp; are copied as they stand; only tags and line breaks are dropped.
      text += c;
    }
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  // The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
  // twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// "2026-12-27 11:39:50 UTC" of seconds since 1970.
std::string UtcText(uint64_t seconds) {
  const time_t at = static_cast<time_t>(seconds);
  tm parts{};
  // The question mark is what the caller gets when gmtime_r cannot convert the value. A date with
  // a four-digit year takes 23 characters and the closing zero, which fits.
  char text[32] = "?";
  if (gmtime_r(&at, &parts) != nullptr) std::strftime(text, sizeof text, "%F %T UTC", &parts);
  return text;
}

const char* DeliveryStatusName(int status) {
  switch (status) {
    case xRD::RESOURCE_DELIVERY_STATUS_DOWNLOAD_REQUEST_DENIED: return "DOWNLOAD_REQUEST_DENIED";
    case xRD::RESOURCE_DELIVERY_STATUS_DOWNLOADING: return "DOWNLOADING";
    case xRD::RESOURCE_DELIVERY_STATUS_DOWNLOAD_COMPLETE: return "DOWNLOAD_COMPLETE";
    case xRD::RESOURCE_DELIVERY_STATUS_READ: return "READ";
    default: return "UNKNOWN";
  }
}

// The body, its inline images and the attachment of a LOADED loader.
bool ShowContent(eDemoEmailAccounts& accounts, eLoader& loader, const std::string& original_path,
                 const std::string& folder) {
  const xEmail::eEmailHeader header = loader.EmailHeader();
  std::printf("  header: subject \"%s\", from %s (the sender the service authenticated)\n",
              header.subject.c_str(), header.from.empty() ? "?" : header.from[0].address.c_str());
  // The wait below polls these same shared objects. With no inline images its loop has nothing to
  // check and the wait ends at once.
  const std::vector<std::shared_ptr<iAttachmentDownload>> images = loader.Embedded();
  if (!accounts.Pump(
          [&] {
            for (const auto& image : images) {
              // A failed image counts as settled, so one failure does not hold up the wait. The
              // loop after it reports each image and lets a failed one clear `ok`.
              if (!image->IsExtracted() && !image->IsFail()) return false;
            }
            return true;
          },
          kTransferSeconds)) {
    std::printf("  the inline images did not arrive\n");
    return false;
  }
  bool ok = true;
  for (const auto& image : images) {
    std::printf("  inline image %s: %s\n", image->DisplayName().c_str(),
                image->IsExtracted() ? "downloaded" : "FAILED");
    ok = ok && image->IsExtracted();
  }
  // Taken only after the images have settled, because the body carries them as data URIs. Count
  // shows how many were put in.
  const std::string body = loader.HTMLBody();
  std::printf("  body (%zu characters of HTML, %zu image(s) as data URIs): \"%s\"\n", body.size(),
              Count(body, "data:image/"), PlainText(body).c_str());
  ok = ok && !body.empty();

  const std::string original = ReadFile(original_path);
  const std::vector<std::shared_ptr<iAttachmentDownload>> attachments = loader.Attachments();
  // Without this check the loop below would run zero times and the step would pass with nothing
  // compared.
  if (attachments.empty()) {
    std::printf("  no attachment listed\n");
    return false;
  }
  for (const auto& attachment : attachments) {
    const std::string target = folder + "/received_" + attachment->DisplayName();
    const int started = loader.LoadAttachment(attachment->Type(), attachment->Id(), target);
    // A refused start skips the wait. A failed download ends it early, so IsExtracted is tested
    // once more to tell success from failure.
    if (started != xClientWithEmail::ATTACHMENT_LOAD_SUCCESS ||
        !accounts.Pump([&] { return attachment->IsExtracted() || attachment->IsFail(); },
                       kTransferSeconds) ||
        !attachment->IsExtracted()) {
      std::printf("  attachment %s: the download FAILED (start %d, reason %d)\n",
                  attachment->DisplayName().c_str(), started, attachment->FailReason());
      return false;
    }
    const std::string saved = ReadFile(target);
    const bool equal = saved == original;
    std::printf("  attachment %s: %zu bytes saved to %s, %s\n", attachment->DisplayName().c_str(),
                saved.size(), target.c_str(),
                equal ? "equal to the file sent" : "NOT equal to the file sent");
    // Unequal content clears `ok` but lets the loop go on to the next attachment, while a failed
    // download above returns at once.
    ok = ok && equal;
  }
  return ok;
}

}  // namespace

bool LoadCryptomail(eDemoEmailAccounts& accounts,
                    const std::shared_ptr<xClientWithEmail::eRDAccount>& sender,
                    const std::shared_ptr<xClientWithEmail::eRDAccount>& recipient,
                    const std::string& link, const std::string& original_path,
                    const std::string& folder) {
  std::printf("  %s loads the cryptomail by its link\n", recipient->Email().Value().c_str());
  // Nothing but the link: the body's owner comes from the service.
  std::shared_ptr<eLoader> loader;
  const auto started = accounts.Client()->Cryptomail()->CryptomailLoad(
      xRD::eLink(link), recipient, std::make_shared<eLoaderPrinter>(), loader);
  if (started != xClientWithEmail::CRYPTOMAIL_LOAD_SUCCESS || !loader) {
    std::printf("  the load did not start (%s)\n",
                xClientWithEmail::CryptomailLoadStartResultName(started));
    return false;
  }
  // Any of the four end states stops the wait, but only IsLoaded counts as success.
  if (!accounts.Pump(
          [&] {
            return loader->IsLoaded() || loader->IsFail() || loader->IsCancelled() ||
                   loader->IsRecalled();
          },
          kTransferSeconds) ||
      !loader->IsLoaded()) {
    std::printf("  the load FAILED (%s, reason %d, service %d)\n",
                eLoader::StateName(loader->State()), static_cast<int>(loader->FailReason()),
                loader->FailReasonService());
    // Comes after the message, so that the printed state and reasons are those of the failure and
    // not of the cancel.
    loader->Cancel();
    return false;
  }
  // A failure here does not return: the set-read and delivery-info steps still run and print, and
  // `ok` carries the failure to the end.
  bool ok = ShowContent(accounts, *loader, original_path, folder);

  auto set_read = std::make_shared<eSetReadResult>();
  const int read_started = loader->SetRead(set_read);
  // `ok` stands last on purpose of evaluation order: placed first, an earlier failure would skip
  // the wait for the answer.
  ok = read_started == xClientWithEmail::LOADER_REQUEST_SUCCESS &&
       accounts.Pump([&] { return set_read->done; }) && set_read->result == 0 && ok;
  std::printf("  set read: start %d, result %d\n", read_started, set_read->result);

  auto infos = std::make_shared<eInfosResult>();
  // Asked through the sender's account, and after the set-read step has ended, so the list is
  // fetched once the recipient's work is over.
  const int infos_started = sender->ResourceDeliveryInfosGet(xRD::eLink(link), infos);
  if (infos_started != xClientWithEmail::RDA_RESOURCE_SUCCESS ||
      !accounts.Pump([&] { return infos->done; }) || infos->result != 0) {
    std::printf("  %s: the delivery infos did not come (start %d, result %d)\n",
                sender->Email().Value().c_str(), infos_started, infos->result);
    ok = false;
  } else {
    std::printf("  %s: delivery infos of the cryptomail:\n", sender->Email().Value().c_str());
    bool listed = false;
    for (const xRD::eDeliveryInfo& info : infos->infos) {
      std::printf("    %s: %s at %s\n", info.Addressee().c_str(),
                  DeliveryStatusName(info.Status()), UtcText(info.DateTime()).c_str());
      // Only the presence of the recipient's address decides, by exact comparison. The status and
      // time are printed but not tested.
      listed = listed || info.Addressee() == recipient->Email().Value();
    }
    if (!listed) std::printf("    (the recipient is not listed)\n");
    ok = ok && listed;
  }
  // Dropping the loader here lets the facade cancel and release it.
  return ok;
}

}  // namespace zvk_demo
