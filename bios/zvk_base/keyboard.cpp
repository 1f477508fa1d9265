// Key names from the built-in English (United States) layout.
#include "zvk_base/keyboard.h"

#include <cstdint>

namespace {

struct eNamed {
  unsigned code;
  const wchar_t* name;
};

// Names that do not depend on the layout.
constexpr eNamed kFixedKeyNames[] = {
    {1, L"Left mouse button"}, {2, L"Right mouse button"}, {4, L"Middle mouse button"},
    {5, L"Mouse button 4"},    {6, L"Mouse button 5"},     {160, L"Left Shift"},
    {161, L"Right Shift"},     {162, L"Left Ctrl"},        {163, L"Right Ctrl"},
    {164, L"Left Alt"},        {165, L"Right Alt"},
};

// Scan codes of the keys the layout names by word (set 1 codes).
constexpr eNamed kScanNames[] = {
    {0x01, L"Esc"},         {0x0E, L"Backspace"},   {0x0F, L"Tab"},        {0x1C, L"Enter"},
    {0x1D, L"Ctrl"},        {0x2A, L"Shift"},       {0x36, L"Right Shift"}, {0x37, L"Num *"},
    {0x38, L"Alt"},         {0x39, L"Space"},       {0x3A, L"Caps Lock"},  {0x3B, L"F1"},
    {0x3C, L"F2"},          {0x3D, L"F3"},          {0x3E, L"F4"},         {0x3F, L"F5"},
    {0x40, L"F6"},          {0x41, L"F7"},          {0x42, L"F8"},         {0x43, L"F9"},
    {0x44, L"F10"},         {0x45, L"Pause"},       {0x46, L"Scroll Lock"}, {0x47, L"Num 7"},
    {0x48, L"Num 8"},       {0x49, L"Num 9"},       {0x4A, L"Num -"},      {0x4B, L"Num 4"},
    {0x4C, L"Num 5"},       {0x4D, L"Num 6"},       {0x4E, L"Num +"},      {0x4F, L"Num 1"},
    {0x50, L"Num 2"},       {0x51, L"Num 3"},       {0x52, L"Num 0"},      {0x53, L"Num Del"},
    {0x54, L"Sys Req"},     {0x57, L"F11"},         {0x58, L"F12"},        {0x64, L"F13"},
    {0x65, L"F14"},         {0x66, L"F15"},         {0x67, L"F16"},        {0x68, L"F17"},
    {0x69, L"F18"},         {0x6A, L"F19"},         {0x6B, L"F20"},        {0x6C, L"F21"},
    {0x6D, L"F22"},         {0x6E, L"F23"},         {0x76, L"F24"},
};

// Names of extended keys (scan code with bit 8 set).
constexpr eNamed kExtendedScanNames[] = {
    {0x1C, L"Num Enter"},    {0x1D, L"Right Ctrl"},    {0x35, L"Num /"},       {0x37, L"Prnt Scrn"},
    {0x38, L"Right Alt"},    {0x45, L"Num Lock"},      {0x46, L"Break"},       {0x47, L"Home"},
    {0x48, L"Up"},           {0x49, L"Page Up"},       {0x4B, L"Left"},        {0x4D, L"Right"},
    {0x4F, L"End"},          {0x50, L"Down"},          {0x51, L"Page Down"},   {0x52, L"Insert"},
    {0x53, L"Delete"},       {0x56, L"Help"},          {0x5B, L"Left Windows"},
    {0x5C, L"Right Windows"}, {0x5D, L"Application"},
};

// The characters of the character keys, indexed by scan code (0: none).
// The layout names such a key by its unshifted character, letters in upper
// case.
constexpr char kScanCharacters[0x59] = {
    0,   0,   '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '=', 0,   0,     // 0x00
    'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', '[', ']', 0,   0,   'A', 'S',  // 0x10
    'D', 'F', 'G', 'H', 'J', 'K', 'L', ';', '\'', '`', 0,  '\\', 'Z', 'X', 'C', 'V', // 0x20
    'B', 'N', 'M', ',', '.', '/', 0,   0,   0,   0,   0,   0,   0,   0,   0,   0,    // 0x30
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,    // 0x40
    0,   0,   0,   0,   0,   0,   '\\', 0,  0,                                       // 0x50
};

// Virtual-key code to scan code in the layout.
struct eVirtualScan {
  unsigned virtual_key;
  unsigned scan_code;
};
constexpr eVirtualScan kVirtualScan[] = {
    {0x03, 0x46}, {0x08, 0x0E}, {0x09, 0x0F}, {0x0C, 0x4C}, {0x0D, 0x1C}, {0x10, 0x2A},
    {0x11, 0x1D}, {0x12, 0x38}, {0x13, 0x45}, {0x14, 0x3A}, {0x1B, 0x01}, {0x20, 0x39},
    {0x21, 0x49}, {0x22, 0x51}, {0x23, 0x4F}, {0x24, 0x47}, {0x25, 0x4B}, {0x26, 0x48},
    {0x27, 0x4D}, {0x28, 0x50}, {0x2C, 0x54}, {0x2D, 0x52}, {0x2E, 0x53}, {0x5B, 0x5B},
    {0x5C, 0x5C}, {0x5D, 0x5D}, {0x60, 0x52}, {0x61, 0x4F}, {0x62, 0x50}, {0x63, 0x51},
    {0x64, 0x4B}, {0x65, 0x4C}, {0x66, 0x4D}, {0x67, 0x47}, {0x68, 0x48}, {0x69, 0x49},
    {0x6A, 0x37}, {0x6B, 0x4E}, {0x6D, 0x4A}, {0x6E, 0x53}, {0x6F, 0x35}, {0x90, 0x45},
    {0x91, 0x46}, {0xA0, 0x2A}, {0xA1, 0x36}, {0xA2, 0x1D}, {0xA3, 0x1D}, {0xA4, 0x38},
    {0xA5, 0x38}, {0xBA, 0x27}, {0xBB, 0x0D}, {0xBC, 0x33}, {0xBD, 0x0C}, {0xBE, 0x34},
    {0xBF, 0x35}, {0xC0, 0x29}, {0xDB, 0x1A}, {0xDC, 0x2B}, {0xDD, 0x1B}, {0xDE, 0x28},
    {0xE2, 0x56},
};

template <size_t N>
const wchar_t* FindName(const eNamed (&table)[N], unsigned code) {
  for (const eNamed& entry : table) {
    if (entry.code == code) return entry.name;
  }
  return nullptr;
}

}  // namespace

