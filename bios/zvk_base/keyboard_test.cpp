#include "zvk_base/keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>


namespace {

TEST(KeyboardTest, FixedNamesOfMouseButtonsAndModifiers) {
  struct Row {
    unsigned key;
    const wchar_t* name;
  };
  const Row rows[] = {
      {1, L"Left mouse button"},   {2, L"Right mouse button"}, {4, L"Middle mouse button"},
      {5, L"Mouse button 4"},      {6, L"Mouse button 5"},     {160, L"Left Shift"},
      {161, L"Right Shift"},       {162, L"Left Ctrl"},        {163, L"Right Ctrl"},
      {164, L"Left Alt"},          {165, L"Right Alt"},
      {0x10000 | 165, L"Right Alt"},  // only the low 16 bits count
  };
  for (const Row& row : rows) EXPECT_EQ(GetKeyName(row.key), row.name) << row.key;
}

TEST(KeyboardTest, OtherKeysGoThroughTheirScanCode) {
  struct Row {
    unsigned key;
    unsigned scan;
    const wchar_t* name;
  };
  const Row rows[] = {
      {3, 0x46, L"Scroll Lock"},  // VK_CANCEL shares the scan code of Scroll Lock
      {0x08, 0x0E, L"Backspace"},
      {0x09, 0x0F, L"Tab"},
      {0x0D, 0x1C, L"Enter"},
      {0x10, 0x2A, L"Shift"},
      {0x11, 0x1D, L"Ctrl"},
      {0x1B, 0x01, L"Esc"},
      {0x20, 0x39, L"Space"},
      {'0', 0x0B, L"0"},
      {'7', 0x08, L"7"},
      {'A', 0x1E, L"A"},
      {'Q', 0x10, L"Q"},
      {'Z', 0x2C, L"Z"},
      {0x25, 0x4B, L"Num 4"},  // the arrow keys without the extended flag
      {0x60, 0x52, L"Num 0"},
      {0x6A, 0x37, L"Num *"},
      {0x70, 0x3B, L"F1"},
      {0x79, 0x44, L"F10"},
      {0x7A, 0x57, L"F11"},
      {0x7B, 0x58, L"F12"},
      {0x87, 0x76, L"F24"},
      {0xBA, 0x27, L";"},
      {0xBC, 0x33, L","},
      {0xC0, 0x29, L"`"},
      {0xDC, 0x2B, L"\\"},
      {0xDE, 0x28, L"'"},
      {0x07, 0, L""},  // no key
      {0xFF, 0, L""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(MapVirtualKeyToScanCode(row.key), row.scan) << row.key;
    EXPECT_EQ(GetKeyName(row.key), row.name) << row.key;
    EXPECT_EQ(GetKeyName(row.key), GetKeyNameByScanCode(row.scan)) << row.key;
  }
}

TEST(KeyboardTest, ScanCodeNamesWithAndWithoutTheExtendedFlag) {
  struct Row {
    unsigned scan;
    const wchar_t* name;
  };
  const Row rows[] = {
      {0x1C, L"Enter"},       {0x11C, L"Num Enter"},  {0x1D, L"Ctrl"},       {0x11D, L"Right Ctrl"},
      {0x38, L"Alt"},         {0x138, L"Right Alt"},  {0x47, L"Num 7"},      {0x147, L"Home"},
      {0x4B, L"Num 4"},       {0x14B, L"Left"},       {0x53, L"Num Del"},    {0x153, L"Delete"},
      {0x45, L"Pause"},       {0x145, L"Num Lock"},   {0x15B, L"Left Windows"},
      {0x11E, L"A"},  // extended flag on a key that has no extended name
      {0x00, L""},            {0x7F, L""},            {0xFF, L""},
  };
  for (const Row& row : rows) EXPECT_EQ(GetKeyNameByScanCode(row.scan), row.name) << row.scan;
  EXPECT_EQ(eKeyboardInfo::Instance().GetLayoutId(), "0000007F");
}

TEST(KeyboardTest, NamesFromManyThreads) {
  std::vector<std::thread> threads;
  std::vector<std::wstring> names(8);
  for (size_t i = 0; i < names.size(); ++i) {
    threads.emplace_back([&names, i] {
      for (int n = 0; n < 1000; ++n) names[i] = GetKeyName('A' + static_cast<unsigned>(i));
    });
  }
  for (auto& thread : threads) thread.join();
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(names[i], std::wstring(1, static_cast<wchar_t>(L'A' + i)));
  }
}

}  // namespace
