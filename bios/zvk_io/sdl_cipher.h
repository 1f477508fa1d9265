// An SDL cipher over a crypto coder.
//
// `eSDLCoderCipher` lets a whole SDL text be encoded or decoded by any
// `xCrypt::eCoder` (crypt.h): give a writer one over an encrypting coder and
// the reader one over the decrypting coder with the same key.
//
//   auto encoder = std::make_shared<xCrypt::eCipherCoder>(true, xCrypt::kAES, xCrypt::kCBC,
//                                                         key, iv, 0);
//   eSDLWriter writer(path, eSDLCoderCipher::Make(encoder));
//   ...
//   auto decoder = std::make_shared<xCrypt::eCipherCoder>(false, xCrypt::kAES, xCrypt::kCBC,
//                                                         key, iv, 0);
//   eSDLReader reader(path, "settings", eSDLCoderCipher::Make(decoder));
#pragma once

#include <cstddef>
#include <memory>

#include "zvk_crypto/crypt.h"
#include "zvk_io/sdl_parser.h"

class eSDLCoderCipher : public eSDLCipher {
 public:
  // The coder must stay alive as long as the cipher (it is shared).
  explicit eSDLCoderCipher(std::shared_ptr<xCrypt::eCoder> coder);
  ~eSDLCoderCipher() override;

  // A shared cipher over `coder`.
  static std::shared_ptr<eSDLCipher> Make(std::shared_ptr<xCrypt::eCoder> coder);

  // The coder's output size; 0 for inputs of 4 GiB or more.
  size_t OutputSize(size_t input_size) override;
  // The coder's Process; 0 on failure.
  size_t Transform(void* output, size_t output_size, const void* input,
                   size_t input_size) override;

 private:
  std::shared_ptr<xCrypt::eCoder> coder_;
};
