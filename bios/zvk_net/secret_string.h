// A text kept in memory under a one-byte XOR mask.
//
// Key texts, pass phrases and connection strings are held this way so that the
// plain text never sits in a long-lived buffer: the stored bytes are the plain
// bytes XOR the owner's mask, and the plain text exists only in the copies that
// Get() returns. The mask is a constant of the owner (not a secret key); what it
// buys is that a memory dump does not show the secret as readable text. The
// stored bytes are wiped whenever they are replaced, cleared or destroyed.
//
//   eSecretStringBase<std::string> password(0x5C);
//   password.Set(text);
//   std::string plain = password.Get();   // caller wipes it after use
//   xNet::SecureWipe(plain);
#pragma once

#include <cstddef>
#include <string>

namespace xNet {

// Overwrites `size` bytes at `data` with zeros in a way the compiler cannot
// drop.
void SecureWipe(void* data, std::size_t size);

// Wipes the whole contents of `text` (its characters; the length is kept).
inline void SecureWipe(std::string& text) {
  if (!text.empty()) SecureWipe(text.data(), text.size());
}

// Wipes `text` and then empties it.
inline void SecureClear(std::string& text) {
  SecureWipe(text);
  text.clear();
}

}  // namespace xNet

template <class T>
class eSecretStringBase;

// The masked text. Only std::string is provided: the secrets of the system
// are byte strings.
template <>
class eSecretStringBase<std::string> {
 public:
  // The mask used when an owner does not choose one.
  static constexpr unsigned char kDefaultMask = 0xA5;

  explicit eSecretStringBase(unsigned char mask = kDefaultMask) : mask_(mask) {}
  eSecretStringBase(const std::string& plain, unsigned char mask) : mask_(mask) { Set(plain); }

  // Copies keep the stored (masked) bytes and the mask as they are.
  eSecretStringBase(const eSecretStringBase& other) : mask_(other.mask_) { AssignMasked(other); }
  eSecretStringBase& operator=(const eSecretStringBase& other) {
    if (this != &other) {
      Clear();
      mask_ = other.mask_;
      AssignMasked(other);
    }
    return *this;
  }

  virtual ~eSecretStringBase() { Clear(); }

  // Stores a masked copy of `plain`; an empty text empties the stored string.
  // The previously stored bytes are wiped first.
  void Set(const std::string& plain) {
    Clear();
    if (plain.empty()) return;
    stored_.resize(plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
      stored_[i] = static_cast<char>(static_cast<unsigned char>(plain[i]) ^ mask_);
    }
  }

  // A fresh plain copy of the stored text; empty when nothing is stored.
  std::string Get() const {
    std::string plain(stored_.size(), '\0');
    for (std::size_t i = 0; i < stored_.size(); ++i) {
      plain[i] = static_cast<char>(static_cast<unsigned char>(stored_[i]) ^ mask_);
    }
    return plain;
  }

  // Wipes and frees the stored text.
  void Clear() {
    xNet::SecureWipe(stored_);
    std::string().swap(stored_);
  }

  bool IsEmpty() const { return stored_.empty(); }
  std::size_t Size() const { return stored_.size(); }
  unsigned char Mask() const { return mask_; }

 private:
  void AssignMasked(const eSecretStringBase& other) {
    if (other.stored_.empty()) return;
    stored_.resize(other.stored_.size());
    for (std::size_t i = 0; i < other.stored_.size(); ++i) {
      // Re-mask under our own mask (equal to the source's after copy).
      stored_[i] = static_cast<char>(static_cast<unsigned char>(other.stored_[i]) ^ other.mask_ ^ mask_);
    }
  }

  std::string stored_;
  unsigned char mask_;
};
