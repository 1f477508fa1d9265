// A small set of flag bits of one enumeration.
//
// `eBitField<E, Storage, Count, Mask>` holds one Storage value whose bits are
// values of the enumeration E (each a single bit); Count is the number of
// kinds and Mask the set of all of them. The log destinations
// (`eLogDstTypes`: 1 file, 2 view, 4 database table) and the verbose details
// of the HTTP client are such sets.
//
//   eLogDstTypes kinds(LOG_DST_FILE | LOG_DST_VIEW);
//   if (kinds.Has(LOG_DST_VIEW)) ...
//   kinds.Clear(LOG_DST_VIEW);
#pragma once

template <class E, class Storage, int Count, Storage Mask>
class eBitField {
 public:
  static constexpr int kCount = Count;
  static constexpr Storage kMask = Mask;

  constexpr eBitField() = default;
  constexpr eBitField(Storage bits) : bits_(bits) {}  // NOLINT: sets convert from bits
  virtual ~eBitField() = default;
  eBitField(const eBitField&) = default;
  eBitField& operator=(const eBitField&) = default;

  constexpr Storage Get() const { return bits_; }
  void SetBits(Storage bits) { bits_ = bits; }
  constexpr bool Has(E kind) const { return (bits_ & static_cast<Storage>(kind)) != 0; }
  constexpr bool IsEmpty() const { return bits_ == 0; }
  void Set(E kind) { bits_ |= static_cast<Storage>(kind); }
  void Clear(E kind) { bits_ &= static_cast<Storage>(~static_cast<Storage>(kind)); }
  void Clear() { bits_ = 0; }

  friend constexpr bool operator==(const eBitField& a, const eBitField& b) {
    return a.bits_ == b.bits_;
  }

 private:
  Storage bits_ = 0;
};
