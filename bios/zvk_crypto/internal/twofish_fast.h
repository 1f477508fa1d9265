// Internal to the cipher unit: our own Twofish encryption and a counter-mode
// key stream over it, for the Twofish CTR coders.
//
// Crypto++ encrypts one Twofish block per call, and each block is a chain of
// sixteen dependent rounds of table lookups, so the core waits on every
// lookup. Counter blocks do not depend on each other: eTwofishCtr encrypts
// kTwofishLanes of them side by side, which lets the out-of-order core overlap
// their lookups, and XORs the key stream into the data.
//
// eTwofish is "fully keyed": the constructor folds the key-dependent S-boxes
// and the MDS multiply into four 256-entry tables of 32-bit words, so the g
// function is four lookups and three XORs. The tables and the 40 round
// subkeys are key material and are wiped on destruction.
//
// The counter mode is the NIST SP 800-38A one the CTR coders document: the
// counter is the IV taken as one big-endian 128-bit number (wrapping at
// 2^128), one 16-byte block of key stream per counter value.
//
//   xCrypt::eTwofishCtr ctr(key, 32, iv, 0);
//   ctr.Process(out, in, length);  // successive calls continue the stream
#pragma once

#include <cstddef>
#include <cstdint>

namespace xCrypt {

// Counter blocks encrypted side by side. Eight ran fastest on x86-64 against
// 1, 2, 4, 6 and 16 (one block alone runs at about the speed of Crypto++'s
// loop, two to four reach 1.5-2.5 times that, sixteen spill more registers
// than they gain).
constexpr unsigned kTwofishLanes = 8;

// Twofish encryption with a 16-, 24- or 32-byte key.
class eTwofish {
 public:
  // `length` must be 16, 24 or 32 (the caller checks).
  eTwofish(const uint8_t* key, size_t length);
  ~eTwofish();
  eTwofish(const eTwofish&) = delete;
  eTwofish& operator=(const eTwofish&) = delete;

  // One 16-byte block; `in` may equal `out`.
  void EncryptBlock(const uint8_t in[16], uint8_t out[16]) const;

  // The key stream of `count` (at most kTwofishLanes) successive counter
  // blocks, the first being `high` || `low` (big-endian halves), into `out`.
  void CounterBlocks(uint64_t high, uint64_t low, unsigned count, uint8_t* out) const;

 private:
  template <unsigned N>
  void CounterLanes(uint64_t high, uint64_t low, uint8_t* out) const;

  uint32_t sbox_[4][256];
  uint32_t subkeys_[40];
};

// A Twofish counter-mode key stream XORed into data.
class eTwofishCtr {
 public:
  // Starts at `position` bytes into the stream of `iv` (16 bytes).
  eTwofishCtr(const uint8_t* key, size_t length, const uint8_t iv[16], uint64_t position);
  ~eTwofishCtr();
  eTwofishCtr(const eTwofishCtr&) = delete;
  eTwofishCtr& operator=(const eTwofishCtr&) = delete;

  // Starts over with `iv` at `position` bytes into its stream.
  void Restart(const uint8_t iv[16], uint64_t position);

  // XORs the next `length` bytes of key stream into `in`, giving `out`;
  // `in` may equal `out` (any other overlap is not allowed).
  void Process(uint8_t* out, const uint8_t* in, size_t length);

 private:
  // Fills stream_ with `count` blocks from the counter and moves it on.
  void Refill(unsigned count);

  eTwofish cipher_;
  uint64_t high_ = 0;  // counter of the next block to make, big-endian halves
  uint64_t low_ = 0;
  uint8_t stream_[16 * kTwofishLanes];
  size_t used_ = 0;   // bytes of stream_ already taken
  size_t made_ = 0;   // bytes of stream_ made
};

}  // namespace xCrypt
