#include "zvk_base/set.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "testing/console_capture.h"
#include "zvk_base/error.h"

namespace {

using zvk_testing::ConsoleCapture;

// Settings of these tests, registered like every other setting.
eSet<int> s_int("zvk_test_int", 16);
eSet<bool> s_bool("zvk_test_bool", false);
eSet<float> s_float("zvk_test_float", 1.5f);
eSet<std::string> s_string("zvk_test_string", "default");
eSet<std::wstring> s_wide("zvk_test_wide", L"wide");
eSet<eBinary> s_binary("zvk_test_binary", 3);
eSet<int> s_dup_first("zvk_test_dup", 1);
eSet<int> s_dup_second("ZVK_TEST_DUP", 2);
eSet<std::string> s_password("zvk_test_password", "builtin-secret", SET_SECRET);

class ModeScope {
 public:
  explicit ModeScope(int mode) { xError::PushMode(mode); }
  ~ModeScope() { xError::PopMode(); }
};

TEST(SetTest, TypeCodes) {
  EXPECT_EQ(GetSetType<bool>(), 1);
  EXPECT_EQ(GetSetType<int>(), 2);
  EXPECT_EQ(GetSetType<float>(), 3);
  EXPECT_EQ(GetSetType<std::string>(), 4);
  EXPECT_EQ(GetSetType<std::wstring>(), 5);
  EXPECT_EQ(GetSetType<eBinary>(), 6);
  EXPECT_EQ(GetSetType<double>(), 0);
  EXPECT_EQ(s_binary.GetType(), SET_TYPE_BINARY);
}

TEST(SetTest, DefaultsAndDirectAccess) {
  EXPECT_EQ(s_int.Value(), 16);
  const int through_conversion = s_int;
  EXPECT_EQ(through_conversion, 16);
  EXPECT_FALSE(s_int.IsCritical());
  eSet<int> local("zvk_test_local", 5);
  local.Set(6);
  EXPECT_EQ(local.Value(), 6);
  EXPECT_EQ(GetSetValue<int>("zvk_test_local"), 6);
}

TEST(SetTest, LookupIgnoresCaseAndFindsTheFirstRegistered) {
  EXPECT_EQ(eSetBase::FindSet("ZVK_Test_Int"), &s_int);
  EXPECT_EQ(eSetBase::FindSet("zvk_test_int "), nullptr);
  EXPECT_EQ(eSetBase::FindSet("zvk_test_in"), nullptr);
  EXPECT_EQ(eSetBase::FindSet("zvk_test_dup"), &s_dup_first);

  ConsoleCapture console;
  EXPECT_TRUE(SetupSetValue("Zvk_Test_Dup", 10, false));
  EXPECT_EQ(s_dup_first.Value(), 10);
  EXPECT_EQ(s_dup_second.Value(), 2);  // reachable by name never
  EXPECT_TRUE(console.file().empty());
}

TEST(SetTest, LocalSettingUnlinksWhenDestroyed) {
  {
    eSet<int> local("zvk_test_scoped", 1);
    EXPECT_EQ(eSetBase::FindSet("zvk_test_scoped"), &local);
  }
  EXPECT_EQ(eSetBase::FindSet("zvk_test_scoped"), nullptr);
  EXPECT_EQ(eSetBase::FindSet("zvk_test_int"), &s_int);  // the rest of the list stays
}

TEST(SetTest, CriticalChangeReportsOldAndNewValue) {
  ConsoleCapture console;
  SetupSetValue("zvk_test_int", 20, true);  // not critical yet: no warning
  EXPECT_TRUE(console.file().empty());
  EXPECT_TRUE(s_int.IsCritical());
  SetupSetValue("zvk_test_int", 21, false);
  ASSERT_EQ(console.file().size(), 1u);
  EXPECT_EQ(console.file()[0].text,
            "[eSet] *WARNING*: Critical value of \"zvk_test_int\" set was changed from \"20\" to "
            "\"21\" (set.cpp, 80)");
  EXPECT_EQ(s_int.Value(), 21);
  EXPECT_FALSE(s_int.IsCritical());  // takes the given flag
  s_int.Set(16);
}

TEST(SetTest, CriticalValuesPrintByType) {
  struct Case {
    std::function<void()> change;
    const char* expected;
  } cases[] = {
      {[] { SetupSetValue("zvk_test_bool", true, false); }, "from \"0\" to \"1\""},
      {[] { SetupSetValue("zvk_test_float", 0.25f, false); }, "from \"1.5\" to \"0.25\""},
      {[] { SetupSetValue("zvk_test_string", "new", false); }, "from \"default\" to \"new\""},
      {[] { SetupSetValue("zvk_test_wide", std::wstring(L"\u00e9t\u00e9"), false); },
       "from \"wide\" to \"\xc3\xa9t\xc3\xa9\""},
      {[] { SetupSetValue("zvk_test_binary", eBinary(0x80000000u), false); },
       "from \"3\" to \"2147483648\""},
  };
  eSetBase* sets[] = {&s_bool, &s_float, &s_string, &s_wide, &s_binary};
  for (size_t i = 0; i < std::size(cases); ++i) {
    ConsoleCapture console;
    sets[i]->SetCritical(true);
    cases[i].change();
    EXPECT_TRUE(console.FileHas(cases[i].expected)) << console.FileText();
  }
  s_bool.Set(false);
  s_float.Set(1.5f);
  s_string.Set("default");
  s_wide.Set(L"wide");
  s_binary.Set(3);
}

TEST(SetTest, MissingOrMistypedNameChangesNothing) {
  ConsoleCapture console;
  EXPECT_FALSE(SetupSetValue("zvk_test_nothing", 1, false));
  EXPECT_EQ(console.FileText(),
            "[_set] *ERROR*: Can't setup value of \"zvk_test_nothing\" set. Set not found! "
            "(set.cpp, 132)\n");
  console.Clear();
  EXPECT_FALSE(SetupSetValue("zvk_test_int", true, false));  // a bool for an int setting
  EXPECT_TRUE(console.FileHas("Can't setup value of \"zvk_test_int\""));
  EXPECT_EQ(s_int.Value(), 16);

  ModeScope mode(xError::MODE_CUSTOM);
  for (const char* name : {"zvk_test_nothing", "zvk_test_string"}) {
    try {
      GetSetValue<int>(name);
      ADD_FAILURE() << "no error for " << name;
    } catch (const xError::eCustom& e) {
      EXPECT_EQ(e.Message(), std::string("[_set] Can't get value of \"") + name + "\" set. Set not found!");
    }
  }
}

TEST(SetTest, SetFromTextReadsByType) {
  static const std::string forty_ones(40, '1');
  struct Case {
    eSetBase* set;
    const char* text;
    const char* stored;  // ValueText afterwards
  } cases[] = {
      {&s_int, "0x1F", "31"},     {&s_int, "abc", "0"},       {&s_int, "-12", "-12"},
      {&s_int, "12abc", "12"},    {&s_bool, "0", "0"},        {&s_bool, "no", "1"},
      {&s_bool, "", "0"},         {&s_bool, "00", "0"},       {&s_float, "1e3", "1000"},
      {&s_float, "x1", "0"},      {&s_string, "as is", "as is"},
      {&s_wide, "\xc3\xa9", "\xc3\xa9"},
      {&s_binary, "0b101", "5"},  {&s_binary, "101", "5"},    {&s_binary, "0b", "0"},
      {&s_binary, "12", "1"},     {&s_binary, "x0b1", "0"},   {&s_binary, "  11", "3"},
      {&s_binary, forty_ones.c_str(), "4294967295"},
  };
  for (const Case& c : cases) {
    c.set->SetFromText(c.text, false);
    EXPECT_EQ(c.set->ValueText(), c.stored) << c.set->GetName() << " <- " << c.text;
  }
  EXPECT_EQ(s_wide.Value(), L"\u00e9");
  s_int.Set(16);
  s_bool.Set(false);
  s_float.Set(1.5f);
  s_string.Set("default");
  s_wide.Set(L"wide");
  s_binary.Set(3);
}

TEST(SetTest, ReadBinaryTable) {
  struct Case {
    const char* text;
    unsigned expected;
  } cases[] = {
      {"0b101", 5}, {"101", 5}, {"0b", 0}, {"", 0}, {"2", 0}, {"1012", 5}, {"10b1", 2},
      {"-1", 0xFFFFFFFFu}, {"0b11111111111111111111111111111111", 0xFFFFFFFFu},
  };
  for (const Case& c : cases) EXPECT_EQ(xSet::ReadBinary(c.text), c.expected) << c.text;
}

// Hosts change settings while library threads read them (a CA file set while
// a worker reconnects): every read sees one whole value, never a torn or
// freed one. The text values differ in length so that each change
// reallocates.
TEST(SetTest, ReadsAndWritesAcrossThreads) {
  const std::string short_text = "short";
  const std::string long_text(300, 'x');
  const std::wstring long_wide(300, L'w');
  s_string.Set(short_text);
  s_wide.Set(L"wide");
  s_int.Set(1);
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const std::string text = s_string.Value();
        if (text != short_text && text != long_text) ++torn;
        const std::string printed = s_string.ValueText();
        if (printed != short_text && printed != long_text) ++torn;
        const std::wstring wide = GetSetValue<std::wstring>("zvk_test_wide");
        if (wide != L"wide" && wide != long_wide) ++torn;
        const int number = s_int;
        if (number != 1 && number != 2) ++torn;
        (void)s_string.IsCritical();
      }
    });
  }
  for (int i = 0; i < 20000; ++i) {
    const bool odd = (i % 2) != 0;
    s_string.Set(odd ? long_text : short_text);
    SetupSetValue("zvk_test_wide", odd ? long_wide : std::wstring(L"wide"), false);
    s_int.SetFromText(odd ? "2" : "1", false);
    s_string.LoadFromText(odd ? short_text : long_text);
  }
  stop = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(torn.load(), 0);
  s_string.Set("default");
  s_wide.Set(L"wide");
  s_int.Set(16);
}

