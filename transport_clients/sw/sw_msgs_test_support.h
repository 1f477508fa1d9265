// Test support for the main-service messages (tests, fuzz target, benchmark;
// header only, not part of the library).
//
//  - Hex / FromHex: byte strings as spaced upper-case hex ("7F 83 14 00").
//  - Decode: a message of a type decoded from its bytes.
//  - eFiller: gives every field of a list a distinct, non-initial value
//    derived from a seed, records and arrays included.
//  - Dump: every field's value as text, secrets included (the log text hides
//    them), for comparing two messages field by field.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "base/md_records.h"
#include "sw/sw_msg_registry.h"
#include "sw/sw_msgs.h"
#include "testing/hex_text.h"

namespace sw_test {

// An element: identifier bytes, the length of `body`, then `body`.
inline std::string Element(const std::string& identifier, const std::string& body) {
  uint8_t length[8];
  const uint32_t n = xDer::PutLength(length, static_cast<uint32_t>(body.size()));
  return identifier + std::string(reinterpret_cast<const char*>(length), n) + body;
}

// A new message of `type` read from `bytes`; null when the type is unknown
// or the bytes do not decode completely (`result` gets the reader's result).
inline xTransportClientSW::eMsg* Decode(int32_t type, const std::string& bytes,
                                        int* result = nullptr) {
  eReferencedHolder<xDer::eMsg> msg = AdoptRef(xTransportClientSW::MsgCreate(type));
  if (msg == nullptr) return nullptr;
  uint32_t consumed = 0;
  const int r = msg->ReadFrom(bytes.data(), bytes.size(), &consumed);
  if (result != nullptr) *result = r;
  if (r != xDer::kDone || consumed != bytes.size()) return nullptr;
  return static_cast<xTransportClientSW::eMsg*>(msg.release());
}

// Takes over the reference that a factory or Decode gives, as the SW
// message type.
inline eReferencedHolder<xTransportClientSW::eMsg> AdoptMsg(xDer::eMsg* msg) {
  return AdoptRef(static_cast<xTransportClientSW::eMsg*>(msg));
}

template <class M>
eReferencedHolder<M> Make() {
  return AdoptRef(static_cast<M*>(M::Create()));
}

template <class M>
eReferencedHolder<M> DecodeAs(const std::string& bytes) {
  M probe;  // the type id, without a registry lookup
  return AdoptRef(static_cast<M*>(Decode(probe.GetType(), bytes)));
}

// The types of the registry's list, in list order.
inline const int32_t* AllTypes() {
#define SW_TEST_TYPE(name, id, cls) id,
  static const int32_t types[] = {ZVK_SW_MESSAGE_TYPES(SW_TEST_TYPE)};
#undef SW_TEST_TYPE
  return types;
}

// Every field gets a value that differs from its initial value and from the
// other fields' values. Enumerations take a named value, picked by the seed.
class eFiller : public xTransportClientSW::eFieldVisitor {
 public:
  explicit eFiller(uint32_t seed, int items = 2) : seed_(seed), items_(items) {}

 protected:
  using eFieldInfo = xTransportClientSW::eFieldInfo;
  void OnInt32(const eFieldInfo& f, int32_t& v) override {
    v = static_cast<int32_t>(Mix(f) % 100000) + 1;
  }
  void OnEnum(const eFieldInfo& f, const xTransportClientSW::eEnumRef& v) override {
    const auto& names = v.Names();
    size_t pick = Mix(f) % names.GetCount();
    auto it = names.Begin();
    while (pick-- > 0) ++it;
    v.Set(it->first);
  }
  void OnTime(const eFieldInfo& f, uint64_t& v) override {
    v = 1700000000ull + Mix(f) % 100000000ull + (f.number % 2 ? 0x100000000ull : 0);
  }
  void OnSize(const eFieldInfo& f, uint32_t& v) override { v = 1 + Mix(f) % 4000000000u; }
  void OnBool(const eFieldInfo&, bool& v) override { v = true; }
  void OnString(const eFieldInfo& f, std::string& v) override {
    v = std::string(f.name) + "-" + std::to_string(Mix(f) % 1000);
    if (std::string(f.name) == "dgAddress" || std::string(f.name) == "localIp") {
      v = "10.1." + std::to_string(Mix(f) % 250) + ".7:5001";
    }
  }
  void OnRecord(const eFieldInfo& f, xDer::eASNTranslator& v) override {
    if (auto* strings = dynamic_cast<xDer::eASNArrayString*>(&v)) {
      for (int i = 0; i < items_; ++i) {
        strings->Add()->value = std::string(f.name) + "/" + std::to_string(Mix(f) % 1000 + i);
      }
    } else if (auto* list = dynamic_cast<xTransport::eMDAddressees*>(&v)) {
      for (int i = 0; i < items_; ++i) {
        xTransport::eMDAdressee* item = list->Add();
        item->value.email = "user" + std::to_string(i) + "@example.com";
        item->value.restrictions = i % 8;
      }
    } else if (auto* infos = dynamic_cast<xTransportClientSW::eMDDeliveryInfos*>(&v)) {
      for (int i = 0; i < items_; ++i) {
        eFiller inner(seed_ * 31 + static_cast<uint32_t>(i) + 1);
        infos->Add()->VisitFields(inner);
      }
    } else if (auto* verdict = dynamic_cast<xTransport::eMDAntiBruteForceResult*>(&v)) {
      verdict->value.result = xBase::eAntiBruteForceResult::FAIL_NOT_ALLOWED;
      verdict->value.nextTryAvailableDT = 1700000123ull + seed_;
    }
  }

 private:
  uint32_t Mix(const eFieldInfo& f) const {
    uint32_t x = seed_ * 2654435761u + static_cast<uint32_t>(f.number) * 40503u + 12345u;
    x ^= x >> 13;
    return x * 2246822519u;
  }

  uint32_t seed_;
  int items_;
};

// "number:name=value;" for every field; records by their wire bytes.
class eDumper : public xTransportClientSW::eFieldVisitor {
 public:
  std::string text;

 protected:
  using eFieldInfo = xTransportClientSW::eFieldInfo;
  void OnInt32(const eFieldInfo& f, int32_t& v) override { Put(f, std::to_string(v)); }
  void OnEnum(const eFieldInfo& f, const xTransportClientSW::eEnumRef& v) override {
    Put(f, std::to_string(v.Get()));
  }
  void OnTime(const eFieldInfo& f, uint64_t& v) override { Put(f, std::to_string(v)); }
  void OnSize(const eFieldInfo& f, uint32_t& v) override { Put(f, std::to_string(v)); }
  void OnBool(const eFieldInfo& f, bool& v) override { Put(f, v ? "true" : "false"); }
  void OnString(const eFieldInfo& f, std::string& v) override { Put(f, "\"" + zvk_testing::SpacedHexUpper(v) + "\""); }
  void OnRecord(const eFieldInfo& f, xDer::eASNTranslator& v) override {
    v.SetClassId(f.number);
    Put(f, "{" + zvk_testing::SpacedHexUpper(v.WriteToString()) + "}");
  }

 private:
  void Put(const eFieldInfo& f, const std::string& value) {
    text += std::to_string(f.number) + ":" + f.name + "=" + value + ";";
  }
};

inline std::string Dump(xTransportClientSW::iFieldList& list) {
  eDumper dumper;
  list.VisitFields(dumper);
  return dumper.text;
}

inline void Fill(xTransportClientSW::iFieldList& list, uint32_t seed, int items = 2) {
  eFiller filler(seed, items);
  list.VisitFields(filler);
}

}  // namespace sw_test
