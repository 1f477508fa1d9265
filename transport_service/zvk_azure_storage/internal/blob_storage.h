// xAzure::eBlobStorage: a small synchronous client of the Blob service of
// one storage account. A blob is named by its container and its own name;
// the client deletes it, tells whether it exists, gives its URI, and makes
// read-only SAS tokens for it (alone or appended to the URI).
//
// No operation throws: every failure becomes one console warning beginning
// "Azure Storage exception" and a false result or an empty text.
//
//   xAzure::eBlobStorage storage;
//   if (!storage.Init(L"myaccount", key_base64)) return;
//   bool exists = false;
//   if (storage.BlobExists(L"container", L"name", exists) && exists) {
//     std::wstring link = storage.GetBlobSASUri(L"container", L"name", 60);
//   }
//   storage.Done();
//
// Set-up and Done must not overlap any other call on the same object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace xAzure {

class eStorageClient;

class eBlobStorage {
 public:
  eBlobStorage();
  virtual ~eBlobStorage();
  eBlobStorage(const eBlobStorage&) = delete;
  eBlobStorage& operator=(const eBlobStorage&) = delete;

  // The account by name and base64 key (over HTTPS). Both are checked first,
  // so that neither can add settings to the connection string.
  [[nodiscard]] bool Init(const std::wstring& account_name, const std::wstring& account_key);
  // The local storage emulator's development account.
  [[nodiscard]] bool InitLocalEmulator();
  // Any connection string. On failure the previous client stays in place.
  [[nodiscard]] bool InitByConnectionString(const std::wstring& connection_string);
  // Frees the client; later operations fail until the next set-up.
  void Done();

  [[nodiscard]] bool DeleteBlob(const std::wstring& container_name, const std::wstring& blob_name);
  // True with `answer` set when the service answered; `answer` is untouched
  // on failure.
  [[nodiscard]] bool BlobExists(const std::wstring& container_name, const std::wstring& blob_name,
                                bool& answer);
  // The blob's primary URI; no request is made. Empty on failure.
  std::wstring GetBlobUri(const std::wstring& container_name, const std::wstring& blob_name);
  // A read-only token valid from 5 minutes ago until `minutes` from now,
  // without a leading "?". Empty on failure.
  std::wstring GetBlobSAS(const std::wstring& container_name, const std::wstring& blob_name,
                          uint32_t minutes);
  // GetBlobUri, "?", GetBlobSAS.
  std::wstring GetBlobSASUri(const std::wstring& container_name, const std::wstring& blob_name,
                             uint32_t minutes);

 private:
  std::unique_ptr<eStorageClient> client_;
};

}  // namespace xAzure
