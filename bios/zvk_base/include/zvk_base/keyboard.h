// Display names of keys and mouse buttons.
//
// Names come from one fixed keyboard layout, not from the user's current
// one, so that texts built from them (hot-key descriptions, logs) read the
// same on every machine. The layout is the English (United States) one of
// the layout identifier "0000007F"; there are no loadable keyboard layouts
// on this platform, so its tables are built in: virtual-key codes map to
// scan codes, and scan codes to the names the layout gives its keys ("Esc",
// "Num 4", "A", ...).
//
//   GetKeyName(0x01);             // L"Left mouse button"
//   GetKeyName('A');              // L"A"
//   GetKeyNameByScanCode(0x1C);   // L"Enter"
#pragma once

#include <string>

// The fixed keyboard layout. One process-wide instance, made on first use.
class eKeyboardInfo {
 public:
  // Loads the layout "0000007F".
  eKeyboardInfo();
  eKeyboardInfo(const eKeyboardInfo&) = delete;
  eKeyboardInfo& operator=(const eKeyboardInfo&) = delete;
  virtual ~eKeyboardInfo();

  // The name of the key with the scan code. Bit 8 of the code (bit 24 of the
  // key-message word) marks an extended key ("Right Ctrl", "Home"). A code
  // the layout has no name for gives an empty string. Safe to call from any
  // thread.
  std::wstring GetKeyNameByScanCode(unsigned scan_code) const;

  // The layout identifier, "0000007F".
  const std::string& GetLayoutId() const { return layout_id_; }

  // The process-wide instance.
  static eKeyboardInfo& Instance();

 private:
  std::string layout_id_;
};

// The name of a virtual-key code (its low 16 bits are used): fixed English
// names for the mouse buttons and the side-specific modifiers (1 "Left mouse
// button" ... 165 "Right Alt"); any other code through its scan code in the
// fixed layout.
std::wstring GetKeyName(unsigned virtual_key);

// eKeyboardInfo::Instance().GetKeyNameByScanCode(scan_code).
std::wstring GetKeyNameByScanCode(unsigned scan_code);

// The scan code of a virtual-key code in the fixed layout (as the layout's
// virtual-key to scan-code mapping gives it); 0 when it has none.
unsigned MapVirtualKeyToScanCode(unsigned virtual_key);
