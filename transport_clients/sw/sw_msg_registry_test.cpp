// The registry and, over every registered type, the properties that the
// shared field codec must give each message.
#include "sw/sw_msg_registry.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>

#include "sw/sw_msgs.h"
#include "sw/sw_msgs_test_support.h"
#include "transport_tcp/tcp_system_msgs.h"
#include "testing/hex_text.h"

namespace xTransportClientSW {
namespace {

// Compares the registry with the type list, then runs one set of codec checks over each listed
// message type. A list macro fills kListed with names and ids, and the loops walk it: MsgCreate
// makes a message, AdoptMsg takes over its reference, and encoding, decoding or a field visitor
// supplies what is compared. One visitor gathers the names of fields with wrong initial values,
// the other plants marked texts in the fields flagged kFieldPresence. SCOPED_TRACE names the type
// in a failure, since one loop covers them all.
struct eListed {
  const char* name;
  int32_t id;
};

#define SW_LISTED(name, id, cls) {#name, id},
// Expanded from the same macro list as the registry, so a new message type enters these tests
// without an edit here; only the fixed counts need one.
const eListed kListed[] = {ZVK_SW_MESSAGE_TYPES(SW_LISTED)};
#undef SW_LISTED

TEST(SwMsgRegistry, EveryListedTypeIsRegisteredOnceAndCreatesItsMessage) {
  ASSERT_EQ(kMsgTypeCount, 49);
  const std::vector<std::string> keys = eMsgTypeEntry::Keys();
  EXPECT_EQ(keys.size(), 49u);
  // The set drops duplicates, so a size of 49 here as well proves that no two entries share a key.
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 49u);
  std::set<std::string> names;
  for (const eListed& listed : kListed) {
    SCOPED_TRACE(listed.name);
    const auto msg = sw_test::AdoptMsg(MsgCreate(listed.id));
    // An assertion that stops the test, because the lines below dereference the message.
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->GetType(), listed.id);
    EXPECT_STREQ(msg->GetName(), listed.name);
    EXPECT_EQ(msg->GetLogLevel(), 1);
    EXPECT_EQ(msg->GetClassId(), listed.id);
    EXPECT_EQ(msg->GetClassType(), xDer::APPLICATION);
    // insert reports false for a name already in the set, so this fails on a type name listed
    // twice.
    EXPECT_TRUE(names.insert(listed.name).second);
    EXPECT_STREQ(xEnumWithNames::Name(xEnumWithNames::eDef<eMsgType>::Get(), listed.id),
                 listed.name);
  }
}

