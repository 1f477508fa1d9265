// Protocol enumerations: every name map against the published value lists,
// the reserved and unknown values, aliases of module kinds, the log, DER and
// SDL forms, module short names and ports, and the display names.
#include "base/protocol_enums.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zvk_advanced/der.h"
#include "zvk_io/sdl_reader.h"
#include "zvk_io/sdl_writer.h"
#include "zvk_io/stream_memory.h"
#include "zvk_base/format.h"
#include "zvk_base/text_functions.h"

namespace {

// One enumeration as the tests see it, whatever its type.
struct EnumUnderTest {
  // The bare enumeration name, without namespace; it is the key that picks the entry in
  // ExpectedLists(), so both spellings must match exactly.
  std::string type;
  const xBase::eEnumNameMapBase* map;
  std::string (*positional)(int value);  // format("%1%") % E(value)
  std::string (*printf_form)(int value); // format("%d") % E(value)
  const char* (*name_of)(int value);     // xEnumWithNames::NameOf(E(value))
};

// Erases the enumeration type: none of the lambdas captures anything, so each converts to a plain
// function pointer, and enumerations of different types fit in one vector. The caller then works
// with int values alone, and the cast back to E happens inside the lambdas.
template <class E>
EnumUnderTest Describe(const char* type) {
  // The angle brackets are part of both formats, so a stray blank or an empty text shows up in the
  // comparison: value 0 of eOsType must give "<WINDOWS>" in positional mode and "<0>" in printf
  // mode.
  return EnumUnderTest{
      type,
      &xBase::eEnumTraits<E>::eNames::Instance(),
      [](int v) { return (format("<%1%>") % static_cast<E>(v)).str(); },
      [](int v) { return (format("<%d>") % static_cast<E>(v)).str(); },
      [](int v) { return xEnumWithNames::NameOf(static_cast<E>(v)); },
  };
}

// Builds the table from the header's own list macro, so an enumeration added there turns up here
// without an edit and then fails the count and lookup checks until its expected list is written.
std::vector<EnumUnderTest> AllEnums() {
  std::vector<EnumUnderTest> all;
// Only the type name is used; the second argument, LIST, is ignored so that the expected values
// never come from the header under test. #E turns the name into the lookup key.
#define ZVK_TEST_DESCRIBE(E, LIST) all.push_back(Describe<xBase::E>(#E));
  ZVK_XBASE_PROTOCOL_ENUMS(ZVK_TEST_DESCRIBE)
#undef ZVK_TEST_DESCRIBE
  return all;
}

// The published value lists ("value NAME ..."), ascending by value; typed
// independently of the lists in protocol_enums.h.
const std::map<std::string, std::string>& ExpectedLists() {
  // One static map handed out by reference: callers compare the iterator from one call's find()
  // with the end() of another call, which is valid only because both calls return the same
  // container.
  static const std::map<std::string, std::string> lists = {
      {"eAntiBruteForceResult", "-2 FAIL_NOT_ALLOWED -1 FAIL 0 SUCCESS"},
      {"eAppType",
       "0 OUTLOOK_ADDIN 1 DESKTOP_WINDOWS 2 DESKTOP_MACOSX 3 MOBILE_IOS 4 MOBILE_ANDROID 5 "
       "DESKTOP_WINDOWS_OFFICER_TOOL"},
      {"eAuthCheckResult",
       "-2 SERVICE_TEMPORARY_NOT_VALID -1 FAILED 0 SUCCESS 1 SUCCESS_USER_AUTH_OBSOLETE"},
      {"eAuthRestoreStartResult",
       "-4 SERVICE_TEMPORARY_NOT_VALID -3 BLOCKED_BY_BRUTE_FORCE_CHECKER -2 WAIT_ADMIN_PERMISSION "
       "-1 USER_PHONE_NUMBER_NOT_VALID 0 SUCCESS"},
      {"eAuthSetResult", "-2 SERVICE_TEMPORARY_NOT_VALID -1 NOT_ALLOWED 0 SUCCESS"},
      {"eConnectResult",
       "-4 SERVICE_OBSOLETE -3 SERVICE_BLOCKED -2 SERVICE_NAME_NOT_VALID -1 SW_SLOT_NOT_FOUND 0 "
       "SUCCESS"},
      {"eEmailOwnerType", "0 USER 1 GROUP"},
      {"eLoginResult",
       "-16 ACTIVE_DIRECTORY_UNAVAILABLE -15 SERVICE_AZURE_MANAGER_UNAVAILABLE -14 "
       "SERVICE_KEYS_MANAGER_UNAVAILABLE -13 SERVICE_KEYS_MANAGER_FAILED -12 "
       "SERVICE_COMMUTATOR_USER_KEYS_REQUEST_FAILED -11 SERVICE_COMMUTATOR_USER_AUTH_REQUEST_FAILED "
       "-10 SERVICE_COMMUTATOR_DISCONNECTED -9 USER_PHONE_NUMBER_FIXED_LINE -8 "
       "USER_PHONE_NUMBER_NOT_VALID -7 USER_PHONE_NUMBER_COUNTRY_NOT_SUPPORTED -6 USER_APP_NOT_VALID "
       "-5 USER_DEVICE_BLOCKED -4 USER_VERIFYING_FAILED -3 USER_NOT_FOUND -2 USER_BLOCKED 0 SUCCESS"},
      {"eModuleType",
       "100 SERVICE_WEB_PROXY 101 SERVICE_SMS_AGENT 102 SERVICE_EMAIL_GATE 103 "
       "SERVICE_ALERT_CONTROL 104 SERVICE_STATISTICS_AGENT 105 SERVICE_CRASH_GATHERER_AGENT 106 "
       "SERVICE_UPDATE_AGENT 107 SERVICE_REGISTER_AGENT 108 SERVICE_ADMIN_CONTROL 109 "
       "SERVICE_ADMIN_AGENT 110 SERVICE_AZURE_MANAGER 111 SERVICE_KEYS_MANAGER_PROXY 112 "
       "SERVICE_KEYS_MANAGER 113 SERVICE_COMMUTATOR 114 SERVICE_LOCATOR 115 SERVICE_SW 116 "
       "SERVICE_DG 117 SERVICE_AD_MANAGER 118 SERVICE_LAST 200 COORDINATOR_SMS_GATE 201 "
       "COORDINATOR_SMS_PROVIDER 202 COORDINATOR_EMAIL_PROVIDER 203 COORDINATOR_ALERT_SYSTEM 204 "
       "COORDINATOR_STATISTICS_SERVER 205 COORDINATOR_CRASH_GATHERER_SERVER 206 "
       "COORDINATOR_UPDATE_SERVER 207 COORDINATOR_REGISTER_LOBBY 208 COORDINATOR_ADMIN_CONTROL 209 "
       "COORDINATOR_ADMIN_AGENT 210 COORDINATOR_COMMUTATOR 211 COORDINATOR_NAME_SERVER 212 "
       "COORDINATOR_WEB_PROXY 213 COORDINATOR_DNS_SERVER 214 COORDINATOR_LAST 300 MODULE 301 "
       "CLIENT 302 OFFICER_TOOL 303 OFFICER_TOOL_KEYS_GENERATOR 304 ANY 305 BACKUP_TOOL 306 "
       "DB_KEYS_MANAGER_PATCHER 307 SW_LOAD_TEST 308 DB_PATCHER 309 CRASH_RECEIVER 310 WEB_SERVER "
       "311 OTHER_LAST"},
      {"eOfficerType", "1 OFFICER 2 ADMIN"},
      {"eOsType", "0 WINDOWS 1 MACOSX 2 IOS 3 ANDROID_OS"},
      {"eRegisterResult",
       "-21 ACTIVE_DIRECTORY_UNAVAILABLE -20 SERVICE_SMS_GATE_UNAVAILABLE -19 "
       "SERVICE_SMS_AGENT_APPROVE_CODE_SEND_FAILED -18 SERVICE_SMS_AGENT_UNAVAILABLE -17 "
       "SERVICE_AZURE_MANAGER_UNAVAILABLE -16 SERVICE_KEYS_MANAGER_UNAVAILABLE -15 "
       "SERVICE_KEYS_MANAGER_FAILED -14 SERVICE_COMMUTATOR_USER_KEYS_REQUEST_FAILED -13 "
       "SERVICE_COMMUTATOR_USER_AUTH_REQUEST_FAILED -12 SERVICE_COMMUTATOR_DISCONNECTED -11 "
       "SERVICE_READ_ONLY -10 USER_PHONE_NUMBER_FIXED_LINE -9 USER_PHONE_NUMBER_NOT_VALID -8 "
       "USER_PHONE_NUMBER_COUNTRY_NOT_SUPPORTED -7 USER_ANTIBRUTEFORCE_CHECK_NOT_ALLOWED -6 "
       "USER_DEVICES_LIMIT_REACHED -5 USER_DEVICE_BLOCKED -4 USER_VERIFYING_FAILED -3 "
       "USER_NOT_FOUND -2 USER_BLOCKED 0 SUCCESS"},
      {"eResourceCheckResult",
       "-5 SERVICE_TEMPORARY_NOT_VALID -4 RESOURCE_NOT_FOUND -3 SENDER_MISMATCH -2 HAS_NO_RIGHTS "
       "-1 RESOURCE_RECALLED_BY_OWNER 0 SUCCESS"},
      {"eResourceCreateResult",
       "-5 FAIL_BY_UNKNOWN_EXTERNAL_USER_IN_ADDRESSEE -4 FAIL_BY_UNKNOWN_INTERNAL_USER_IN_ADDRESSEE "
       "-3 SERVICE_TEMPORARY_NOT_VALID -2 FAIL_BY_READ_ONLY_MODE -1 "
       "FAIL_BY_INVALID_USER_IN_ADDRESSEE 0 SUCCESS"},
      {"eResourceDeliveryState", "0 DOWNLOAD_REQUEST_DENIED 1 DOWNLOADING 2 DOWNLOAD_COMPLETE 3 READ"},
      {"eResourceDeliveryStatusesResult",
       "-3 SERVICE_TEMPORARY_NOT_VALID -2 RESOURCE_NOT_FOUND -1 RESOURCE_OWNER_MISSMATCH 0 SUCCESS"},
      {"eResourceDownloadSessionCreateResult",
       "-7 RESOURCE_LOST -6 SERVICE_TEMPORARY_NOT_VALID -5 RESOURCE_NOT_FOUND -4 "
       "RESOURCE_NOT_READY -3 DG_OFFLINE -2 HAS_NO_RIGHTS -1 RESOURCE_RECALLED_BY_OWNER 0 SUCCESS"},
      {"eResourceRecallResult",
       "-3 SERVICE_TEMPORARY_NOT_VALID -2 RESOURCE_NOT_FOUND -1 RESOURCE_NO_RIGHTS 0 SUCCESS"},
      {"eResourceSetReadResult",
       "-3 HAS_NO_RIGHTS -2 SERVICE_TEMPORARY_NOT_VALID -1 RESOURCE_NOT_FOUND 0 SUCCESS"},
      {"eResourceUploadSessionCreateResult",
       "-6 SERVICE_TEMPORARY_NOT_VALID -5 RESOURCE_NOT_FOUND -4 DG_IS_OFFLINE -3 "
       "DG_HAS_NO_ENOUGH_SPACE_AVAILABLE -2 DG_IN_READ_ONLY_MODE -1 DG_USER_NOT_RESOURCE_OWNER 0 "
       "SUCCESS"},
      {"eResourcesCreateAliasesResult",
       "-11 FAIL_BY_UNKNOWN_EXTERNAL_USER -10 FAIL_BY_UNKNOWN_INTERNAL_USER -9 "
       "FAIL_BY_SERVICE_TEMPORARY_INVALID -8 FAIL_BY_RESTRICTIONS_INVALID -7 "
       "FAIL_BY_SENDER_MISMATCH -6 FAIL_BY_ACCESS -5 FAIL_BY_RESOURCE_NOT_FOUND -4 "
       "FAIL_BY_RESOURCE_NOT_READY -3 FAIL_BY_RESOURCE_RECALLED_BY_OWNER -2 "
       "FAIL_BY_READ_ONLY_MODE -1 FAIL_BY_INVALID_USER_IN_ADDRESSEE 0 SUCCESS"},
      {"eServiceIdResult", "-2 EMAIL_NOT_VALID -1 SERVICE_NOT_FOUND 0 SUCCESS"},
      {"eServiceReadOnlyModeReason",
       "-4 SPACE_LIMIT_REACHED -2 USER_SPACE_LIMIT_REACHED -1 USER_LOCKED_FOR_WRITING"},
      {"eServiceState", "-2 OBSOLETE -1 BLOCKED 0 OK 1 READ_ONLY"},
      {"eUserCheckResult",
       "-4 UNKNOWN_INTERNAL_USER -3 SERVICE_TEMPORARY_NOT_VALID -2 INVALID_EMAIL -1 "
       "PHONE_NUMBER_REQUIRED 1 VALID_INTERNAL_USER 2 VALID_EXTERNAL_USER"},
      {"eUserPhoneNumberSetResult",
       "-8 PHONE_NUMBER_FIXED_LINE -7 PHONE_NUMBER_ALREADY_SET -6 INTERNAL_USER_LOGIN -5 "
       "SERVICE_TEMPORARY_NOT_VALID -4 HAS_NO_RIGHTS -3 LOGIN_INVALID -2 COUNTRY_NOT_SUPPORTED -1 "
       "PHONE_NUMBER_INVALID 0 SUCCESS"},
  };
  return lists;
}

// Splits a list at blanks into value and name pairs, so names must not contain blanks: "-1 BLOCKED
// 0 OK" becomes {-1, "BLOCKED"}, {0, "OK"}. Reading stops at the first incomplete or non-numeric
// pair, which leaves a shorter list that no longer matches the map. A vector keeps the written
// order and any duplicates, so the later comparison covers both.
std::vector<std::pair<int, std::string>> ParseList(const std::string& text) {
  std::vector<std::pair<int, std::string>> entries;
  std::istringstream in(text);
  int value = 0;
  std::string name;
  while (in >> value >> name) entries.emplace_back(value, name);
  return entries;
}

// Runs first: many threads ask for one map that nobody has built yet and all
// get the same, complete object.
TEST(ProtocolEnumsTest, FirstUseFromManyThreadsBuildsOneMap) {
  // This test has to stay at the top: gtest runs the tests of a suite in the order of definition
  // unless shuffling is requested, and a later test would find the map already built. Both vectors
  // get their full size before the first thread starts, so no element moves while threads write.
  std::vector<const xBase::eOfficerType_Enum*> seen(16, nullptr);
  std::vector<size_t> counts(16, 0);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    // The index is captured by value because the loop keeps changing it; each thread then writes
    // only its own element of the two vectors, which needs no lock.
    threads.emplace_back([&, i] {
      seen[i] = &xBase::eOfficerType_Enum::Instance();
      counts[i] = seen[i]->GetCount();
    });
  }
  // Joining must come before the checks: it makes the threads' writes visible here and ends their
  // use of the local vectors.
  for (std::thread& thread : threads) thread.join();
  for (size_t i = 0; i < seen.size(); ++i) {
    // Pointers are compared, not contents, so two equal maps built side by side would fail.
    EXPECT_EQ(seen[i], seen[0]);
    // OFFICER and ADMIN; a smaller count would mean that a thread saw the map half filled.
    EXPECT_EQ(counts[i], 2u);
  }
}

