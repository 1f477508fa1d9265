// Name maps of the protocol enumerations, module-kind operations and the
// display names of the application kinds.
#include "base/protocol_enums.h"


// ---- eEnumNameMapBase --------------------------------------------------------

namespace xBase {

// The reserved value is tested before the map, so it gets its own name and is not reported as
// unknown.
const char* eEnumNameMapBase::GetValueName(int value) const {
  if (value == kEnumInvalid) return xEnumWithNames::kInvalidName;
  const auto found = map_.find(value);
  return found == map_.end() ? xEnumWithNames::kUnknownName : found->second;
}

bool eEnumNameMapBase::IsValidValue(int value) const {
  return value != kEnumInvalid && map_.count(value) != 0;
}

bool eEnumNameMapBase::HasName(std::string_view name) const {
  return FindValue(name) != kEnumInvalid;
}

// Scans the entries one by one and matches the exact text. The reserved value doubles as "not
// found", which is what HasName relies on.
int eEnumNameMapBase::FindValue(std::string_view name) const {
  for (const auto& [value, entry_name] : map_) {
    if (name == entry_name) return value;
  }
  return kEnumInvalid;
}

// Adding a value again replaces its name.
void eEnumNameMapBase::Add(int value, const char* name) { map_[value] = name; }

}  // namespace xBase

// ---- the 26 maps and formatter tables -----------------------------------------

#define ZVK_XBASE_DEFINE(E, LIST) ZVK_PROTOCOL_ENUM_DEFINE(xBase, E, LIST)
// Expanded outside the namespace, hence the explicit xBase argument.
ZVK_XBASE_PROTOCOL_ENUMS(ZVK_XBASE_DEFINE)
#undef ZVK_XBASE_DEFINE

namespace xBase {

// ---- module kinds -------------------------------------------------------------

std::string GetModuleShortName(eModuleType type) {
// Aliases expand to nothing here: SERVICE_FIRST and SERVICE_WEB_PROXY are both 100, and two equal
// case labels would not compile.
#define ZVK_SHORT_NAME_CASE(name, value, short_name) \
  case value:                                        \
    return short_name;
  switch (static_cast<int>(type)) {
    ZVK_LIST_MODULE_TYPE(ZVK_SHORT_NAME_CASE, ZVK_PE_NOTHING)
  }
#undef ZVK_SHORT_NAME_CASE
  return std::string();
}

// Ports are added after whatever the caller's vector already holds.
bool GetModulePorts(eModuleType type, std::vector<uint16_t>& ports, uint16_t count) {
  switch (type) {
    case eModuleType::SERVICE_SW:
      ports.push_back(4002);
      ports.push_back(4001);
      return true;
    case eModuleType::SERVICE_DG:
      ports.push_back(4003);
      // A count of 3 adds 5001, 5002 and 5003 after 4003; a count of 0 leaves just 4003.
      for (unsigned i = 0; i < count; ++i) ports.push_back(static_cast<uint16_t>(5001 + i));
      return true;
    default:
      return false;
  }
}

// ---- display names of the application kinds ---------------------------------

namespace {

// The null entry must stay last, since the table carries no length and readers stop there.
constexpr xEnumWithNames::eNameValue kAppTypeDisplayNames[] = {
    {"Outlook", static_cast<int32_t>(eAppType::OUTLOOK_ADDIN)},
    {"Windows", static_cast<int32_t>(eAppType::DESKTOP_WINDOWS)},
    {"macOS", static_cast<int32_t>(eAppType::DESKTOP_MACOSX)},
    {"IOS", static_cast<int32_t>(eAppType::MOBILE_IOS)},
    {"Android", static_cast<int32_t>(eAppType::MOBILE_ANDROID)},
    {nullptr, 0},
};

}  // namespace

const xEnumWithNames::eNameValue* GetAppTypeDisplayNames() { return kAppTypeDisplayNames; }

}  // namespace xBase
