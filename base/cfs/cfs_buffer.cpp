// Counted byte buffers and their pools.
#include "cfs/cfs_buffer.h"

#include <algorithm>
#include <cstring>

#include "cfs/cfs_settings.h"

namespace xCFS {

// ---------------------------------------------------------------------------
// eRefRawBuffer

eRefRawBuffer::eRefRawBuffer(uint32_t size) : size_(size) {
  if (size_ != 0) data_.reset(new uint8_t[size_]);
}

eRefRawBuffer::~eRefRawBuffer() = default;

void eRefRawBuffer::Reallocate(uint32_t size) {
  data_.reset();
  size_ = 0;
  if (size != 0) {
    data_.reset(new uint8_t[size]());
    size_ = size;
  }
}

// ---------------------------------------------------------------------------
// eBuffer

eBuffer::eBuffer(uint32_t size) : raw_(MakeReferenced<eRefRawBuffer>(size)) {}

eBuffer::eBuffer(eRefRawBuffer* raw) : raw_(raw) {}

eBuffer::~eBuffer() = default;

uint8_t* eBuffer::GetData() const { return raw_ != nullptr ? raw_->GetData() : nullptr; }

uint32_t eBuffer::GetSize() const { return raw_ != nullptr ? raw_->GetSize() : 0; }

void eBuffer::EnsureSize(uint32_t size) {
  if (GetSize() >= size) return;
  if (raw_ == nullptr) raw_ = MakeReferenced<eRefRawBuffer>(0);
  raw_->Reallocate(size);
}

void eBuffer::CopyFrom(const void* source, uint32_t length) {
  if (source == nullptr || length == 0 || GetData() == nullptr) return;
  std::memcpy(GetData(), source, std::min(length, GetSize()));
}

// ---------------------------------------------------------------------------
// eBuffersPool

eBuffersPool::eBuffersPool(const std::string& name, int initial_count, int growth_step,
                           int buffer_size)
    : eObjectPool(name, growth_step, true), buffer_size_(std::max(buffer_size, 0)) {
  Expand(initial_count, false);
}

eBuffersPool::~eBuffersPool() = default;

xObjectPool::eObject* eBuffersPool::CreateObject() {
  return new eBuffer(static_cast<uint32_t>(buffer_size_));
}

eBuffer* eBuffersPool::GetBuffer() {
  std::lock_guard<std::mutex> guard(lock_);
  return TakeAs<eBuffer>();
}

void eBuffersPool::Return(xObjectPool::eObject* buffer) {
  std::lock_guard<std::mutex> guard(lock_);
  eObjectPool::Return(buffer);
}

// ---------------------------------------------------------------------------
// eStreamBuffersPool

eStreamBuffersPool::eStreamBuffersPool(const std::string& name)
    : eReferenced(),
      eBuffersPool(name, g_streamBuffersPoolInitialSize.Value(),
                   g_streamBuffersPoolAutoExpandStepSize.Value(), g_streamBufferSize.Value()) {}

}  // namespace xCFS
