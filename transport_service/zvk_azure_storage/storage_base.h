// xAzure::eStorageBase: the file-share side of the Azure storage wrapper, a
// client of the Azure Files service of one storage account. A file is named
// by its share and its own name and always lies in the share's root
// directory.
//
// Share and file operations (create a share with a quota, delete it; create,
// resize, delete, test, size, copy, upload, download a file; its URI and a
// read-only SAS) are queued on the object's operation chain: they return at
// once, run one at a time in call order on the task library's threads and
// report through a completion callback. File streams (file_stream_base.h)
// are opened and closed here.
//
// Two front-ends complete the class: xAzure::xAsync::eStorage takes the
// callbacks and returns at once; xAzure::xSync::eStorage waits and returns
// the success flag, with the result in an out parameter.
//
//   auto storage = MakeReferenced<xAzure::xSync::eStorage>();
//   if (!storage->Init(L"account", key_base64)) { storage->Done(); return; }
//   storage->CreateShare(L"share", 5);
//   storage->UploadFile(L"share", L"report.pdf", L"/tmp/report.pdf");
//   std::wstring link;
//   storage->GetFileSASUri(L"share", L"report.pdf", 60, link);
//   storage->Done();
//
// Init is called once (a second one is refused) and makes one request to
// prove the account; operations before a successful Init or after Done
// fail without a request (their callbacks are not called; the synchronous
// forms return false). Names "", ".", "..", and names holding "/" or "\"
// are refused. Callbacks must not throw, must not call their own storage
// object once Done has been called, and must not wait for it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <pplx/pplxtasks.h>

#include "zvk_azure_storage/file_stream_base.h"
#include "zvk_azure_storage/operation_chain.h"
#include "zvk_azure_storage/range_cryptor.h"
#include "zvk_azure_storage/storage_buffer.h"
#include "zvk_base/container_template.h"
#include "zvk_base/referenced.h"

namespace xAzure {

class eFileClient;

class eStorageBase : public virtual eReferenced {
 public:
  using W = std::wstring;
  using NamesCallback1 = std::function<void(bool, const W&)>;
  using NamesCallback2 = std::function<void(bool, const W&, const W&)>;

  eStorageBase();
  ~eStorageBase() override;
  eStorageBase(const eStorageBase&) = delete;
  eStorageBase& operator=(const eStorageBase&) = delete;

  // The account by name and base64 key, over HTTPS with the service's
  // default endpoints. Both are checked first, so that neither can add
  // settings to the connection string.
  [[nodiscard]] virtual bool Init(const W& account_name, const W& account_key);
  // Any connection string (a FileEndpoint for an emulator).
  [[nodiscard]] bool InitByConnectionString(const W& connection_string);
  virtual void Done();
  // A new, not yet opened stream with its creation reference, or null.
  virtual eFileStreamBase* CreateFileStream(eFileClient*& client, const W& share, const W& file,
                                            int mode, xObjectPool::eObjectPool*& pool,
                                            std::shared_ptr<iCryptor> cryptor) = 0;
  virtual std::shared_ptr<iCryptor> CreateCryptor();

  pplx::task<void> CreateShare(const W& share, uint64_t quota,
                               std::function<void(bool, const W&, uint64_t)> callback);
  pplx::task<void> DeleteShare(const W& share, NamesCallback1 callback);
  pplx::task<void> DeleteShareIfExists(const W& share,
                                       std::function<void(bool, const W&, bool)> callback);
  pplx::task<void> CreateFile(const W& share, const W& file, uint32_t length,
                              std::function<void(bool, const W&, const W&, uint32_t)> callback);
  pplx::task<void> DeleteFile(const W& share, const W& file, NamesCallback2 callback);
  pplx::task<void> FileExists(const W& share, const W& file,
                              std::function<void(bool, const W&, const W&, bool)> callback);
  pplx::task<void> ResizeFile(const W& share, const W& file, uint32_t length,
                              std::function<void(bool, const W&, const W&, uint32_t)> callback);
  pplx::task<void> CopyFile(const W& source_share, const W& source_file, const W& target_share,
                            const W& target_file,
                            std::function<void(bool, const W&, const W&, const W&, const W&)>
                                callback);
  pplx::task<void> UploadFile(const W& share, const W& file, const W& local_path,
                              std::function<void(bool, const W&, const W&, const W&)> callback);
  pplx::task<void> DownloadFile(const W& share, const W& file, const W& local_path,
                                std::function<void(bool, const W&, const W&, const W&)> callback);
  pplx::task<void> GetFileUri(const W& share, const W& file,
                              std::function<void(bool, const W&, const W&, W&&)> callback);
  pplx::task<void> GetFileSize(const W& share, const W& file,
                               std::function<void(bool, const W&, const W&, uint32_t)> callback);
  pplx::task<void> GetFileSAS(const W& share, const W& file, uint32_t minutes,
                              std::function<void(bool, const W&, const W&, uint32_t, W&&)>
                                  callback);
  pplx::task<void> GetFileSASUri(const W& share, const W& file, uint32_t minutes,
                                 std::function<void(bool, const W&, const W&, uint32_t, W&&)>
                                     callback);

