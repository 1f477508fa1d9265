// A setting changed for the length of a test scope.
//
//   zvk_testing::SettingScope<int> limit("zvk_der_maxContentLength", 100);
//   zvk_testing::SettingScope<int> frame(xTCP::settings::g_msgFrameSizeMax, 100);
//
// Changes the setting of that name and type (or the setting object given) on
// construction and puts the old value back on destruction; its critical flag
// is left as it is. A name with no setting of that type fails the test and
// changes nothing.
#pragma once

#include <gtest/gtest.h>

#include "zvk_base/set.h"

namespace zvk_testing {

template <class T>
class SettingScope {
 public:
  SettingScope(const char* name, const T& value) : set_(FindSetOf<T>(name)) {
    EXPECT_NE(set_, nullptr) << name;
    if (set_ != nullptr) {
      old_ = set_->Value();
      set_->Set(value);
    }
  }
  SettingScope(eSet<T>& set, const T& value) : set_(&set), old_(set.Value()) { set_->Set(value); }
  ~SettingScope() {
    if (set_ != nullptr) set_->Set(old_);
  }
  SettingScope(const SettingScope&) = delete;
  SettingScope& operator=(const SettingScope&) = delete;

  // True when the setting was found.
  bool Found() const { return set_ != nullptr; }

 private:
  eSet<T>* set_;
  T old_{};
};

}  // namespace zvk_testing