// Checks each enumeration in both directions, from value to name and from name to value, and
// checks that the formatter and NameOf give the same answers as the map.
TEST(ProtocolEnumsTest, EveryMapHoldsThePublishedNamesInValueOrder) {
  const std::vector<EnumUnderTest> all = AllEnums();
  // The literal 26 ties the header's constant to a number typed here, and the two size checks
  // below tie that constant to the macro's list and to the expected lists. Adding an enumeration
  // means changing all of them together.
  EXPECT_EQ(xBase::kProtocolEnumCount, 26);
  ASSERT_EQ(all.size(), static_cast<size_t>(xBase::kProtocolEnumCount));
  ASSERT_EQ(ExpectedLists().size(), all.size());
  for (const EnumUnderTest& e : all) {
    // Adds the enumeration's name to every failure message inside the loop body, since the checks
    // themselves show only values.
    SCOPED_TRACE(e.type);
    const auto expected_text = ExpectedLists().find(e.type);
    // An ASSERT rather than an EXPECT because the next line dereferences the iterator; a missing
    // list ends the whole test, not just this round.
    ASSERT_NE(expected_text, ExpectedLists().end());
    const auto expected = ParseList(expected_text->second);
    std::vector<std::pair<int, std::string>> actual;
    for (auto it = e.map->Begin(); it != e.map->End(); ++it) actual.emplace_back(it->first, it->second);
    // Vector equality also compares the order, so the map must iterate by ascending value,
    // negative values first, as the lists are written.
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(e.map->GetCount(), expected.size());
    EXPECT_FALSE(e.map->IsEmpty());

    for (const auto& [value, name] : expected) {
      // Compares the characters, since the map returns a C string whose address means nothing to
      // the test.
      EXPECT_STREQ(e.map->GetValueName(value), name.c_str());
      EXPECT_TRUE(e.map->IsValidValue(value));
      EXPECT_TRUE(e.map->HasName(name));
      // The reverse lookup gives back the same value only while no name occurs twice within one
      // enumeration. Names may repeat between enumerations, as SUCCESS does.
      EXPECT_EQ(e.map->FindValue(name), value);
      // Case matters in the reverse lookup.
      EXPECT_FALSE(e.map->HasName(xStringsUtils::ToLower(name)));
      // Log texts: the name in positional mode, the number in printf mode;
      // the formatter's table agrees with the map.
      EXPECT_EQ(e.positional(value), "<" + name + ">");
      // The sign is kept: -4 of eConnectResult prints as "<-4>".
      EXPECT_EQ(e.printf_form(value), "<" + std::to_string(value) + ">");
      EXPECT_STREQ(e.name_of(value), name.c_str());
    }

    // The reserved value and values without a name.
    EXPECT_STREQ(e.map->GetValueName(INT_MAX), "INVALID");
    // INT_MAX has a display text of its own but still counts as not valid, so a text coming back
    // does not prove that a value is valid; IsValidValue has to be asked.
    EXPECT_FALSE(e.map->IsValidValue(INT_MAX));
    EXPECT_EQ(e.positional(INT_MAX), "<INVALID>");
    EXPECT_EQ(e.printf_form(INT_MAX), "<2147483647>");
    // Besides two far-off values, this tries the neighbours just outside the list, which is why
    // the lists must ascend: for eOfficerType (1 and 2) these are 3 and 0. The additions cannot
    // overflow, as no list reaches INT_MAX or INT_MIN.
    for (int unnamed : {12345, INT_MIN, expected.back().first + 1, expected.front().first - 1}) {
      EXPECT_STREQ(e.map->GetValueName(unnamed), "UNKNOWN_ENUM_ITEM") << unnamed;
      EXPECT_FALSE(e.map->IsValidValue(unnamed)) << unnamed;
      EXPECT_EQ(e.positional(unnamed), "<UNKNOWN_ENUM_ITEM>") << unnamed;
    }
    // A name that is not found yields the reserved value. The mixed-case spelling fails even for
    // enumerations that do have SUCCESS.
    EXPECT_EQ(e.map->FindValue("Success"), INT_MAX);
    EXPECT_FALSE(e.map->HasName(""));
    // The two fallback texts are answers for values without an entry, not entries themselves, so a
    // logged "INVALID" cannot be looked up again as a name.
    EXPECT_FALSE(e.map->HasName("INVALID"));
    EXPECT_FALSE(e.map->HasName("UNKNOWN_ENUM_ITEM"));
  }
}

