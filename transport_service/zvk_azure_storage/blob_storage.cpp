// The blob storage client over the storage REST layer.
#include "zvk_azure_storage/internal/blob_storage.h"

#include <chrono>
#include <exception>
#include <string_view>

#include "platform/utf16.h"
#include "zvk_azure_storage/storage_rest.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xAzure {

namespace {

// Runs `work` and turns every exception into the one warning of the
// operation (located at `line` of this file); returns whether it finished.
template <typename Work>
bool Guarded(int line, Work&& work) {
  // Handlers are tried from the top, so the storage exception comes first; under the general
  // handler its code and message would be lost.
  try {
    work();
    return true;
  } catch (const eStorageException& e) {
    std::string text = std::string("Azure Storage exception: ") + e.what();
    // Code and message are added only when present, as in " Error code: BlobNotFound. Extended
    // error: The specified blob does not exist."
    if (!e.code().empty()) text += " Error code: " + e.code() + ".";
    if (!e.message().empty()) text += " Extended error: " + e.message();
    xConsole::WarningS(__FILE__, line, text, 0);
  } catch (const std::exception& e) {
    xConsole::WarningS(__FILE__, line, std::string("Azure Storage exception: ") + e.what(), 0);
  } catch (...) {
    xConsole::Warning(__FILE__, line, "Azure Storage exception.", 0);
  }
  // Reached after each of the handlers. What `work` had written before it threw stays written.
  return false;
}

// The failure of an operation called without a set-up client.
[[noreturn]] void ThrowNoClient() {
  // Thrown only inside Guarded, which turns it into the usual warning and a false result, so
  // callers of the class never see it.
  throw std::logic_error("the blob storage is not set up");
}

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

eBlobStorage::eBlobStorage() = default;
eBlobStorage::~eBlobStorage() = default;

bool eBlobStorage::Init(const std::wstring& account_name, const std::wstring& account_key) {
  // Checked before formatting: a name or key holding ";BlobEndpoint=…" would
  // otherwise send the signed requests elsewhere.
  const bool valid = Guarded(__LINE__, [&] {
    // Decoded only to prove that the key is valid, then wiped; the connection string below takes
    // the original text.
    std::string key;
    if (!IsValidAccountName(platform::WideToUtf8(account_name))) {
      throw std::invalid_argument("the account name is not 3 to 24 lower-case letters and digits");
    }
    if (!DecodeBase64Strict(platform::WideToUtf8(account_key), key)) {
      throw std::invalid_argument("the account key is not valid base64");
    }
    WipeText(key);
  });
  // Leaves before anything is formatted or replaced, so an earlier client stays in use and only
  // one warning is written.
  if (!valid) return false;
  return InitByConnectionString(
      (formatw(L"DefaultEndpointsProtocol=https;AccountName=%1%;AccountKey=%2%") % account_name %
       account_key)
          .str());
}

bool eBlobStorage::InitLocalEmulator() { return InitByConnectionString(L"UseDevelopmentStorage=true;"); }

bool eBlobStorage::InitByConnectionString(const std::wstring& connection_string) {
  return Guarded(__LINE__, [&] {
    eStorageAccount account;
    std::string error;
    if (!ParseConnectionString(platform::WideToUtf8(connection_string), account, error)) {
      throw std::invalid_argument(error);
    }
    // Built completely before client_ is touched: when parsing or construction throws, the
    // previous client keeps serving.
    auto client = std::make_unique<eStorageClient>(account);
    client_ = std::move(client);
  });
}

// May be called repeatedly. Later operations fail through ThrowNoClient until the next successful
// set-up.
void eBlobStorage::Done() { client_.reset(); }

bool eBlobStorage::DeleteBlob(const std::wstring& container_name, const std::wstring& blob_name) {
  return Guarded(__LINE__, [&] {
    if (!client_) ThrowNoClient();
    client_->DeleteBlob(platform::WideToUtf8(container_name), platform::WideToUtf8(blob_name));
  });
}

bool eBlobStorage::BlobExists(const std::wstring& container_name, const std::wstring& blob_name,
                              bool& answer) {
  return Guarded(__LINE__, [&] {
    if (!client_) ThrowNoClient();
    // Assigned only when the request succeeds. After a false return `answer` still holds the
    // caller's value and says nothing about the blob.
    answer = client_->BlobExists(platform::WideToUtf8(container_name),
                                 platform::WideToUtf8(blob_name));
  });
}

std::wstring eBlobStorage::GetBlobUri(const std::wstring& container_name,
                                      const std::wstring& blob_name) {
  std::wstring result;
  // The returned flag is dropped on purpose: an empty string already tells the caller of the
  // failure.
  static_cast<void>(Guarded(__LINE__, [&] {
    if (!client_) ThrowNoClient();
    result = platform::Utf8ToWide(
        client_->BlobUri(platform::WideToUtf8(container_name), platform::WideToUtf8(blob_name)));
  }));
  return result;
}

std::wstring eBlobStorage::GetBlobSAS(const std::wstring& container_name,
                                      const std::wstring& blob_name, uint32_t minutes) {
  std::wstring result;
  static_cast<void>(Guarded(__LINE__, [&] {
    if (!client_) ThrowNoClient();
    eBlobSasFields fields;
    fields.container = platform::WideToUtf8(container_name);
    fields.blob = platform::WideToUtf8(blob_name);
    // Widened before multiplying, since the largest uint32_t times 60 is 257698037700 and would
    // not fit in 32 bits. With 0 minutes the token expires at the current second.
    fields.expiry = NowSeconds() + static_cast<int64_t>(minutes) * 60;
    // Starts five minutes in the past, so a service whose clock runs a little behind does not
    // reject a new token as not yet valid.
    fields.start = NowSeconds() - 300;
    result = platform::Utf8ToWide(BuildBlobSas(client_->account(), fields));
  }));
  return result;
}

std::wstring eBlobStorage::GetBlobSASUri(const std::wstring& container_name,
                                         const std::wstring& blob_name, uint32_t minutes) {
  const std::wstring uri = GetBlobUri(container_name, blob_name);
  // Stopping here keeps a missing client to one warning; going on to GetBlobSAS would write a
  // second.
  if (uri.empty()) return std::wstring();
  const std::wstring token = GetBlobSAS(container_name, blob_name, minutes);
  if (token.empty()) return std::wstring();
  // The token carries no question mark of its own, so it is added here.
  return uri + L"?" + token;
}

}  // namespace xAzure
