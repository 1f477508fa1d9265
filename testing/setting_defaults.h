// Checks that registered settings exist with their type and default value,
// from a table:
//
//   const zvk_testing::SettingDefault defaults[] = {
//       {"transport_client_locator_transportPingPeriod", true, 15.0f},
//       {"transport_client_locator_transportLocatorThreadSleepPeriod", false, 20},
//   };
//   zvk_testing::ExpectSettingDefaults(std::begin(defaults), std::end(defaults));
#pragma once

#include <gtest/gtest.h>

#include "zvk_base/set.h"

namespace zvk_testing {

struct SettingDefault {
  const char* key;
  bool is_float;  // a float setting; otherwise an int one
  float value;
};

inline void ExpectSettingDefaults(const SettingDefault* begin, const SettingDefault* end) {
  for (const SettingDefault* d = begin; d != end; ++d) {
    SCOPED_TRACE(d->key);
    if (d->is_float) {
      eSet<float>* set = FindSetOf<float>(d->key);
      ASSERT_NE(set, nullptr);
      EXPECT_FLOAT_EQ(set->Value(), d->value);
    } else {
      eSet<int>* set = FindSetOf<int>(d->key);
      ASSERT_NE(set, nullptr);
      EXPECT_EQ(set->Value(), static_cast<int>(d->value));
    }
  }
}

}  // namespace zvk_testing