// The *_FIRST enumerators share their number with the first real kind of their range. The map
// keeps one name per number, and this test pins which of the two it is.
TEST(ProtocolEnumsTest, ModuleTypeAliasesAreReplacedByTheProperNames) {
  const auto& map = xBase::eModuleType_Enum::Instance();
  // 100 to 118 gives 19 names, 200 to 214 gives 15 and 300 to 311 gives 12: 46 in all, with the
  // three aliases not counted.
  EXPECT_EQ(map.GetCount(), 46u);
  struct Case {
    xBase::eModuleType alias;
    const char* alias_name;
    int value;
    const char* name;
  };
  for (const Case& c : {Case{xBase::eModuleType::SERVICE_FIRST, "SERVICE_FIRST", 100, "SERVICE_WEB_PROXY"},
                        Case{xBase::eModuleType::COORDINATOR_FIRST, "COORDINATOR_FIRST", 200,
                             "COORDINATOR_SMS_GATE"},
                        Case{xBase::eModuleType::OTHER_FIRST, "OTHER_FIRST", 300, "MODULE"}}) {
    EXPECT_EQ(static_cast<int>(c.alias), c.value);
    EXPECT_STREQ(map.GetName(c.alias), c.name);
    // The alias is unknown as a text although it compiles as an enumerator; only the proper name
    // leads back to the number.
    EXPECT_EQ(map.FindValue(c.alias_name), INT_MAX);
    EXPECT_FALSE(map.HasName(c.alias_name));
    EXPECT_EQ(map.FindValue(c.name), c.value);
    EXPECT_EQ((format("%1%") % c.alias).str(), c.name);
  }
  // Unlike the *_FIRST aliases, the *_LAST markers have numbers of their own, so they are ordinary
  // entries and pass the validity test although they close a range.
  for (int closing : {118, 214, 311}) EXPECT_TRUE(map.IsValidValue(closing)) << closing;
  EXPECT_STREQ(map.GetValueName(118), "SERVICE_LAST");
  EXPECT_STREQ(map.GetValueName(214), "COORDINATOR_LAST");
  EXPECT_STREQ(map.GetValueName(311), "OTHER_LAST");
  // The numbers directly before and after each of the three ranges, and one far beyond: the gaps
  // between ranges must not be filled with names.
  for (int outside : {99, 119, 199, 215, 299, 312, 400}) {
    EXPECT_STREQ(map.GetValueName(outside), "UNKNOWN_ENUM_ITEM") << outside;
  }
}