  // Makes, opens and lists a stream; null (with a warning) when it cannot
  // be opened. The caller releases the returned reference after closing.
  iFileStreamBase* OpenFileStream(const W& share, const W& file, int mode, uint32_t open_argument,
                                  const std::string& parameters, uint32_t start_position);
  // Closes a stream that this object opened and drops it from the list.
  void CloseFileStream(iFileStreamBase* stream);

  // True once Done has cancelled the operations.
  bool IsClosed() const { return chain_.IsClosed(); }
  // The number of open streams, and whether a work buffer is lent out (for
  // tests and diagnostics).
  size_t GetOpenStreamCount();
  bool HasBuffersInUse();

 private:
  class eStreamList : public eRefVectorId<eFileStreamBase> {};

  eCriticalSection& Lock() RETURN_CAPABILITY(chain_.Lock()) { return chain_.Lock(); }

  std::unique_ptr<eFileClient> client_;
  eBufferPool pool_;
  eStreamList streams_;
  bool init_called_ = false;
  eOperationChain chain_;
};

namespace xAsync {

class eStorage : public eStorageBase {
 public:
  eFileStreamBase* CreateFileStream(eFileClient*& client, const W& share, const W& file, int mode,
                                    xObjectPool::eObjectPool*& pool,
                                    std::shared_ptr<iCryptor> cryptor) override;
  iFileStream* OpenFileStream(const W& share, const W& file, int mode, uint32_t open_argument,
                              const std::string& parameters, uint32_t start_position);
  void CloseFileStream(iFileStream* stream);
};

}  // namespace xAsync

namespace xSync {

// The synchronous forms; each waits for its operation and returns its
// success flag. An out parameter is written only when the work ran.
class eStorage : public eStorageBase {
 public:
  eFileStreamBase* CreateFileStream(eFileClient*& client, const W& share, const W& file, int mode,
                                    xObjectPool::eObjectPool*& pool,
                                    std::shared_ptr<iCryptor> cryptor) override;
  iFileStream* OpenFileStream(const W& share, const W& file, int mode, uint32_t open_argument,
                              const std::string& parameters, uint32_t start_position);
  void CloseFileStream(iFileStream* stream);

  [[nodiscard]] bool CreateShare(const W& share, uint64_t quota);
  [[nodiscard]] bool DeleteShare(const W& share);
  [[nodiscard]] bool DeleteShareIfExists(const W& share, bool& deleted);
  [[nodiscard]] bool CreateFile(const W& share, const W& file, uint32_t length);
  [[nodiscard]] bool DeleteFile(const W& share, const W& file);
  [[nodiscard]] bool FileExists(const W& share, const W& file, bool& exists);
  [[nodiscard]] bool ResizeFile(const W& share, const W& file, uint32_t length);
  [[nodiscard]] bool CopyFile(const W& source_share, const W& source_file, const W& target_share,
                              const W& target_file);
  [[nodiscard]] bool UploadFile(const W& share, const W& file, const W& local_path);
  [[nodiscard]] bool DownloadFile(const W& share, const W& file, const W& local_path);
  [[nodiscard]] bool GetFileUri(const W& share, const W& file, W& uri);
  [[nodiscard]] bool GetFileSize(const W& share, const W& file, uint32_t& length);
  [[nodiscard]] bool GetFileSAS(const W& share, const W& file, uint32_t minutes, W& token);
  [[nodiscard]] bool GetFileSASUri(const W& share, const W& file, uint32_t minutes, W& uri);
};

}  // namespace xSync

}  // namespace xAzure