eKeyboardInfo::eKeyboardInfo() : layout_id_("0000007F") {}

eKeyboardInfo::~eKeyboardInfo() { layout_id_.clear(); }

eKeyboardInfo& eKeyboardInfo::Instance() {
  static eKeyboardInfo instance;
  return instance;
}

std::wstring eKeyboardInfo::GetKeyNameByScanCode(unsigned scan_code) const {
  const unsigned code = scan_code & 0xFF;
  if ((scan_code & 0x100) != 0) {
    if (const wchar_t* name = FindName(kExtendedScanNames, code)) return name;
  }
  if (const wchar_t* name = FindName(kScanNames, code)) return name;
  if (code < sizeof(kScanCharacters) && kScanCharacters[code] != 0) {
    return std::wstring(1, static_cast<wchar_t>(kScanCharacters[code]));
  }
  return std::wstring();
}

unsigned MapVirtualKeyToScanCode(unsigned virtual_key) {
  const unsigned key = virtual_key & 0xFFFF;
  // Digits and letters: the codes of their characters.
  if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) {
    for (unsigned scan = 0; scan < sizeof(kScanCharacters); ++scan) {
      if (static_cast<unsigned char>(kScanCharacters[scan]) == key) return scan;
    }
  }
  if (key >= 0x70 && key <= 0x79) return 0x3B + (key - 0x70);  // F1 .. F10
  if (key == 0x7A) return 0x57;                                // F11
  if (key == 0x7B) return 0x58;                                // F12
  if (key >= 0x7C && key <= 0x86) return 0x64 + (key - 0x7C);  // F13 .. F23
  if (key == 0x87) return 0x76;                                // F24
  for (const eVirtualScan& entry : kVirtualScan) {
    if (entry.virtual_key == key) return entry.scan_code;
  }
  return 0;
}

std::wstring GetKeyName(unsigned virtual_key) {
  const unsigned key = virtual_key & 0xFFFF;
  if (const wchar_t* name = FindName(kFixedKeyNames, key)) return name;
  return GetKeyNameByScanCode(MapVirtualKeyToScanCode(key));
}

std::wstring GetKeyNameByScanCode(unsigned scan_code) {
  return eKeyboardInfo::Instance().GetKeyNameByScanCode(scan_code);
}