TEST(ProtocolEnumsTest, UserCheckResultHasNoZero) {
  // The list goes from -1 straight to 1, so a zero-initialised variable of this type holds no
  // valid result. Code that takes 0 for success, as with the other result types, would be wrong
  // for this one.
  const auto zero = static_cast<xBase::eUserCheckResult>(0);
  EXPECT_FALSE(xBase::IsValidEnum(zero));
  EXPECT_STREQ(xBase::EnumName(zero), "UNKNOWN_ENUM_ITEM");
  EXPECT_EQ((format("check %1%") % zero).str(), "check UNKNOWN_ENUM_ITEM");
}

TEST(ProtocolEnumsTest, GenericHelpersFollowTheMaps) {
  // The templated helpers need only the enumeration type and find the matching map themselves, so
  // their answers must equal those of a direct call on the map's instance.
  const auto invalid = xBase::InvalidEnum<xBase::eConnectResult>();
  EXPECT_EQ(static_cast<int>(invalid), INT_MAX);
  EXPECT_FALSE(xBase::IsValidEnum(invalid));
  EXPECT_STREQ(xBase::EnumName(invalid), "INVALID");
  EXPECT_TRUE(xBase::IsValidEnum(xBase::eConnectResult::SW_SLOT_NOT_FOUND));
  EXPECT_STREQ(xBase::EnumName(xBase::eConnectResult::SW_SLOT_NOT_FOUND), "SW_SLOT_NOT_FOUND");
  EXPECT_STREQ(xBase::eConnectResult_Enum::Instance().GetName(xBase::eConnectResult::SUCCESS),
               "SUCCESS");
  // Names are pointers into the map, stable across calls.
  EXPECT_EQ(xBase::EnumName(xBase::eOsType::IOS), xBase::EnumName(xBase::eOsType::IOS));
  // Several placeholders: each argument takes its own number.
  EXPECT_EQ((format("a/%1%, b/%2%, a again/%1%") % xBase::eOsType::IOS %
             xBase::eAppType::MOBILE_ANDROID)
                .str(),
            "a/IOS, b/MOBILE_ANDROID, a again/IOS");
}

