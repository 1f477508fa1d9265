// The file-share storage: account set-up, share and file operations on the
// operation chain, and the open file streams.
#include "zvk_azure_storage/storage_base.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "platform/utf16.h"
#include "zvk_azure_storage/internal/file_client.h"
#include "zvk_azure_storage/internal/storage_report.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/set.h"
#include "zvk_io/file_replace.h"

namespace xAzure {

namespace {

// Runs share and file requests for Azure Files as items on one operation chain and keeps track of
// the open streams. An operation locks the object, copies its arguments and the raw client pointer
// into an item and returns that item's task; the item does its requests under RunReported and then
// hands the result to the callback. Set-up must succeed first, and Done stops the chain before it
// frees the client, which keeps those raw pointers valid. The xSync methods start the same base
// operations and block on the task. Streams are opened and closed directly under the lock, not as
// items.
constexpr const char* kWhere = "eStorageBase";
// The largest length the 32-bit interface can carry: 4294967295 bytes pass, while 4 GiB exactly
// (4294967296) is refused.
constexpr uint64_t kLimit = std::numeric_limits<uint32_t>::max();
// 4 MiB is the most that one PutRange accepts, so a larger block would make uploads fail.
constexpr uint32_t kTransferBlock = 4u * 1024 * 1024;

// How a server-side copy is followed until it has finished: at most this
// many property reads, this many milliseconds apart.
eSet<int> s_copyPollMaxCount("zvk_azure_copyPollMaxCount", 600);
// With both defaults a copy is followed for about 600 * 100 ms = 60 seconds, plus the time the
// property reads take.
eSet<int> s_copyPollIntervalMs("zvk_azure_copyPollIntervalMs", 100);

std::string N(const std::wstring& text) { return platform::WideToUtf8(text); }

// Whole seconds since 1970 in UTC, the unit FileSas expects for its start and expiry.
int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A closing holder of a file descriptor.
class eFd {
 public:
  // Takes ownership of the descriptor. A negative value from a failed open is accepted and never
  // closed, so callers can construct first and check afterwards.
  explicit eFd(int fd) : fd_(fd) {}
  ~eFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Not copyable, because two holders would close the same descriptor twice.
  eFd(const eFd&) = delete;
  eFd& operator=(const eFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Call it directly after the failing system call, before anything else can overwrite errno.
[[noreturn]] void ThrowErrno(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Replaces the stored file's content with a local file. The stored file first gets its final
// length, then the content is written range by range. A missing share also makes GetFileProperties
// return false, so that case shows up as a failure of CreateFile.
void Upload(eFileClient& files, const std::string& share, const std::string& file,
            const std::string& path) {
  // O_CLOEXEC keeps the descriptor from being inherited by a program the process starts meanwhile.
  eFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) ThrowErrno("cannot open \"" + path + "\"");
  struct stat info{};
  if (::fstat(fd.get(), &info) != 0) ThrowErrno("cannot read \"" + path + "\"");
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  if (size > kLimit) throw std::out_of_range("the local file is 4 GiB or larger");
  eFileProperties properties;
  if (files.GetFileProperties(share, file, properties)) {
    files.ResizeFile(share, file, 0);  // no stale bytes beyond the new content
    files.ResizeFile(share, file, size);
  } else {
    files.CreateFile(share, file, size);
  }
  // Never larger than the file, so small files do not cost 4 MiB. For an empty file the block is
  // empty and the loop below does not run.
  std::vector<uint8_t> block(std::min<uint64_t>(size, kTransferBlock));
  // A 10 MiB file goes out as ranges at 0, 4 and 8 MiB, with sizes of 4, 4 and 2 MiB when every
  // read is full.
  for (uint64_t offset = 0; offset < size;) {
    const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(size - offset, kTransferBlock));
    const ssize_t got = ::pread(fd.get(), block.data(), want, static_cast<off_t>(offset));
    if (got < 0) ThrowErrno("cannot read \"" + path + "\"");
    // Zero bytes before the expected end means the file was truncated after fstat; without this
    // check the offset would stop moving and the loop would never end.
    if (got == 0) throw std::runtime_error("\"" + path + "\" became shorter while it was read");
    files.PutRange(share, file, offset, block.data(), static_cast<uint32_t>(got));
    // Advances by what was read, not by what was wanted, so a short read is simply continued by
    // the next pass.
    offset += static_cast<uint64_t>(got);
  }
}

// Copies a stored file to a local path. The length read at the start fixes how much is fetched, so
// bytes added to the stored file later are not included.
void Download(eFileClient& files, const std::string& share, const std::string& file,
              const std::string& path) {
  eFileProperties properties;
  if (!files.GetFileProperties(share, file, properties)) {
    throw std::runtime_error("the file does not exist");
  }
  if (properties.length > kLimit) throw std::out_of_range("the stored file is 4 GiB or larger");
  // Written beside the target and renamed over it once whole: a download
  // that fails half-way leaves the earlier file as it was (the destructor
  // removes the partial copy when an exception leaves here).
  IO::eFileReplacement out;
  // Mode 0600 gives only the owning user access to the downloaded content.
  if (out.Open(path, 0600) < 0) ThrowErrno("cannot create \"" + path + "\"");
  std::vector<uint8_t> block(std::min<uint64_t>(properties.length, kTransferBlock));
  for (uint64_t offset = 0; offset < properties.length;) {
    const uint32_t want =
        static_cast<uint32_t>(std::min<uint64_t>(properties.length - offset, kTransferBlock));
    const uint32_t got = files.GetRange(share, file, offset, want, block.data());
    // As in Upload, an answer without bytes would otherwise repeat the same offset forever.
    if (got == 0) throw std::runtime_error("the stored file became shorter while it was read");
    if (!out.WriteAll(block.data(), got)) ThrowErrno("cannot write \"" + path + "\"");
    offset += got;
  }
  // Reached only when every byte has been written. An empty stored file skips the loop and comes
  // straight here.
  if (!out.Commit()) ThrowErrno("cannot replace \"" + path + "\"");
}

// Waits until a started copy has finished; throws unless it succeeded.
void FollowCopy(eFileClient& files, const std::string& share, const std::string& file,
                std::string status) {
  // The status is tested before the first sleep, so a copy that StartCopy already reports as
  // "success" costs no wait and no extra request.
  for (int poll = 0; status == "pending"; ++poll) {
    // A setting of 0 or less still allows one poll. With 600, the exception comes after 600 reads
    // that all said "pending".
    if (poll >= std::max(1, s_copyPollMaxCount.Value())) {
      throw std::runtime_error("the copy did not finish in time");
    }
    // At least 1 ms, so that a zero or negative setting cannot turn this into a busy loop of
    // requests.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max(1, s_copyPollIntervalMs.Value())));
    eFileProperties properties;
    if (!files.GetFileProperties(share, file, properties)) {
      throw std::runtime_error("the copy's target went away");
    }
    status = properties.copy_status;
  }
  // An empty status, meaning that no copy state was reported, is accepted as finished; "aborted"
  // and "failed" end here.
  if (!status.empty() && status != "success") {
    throw std::runtime_error("the copy ended \"" + status + "\"");
  }
}

std::string Sas(eFileClient& files, const std::string& share, const std::string& file,
                uint32_t minutes) {
  // Widened to 64 bits before multiplying, since a large minute count times 60 would wrap in 32
  // bits. With 60 minutes at time 1000000 the token runs from 999700 to 1003600.
  const int64_t expiry = NowSeconds() + static_cast<int64_t>(minutes) * 60;
  // Starting 300 seconds back keeps a new token usable when the service's clock is somewhat behind
  // this one.
  const int64_t start = NowSeconds() - 300;
  return files.FileSas(share, file, start, expiry);
}

}  // namespace

eStorageBase::eStorageBase() = default;
// An owner that forgot Done must not leave work items running on a freed
// client, nor streams listed: Done again is harmless.
eStorageBase::~eStorageBase() { eStorageBase::Done(); }

// Checks the name and key, builds an HTTPS connection string from them and leaves the rest to
// InitByConnectionString. Bad input is refused before that call, so it does not use up the
// object's one set-up attempt.
bool eStorageBase::Init(const W& account_name, const W& account_key) {
  // Checked before formatting: a name or key holding ";FileEndpoint=…"
  // would otherwise send the signed requests elsewhere.
  const bool valid = RunReported(__FILE__, __LINE__, [&] {
    // Decoded only to prove that the key is valid base64; the connection string carries the
    // original encoded text.
    std::string key;
    if (!IsValidAccountName(N(account_name))) {
      throw std::invalid_argument("the account name is not 3 to 24 lower-case letters and digits");
    }
    if (!DecodeBase64Strict(N(account_key), key)) {
      throw std::invalid_argument("the account key is not valid base64");
    }
    WipeText(key);
  });
  if (!valid) return false;
  std::wstring text = (formatw(L"DefaultEndpointsProtocol=https;AccountName=%1%;AccountKey=%2%") %
                       account_name % account_key)
                          .str();
  const bool ok = InitByConnectionString(text);
  std::string narrow = N(text);
  WipeText(narrow);
  return ok;
}

// Parses the text, creates the client, sends one trial request and only then starts the chain.
// Whatever is thrown on the way becomes one warning and a false result.
bool eStorageBase::InitByConnectionString(const W& connection_string) {
  eCriticalSectionScope scope(Lock());
  if (init_called_) {
    xConsole::Warning(__FILE__, __LINE__, "[eStorageBase] the storage is set up already", 0);
    return false;
  }
  // Set before the attempt, so a failed set-up also counts and a second call on this object is
  // refused.
  init_called_ = true;
  return RunReported(__FILE__, __LINE__, [&] {
    eStorageAccount account;
    std::string error;
    std::string text = N(connection_string);
    const bool parsed = ParseConnectionString(text, account, error);
    WipeText(text);
    if (!parsed) throw std::invalid_argument(error);
    // The client exists from here on even if the trial request below fails, so a non-null client_
    // alone does not mean that set-up succeeded.
    client_ = std::make_unique<eFileClient>(account);
    // Proves the account name, the key and the network with one request.
    static_cast<void>(client_->ShareExists("dummy", nullptr));
    // Last on purpose: after a failed trial request the chain stays unstarted, and Append refuses
    // every operation.
    chain_.Start();
  });
}

// The order matters. Shutting the chain down cancels queued items and waits for the running one,
// which may be using the client; the streams, which were given the same client pointer, are closed
// next; only then is the client freed. The lock is held throughout, so a callback that calls an
// operation of this object meanwhile would deadlock. Calling it again finds nothing left to do.
void eStorageBase::Done() {
  eCriticalSectionScope scope(Lock());
  chain_.ShutDown();
  streams_.ForEach([](eFileStreamBase* stream) { stream->Close(); });
  streams_.Clear();
  client_.reset();
}

// Called once for each stream that is opened, because a cryptor has no lock of its own and must
// not be shared between streams.
std::shared_ptr<iCryptor> eStorageBase::CreateCryptor() {
  return std::make_shared<eCryptorDefault>();
}

size_t eStorageBase::GetOpenStreamCount() {
  eCriticalSectionScope scope(Lock());
  return streams_.size();
}

bool eStorageBase::HasBuffersInUse() {
  eCriticalSectionScope scope(Lock());
  return pool_.HasObjectsInUse();
}

// Creates the share, or adjusts the quota when it already exists, so repeating the call is
// harmless. The callback must not be empty, because it is called without a check.
pplx::task<void> eStorageBase::CreateShare(const W& share, uint64_t quota,
                                           std::function<void(bool, const W&, uint64_t)> callback) {
  eCriticalSectionScope scope(Lock());
  // A raw pointer is enough: Done waits for the running item before it frees the client, and
  // without set-up the item never runs, so a null pointer is not used.
  eFileClient* files = client_.get();
  return chain_.Append(kWhere, [files, share, quota, callback = std::move(callback)] {
    const bool ok = RunReported(__FILE__, __LINE__, [&] {
      // Keeps the quota within 1 to 5120 GiB: 0 becomes 1 and 10000 becomes 5120. The callback
      // still receives the value the caller asked for.
      const uint64_t clamped = std::min<uint64_t>(std::max<uint64_t>(quota, 1), 5120);
      uint64_t current = 0;
      if (files->ShareExists(N(share), &current)) {
        // The second request is sent only when the quota really differs.
        if (current != clamped) files->SetShareQuota(N(share), clamped);
      } else {
        files->CreateShare(N(share), clamped);
      }
    });
    callback(ok, share, quota);
  });
}

// Deleting a share that does not exist counts as success; DeleteShareIfExists is the variant that
// tells the two apart. The callback may be empty.
pplx::task<void> eStorageBase::DeleteShare(const W& share, NamesCallback1 callback) {
  eCriticalSectionScope scope(Lock());
  eFileClient* files = client_.get();
  return chain_.Append(kWhere, [files, share, callback = std::move(callback)] {
    const bool ok = RunReported(__FILE__, __LINE__,
                                [&] { static_cast<void>(files->DeleteShareIfExists(N(share))); });
    if (callback) callback(ok, share);
  });
}

pplx::task<void> eStorageBase::DeleteShareIfExists(
    const W& share, std::function<void(bool, const W&, bool)> callback) {
  eCriticalSectionScope scope(Lock());
  eFileClient* files = client_.get();
  return chain_.Append(kWhere, [files, share, callback = std::move(callback)] {
    // Stays false when the request fails, so it has a meaning only together with a true `ok`.
    bool deleted = false;
    const bool ok =
        RunReported(__FILE__, __LINE__, [&] { deleted = files->DeleteShareIfExists(N(share)); });
    callback(ok, share, deleted);
  });
}

// Makes sure the file exists with the given length. An existing file is resized rather than
// recreated, and one that already has this length is left untouched, content included.
pplx::task<void> eStorageBase::CreateFile(
    const W& share, const W& file, uint32_t length,
    std::function<void(bool, const W&, const W&, uint32_t)> callback) {
  eCriticalSectionScope scope(Lock());
  eFileClient* files = client_.get();
  return chain_.Append(kWhere, [files, share, file, length, callback = std::move(callback)] {
    const bool ok = RunReported(__FILE__, __LINE__, [&] {
      eFileProperties properties;
      if (files->GetFileProperties(N(share), N(file), properties)) {
        if (properties.length != length) files->ResizeFile(N(share), N(file), length);
      } else {
        files->CreateFile(N(share), N(file), length);
      }
    });
    callback(ok, share, file, length);
  });
}

// Succeeds as well when there was no such file. The callback may be empty.
pplx::task<void> eStorageBase::DeleteFile(const W& share, const W& file, NamesCallback2 callback) {
  eCriticalSectionScope scope(Lock());
  eFileClient* files = client_.get();
  return chain_.Append(kWhere, [files, share, file, callback = std::move(callback)] {
    const bool ok = RunReported(__FILE__, __LINE__, [&] {
      static_cast<void>(files->DeleteFileIfExists(N(share), N(file)));
    });
    if (callback) callback(ok, share, file);
  });
}

pplx::task<void> eStorageBase::FileExists(
    const W& share, const W& file, std::function<void(bool, const W&, const W&, bool)> callback) {
  eCriticalSectionScope scope(Lock());
  eFileClient* files = client_.get();
  return chain_.Append(kWhere, [files, share, file, callback = std::move(callback)] {
    // The two flags differ: `ok` says that the service answered, `exists` what it answered. A
    // missing share also gives a false `exists`.
    bool exists = false;
    const bool ok = RunReported(__FILE__, __LINE__, [&] {
      eFileProperties properties;
      exists = files->GetFileProperties(N(share), N(file), properties);
    });
    callback(ok, share, file, exists);
  });
}

// Only changes a file that exists and has another length; a missing file is not created and still
// counts as success. The callback may be empty.
pplx::task<void> eStorageBase::ResizeFile(
    const W& share, const W& file, uint32_t length,
    std::function<void(bool, const W&, const W&, uint32_t)> callback) {
  eCriticalSectionScope scope(Lock());
  eFileClient* files = client_.get();
  return chain_.Append(kWhere, [files, share, file, length, callback = std::move(callback)] {
    const bool ok = RunReported(__FILE__, __LINE__, [&] {
      eFileProperties properties;
      if (files->GetFileProperties(N(share), N(file), properties) &&
          properties.length != length) {
        files->ResizeFile(N(share), N(file), length);
      }
    });
    if (callback) callback(ok, share, file, length);
  });
}

// Copies on the server, so the content does not pass through this process. The item ends only when
// the copy has finished or failed, which holds back every later operation of this object until
// then.
pplx::task<void> eStorageBase::CopyFile(
    const W& source_share, const W& source_file, const W& target_share, const W& target_file,
    std::function<void(bool, const W&, const W&, const W&, const W&)> callback) {
  eCriticalSectionScope scope(Lock());
  eFileClient* files = client_.get();
  return chain_.Append(kWhere, [files, source_share, source_file, target_share, target_file,
                                callback = std::move(callback)] {
    bool ok = RunReported(__FILE__, __LINE__, [&] {
      // The target names are checked before the first request, so a refused name costs no traffic
      // and leaves the target alone.
      CheckStorageName(N(target_share), "share");
      CheckStorageName(N(target_file), "file");
      eFileProperties source;
      if (!files->GetFileProperties(N(source_share), N(source_file), source)) {
        throw std::runtime_error("the copy's source does not exist");
      }
      // An empty source needs no server-side copy: the target is created empty, or an existing one
      // is cut to length 0.
      if (source.length == 0) {
        eFileProperties target;
        if (files->GetFileProperties(N(target_share), N(target_file), target)) {
          if (target.length != 0) files->ResizeFile(N(target_share), N(target_file), 0);
        } else {
          files->CreateFile(N(target_share), N(target_file), 0);
        }
        // Leaves only the inner lambda; RunReported then returns true and the callback below is
        // still called.
        return;
      }
      const std::string status = files->StartCopy(N(source_share), N(source_file),
                                                   N(target_share), N(target_file));
      FollowCopy(*files, N(target_share), N(target_file), status);
    });
    callback(ok, source_share, source_file, target_share, target_file);
  });
}

// The whole transfer is one item, so operations appended later wait until the last range has been
// written.
pplx::task<void> eStorageBase::UploadFile(
    const W& share, const W& file, const W& local_path,
    std::function<void(bool, const W&, const W&, const W&)> callback) {
  eCriticalSectionScope scope(Lock());
  eFileClient* files = client_.get();
  return chain_.Append(kWhere, [files, share, file, local_path, callback = std::move(callback)] {
    const bool ok = RunReported(__FILE__, __LINE__,
                                [&] { Upload(*files, N(share), N(file), N(local_path)); });
    callback(ok, share, file, local_path);
  });
}

// The local file is opened when the item runs, not when this is called, so a relative path depends
// on the working directory at that moment.
pplx::task<void> eStorageBase::DownloadFile(
    const W& share, const W& file, const W& local_path,
    std::function<void(bool, const W&, const W&, const W&)> callback) {
  eCriticalSectionScope scope(Lock());
  eFileClient* files = client_.get();
  return chain_.Append(kWhere, [files, share, file, local_path, callback = std::move(callback)] {
    const bool ok = RunReported(__FILE__, __LINE__,
                                [&] { Download(*files, N(share), N(file), N(local_path)); });
    callback(ok, share, file, local_path);
  });
}

// Goes through the chain although it only builds text, so its callback keeps its place among the
// other operations.
pplx::task<void> eStorageBase::GetFileUri(
    const W& share, const W& file, std::function<void(bool, const W&, const W&, W&&)> callback) {
  eCriticalSectionScope scope(Lock());
  eFileClient* files = client_.get();
  return chain_.Append(kWhere, [files, share, file, callback = std::move(callback)] {
    W uri;
    const bool ok = RunReported(__FILE__, __LINE__, [&] {
      uri = platform::Utf8ToWide(files->FileUri(N(share), N(file)));
    });
    // Passed as an rvalue, so the callback may take the text over without copying it. It is empty
    // when `ok` is false.
    callback(ok, share, file, std::move(uri));
  });
}

pplx::task<void> eStorageBase::GetFileSize(
    const W& share, const W& file,
    std::function<void(bool, const W&, const W&, uint32_t)> callback) {
  eCriticalSectionScope scope(Lock());
  eFileClient* files = client_.get();
  return chain_.Append(kWhere, [files, share, file, callback = std::move(callback)] {
    uint32_t length = 0;
    const bool ok = RunReported(__FILE__, __LINE__, [&] {
      eFileProperties properties;
      // A missing file ends as success with length 0, just like an empty one; FileExists tells
      // them apart.
      if (!files->GetFileProperties(N(share), N(file), properties)) return;
      // A length the 32-bit answer cannot hold fails instead of wrapping.
      if (properties.length > kLimit) throw std::out_of_range("the file is 4 GiB or larger");
      length = static_cast<uint32_t>(properties.length);
    });
    callback(ok, share, file, length);
  });
}

// The token is signed when the item runs, so its minutes count from then and not from this call;
// time spent waiting in the queue does not shorten it.
pplx::task<void> eStorageBase::GetFileSAS(
    const W& share, const W& file, uint32_t minutes,
    std::function<void(bool, const W&, const W&, uint32_t, W&&)> callback) {
  eCriticalSectionScope scope(Lock());
  eFileClient* files = client_.get();
  return chain_.Append(kWhere, [files, share, file, minutes, callback = std::move(callback)] {
    W token;
    const bool ok = RunReported(__FILE__, __LINE__, [&] {
      token = platform::Utf8ToWide(Sas(*files, N(share), N(file), minutes));
    });
    callback(ok, share, file, minutes, std::move(token));
  });
}

pplx::task<void> eStorageBase::GetFileSASUri(
    const W& share, const W& file, uint32_t minutes,
    std::function<void(bool, const W&, const W&, uint32_t, W&&)> callback) {
  eCriticalSectionScope scope(Lock());
  eFileClient* files = client_.get();
  return chain_.Append(kWhere, [files, share, file, minutes, callback = std::move(callback)] {
    W uri;
    const bool ok = RunReported(__FILE__, __LINE__, [&] {
      // The token comes without a leading "?", so it is added here, giving the file's URI, "?" and
      // the token.
      uri = platform::Utf8ToWide(files->FileUri(N(share), N(file)) + "?" +
                                 Sas(*files, N(share), N(file), minutes));
    });
    callback(ok, share, file, minutes, std::move(uri));
  });
}

// Opens a stream on the calling thread while holding the lock, so it cannot overlap Done. Returns
// null with a warning when the storage is not ready or the open fails; otherwise the stream stays
// listed until CloseFileStream or Done.
iFileStreamBase* eStorageBase::OpenFileStream(const W& share, const W& file, int mode,
                                              uint32_t open_argument,
                                              const std::string& parameters,
                                              uint32_t start_position) {
  eCriticalSectionScope scope(Lock());
  // Three separate states: no client before set-up or after Done, a closed chain after Done, and
  // an unstarted chain when the trial request of set-up failed.
  if (!client_ || chain_.IsClosed() || !chain_.IsStarted()) {
    xConsole::Warning(__FILE__, __LINE__, "[eStorageBase] the storage is not set up", 0);
    return nullptr;
  }
  eFileClient* files = client_.get();
  // Named variables are needed here because CreateFileStream takes the client and pool pointers by
  // non-const reference.
  xObjectPool::eObjectPool* pool = &pool_;
  eFileStreamBase* made = CreateFileStream(files, share, file, mode, pool, CreateCryptor());
  if (made == nullptr) return nullptr;
  // From here the holder owns the new stream's reference, so the early return below gives it up
  // without a manual release.
  eReferencedHolder<eFileStreamBase> stream = AdoptRef(made);
  if (!stream->Open(open_argument, parameters, start_position)) {
    stream->Close();
    xConsole::Warning(__FILE__, __LINE__, "[eStorageBase] eFileStreamBase has not initialized", 0);
    return nullptr;
  }
  // Listed only after a successful open, so Done and GetOpenStreamCount never see a stream that
  // failed to open.
  streams_.Add(stream.get());
  // Hands the holder's reference on to the caller instead of dropping it at the end of the scope.
  return stream.release();
}

// Accepts only a stream that this storage still lists; for anything else it warns and changes
// nothing.
void eStorageBase::CloseFileStream(iFileStreamBase* stream) {
  eCriticalSectionScope scope(Lock());
  auto* base = dynamic_cast<eFileStreamBase*>(stream);
  // A null argument gives a null cast and ends here too. The pointer is compared as well as the
  // id, so a different stream with an equal id is not taken for the listed one.
  if (base == nullptr || streams_.Find(base->GetId()) != base) {
    xConsole::Warning(__FILE__, __LINE__, "[eStorageBase] not an open stream of this storage", 0);
    return;
  }
  base->Close();
  static_cast<void>(streams_.RemoveByKey(base->GetId()));
}

namespace xAsync {

// Called from eStorageBase::OpenFileStream, which adopts the new object's first reference.
eFileStreamBase* eStorage::CreateFileStream(eFileClient*& client, const W& share, const W& file,
                                            int mode, xObjectPool::eObjectPool*& pool,
                                            std::shared_ptr<iCryptor> cryptor) {
  return new eFileStream(client, share, file, mode, pool, std::move(cryptor));
}

iFileStream* eStorage::OpenFileStream(const W& share, const W& file, int mode,
                                      uint32_t open_argument, const std::string& parameters,
                                      uint32_t start_position) {
  // A null result passes through the cast unchanged, so a failed open still returns null.
  return dynamic_cast<iFileStream*>(eStorageBase::OpenFileStream(share, file, mode, open_argument,
                                                                 parameters, start_position));
}

void eStorage::CloseFileStream(iFileStream* stream) { eStorageBase::CloseFileStream(stream); }

}  // namespace xAsync

namespace xSync {

eFileStreamBase* eStorage::CreateFileStream(eFileClient*& client, const W& share, const W& file,
                                            int mode, xObjectPool::eObjectPool*& pool,
                                            std::shared_ptr<iCryptor> cryptor) {
  return new eFileStream(client, share, file, mode, pool, std::move(cryptor));
}

iFileStream* eStorage::OpenFileStream(const W& share, const W& file, int mode,
                                      uint32_t open_argument, const std::string& parameters,
                                      uint32_t start_position) {
  return dynamic_cast<iFileStream*>(eStorageBase::OpenFileStream(share, file, mode, open_argument,
                                                                 parameters, start_position));
}

void eStorage::CloseFileStream(iFileStream* stream) { eStorageBase::CloseFileStream(stream); }

// Runs one base operation and waits for it; the callback stores the flag.
#define ZVK_SYNC_WAIT(call) \
  bool ok = false;          \
  static_cast<void>((call).wait())

// The macro declares `ok` before it evaluates the call, which lets the lambda capture it.
// Capturing by reference is sound because wait returns only when the item has ended. A cancelled
// item never calls back, so `ok` stays false. Like the other blocking methods here, it must not be
// called from an item of the same chain, which would wait for itself.
bool eStorage::CreateShare(const W& share, uint64_t quota) {
  ZVK_SYNC_WAIT(eStorageBase::CreateShare(share, quota,
                                          [&ok](bool flag, const W&, uint64_t) { ok = flag; }));
  return ok;
}
bool eStorage::DeleteShare(const W& share) {
  ZVK_SYNC_WAIT(eStorageBase::DeleteShare(share, [&ok](bool flag, const W&) { ok = flag; }));
  return ok;
}
// `deleted` is false after a failed request, but keeps the caller's value when the operation was
// cancelled and no callback ran.
bool eStorage::DeleteShareIfExists(const W& share, bool& deleted) {
  ZVK_SYNC_WAIT(eStorageBase::DeleteShareIfExists(share, [&](bool flag, const W&, bool value) {
    ok = flag;
    deleted = value;
  }));
  return ok;
}
bool eStorage::CreateFile(const W& share, const W& file, uint32_t length) {
  ZVK_SYNC_WAIT(eStorageBase::CreateFile(
      share, file, length, [&ok](bool flag, const W&, const W&, uint32_t) { ok = flag; }));
  return ok;
}
bool eStorage::DeleteFile(const W& share, const W& file) {
  ZVK_SYNC_WAIT(
      eStorageBase::DeleteFile(share, file, [&ok](bool flag, const W&, const W&) { ok = flag; }));
  return ok;
}
bool eStorage::FileExists(const W& share, const W& file, bool& exists) {
  ZVK_SYNC_WAIT(eStorageBase::FileExists(share, file, [&](bool flag, const W&, const W&, bool v) {
    ok = flag;
    exists = v;
  }));
  return ok;
}
bool eStorage::ResizeFile(const W& share, const W& file, uint32_t length) {
  ZVK_SYNC_WAIT(eStorageBase::ResizeFile(
      share, file, length, [&ok](bool flag, const W&, const W&, uint32_t) { ok = flag; }));
  return ok;
}
// Blocks until the server-side copy has ended or the polling limit is reached, with the default
// settings for about a minute at most beyond the requests themselves.
bool eStorage::CopyFile(const W& source_share, const W& source_file, const W& target_share,
                        const W& target_file) {
  ZVK_SYNC_WAIT(eStorageBase::CopyFile(
      source_share, source_file, target_share, target_file,
      [&ok](bool flag, const W&, const W&, const W&, const W&) { ok = flag; }));
  return ok;
}
bool eStorage::UploadFile(const W& share, const W& file, const W& local_path) {
  ZVK_SYNC_WAIT(eStorageBase::UploadFile(
      share, file, local_path, [&ok](bool flag, const W&, const W&, const W&) { ok = flag; }));
  return ok;
}
bool eStorage::DownloadFile(const W& share, const W& file, const W& local_path) {
  ZVK_SYNC_WAIT(eStorageBase::DownloadFile(
      share, file, local_path, [&ok](bool flag, const W&, const W&, const W&) { ok = flag; }));
  return ok;
}
// A failed operation empties `uri`; a cancelled one leaves it as it was.
bool eStorage::GetFileUri(const W& share, const W& file, W& uri) {
  ZVK_SYNC_WAIT(eStorageBase::GetFileUri(share, file, [&](bool flag, const W&, const W&, W&& v) {
    ok = flag;
    uri = std::move(v);
  }));
  return ok;
}
// True with a length of 0 can also mean that the file does not exist.
bool eStorage::GetFileSize(const W& share, const W& file, uint32_t& length) {
  ZVK_SYNC_WAIT(
      eStorageBase::GetFileSize(share, file, [&](bool flag, const W&, const W&, uint32_t v) {
        ok = flag;
        length = v;
      }));
  return ok;
}
bool eStorage::GetFileSAS(const W& share, const W& file, uint32_t minutes, W& token) {
  ZVK_SYNC_WAIT(eStorageBase::GetFileSAS(
      share, file, minutes, [&](bool flag, const W&, const W&, uint32_t, W&& v) {
        ok = flag;
        token = std::move(v);
      }));
  return ok;
}
bool eStorage::GetFileSASUri(const W& share, const W& file, uint32_t minutes, W& uri) {
  ZVK_SYNC_WAIT(eStorageBase::GetFileSASUri(
      share, file, minutes, [&](bool flag, const W&, const W&, uint32_t, W&& v) {
        ok = flag;
        uri = std::move(v);
      }));
  return ok;
}

#undef ZVK_SYNC_WAIT

}  // namespace xSync

}  // namespace xAzure