// A secret setting is never critical, so its value is never printed.
TEST(SetTest, SecretSettingIsNeverCriticalNorPrinted) {
  ConsoleCapture console;
  EXPECT_TRUE(s_password.IsSecret());
  EXPECT_EQ(s_password.ValueText(), "***");
  SetupSetValue("zvk_test_password", "first-secret", true);
  EXPECT_FALSE(s_password.IsCritical());
  EXPECT_TRUE(console.FileHas("Secret set \"zvk_test_password\" can't be critical"));
  SetupSetValue("zvk_test_password", "second-secret", false);
  s_password.SetFromText("third-secret", true);
  s_password.LoadFromText("fourth-secret");
  EXPECT_EQ(s_password.Value(), "fourth-secret");
  const std::string all = console.FileText();
  for (const char* secret : {"builtin-secret", "first-secret", "second-secret", "third-secret",
                             "fourth-secret"}) {
    EXPECT_EQ(all.find(secret), std::string::npos) << secret;
  }
  s_password.Set("builtin-secret");
}

// The settings of the base library that this module registers.
TEST(SetTest, BaseSettingsAreRegistered) {
  struct Case {
    const char* name;
    eSetType type;
    std::string value;
  } cases[] = {
      {"base_debug_exceptions", SET_TYPE_INT, "0"},
      {"zvk_bios_isDumpWithFullMemory", SET_TYPE_BOOL, "0"},
      {"base_console_errors", SET_TYPE_BOOL, "1"},
      {"base_console_warnings", SET_TYPE_BOOL, "1"},
      {"base_console_messages", SET_TYPE_BOOL, "1"},
      {"base_console_debugs", SET_TYPE_BOOL, "1"},
      {"base_console_file", SET_TYPE_BOOL, "1"},
  };
  for (const Case& c : cases) {
    eSetBase* set = eSetBase::FindSet(c.name);
    ASSERT_NE(set, nullptr) << c.name;
    EXPECT_EQ(set->GetType(), c.type) << c.name;
    EXPECT_EQ(set->ValueText(), c.value) << c.name;
  }
}

}  // namespace