// DER form: an int32 field of the value; the decoder starts at the reserved
// value.
TEST(ProtocolEnumsTest, DerFieldIsAnInt32OfTheValue) {
  // Each case is checked in both directions: the value must encode to exactly these bytes, and the
  // bytes must decode to the value.
  struct Case {
    int value;
    std::string bytes;  // field 3
  };
  // The bytes are a tag (0x83, context-specific field 3), a length and the big-endian value: 300
  // is 0x012C and takes two bytes, while -2 takes all four. The zero case states its length
  // because its content is a NUL byte, where a plain literal would end.
  const Case cases[] = {
      {0, std::string("\x83\x01\x00", 3)},
      {115, "\x83\x01\x73"},
      {300, "\x83\x02\x01\x2C"},
      {-2, "\x83\x04\xFF\xFF\xFF\xFE"},
      {INT_MAX, "\x83\x04\x7F\xFF\xFF\xFF"},
  };
  for (const Case& c : cases) {
    IO::eMemoryStream out(16);
    xDer::eEnum<xBase::eModuleType>(static_cast<xBase::eModuleType>(c.value), 3).Encode(out);
    EXPECT_EQ(out.ToStdString(), c.bytes) << c.value;

    // Built without a value or a field number, so what Get() returns after decoding must have come
    // from the bytes.
    xDer::eEnum<xBase::eModuleType> back;
    uint32_t consumed = 0;
    // An ASSERT, since the checks below mean nothing if decoding did not succeed, which is
    // reported as 1.
    ASSERT_EQ(back.Decode(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                          static_cast<uint32_t>(c.bytes.size()), consumed),
              1);
    EXPECT_EQ(static_cast<int>(back.Get()), c.value);
    // The decoder must report the whole field, tag and length included: 4 bytes for the value 300.
    EXPECT_EQ(consumed, c.bytes.size());
  }
  // Nothing has been decoded here, and the value is INT_MAX rather than 0, so a field that never
  // arrived cannot pass for SUCCESS.
  xDer::eEnum<xBase::eLoginResult> fresh;
  EXPECT_EQ(static_cast<int>(fresh.Get()), INT_MAX);
  EXPECT_STREQ(xBase::EnumName(fresh.Get()), "INVALID");
}

