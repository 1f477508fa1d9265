// A DER record with every kind of field, shared by the DER fuzz targets: all
// primitive value types, a nested record of its own kind (so inputs can nest
// deeply), arrays of records, of texts (with a limit) and of int32 values, and
// a choice. Dump() prints every field, so two decodes can be compared.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zvk_advanced/der_record.h"
#include "zvk_io/stream.h"

namespace der_fuzz {

inline std::string HexOf(const void* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  const uint8_t* b = static_cast<const uint8_t*>(p);
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[b[i] >> 4];
    s += digits[b[i] & 15];
  }
  return s;
}

// The bits of a float as it survives an encoding: magnitudes below 1e-5 are
// sent as an empty content and read back as 0.
inline uint32_t CanonicalFloatBits(float v) {
  if (std::fabs(v) < 1e-5f) return 0;
  uint32_t b = 0;
  std::memcpy(&b, &v, 4);
  return b;
}

// An array item: int32, text and a list of texts.
class eItem : public xDer::eASNConstruct {
 public:
  int32_t number = 0;
  std::string text;
  xDer::eASNArrayString names;

  void PrepareWrite() override { names.SetClassId(2); }
  void WriteFields(IO::eStream& s) override {
    xDer::eInt32(number, 0).Encode(s);
    xDer::eString(text, 1).Encode(s);
    names.Write(s);
  }
  int ReadField(const xDer::eValue& h, const uint8_t* d, uint32_t n, uint32_t& consumed,
                uint32_t total) override {
    switch (h.GetTag()) {
      case 0: return xDer::DecodeInto<xDer::eInt32>(number, d, n, consumed);
      case 1: return xDer::DecodeInto<xDer::eString>(text, d, n, consumed);
      case 2: return names.Read(d, n, consumed, total);
    }
    return -1;
  }
  std::string Dump() const {
    std::string s = "item(" + std::to_string(number) + "," + HexOf(text.data(), text.size());
    for (size_t i = 0; i < names.GetSize(); ++i) {
      s += "," + HexOf(names.Item(i)->value.data(), names.Item(i)->value.size());
    }
    return s + ")";
  }
};

// Every choice id carries an item. (With alternatives of different kinds an
// input may give the id after the alternative and so pair them differently
// from how they would be read back; that is the format, not a fault.)
class eChoice : public xDer::eASNChoice {
 public:
  xDer::eASNTranslator* CreateAlternative() override { return new eItem; }
  std::string Dump() const {
    std::string s = "choice(" + std::to_string(GetChoice()) + ",";
    if (GetAlternative() != nullptr) s += static_cast<eItem*>(GetAlternative())->Dump();
    return s + ")";
  }
};

enum class eKind { NONE = 0, ONE = 1, MANY = 1000 };

class eRecord : public xDer::eASNTranslatorCrypted {
 public:
  eRecord() : eASNTranslatorCrypted(300, xDer::APPLICATION) {}

  int32_t i32 = 0;
  int64_t i64 = 0;
  bool flag = false;
  float real = 0;
  std::string text;
  std::vector<uint8_t> blob;
  eKind kind = eKind::NONE;
  uint8_t bits_lead = 0;
  std::string bits;
  std::unique_ptr<eRecord> child;
  xDer::eASNArrayOf<eItem> items;
  xDer::eASNArrayString names{4};
  xDer::eASNArrayInt32 numbers;
  eChoice choice;

