// An SDL cipher over a crypto coder.
#include "zvk_io/sdl_cipher.h"

#include <limits>
#include <utility>

eSDLCoderCipher::eSDLCoderCipher(std::shared_ptr<xCrypt::eCoder> coder) : coder_(std::move(coder)) {}

eSDLCoderCipher::~eSDLCoderCipher() = default;

std::shared_ptr<eSDLCipher> eSDLCoderCipher::Make(std::shared_ptr<xCrypt::eCoder> coder) {
  return std::make_shared<eSDLCoderCipher>(std::move(coder));
}

size_t eSDLCoderCipher::OutputSize(size_t input_size) {
  // The size is tested before the cast, since a 32-bit unsigned would wrap 4294967296 to 0. A null
  // coder also gives 0.
  if (!coder_ || input_size >= std::numeric_limits<unsigned>::max()) return 0;
  return coder_->GetOutputSize(static_cast<unsigned>(input_size));
}

size_t eSDLCoderCipher::Transform(void* output, size_t output_size, const void* input,
                                  size_t input_size) {
  constexpr size_t kLimit = std::numeric_limits<unsigned>::max();
  if (!coder_ || input_size >= kLimit) return 0;
  // An oversized buffer is merely reported as smaller, which loses nothing, whereas an oversized
  // input is refused above because clipping it would transform only part of the data.
  const unsigned capacity = static_cast<unsigned>(output_size < kLimit ? output_size : kLimit);
  return coder_->Process(output, capacity, input, static_cast<unsigned>(input_size));
}