// SDL form: integer tokens; any integer reads back unchanged, and only the
// validity test rejects it.
TEST(ProtocolEnumsTest, SdlFormIsTheIntegerValue) {
  IO::eMemoryStream text(256);
  {
    // The writer lives in its own block and is gone before the text is taken from the stream, so
    // whatever it does on destruction is already done.
    eSDLWriter writer(text);
    writer << SDLBlockStart;
    writer.Stream().WriteRaw("kinds", 0);
    // Two named values, a number without a name and the reserved value: writing applies no
    // validity test, so all four come out as plain integers.
    writer << xBase::eModuleType::SERVICE_DG << xBase::eResourceSetReadResult::HAS_NO_RIGHTS
           << static_cast<xBase::eOsType>(999) << xBase::InvalidEnum<xBase::eAppType>();
    writer << SDLBlockEnd;
  }
  const std::string written = text.ToStdString();
  // Searches for a part of the text only, so the layout of the block marks around it is not fixed
  // by this test.
  EXPECT_NE(written.find("kinds 116 -3 999 2147483647"), std::string::npos) << written;

  IO::eMemoryStream in(64);
  in.Write(written.data(), written.size());
  // The text was just written to this stream, so the position has to go back to the start before
  // reading.
  in.Seek(0);
  // All four variables start with valid values that differ from the expected ones, so a read that
  // leaves one untouched is caught below.
  xBase::eModuleType module = xBase::eModuleType::CLIENT;
  xBase::eResourceSetReadResult set_read = xBase::eResourceSetReadResult::SUCCESS;
  xBase::eOsType os = xBase::eOsType::WINDOWS;
  xBase::eAppType app = xBase::eAppType::OUTLOOK_ADDIN;
  // The reads must follow the order of the writes, because the integers carry no names that could
  // tell them apart.
  ASSERT_TRUE(SDLTryRead([&] {
    eSDLReader reader(in);
    reader.ExpectBlockStart();
    EXPECT_EQ(reader.ReadIdentifier(true), "kinds");
    reader >> module >> set_read >> os >> app;
    reader.ExpectBlockEnd();
  }));
  EXPECT_EQ(module, xBase::eModuleType::SERVICE_DG);
  EXPECT_EQ(set_read, xBase::eResourceSetReadResult::HAS_NO_RIGHTS);
  EXPECT_EQ(static_cast<int>(os), 999);
  // The read succeeded and kept 999, so code that takes values from a text has to call IsValidEnum
  // itself.
  EXPECT_FALSE(xBase::IsValidEnum(os));
  EXPECT_EQ(static_cast<int>(app), INT_MAX);
}

