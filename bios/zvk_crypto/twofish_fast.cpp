// Twofish encryption with full keying, and its counter-mode key stream.
//
// The fixed parts (the byte permutations q0 and q1, the MDS columns) are
// built at compile time from their definitions: q0 and q1 from their four
// 4-bit boxes, the MDS columns by multiplying in GF(2^8) modulo
// x^8 + x^6 + x^5 + x^3 + 1. The key schedule uses the Reed-Solomon code
// modulo x^8 + x^6 + x^3 + x^2 + 1.
#include "zvk_crypto/internal/twofish_fast.h"

#include <array>
#include <cstring>

#include "zvk_crypto/crypt.h"

namespace xCrypt {

namespace {

constexpr unsigned kMdsPolynomial = 0x169;
constexpr unsigned kRsPolynomial = 0x14D;

constexpr uint8_t GfMultiply(unsigned a, unsigned b, unsigned polynomial) {
  unsigned product = 0;
  while (b != 0) {
    if ((b & 1) != 0) product ^= a;
    a <<= 1;
    if ((a & 0x100) != 0) a ^= polynomial;
    b >>= 1;
  }
  return static_cast<uint8_t>(product);
}

using Nibbles = std::array<uint8_t, 16>;

constexpr unsigned Ror4(unsigned x) { return ((x >> 1) | (x << 3)) & 0xF; }

// One of the byte permutations from its four 4-bit boxes.
constexpr std::array<uint8_t, 256> Permutation(const Nibbles& t0, const Nibbles& t1,
                                               const Nibbles& t2, const Nibbles& t3) {
  std::array<uint8_t, 256> q{};
  for (unsigned x = 0; x < 256; ++x) {
    unsigned a = x >> 4, b = x & 0xF;
    unsigned a1 = a ^ b, b1 = (a ^ Ror4(b) ^ (a << 3)) & 0xF;
    a = t0[a1];
    b = t1[b1];
    a1 = a ^ b;
    b1 = (a ^ Ror4(b) ^ (a << 3)) & 0xF;
    q[x] = static_cast<uint8_t>((t3[b1] << 4) | t2[a1]);
  }
  return q;
}

constexpr std::array<uint8_t, 256> kQ0 =
    Permutation({0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
                {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
                {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
                {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA});
constexpr std::array<uint8_t, 256> kQ1 =
    Permutation({0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
                {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
                {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
                {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA});

// The MDS matrix; output byte i is row i times the four input bytes.
constexpr uint8_t kMds[4][4] = {{0x01, 0xEF, 0x5B, 0x5B},
                                {0x5B, 0xEF, 0xEF, 0x01},
                                {0xEF, 0x5B, 0x01, 0xEF},
                                {0xEF, 0x01, 0xEF, 0x5B}};

// kMdsColumns[j][y]: column j of the MDS matrix times the byte y, as the
// little-endian word it adds to the result.
constexpr std::array<std::array<uint32_t, 256>, 4> MdsColumns() {
  std::array<std::array<uint32_t, 256>, 4> columns{};
  for (unsigned j = 0; j < 4; ++j) {
    for (unsigned y = 0; y < 256; ++y) {
      uint32_t word = 0;
      for (unsigned i = 0; i < 4; ++i) {
        word |= static_cast<uint32_t>(GfMultiply(kMds[i][j], y, kMdsPolynomial)) << (8 * i);
      }
      columns[j][y] = word;
    }
  }
  return columns;
}

constexpr std::array<std::array<uint32_t, 256>, 4> kMdsColumns = MdsColumns();

// The Reed-Solomon matrix that makes one S-box key word of eight key bytes.
constexpr uint8_t kRs[4][8] = {{0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
                               {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
                               {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
                               {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};

// The permutation (0: q0, 1: q1) each input byte of h passes at each stage:
// the stages keyed by the fourth, third, second and first key word, then the
// last one before the MDS multiply. Shorter keys skip the leading stages.
constexpr uint8_t kStages[4][5] = {
    {1, 1, 0, 0, 1}, {0, 1, 1, 0, 0}, {0, 0, 0, 1, 1}, {1, 0, 1, 1, 0}};

uint8_t Byte(uint32_t word, unsigned index) { return static_cast<uint8_t>(word >> (8 * index)); }

// Byte `index` of h's input through its permutations and key bytes, for a
// key of `words` (2, 3 or 4) words.
uint8_t HByte(unsigned index, uint8_t y, const uint32_t* key, unsigned words) {
  for (unsigned stage = 4 - words, word = words; word-- > 0; ++stage) {
    y = static_cast<uint8_t>((kStages[index][stage] != 0 ? kQ1 : kQ0)[y] ^ Byte(key[word], index));
  }
  return (kStages[index][4] != 0 ? kQ1 : kQ0)[y];
}

uint32_t H(uint32_t x, const uint32_t* key, unsigned words) {
  uint32_t z = 0;
  for (unsigned j = 0; j < 4; ++j) z ^= kMdsColumns[j][HByte(j, Byte(x, j), key, words)];
  return z;
}

uint32_t Rol(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }
uint32_t Ror(uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }

uint32_t Load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void Store32(uint8_t* p, uint32_t x) {
  p[0] = static_cast<uint8_t>(x);
  p[1] = static_cast<uint8_t>(x >> 8);
  p[2] = static_cast<uint8_t>(x >> 16);
  p[3] = static_cast<uint8_t>(x >> 24);
}

uint64_t LoadBig64(const uint8_t* p) {
  uint64_t x = 0;
  for (unsigned i = 0; i < 8; ++i) x = x << 8 | p[i];
  return x;
}

// The little-endian word of four bytes that sit big-endian in `x`.
uint32_t Swap32(uint32_t x) { return __builtin_bswap32(x); }

using SBoxes = uint32_t[4][256];

// g(x), and g(x rotated left by 8) without the rotation.
inline uint32_t G0(const SBoxes& s, uint32_t x) {
  return s[0][x & 0xFF] ^ s[1][(x >> 8) & 0xFF] ^ s[2][(x >> 16) & 0xFF] ^ s[3][x >> 24];
}
inline uint32_t G1(const SBoxes& s, uint32_t x) {
  return s[0][x >> 24] ^ s[1][x & 0xFF] ^ s[2][(x >> 8) & 0xFF] ^ s[3][(x >> 16) & 0xFF];
}

// One round over N lanes: F of (x0, x1) with the round's two subkeys mixed
// into (x2, x3). The caller swaps the halves by passing them the other way
// round in the next round.
template <unsigned N>
inline void Round(const SBoxes& s, const uint32_t* key, const uint32_t* x0, const uint32_t* x1,
                  uint32_t* x2, uint32_t* x3) {
#pragma GCC unroll 16
  for (unsigned i = 0; i < N; ++i) {
    const uint32_t t0 = G0(s, x0[i]);
    const uint32_t t1 = G1(s, x1[i]);
    x2[i] = Ror(x2[i] ^ (t0 + t1 + key[0]), 1);
    x3[i] = Rol(x3[i], 1) ^ (t0 + 2 * t1 + key[1]);
  }
}

// Rounds `first` (odd) to 15 and the output whitening into N blocks.
template <unsigned N>
inline void FinishRounds(const SBoxes& s, const uint32_t* key, unsigned first, uint32_t* a,
                         uint32_t* b, uint32_t* c, uint32_t* d, uint8_t* out) {
  Round<N>(s, key + 2 * first + 8, c, d, a, b);
  for (unsigned r = first + 1; r < 16; r += 2) {
    Round<N>(s, key + 2 * r + 8, a, b, c, d);
    Round<N>(s, key + 2 * r + 10, c, d, a, b);
  }
#pragma GCC unroll 16
  for (unsigned i = 0; i < N; ++i) {
    Store32(out + 16 * i, c[i] ^ key[4]);
    Store32(out + 16 * i + 4, d[i] ^ key[5]);
    Store32(out + 16 * i + 8, a[i] ^ key[6]);
    Store32(out + 16 * i + 12, b[i] ^ key[7]);
  }
}

void Xor(uint8_t* out, const uint8_t* in, const uint8_t* stream, size_t length) {
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, in + i, 8);
    std::memcpy(&y, stream + i, 8);
    x ^= y;
    std::memcpy(out + i, &x, 8);
  }
  for (; i < length; ++i) out[i] = static_cast<uint8_t>(in[i] ^ stream[i]);
}

}  // namespace

eTwofish::eTwofish(const uint8_t* key, size_t length) {
  const auto words = static_cast<unsigned>(length / 8);
  uint32_t even[4] = {}, odd[4] = {}, sboxKey[4] = {};
  for (unsigned i = 0; i < words; ++i) {
    even[i] = Load32(key + 8 * i);
    odd[i] = Load32(key + 8 * i + 4);
    uint32_t word = 0;
    for (unsigned row = 0; row < 4; ++row) {
      unsigned sum = 0;
      for (unsigned col = 0; col < 8; ++col) {
        sum ^= GfMultiply(kRs[row][col], key[8 * i + col], kRsPolynomial);
      }
      word |= static_cast<uint32_t>(sum) << (8 * row);
    }
    // The S-box key words are used in the reverse order of the key.
    sboxKey[words - 1 - i] = word;
  }
  constexpr uint32_t kRho = 0x01010101;
  for (uint32_t i = 0; i < 20; ++i) {
    const uint32_t a = H(2 * i * kRho, even, words);
    const uint32_t b = Rol(H((2 * i + 1) * kRho, odd, words), 8);
    subkeys_[2 * i] = a + b;
    subkeys_[2 * i + 1] = Rol(a + 2 * b, 9);
  }
  for (unsigned j = 0; j < 4; ++j) {
    for (unsigned y = 0; y < 256; ++y) {
      sbox_[j][y] = kMdsColumns[j][HByte(j, static_cast<uint8_t>(y), sboxKey, words)];
    }
  }
  SecureWipe(even, sizeof even);
  SecureWipe(odd, sizeof odd);
  SecureWipe(sboxKey, sizeof sboxKey);
}

eTwofish::~eTwofish() {
  SecureWipe(sbox_, sizeof sbox_);
  SecureWipe(subkeys_, sizeof subkeys_);
}

void eTwofish::EncryptBlock(const uint8_t in[16], uint8_t out[16]) const {
  const uint32_t* key = subkeys_;
  uint32_t a = Load32(in) ^ key[0], b = Load32(in + 4) ^ key[1];
  uint32_t c = Load32(in + 8) ^ key[2], d = Load32(in + 12) ^ key[3];
  Round<1>(sbox_, key + 8, &a, &b, &c, &d);
  FinishRounds<1>(sbox_, key, 1, &a, &b, &c, &d, out);
}

// The first half of a counter block is `high` in every lane, so the first
// round's F, which reads only that half, is computed once for all of them.
template <unsigned N>
void eTwofish::CounterLanes(uint64_t high, uint64_t low, uint8_t* out) const {
  const uint32_t* key = subkeys_;
  const uint32_t w0 = Swap32(static_cast<uint32_t>(high >> 32)) ^ key[0];
  const uint32_t w1 = Swap32(static_cast<uint32_t>(high)) ^ key[1];
  const uint32_t t0 = G0(sbox_, w0);
  const uint32_t t1 = G1(sbox_, w1);
  const uint32_t f0 = t0 + t1 + key[8];
  const uint32_t f1 = t0 + 2 * t1 + key[9];
  uint32_t a[N], b[N], c[N], d[N];
#pragma GCC unroll 16
  for (unsigned i = 0; i < N; ++i) {
    const uint64_t counter = low + i;
    a[i] = w0;
    b[i] = w1;
    c[i] = Ror(Swap32(static_cast<uint32_t>(counter >> 32)) ^ key[2] ^ f0, 1);
    d[i] = Rol(Swap32(static_cast<uint32_t>(counter)) ^ key[3], 1) ^ f1;
  }
  FinishRounds<N>(sbox_, key, 1, a, b, c, d, out);
}

void eTwofish::CounterBlocks(uint64_t high, uint64_t low, unsigned count, uint8_t* out) const {
  if (count == kTwofishLanes && low <= UINT64_MAX - (kTwofishLanes - 1)) {
    CounterLanes<kTwofishLanes>(high, low, out);
    return;
  }
  // Fewer blocks, or the low half wraps inside the group.
  for (unsigned i = 0; i < count; ++i) {
    CounterLanes<1>(high, low, out + 16 * i);
    if (++low == 0) ++high;
  }
}

eTwofishCtr::eTwofishCtr(const uint8_t* key, size_t length, const uint8_t iv[16],
                         uint64_t position)
    : cipher_(key, length) {
  Restart(iv, position);
}

eTwofishCtr::~eTwofishCtr() {
  SecureWipe(stream_, sizeof stream_);
  high_ = low_ = 0;
}

void eTwofishCtr::Restart(const uint8_t iv[16], uint64_t position) {
  high_ = LoadBig64(iv);
  low_ = LoadBig64(iv + 8);
  const uint64_t blocks = position / 16;
  low_ += blocks;
  if (low_ < blocks) ++high_;
  used_ = made_ = 0;
  if (position % 16 != 0) {
    Refill(1);
    used_ = position % 16;
  }
}

void eTwofishCtr::Refill(unsigned count) {
  cipher_.CounterBlocks(high_, low_, count, stream_);
  low_ += count;
  if (low_ < count) ++high_;
  used_ = 0;
  made_ = 16 * count;
}

void eTwofishCtr::Process(uint8_t* out, const uint8_t* in, size_t length) {
  while (length > 0) {
    if (used_ == made_) {
      const size_t blocks = (length + 15) / 16;
      Refill(blocks >= kTwofishLanes ? kTwofishLanes : static_cast<unsigned>(blocks));
    }
    const size_t n = length < made_ - used_ ? length : made_ - used_;
    Xor(out, in, stream_ + used_, n);
    used_ += n;
    out += n;
    in += n;
    length -= n;
  }
}

}  // namespace xCrypt
