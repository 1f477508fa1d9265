// Message registries: from a received type number to a new message.
//
// Each protocol keeps one registry per message-type enumeration: a global
// list of static entries, each holding the type number in decimal text (the
// key, "65000"), and a factory that returns a new message with one
// reference. Entries append themselves to their list while static objects
// are constructed, and the list is never changed afterwards:
//
//   // in the protocol's .cpp files, at namespace scope:
//   static xDer::eMsgEntry<eMsgHelloType> s_hello(M_HELLO, &eMsgHello::Create);
//
//   // in the protocol's encoder:
//   xDer::eMsg* CreateProtocolMsg(uint32_t type) override {
//     return xDer::eMsgEntry<eMsgHelloType>::Create(type);
//   }
//
// Lookups walk the list from its head and take the first entry whose key
// equals the decimal text of the type, ignoring case.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "transport_tcp/tcp_msg.h"
#include "zvk_base/set.h"

namespace xDer {

// A factory of one message type.
using eMsgFactory = eMsg* (*)();

// The value of a registry entry. Its type parameter keeps one list per
// message-type enumeration.
template <class E>
struct eMsgFactoryOf {
  eMsgFactory create = nullptr;
};

// The registration-list id shared by every message registry.
enum { MSG_REGISTRATION = 2 };

namespace internal {

// The decimal key text, built before the entry that points at it.
struct eMsgKeyText {
  explicit eMsgKeyText(uint32_t type) { std::snprintf(text, sizeof text, "%u", type); }
  char text[12];
};

}  // namespace internal

// One registration of the registry of enumeration E.
template <class E>
class eMsgEntry : private internal::eMsgKeyText,
                  public eEntry<eMsgFactoryOf<E>, MSG_REGISTRATION> {
 public:
  using eBase = eEntry<eMsgFactoryOf<E>, MSG_REGISTRATION>;

  eMsgEntry(E type, eMsgFactory factory)
      : eMsgEntry(static_cast<uint32_t>(type), factory) {}
  eMsgEntry(uint32_t type, eMsgFactory factory)
      : internal::eMsgKeyText(type), eBase(text, eMsgFactoryOf<E>{factory}) {}

  // The key text ("65000").
  const char* GetKey() const { return text; }
  eMsgFactory GetFactory() const { return this->GetType().create; }

  // A new message of that type from the first matching entry, or null when
  // nobody registered the type.
  static eMsg* Create(uint32_t type) {
    const internal::eMsgKeyText key(type);
    eBase* entry = eBase::Find(key.text);
    if (entry == nullptr || entry->GetType().create == nullptr) return nullptr;
    return entry->GetType().create();
  }

  // The keys of the registry in registration order.
  static std::vector<std::string> Keys() {
    std::vector<std::string> keys;
    std::lock_guard<std::mutex> guard(eBase::eDef::Lock());
    for (eBase* entry = eBase::eDef::Get(); entry != nullptr; entry = entry->GetNext()) {
      keys.push_back(entry->GetName());
    }
    return keys;
  }
};

}  // namespace xDer
