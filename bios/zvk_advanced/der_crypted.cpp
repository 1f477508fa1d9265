// Records whose content travels encrypted by the channel cipher.
//
// The header (identifier and length) stays in clear; the content is the
// cipher's output for the concatenated field elements (ciphertext, then the
// authentication tag). An empty content is never encrypted, so a record
// without fields is two bytes with or without a cipher.

#include <cstring>
#include <memory>

#include "zvk_crypto/crypt.h"
#include "zvk_crypto/cryptopp_ecies.h"
#include "zvk_advanced/der_record.h"
#include "zvk_io/stream_memory.h"
#include "zvk_base/error.h"

namespace xDer {

namespace {

// A scratch buffer kept past this size is given back after use.
constexpr size_t kKeepPlainCapacity = size_t{1} << 20;

// The field bytes of the record being encrypted on this thread. The buffer
// is kept from one record to the next, so that a large body is not grown
// from 256 bytes again every time; a record nested in one being written
// gets a buffer of its own.
thread_local std::unique_ptr<IO::eMemoryStream_t> t_plain;
thread_local bool t_plain_busy = false;

class ePlainFields {
 public:
  ePlainFields() {
    if (t_plain_busy) {
      own_ = std::make_unique<IO::eMemoryStream_t>(256);
      stream_ = own_.get();
      return;
    }
    if (t_plain == nullptr) t_plain = std::make_unique<IO::eMemoryStream_t>(256);
    t_plain_busy = true;
    stream_ = t_plain.get();
    stream_->Seek(0);
    stream_->SetEnd();
  }
  // Plaintext is overwritten before the buffer is reused or freed.
  ~ePlainFields() {
    xCrypt::SecureWipe(stream_->GetBuffer(), own_ != nullptr ? stream_->GetCapacity()
                                                              : static_cast<size_t>(stream_->GetSize()));
    if (own_ != nullptr) return;
    if (t_plain->GetCapacity() > kKeepPlainCapacity) t_plain.reset();
    t_plain_busy = false;
  }
  ePlainFields(const ePlainFields&) = delete;
  ePlainFields& operator=(const ePlainFields&) = delete;

  IO::eMemoryStream& Stream() { return *stream_; }

 private:
  std::unique_ptr<IO::eMemoryStream_t> own_;
  IO::eMemoryStream* stream_ = nullptr;
};

}  // namespace

void eASNTranslatorCrypted::Write(IO::eStream& stream) {
  if (cipher_ == nullptr) {
    eASNTranslator::Write(stream);
    return;
  }
  ePlainFields fields;
  IO::eMemoryStream& plain = fields.Stream();
  PrepareWrite();
  WriteFields(plain);
  const uint64_t n = plain.GetSize();
  if (n == 0 || n > UINT32_MAX) {
    static_cast<void>(WriteHeader(stream, 0));  // a class that cannot be written warned
    return;
  }
  const unsigned need = cipher_->GetEncryptedSize(static_cast<unsigned>(n));
  const uint64_t start = stream.GetPosition();
  if (need != 0) {
    if (!WriteHeader(stream, need)) return;
    if (uint8_t* target = stream.PlaceWrite(need)) {
      if (cipher_->Encrypt(target, need, plain.GetBuffer(), static_cast<unsigned>(n)) == need) return;
    }
    // The content is left empty: the fields are never sent in clear.
    stream.Seek(static_cast<int64_t>(start));
    stream.SetEnd();
  }
  xConsole::Warning(__FILE__, __LINE__, "ASN Translator, encryption failed: empty content");
  static_cast<void>(WriteHeader(stream, 0));
}

void eASNTranslatorCrypted::WriteBody(IO::eStream& stream) {
  if (cipher_ == nullptr) {
    eASNTranslator::WriteBody(stream);
    return;
  }
  ePlainFields fields;
  IO::eMemoryStream& plain = fields.Stream();
  PrepareWrite();
  WriteFields(plain);
  const uint64_t n = plain.GetSize();
  if (n != 0 && n <= UINT32_MAX) {
    const unsigned need = cipher_->GetEncryptedSize(static_cast<unsigned>(n));
    const uint64_t start = stream.GetPosition();
    uint8_t* target = need != 0 ? stream.PlaceWrite(need) : nullptr;
    unsigned produced = 0;
    if (target != nullptr) {
      produced = cipher_->Encrypt(target, need, plain.GetBuffer(), static_cast<unsigned>(n));
    }
    // The content is exactly the produced bytes; a failed encryption leaves
    // it empty (the fields are never sent in clear).
    stream.Seek(static_cast<int64_t>(start + produced));
    stream.SetEnd();
    if (produced == 0) {
      xConsole::Warning(__FILE__, __LINE__, "ASN Translator, encryption failed: empty content");
    }
  }
  stream.Seek(0);
}

int eASNTranslatorCrypted::ReadBody(const uint8_t* data, uint32_t available, uint32_t& position,
                                    uint32_t end) {
  if (cipher_ == nullptr || end <= position) {
    return eASNTranslator::ReadBody(data, available, position, end);
  }
  if (end > available) return kNeedMore;
  const uint32_t n = end - position;
  const unsigned capacity = cipher_->GetDecryptedSize(n);
  if (capacity == 0) return kError;
  // The header bytes go in front, so that the fields sit at the same
  // positions as in the clear form.
  const size_t size = size_t{position} + capacity;
  const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(size);
  std::memcpy(buffer.get(), data, position);
  const unsigned produced = cipher_->Decrypt(buffer.get() + position, capacity, data + position, n);
  if (produced == 0) {
    xConsole::Warning(__FILE__, __LINE__, "ASN Translator, decryption failed");
    return kError;
  }
  uint32_t inner = position;
  const uint32_t plain_end = position + produced;
  const int result = eASNTranslator::ReadBody(buffer.get(), plain_end, inner, plain_end);
  xCrypt::SecureWipe(buffer.get(), size);
  if (result == kDone) position = end;
  return result;
}

}  // namespace xDer
