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

void eASNTranslatorCrypted::WriteBody(IO::eStream& stream) {
  if (cipher_ == nullptr) {
    eASNTranslator::WriteBody(stream);
    return;
  }
  IO::eMemoryStream_t plain(256);
  PrepareWrite();
  WriteFields(plain);
  plain.Seek(0);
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
  // Plaintext is overwritten before its memory goes back to the heap.
  xCrypt::SecureWipe(plain.GetBuffer(), plain.GetCapacity());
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