TEST(SwMsgRegistry, UnknownTypesGiveNothing) {
  const auto expiry = sw_test::AdoptMsg(MsgCreate(408));
  ASSERT_TRUE(expiry);
  EXPECT_STREQ(expiry->GetName(), "M_AUTH_CHANGE_EXPIRY");
  EXPECT_NE(dynamic_cast<eMsgAuthExpiry*>(expiry.get()), nullptr);
  // 406 and 407 lie just below the registered 408, while 4 and 99 fall in the gap between
  // M_CONNECT_ACK (3) and M_REGISTER (100). -1 and INT_MIN end at MsgCreate's sign check; the
  // others reach the lookup and must find nothing.
  for (int32_t type : {406, 407, 65001, -1, 4, 99, 627, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(MsgCreate(type), nullptr);
  }
  // The system messages keep their own registry.
  const eReferencedHolder<xDer::eMsg> ping = AdoptRef(xDer::CreateSystemMsg(65001));
  ASSERT_NE(ping, nullptr);
}

// Initial values: requestId and the other int32 fields -1 (restrictions 0),
// enumerations unset, times, sizes and bools zero, texts and arrays empty,
// the anti-brute-force verdict FAIL at 0.
class eInitialCheck : public eFieldVisitor {
 public:
  // Names of the fields with a wrong value, each followed by a space, so one failure lists them
  // all; empty means that the whole message passed.
  std::string faults;

 protected:
  void OnInt32(const eFieldInfo& f, int32_t& v) override {
    const int32_t want = std::string(f.name) == "restrictions" ? 0 : -1;
    if (v != want) faults += std::string(f.name) + " ";
  }
  void OnEnum(const eFieldInfo& f, const eEnumRef& v) override {
    // An unset enumeration holds INT_MAX and reads as "INVALID"; both are checked, as the number
    // and the name come from separate calls.
    if (v.Get() != INT_MAX || std::string(v.Name()) != "INVALID") faults += std::string(f.name) + " ";
  }
  void OnTime(const eFieldInfo& f, uint64_t& v) override {
    if (v != 0) faults += std::string(f.name) + " ";
  }
  void OnSize(const eFieldInfo& f, uint32_t& v) override {
    if (v != 0) faults += std::string(f.name) + " ";
  }
  void OnBool(const eFieldInfo& f, bool& v) override {
    if (v) faults += std::string(f.name) + " ";
  }
  void OnString(const eFieldInfo& f, std::string& v) override {
    if (!v.empty()) faults += std::string(f.name) + " ";
  }
  void OnRecord(const eFieldInfo& f, xDer::eASNTranslator& v) override {
    // Records nested in a message carry a CONTEXT class, because their tag is the field number
    // rather than a type of their own.
    if (v.GetClassType() != xDer::CONTEXT) faults += std::string(f.name) + "(class) ";
    if (auto* array = dynamic_cast<xDer::eASNArray*>(&v)) {
      // A limit of -1 means no item limit, so the array must start both empty and unbounded.
      if (array->GetSize() != 0 || array->GetLimit() != -1) faults += std::string(f.name) + " ";
    } else if (auto* verdict = dynamic_cast<xTransport::eMDAntiBruteForceResult*>(&v)) {
      if (verdict->value.result != xBase::eAntiBruteForceResult::FAIL ||
          verdict->value.nextTryAvailableDT != 0) {
        faults += std::string(f.name) + " ";
      }
    } else {
      // A record type that neither branch knows is reported as a fault, so a new kind of record
      // field can't pass unchecked.
      faults += std::string(f.name) + "(kind) ";
    }
  }
};

TEST(SwMsgAllTypes, FactoriesSetTheInitialValues) {
  for (const eListed& listed : kListed) {
    SCOPED_TRACE(listed.name);
    const auto msg = sw_test::AdoptMsg(MsgCreate(listed.id));
    eInitialCheck check;
    msg->VisitFields(check);
    EXPECT_EQ(check.faults, "");
    // An empty content decodes to the same values.
    const std::string empty = msg->Encode().substr(0, xDer::IdentifierSize(listed.id)) + '\0';
    // The input is the message's identifier followed by a zero length byte. No field is present to
    // overwrite anything, so the decoded message must keep its factory values.
    const auto back = sw_test::AdoptMsg(sw_test::Decode(listed.id, empty));
    ASSERT_TRUE(back);
    EXPECT_EQ(sw_test::Dump(*back), sw_test::Dump(*msg));
  }
}

TEST(SwMsgAllTypes, FilledMessagesRoundTripFieldByField) {
  for (const eListed& listed : kListed) {
    // Several seeds give each type several sets of values, and the trace names the seed so that a
    // failure can be repeated.
    for (uint32_t seed : {1u, 7u, 1000u}) {
      SCOPED_TRACE(std::string(listed.name) + " seed " + std::to_string(seed));
      const auto msg = sw_test::AdoptMsg(MsgCreate(listed.id));
      sw_test::Fill(*msg, seed);
      const std::string bytes = msg->Encode();
      const auto back = sw_test::AdoptMsg(sw_test::Decode(listed.id, bytes));
      ASSERT_TRUE(back);
      EXPECT_EQ(sw_test::Dump(*back), sw_test::Dump(*msg));
      EXPECT_EQ(back->GetLogText(), msg->GetLogText());
      // Fill need not produce a valid message; what matters is that both sides reach the same
      // verdict.
      EXPECT_EQ(back->IsValid(), msg->IsValid());
      // Encoding the decoded message again must give the same bytes, which also covers differences
      // that the dump doesn't show.
      EXPECT_EQ(back->Encode(), bytes);
      // Something changed from the initial message, unless there are no fields.
      const auto initial = sw_test::AdoptMsg(MsgCreate(listed.id));
      // A message without fields has nothing for Fill to change, so its bytes would equal the
      // initial ones.
      if (xFields::Count(*msg) > 0) {
        EXPECT_NE(initial->Encode(), bytes);
      }
    }
  }
}

TEST(SwMsgAllTypes, FieldsAreWrittenInNumberOrderAndEveryOneAlways) {
  for (const eListed& listed : kListed) {
    SCOPED_TRACE(listed.name);
    const auto msg = sw_test::AdoptMsg(MsgCreate(listed.id));
    const std::string bytes = msg->Encode();
    // Walk the content: tags 0, 1, 2, ... each once, all CONTEXT.
    xDer::eValue outer;
    uint32_t header = 0;
    ASSERT_EQ(outer.Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), header),
              xDer::kDone);
    // Starts behind the outer identifier and length, whose size Decode left in header.
    uint32_t position = header;
    uint32_t expected_tag = 0;
    while (position < bytes.size()) {
      xDer::eValue field;
      uint32_t field_header = 0;
      ASSERT_EQ(field.Decode(reinterpret_cast<const uint8_t*>(bytes.data()) + position,
                             bytes.size() - position, field_header),
                xDer::kDone);
      EXPECT_EQ(field.GetClass(), xDer::CONTEXT);
      // The expected tag moves on by one per element, so a skipped, repeated or misplaced field
      // fails here, and one left off the end fails at the count below.
      EXPECT_EQ(field.GetTag(), expected_tag++);
      // Steps over the whole element, header and content, to the next field.
      position += static_cast<uint32_t>(field.GetTotalLength());
    }
    EXPECT_EQ(static_cast<int>(expected_tag), xFields::Count(*msg));
  }
}

