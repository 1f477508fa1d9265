#include "base/base_settings.h"

#include "zvk_base/set.h"

namespace xBase {
namespace {

eSet<int> s_swSlotLifeTime("base_swSlotLifeTime", 120);

}  // namespace

int GetSwSlotLifeTime() { return s_swSlotLifeTime.Value(); }

}  // namespace xBase