  void PrepareWrite() override {
    if (child) child->SetClassId(8);
    items.SetClassId(9);
    names.SetClassId(10);
    numbers.SetClassId(11);
    choice.SetClassId(12);
  }
  void WriteFields(IO::eStream& s) override {
    xDer::eInt32(i32, 0).Encode(s);
    xDer::eInt64(i64, 1).Encode(s);
    xDer::eBool(flag, 2).Encode(s);
    xDer::eFloat(real, 3).Encode(s);
    xDer::eString(text, 4).Encode(s);
    xDer::eBuffer(blob.data(), static_cast<uint32_t>(blob.size()), 5).Encode(s);
    xDer::eEnum<eKind>(kind, 6).Encode(s);
    xDer::eBitString(bits_lead, bits, 7).Encode(s);
    if (child) child->Write(s);
    items.Write(s);
    names.Write(s);
    numbers.Write(s);
    choice.Write(s);
  }
  int ReadField(const xDer::eValue& h, const uint8_t* d, uint32_t n, uint32_t& consumed,
                uint32_t total) override {
    switch (h.GetTag()) {
      case 0: return xDer::DecodeInto<xDer::eInt32>(i32, d, n, consumed);
      case 1: return xDer::DecodeInto<xDer::eInt64>(i64, d, n, consumed);
      case 2: return xDer::DecodeInto<xDer::eBool>(flag, d, n, consumed);
      case 3: return xDer::DecodeInto<xDer::eFloat>(real, d, n, consumed);
      case 4: return xDer::DecodeInto<xDer::eString>(text, d, n, consumed);
      case 5: return xDer::DecodeInto<xDer::eBuffer>(blob, d, n, consumed);
      case 6: return xDer::DecodeInto<xDer::eEnum<eKind>>(kind, d, n, consumed);
      case 7: {
        xDer::eBitString v;
        const int r = v.Decode(d, n, consumed);
        if (r == 1) {
          bits_lead = v.lead;
          bits = v.value;
        }
        return r;
      }
      case 8:
        if (!child) child = std::make_unique<eRecord>();
        return child->Read(d, n, consumed, total);
      case 9: return items.Read(d, n, consumed, total);
      case 10: return names.Read(d, n, consumed, total);
      case 11: return numbers.Read(d, n, consumed, total);
      case 12: return choice.Read(d, n, consumed, total);
    }
    return -1;
  }

  std::string Dump() const {
    const uint32_t real_bits = CanonicalFloatBits(real);
    std::string s = std::to_string(i32) + "|" + std::to_string(i64) + "|" +
                    std::to_string(flag) + "|" + std::to_string(real_bits) + "|" +
                    HexOf(text.data(), text.size()) + "|" + HexOf(blob.data(), blob.size()) +
                    "|" + std::to_string(static_cast<int>(kind)) + "|" +
                    std::to_string(bits_lead) + ":" + HexOf(bits.data(), bits.size()) + "|";
    s += child ? "child{" + child->Dump() + "}" : "nochild";
    for (size_t i = 0; i < items.GetSize(); ++i) s += items.Item(i)->Dump();
    s += "|names";
    for (size_t i = 0; i < names.GetSize(); ++i) {
      s += "," + HexOf(names.Item(i)->value.data(), names.Item(i)->value.size());
    }
    s += "|numbers";
    for (size_t i = 0; i < numbers.GetSize(); ++i) s += "," + std::to_string(numbers.Item(i)->value);
    return s + "|" + choice.Dump();
  }

  // A record with a bit of everything, for seeds and tests.
  void Fill(int depth) {
    i32 = -5 + depth;
    i64 = int64_t{1} << (30 + depth);
    flag = depth % 2 == 0;
    real = 3.14159f * (depth + 1);
    text = "text at depth " + std::to_string(depth);
    blob = {0x00, 0xFF, static_cast<uint8_t>(depth)};
    kind = eKind::MANY;
    bits_lead = 3;
    bits = "\xA0\x5F";
    for (int i = 0; i < 2; ++i) {
      eItem* item = items.Add();
      item->number = i;
      item->text = "item";
      item->names.Add();
    }
    names.Add();
    numbers.Add();
    choice.SetChoice(1);
    choice.Reset();
    if (depth > 0) {
      child = std::make_unique<eRecord>();
      child->Fill(depth - 1);
    }
  }
};

}  // namespace der_fuzz