TEST(SwMsgAllTypes, AFieldNumberPastTheListFailsTheDecode) {
  for (const eListed& listed : kListed) {
    SCOPED_TRACE(listed.name);
    const auto msg = sw_test::AdoptMsg(MsgCreate(listed.id));
    const int count = xFields::Count(*msg);
    std::string body = zvk_testing::FromHexText("80 01 00");
    // Tags start at 0, so count itself is the first number past the list. With the ten fields of
    // M_RESOURCE_DELIVERY_STATUS_UPDATE the byte becomes 0x8A, a CONTEXT tag of 10. From 31 up a
    // tag no longer fits in the one byte.
    body[0] = static_cast<char>(0x80 | count);  // below 31 for every list
    const std::string identifier = msg->Encode().substr(0, xDer::IdentifierSize(listed.id));
    int result = 0;
    EXPECT_EQ(sw_test::Decode(listed.id, sw_test::Element(identifier, body), &result), nullptr);
    // The null message alone wouldn't tell an error from input that is merely incomplete, so the
    // result code is checked too.
    EXPECT_EQ(result, xDer::kError);
  }
}

// Keys and hashes: their values never reach a log text.
class eSecretMarker : public eFieldVisitor {
 public:
  std::vector<std::string> secrets;

 protected:
  void OnString(const eFieldInfo& f, std::string& v) override {
    if (!f.Has(kFieldPresence)) return;
    // v refers to the message's own field, so the marker replaces the filled value and the log
    // text taken later is built from it.
    v = "SECRET-" + std::string(f.name);
    secrets.push_back(v);
  }
};

TEST(SwMsgAllTypes, KeysAndHashesLogOnlyAsPresenceFlags) {
  int marked = 0;
  for (const eListed& listed : kListed) {
    SCOPED_TRACE(listed.name);
    const auto msg = sw_test::AdoptMsg(MsgCreate(listed.id));
    sw_test::Fill(*msg, 3);
    eSecretMarker marker;
    msg->VisitFields(marker);
    const std::string log = msg->GetLogText();
    for (const std::string& secret : marker.secrets) {
      EXPECT_EQ(log.find(secret), std::string::npos) << log;
      // Drops the seven characters of "SECRET-" to get the field name back: "SECRET-authHash"
      // gives "authHash", and the log must then hold ", authHash/1".
      const std::string name = secret.substr(7);
      EXPECT_NE(log.find(", " + name + "/1"), std::string::npos) << log;
      ++marked;
    }
  }
  // clientRSAPublicKey, serverRSAPublicKey, approveCodeHash, 2 authHash,
  // 2 serverECPublicKey, 2 resourceServerKeyPart, 2 dgSessionKey.
  EXPECT_EQ(marked, 11);
}

}  // namespace
}  // namespace xTransportClientSW