// Short names, cross-checked against the rule they follow: the enumerator
// name without its "SERVICE_"/"COORDINATOR_" prefix, lower-cased.
TEST(ProtocolEnumsTest, ModuleShortNames) {
  // Kinds whose short name is empty: the three closing markers (118, 214, 311) and MODULE, ANY and
  // WEB_SERVER (300, 304, 310).
  const std::set<int> without = {118, 214, 311, 300, 304, 310};
  const auto& map = xBase::eModuleType_Enum::Instance();
  for (auto it = map.Begin(); it != map.End(); ++it) {
    std::string expected;
    if (without.count(it->first) == 0) {
      std::string name = it->second;
      // rfind with position 0 matches only at the very start, so the prefix is cut from
      // SERVICE_SMS_AGENT, giving "sms_agent", while OFFICER_TOOL has none and becomes
      // "officer_tool".
      for (const char* prefix : {"SERVICE_", "COORDINATOR_"}) {
        if (name.rfind(prefix, 0) == 0) name = name.substr(std::string(prefix).size());
      }
      expected = xStringsUtils::ToLower(name);
    }
    EXPECT_EQ(xBase::GetModuleShortName(static_cast<xBase::eModuleType>(it->first)), expected)
        << it->second;
  }
  struct Case {
    int value;
    const char* short_name;
  };
  // Literal answers, in case the rule above and the function share a mistake. They also show that
  // a short name does not identify a kind: 108 and 208 are both "admin_control". Numbers outside
  // the enumeration give an empty string.
  for (const Case& c : {Case{108, "admin_control"}, Case{208, "admin_control"}, Case{109, "admin_agent"},
                        Case{209, "admin_agent"}, Case{113, "commutator"}, Case{210, "commutator"},
                        Case{100, "web_proxy"}, Case{212, "web_proxy"}, Case{115, "sw"},
                        Case{116, "dg"}, Case{211, "name_server"}, Case{301, "client"}, Case{300, ""},
                        Case{304, ""}, Case{310, ""}, Case{400, ""}, Case{INT_MAX, ""}, Case{-1, ""}}) {
    EXPECT_EQ(xBase::GetModuleShortName(static_cast<xBase::eModuleType>(c.value)), c.short_name)
        << c.value;
  }
}

