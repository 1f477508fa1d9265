// File streams of the file-share storage: one stored file in the root
// directory of a share, read and written at a moving position, every byte
// passing through the stream's own range cryptor.
//
// xAzure::eFileStreamBase queues each operation (set size, write, read,
// seek) as one step of its own operation chain: the steps run one at a time
// in call order on the task library's threads, each reports through the
// caller's callback. Two front-ends hand the operations to users:
// xAzure::xAsync::eFileStream returns at once, xAzure::xSync::eFileStream
// waits for the step and returns its success flag. Streams are made, opened
// and closed by the storage object (storage_base.h).
//
//   xAzure::xSync::iFileStream* stream = storage.OpenFileStream(L"share", L"f", 0, 0, "", 0);
//   stream->SetSize(4096);
//   stream->Write(buffer, 4096);
//   stream->Seek(0);
//   unsigned got = 0;
//   stream->Read(buffer, 4096, got);
//   storage.CloseFileStream(stream);
//   stream->Release();
//
// Sizes and positions are unsigned 32-bit: a write or read that would
// reach 4 GiB fails with a warning instead of wrapping. A write whose count
// exceeds its buffer fails without a request. Callbacks must not throw (a
// throw is reported and the chain goes on), must not wait for their own
// stream (no synchronous calls from a callback) and must not call their
// stream once it is being closed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <pplx/pplxtasks.h>

#include "zvk_azure_storage/operation_chain.h"
#include "zvk_azure_storage/range_cryptor.h"
#include "zvk_azure_storage/storage_buffer.h"
#include "zvk_base/object_pool.h"
#include "zvk_base/referenced.h"

namespace xAzure {

class eFileClient;

class iFileStreamBase : public virtual eReferenced {
 public:
  virtual const std::wstring& GetShareName() const = 0;
  virtual const std::wstring& GetFileName() const = 0;
  virtual bool IsMode0() const = 0;
  virtual bool IsMode1() const = 0;
};

class eFileStreamBase : public virtual iFileStreamBase {
 public:
  using SizeCallback = std::function<void(bool, unsigned)>;
  using WriteCallback = std::function<void(bool, eBuffer*, unsigned)>;
  using ReadCallback = std::function<void(bool, eBuffer*, unsigned, unsigned)>;

  eFileStreamBase(eFileClient* client, std::wstring share_name, std::wstring file_name, int mode,
                  xObjectPool::eObjectPool* pool, std::shared_ptr<iCryptor> cryptor);
  ~eFileStreamBase() override;

  const std::wstring& GetShareName() const override { return share_name_; }
  const std::wstring& GetFileName() const override { return file_name_; }
  bool IsMode0() const override { return mode_ == 0; }
  bool IsMode1() const override { return mode_ == 1; }

  int GetId() const { return id_; }
  void SetId(int id) { id_ = id; }

  // Takes a work buffer from the pool, tells the cryptor and starts the
  // chain; no request. A second Open is refused.
  [[nodiscard]] bool Open(uint32_t open_argument, const std::string& parameters,
                          uint32_t plain_start);
  // Cancels the steps that have not started, waits for the running one,
  // tells the cryptor and gives the work buffer back. Called once, by the
  // storage object, under its lock (the pool is not shared otherwise).
  void Close();

  // The queued operations; each returns the step's task.
  pplx::task<void> QueueSetSize(uint32_t plain_size, SizeCallback callback);
  pplx::task<void> QueueWrite(eBuffer* buffer, uint32_t plain_count, WriteCallback callback);
  pplx::task<void> QueueRead(eBuffer* buffer, uint32_t plain_count, ReadCallback callback);
  pplx::task<void> QueueSeek(uint32_t plain_position, SizeCallback callback);

  // True once Close has cancelled the stream's steps.
  bool IsClosed() const { return chain_.IsClosed(); }
  // The stored position (for tests and diagnostics; steps move it).
  uint32_t GetPosition() const { return position_; }

 private:
  bool StepSetSize(uint32_t plain_size);
  bool StepWrite(eBuffer* buffer, uint32_t plain_count);
  bool StepRead(eBuffer* buffer, uint32_t plain_count, unsigned& produced);
  bool StepSeek(uint32_t plain_position);

  eFileClient* const client_;
  const std::wstring share_name_;
  const std::wstring file_name_;
  const std::string share_;  // UTF-8 forms of the names, for the requests
  const std::string file_;
  const int mode_;
  xObjectPool::eObjectPool* const pool_;
  eReferencedHolder<eBuffer> work_;
  int id_ = -1;
  std::shared_ptr<iCryptor> cryptor_;
  std::string parameters_;
  // Used by the steps only, which never overlap, and by Open before them.
  uint32_t position_ = 0;
  bool opened_ = false;
  eOperationChain chain_;
};

namespace xAsync {

class iFileStream : public virtual iFileStreamBase {
 public:
  virtual void SetSize(uint32_t size, std::function<void(bool, unsigned)> callback) = 0;
  virtual void Write(eBuffer* buffer, uint32_t count,
                     std::function<void(bool, eBuffer*, unsigned)> callback) = 0;
  virtual void Read(eBuffer* buffer, uint32_t count,
                    std::function<void(bool, eBuffer*, unsigned, unsigned)> callback) = 0;
  virtual void Seek(uint32_t position, std::function<void(bool, unsigned)> callback) = 0;
};

class eFileStream : public eFileStreamBase, public iFileStream {
 public:
  using eFileStreamBase::eFileStreamBase;
  void SetSize(uint32_t size, std::function<void(bool, unsigned)> callback) override;
  void Write(eBuffer* buffer, uint32_t count,
             std::function<void(bool, eBuffer*, unsigned)> callback) override;
  void Read(eBuffer* buffer, uint32_t count,
            std::function<void(bool, eBuffer*, unsigned, unsigned)> callback) override;
  void Seek(uint32_t position, std::function<void(bool, unsigned)> callback) override;
};

}  // namespace xAsync

namespace xSync {

class iFileStream : public virtual iFileStreamBase {
 public:
  [[nodiscard]] virtual bool SetSize(uint32_t size) = 0;
  [[nodiscard]] virtual bool Write(eBuffer* buffer, uint32_t count) = 0;
  [[nodiscard]] virtual bool Read(eBuffer* buffer, uint32_t count, unsigned& delivered) = 0;
  [[nodiscard]] virtual bool Seek(uint32_t position) = 0;
};

class eFileStream : public eFileStreamBase, public iFileStream {
 public:
  using eFileStreamBase::eFileStreamBase;
  [[nodiscard]] bool SetSize(uint32_t size) override;
  [[nodiscard]] bool Write(eBuffer* buffer, uint32_t count) override;
  [[nodiscard]] bool Read(eBuffer* buffer, uint32_t count, unsigned& delivered) override;
  [[nodiscard]] bool Seek(uint32_t position) override;
};

}  // namespace xSync

}  // namespace xAzure
