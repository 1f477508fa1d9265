// One stored file read and written at a moving position through a cryptor.
#include "zvk_azure_storage/file_stream_base.h"

#include <limits>
#include <stdexcept>
#include <utility>

#include "platform/utf16.h"
#include "zvk_azure_storage/internal/file_client.h"
#include "zvk_azure_storage/internal/storage_report.h"
#include "zvk_base/error.h"

namespace xAzure {

namespace {

constexpr const char* kWhere = "eFileStreamBase";
constexpr uint64_t kLimit = std::numeric_limits<uint32_t>::max();

// Thrown (and reported) when a step would pass the 32-bit range.
[[noreturn]] void ThrowPast4GiB() {
  throw std::out_of_range("the operation would reach 4 GiB, which a stream cannot address");
}

}  // namespace

eFileStreamBase::eFileStreamBase(eFileClient* client, std::wstring share_name,
                                 std::wstring file_name, int mode, xObjectPool::eObjectPool* pool,
                                 std::shared_ptr<iCryptor> cryptor)
    : client_(client),
      share_name_(std::move(share_name)),
      file_name_(std::move(file_name)),
      share_(platform::WideToUtf8(share_name_)),
      file_(platform::WideToUtf8(file_name_)),
      mode_(mode),
      pool_(pool),
      cryptor_(std::move(cryptor)) {}

eFileStreamBase::~eFileStreamBase() = default;

bool eFileStreamBase::Open(uint32_t open_argument, const std::string& parameters,
                           uint32_t plain_start) {
  if (opened_) {
    xConsole::Warning(__FILE__, __LINE__, "[eFileStreamBase] the stream is open already", 0);
    return false;
  }
  opened_ = true;
  if (pool_ == nullptr || client_ == nullptr || cryptor_ == nullptr) return false;
  eBuffer* work = dynamic_cast<eBuffer*>(pool_->Take());
  if (work == nullptr) return false;
  work_ = eReferencedHolder<eBuffer>(work);
  if (!cryptor_->Begin(open_argument, parameters, plain_start)) return false;
  parameters_ = parameters;
  position_ = cryptor_->ToStoredSize(plain_start);
  // The names are checked now, so that a refused name fails the open.
  if (!RunReported(__FILE__, __LINE__, [&] { static_cast<void>(client_->FileUri(share_, file_)); })) {
    return false;
  }
  chain_.Start();
  return true;
}

void eFileStreamBase::Close() {
  eCriticalSectionScope scope(chain_.Lock());
  chain_.ShutDown();
  if (cryptor_ != nullptr) cryptor_->End();
  if (work_) {
    pool_->Return(work_.get());
    work_.reset();
  }
}

pplx::task<void> eFileStreamBase::QueueSetSize(uint32_t plain_size, SizeCallback callback) {
  return chain_.Append(kWhere, [this, plain_size, callback = std::move(callback)] {
    const bool ok = StepSetSize(plain_size);
    callback(ok, plain_size);
  });
}

pplx::task<void> eFileStreamBase::QueueWrite(eBuffer* buffer, uint32_t plain_count,
                                             WriteCallback callback) {
  return chain_.Append(kWhere, [this, holder = eReferencedHolder<eBuffer>(buffer), plain_count,
                                callback = std::move(callback)] {
    const bool ok = StepWrite(holder.get(), plain_count);
    callback(ok, holder.get(), plain_count);
  });
}

pplx::task<void> eFileStreamBase::QueueRead(eBuffer* buffer, uint32_t plain_count,
                                            ReadCallback callback) {
  return chain_.Append(kWhere, [this, holder = eReferencedHolder<eBuffer>(buffer), plain_count,
                                callback = std::move(callback)] {
    unsigned produced = 0;
    const bool ok = StepRead(holder.get(), plain_count, produced);
    callback(ok, holder.get(), plain_count, produced);
  });
}

pplx::task<void> eFileStreamBase::QueueSeek(uint32_t plain_position, SizeCallback callback) {
  return chain_.Append(kWhere, [this, plain_position, callback = std::move(callback)] {
    const bool ok = StepSeek(plain_position);
    callback(ok, plain_position);
  });
}

bool eFileStreamBase::StepSetSize(uint32_t plain_size) {
  const uint32_t stored = cryptor_->ToStoredSize(plain_size);
  return RunReported(__FILE__, __LINE__, [&] {
    eFileProperties properties;
    if (client_->GetFileProperties(share_, file_, properties)) {
      if (properties.length != stored) client_->ResizeFile(share_, file_, stored);
      return;
    }
    if (!client_->ShareExists(share_, nullptr)) {
      try {
        client_->CreateShare(share_, 0);
      } catch (const eStorageException& e) {
        if (e.status() != 409) throw;  // made meanwhile by someone else: fine
      }
    }
    client_->CreateFile(share_, file_, stored);
  });
}

bool eFileStreamBase::StepWrite(eBuffer* buffer, uint32_t plain_count) {
  if (buffer == nullptr || plain_count > buffer->Block().Capacity()) {
    // Never read past the caller's block: refused before any request.
    xConsole::Warning(__FILE__, __LINE__,
                      "[eFileStreamBase] a write without a buffer or beyond its size", 0);
    return false;
  }
  const uint32_t stored = cryptor_->ToStoredSize(plain_count);
  work_->Reserve(stored);
  uint32_t produced = 0;
  if (!cryptor_->Encrypt(buffer->Block(), plain_count, work_->Block(), &produced) ||
      produced == 0) {
    return false;
  }
  return RunReported(__FILE__, __LINE__, [&] {
    if (static_cast<uint64_t>(position_) + produced > kLimit) ThrowPast4GiB();
    client_->PutRange(share_, file_, position_, work_->Block().Data(), produced);
    position_ += produced;
  });
}

bool eFileStreamBase::StepRead(eBuffer* buffer, uint32_t plain_count, unsigned& produced) {
  produced = 0;
  if (buffer == nullptr) {
    xConsole::Warning(__FILE__, __LINE__, "[eFileStreamBase] a read without a buffer", 0);
    return false;
  }
  const uint32_t stored = cryptor_->ToStoredSize(plain_count);
  work_->Reserve(stored);
  uint32_t got = 0;
  if (!RunReported(__FILE__, __LINE__, [&] {
        if (static_cast<uint64_t>(position_) + stored > kLimit) ThrowPast4GiB();
        got = client_->GetRange(share_, file_, position_, stored, work_->Block().Data());
      })) {
    return false;
  }
  buffer->Reserve(cryptor_->ToPlainSize(got));
  uint32_t plain = 0;
  if (!cryptor_->Decrypt(work_->Block(), got, buffer->Block(), &plain)) return false;
  produced = plain;
  position_ += got;
  return true;
}

bool eFileStreamBase::StepSeek(uint32_t plain_position) {
  bool ok = false;
  static_cast<void>(RunReported(__FILE__, __LINE__, [&] {
    eFileProperties properties;
    if (!client_->GetFileProperties(share_, file_, properties)) return;
    const uint32_t stored = cryptor_->ToStoredSize(plain_position);
    // The whole 64-bit length: every 32-bit position lies inside a larger file.
    if (stored > properties.length) return;
    position_ = stored;
    cryptor_->OnSeek(parameters_, position_);
    ok = true;
  }));
  return ok;
}

namespace xAsync {

void eFileStream::SetSize(uint32_t size, std::function<void(bool, unsigned)> callback) {
  static_cast<void>(QueueSetSize(size, std::move(callback)));
}
void eFileStream::Write(eBuffer* buffer, uint32_t count,
                        std::function<void(bool, eBuffer*, unsigned)> callback) {
  static_cast<void>(QueueWrite(buffer, count, std::move(callback)));
}
void eFileStream::Read(eBuffer* buffer, uint32_t count,
                       std::function<void(bool, eBuffer*, unsigned, unsigned)> callback) {
  static_cast<void>(QueueRead(buffer, count, std::move(callback)));
}
void eFileStream::Seek(uint32_t position, std::function<void(bool, unsigned)> callback) {
  static_cast<void>(QueueSeek(position, std::move(callback)));
}

}  // namespace xAsync

namespace xSync {

// Each waits for its step; a step that never ran (cancelled) leaves false.
bool eFileStream::SetSize(uint32_t size) {
  bool ok = false;
  static_cast<void>(QueueSetSize(size, [&ok](bool flag, unsigned) { ok = flag; }).wait());
  return ok;
}
bool eFileStream::Write(eBuffer* buffer, uint32_t count) {
  bool ok = false;
  static_cast<void>(
      QueueWrite(buffer, count, [&ok](bool flag, eBuffer*, unsigned) { ok = flag; }).wait());
  return ok;
}
bool eFileStream::Read(eBuffer* buffer, uint32_t count, unsigned& delivered) {
  bool ok = false;
  static_cast<void>(QueueRead(buffer, count, [&ok, &delivered](bool flag, eBuffer*, unsigned,
                                                               unsigned produced) {
                      ok = flag;
                      delivered = produced;
                    }).wait());
  return ok;
}
bool eFileStream::Seek(uint32_t position) {
  bool ok = false;
  static_cast<void>(QueueSeek(position, [&ok](bool flag, unsigned) { ok = flag; }).wait());
  return ok;
}

}  // namespace xSync

}  // namespace xAzure
