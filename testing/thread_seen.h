// Which thread a callback ran on, for tests of objects that call back from a
// thread of their own: the callback marks, the test thread reads the name
// (the OS name, at most 15 bytes) afterwards.
//
//   zvk_testing::eThreadSeen seen;
//   void OnAnswer(...) override { seen.Mark(); ... }
//   EXPECT_EQ(seen.Name(), "TRANSPORT_NS");
#pragma once

#include <pthread.h>

#include <mutex>
#include <string>

namespace zvk_testing {

class eThreadSeen {
 public:
  // Keeps the calling thread's name.
  void Mark() {
    char name[64] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof(name)) != 0) name[0] = '\0';
    std::lock_guard<std::mutex> guard(lock_);
    name_ = name;
  }
  // The name kept last; empty before the first Mark.
  std::string Name() const {
    std::lock_guard<std::mutex> guard(lock_);
    return name_;
  }

 private:
  mutable std::mutex lock_;
  std::string name_;
};

}  // namespace zvk_testing