TEST(ProtocolEnumsTest, ModulePorts) {
  struct Case {
    xBase::eModuleType type;
    uint16_t count;
    bool result;
    std::vector<uint16_t> ports;
  };
  // SERVICE_SW gives its two fixed ports in this order and ignores the count. SERVICE_DG gives
  // 4003 and then count ports from 5001 upwards, so a count of 0 leaves 4003 alone. Other kinds
  // return false and add nothing.
  const Case cases[] = {
      {xBase::eModuleType::SERVICE_SW, 5, true, {4002, 4001}},
      {xBase::eModuleType::SERVICE_DG, 3, true, {4003, 5001, 5002, 5003}},
      {xBase::eModuleType::SERVICE_DG, 0, true, {4003}},
      {xBase::eModuleType::SERVICE_LOCATOR, 3, false, {}},
      {xBase::eModuleType::COORDINATOR_NAME_SERVER, 1, false, {}},
      {xBase::InvalidEnum<xBase::eModuleType>(), 1, false, {}},
  };
  for (const Case& c : cases) {
    std::vector<uint16_t> ports = {7};  // appended to, never cleared
    EXPECT_EQ(xBase::GetModulePorts(c.type, ports, c.count), c.result);
    // The 7 put in beforehand must stay in front, also in the cases that return false.
    std::vector<uint16_t> expected = {7};
    expected.insert(expected.end(), c.ports.begin(), c.ports.end());
    EXPECT_EQ(ports, expected) << static_cast<int>(c.type);
  }
  // The last port of a long run does not wrap.
  std::vector<uint16_t> many;
  ASSERT_TRUE(xBase::GetModulePorts(xBase::eModuleType::SERVICE_DG, many, 1000));
  // 4003 plus the 1000 ports 5001 to 6000.
  ASSERT_EQ(many.size(), 1001u);
  EXPECT_EQ(many.back(), 6000);
}

TEST(ProtocolEnumsTest, AppTypeDisplayNames) {
  const xEnumWithNames::eNameValue* table = xBase::GetAppTypeDisplayNames();
  std::vector<std::pair<std::string, int>> entries;
  // The table carries no length; an entry with a null name ends it.
  for (const xEnumWithNames::eNameValue* item = table; item->name != nullptr; ++item) {
    entries.emplace_back(item->name, item->value);
  }
  const std::vector<std::pair<std::string, int>> expected = {
      {"Outlook", 0}, {"Windows", 1}, {"macOS", 2}, {"IOS", 3}, {"Android", 4}};
  EXPECT_EQ(entries, expected);
  // Value 5, DESKTOP_WINDOWS_OFFICER_TOOL, has no display name, so callers must be ready for a
  // null result.
  EXPECT_EQ(xEnumWithNames::FindByValue(table, 5), nullptr);
  ASSERT_NE(xEnumWithNames::FindByValue(table, 2), nullptr);
  EXPECT_STREQ(xEnumWithNames::FindByValue(table, 2)->name, "macOS");
  // This lookup ignores case, unlike FindValue and HasName of the maps, which tell cases apart.
  ASSERT_NE(xEnumWithNames::FindByName(table, "MACOS"), nullptr);
  EXPECT_EQ(xEnumWithNames::FindByName(table, "MACOS")->value, 2);
  // Only display names are searched; the enumerator's own name is not found here.
  EXPECT_EQ(xEnumWithNames::FindByName(table, "DESKTOP_MACOSX"), nullptr);
  EXPECT_EQ(xEnumWithNames::FindByName(table, ""), nullptr);
  // The display names do not change how the kinds print in log texts.
  EXPECT_EQ((format("%1%") % xBase::eAppType::MOBILE_IOS).str(), "MOBILE_IOS");
}

}  // namespace
