// xAzure::iCryptor: how a file stream turns the caller's plain bytes,
// sizes and positions into the stored ones and back; and its default
// implementation, xAzure::eCryptorDefault, which stores the bytes
// unchanged (both size mappings are the identity, Encrypt and Decrypt
// copy).
//
// A stream owns its cryptor and calls it from its Open, its steps and its
// Close, never two at a time, so a cryptor needs no lock. Encrypt and
// Decrypt may grow their output block (eByteBlock::Reserve rule) and must
// not throw.
//
//   std::shared_ptr<xAzure::iCryptor> cryptor = std::make_shared<xAzure::eCryptorDefault>();
//   uint32_t produced = 0;
//   if (cryptor->Encrypt(plain.Block(), count, work.Block(), &produced)) ...
#pragma once

#include <cstdint>
#include <string>

#include "zvk_azure_storage/storage_buffer.h"

namespace xAzure {

class iCryptor {
 public:
  virtual ~iCryptor() = default;
  // Told once when the stream opens; false makes the open fail.
  [[nodiscard]] virtual bool Begin(uint32_t open_argument, const std::string& parameters,
                                   uint32_t plain_start) = 0;
  // Told once when the stream closes.
  virtual void End() = 0;
  // Told after every successful seek, with the new stored position.
  virtual void OnSeek(const std::string& parameters, uint32_t stored_position) = 0;
  virtual uint32_t ToStoredSize(uint32_t plain) = 0;
  virtual uint32_t ToPlainSize(uint32_t stored) = 0;
  // Reads `length` bytes of `in` and writes the result into `out`, its size
  // into `*out_length`. False when `length` exceeds the input block.
  [[nodiscard]] virtual bool Encrypt(const eByteBlock& in, uint32_t length, eByteBlock& out,
                                     uint32_t* out_length) = 0;
  [[nodiscard]] virtual bool Decrypt(const eByteBlock& in, uint32_t length, eByteBlock& out,
                                     uint32_t* out_length) = 0;
};

class eCryptorDefault : public iCryptor {
 public:
  [[nodiscard]] bool Begin(uint32_t, const std::string&, uint32_t) override { return true; }
  void End() override {}
  void OnSeek(const std::string&, uint32_t) override {}
  uint32_t ToStoredSize(uint32_t plain) override { return plain; }
  uint32_t ToPlainSize(uint32_t stored) override { return stored; }
  [[nodiscard]] bool Encrypt(const eByteBlock& in, uint32_t length, eByteBlock& out,
                             uint32_t* out_length) override {
    return Copy(in, length, out, out_length);
  }
  [[nodiscard]] bool Decrypt(const eByteBlock& in, uint32_t length, eByteBlock& out,
                             uint32_t* out_length) override {
    return Copy(in, length, out, out_length);
  }

 private:
  // The output keeps its bytes beyond `length`; it grows (zero-filled)
  // only when it is smaller than `length`.
  [[nodiscard]] static bool Copy(const eByteBlock& in, uint32_t length, eByteBlock& out,
                                 uint32_t* out_length);
};

}  // namespace xAzure
