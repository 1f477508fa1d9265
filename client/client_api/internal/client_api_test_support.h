// Test support for the service client library (tests only, header only).
//
//  - CoreGate: holds the next "CORE" thread before its first step, so a test
//    sees the core in state 0 for as long as it needs; the thread goes on
//    when the test releases it or when a caller waits in LibraryDone (then
//    the first step closes the core without finishing the start-up).
//  - ThreadNames: the names of the process's live threads.
//  - MainLog: the text of a library folder's "main" log (all its pages).
//
//   client_api_test::CoreGate gate;
//   ASSERT_EQ(xRD::LibraryInit(dir.path(), 1, "1.0", core), 0);
//   gate.SetCore(core);                // state 0 until released or closing
//   ...
//   xRD::LibraryDone(core);            // 0 -> 3 -> 4 -> 5
#pragma once

#include <dirent.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "client_api/client_core.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"
#include "zvk_base/hooks.h"

namespace client_api_test {

class CoreGate {
 public:
  CoreGate() {
    static const bool registered = [] {
      eAppHooks::RegisterThreads("threads", &CoreGate::Hold, nullptr);
      return true;
    }();
    static_cast<void>(registered);
    State().core.store(nullptr);
    State().released.store(false);
    State().armed.store(true);
  }
  ~CoreGate() {
    Release();
    zvk_testing::WaitUntil([] { return !State().holding.load(); });
    State().armed.store(false);
  }
  CoreGate(const CoreGate&) = delete;
  CoreGate& operator=(const CoreGate&) = delete;

  // The core whose closing caller lets the thread go.
  void SetCore(xRD::iCore* core) {
    State().core.store(static_cast<xClientAPI::eCore*>(core));
  }
  void Release() { State().released.store(true); }
  // True while the CORE thread waits here.
  bool IsHolding() const { return State().holding.load(); }

 private:
  struct eState {
    std::atomic<bool> armed{false};
    std::atomic<bool> holding{false};
    std::atomic<bool> released{false};
    std::atomic<xClientAPI::eCore*> core{nullptr};
  };
  static eState& State() {
    static eState state;
    return state;
  }
  // The "threads" start hook: runs on every runner thread before its body.
  static void Hold() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    if (std::strcmp(name, "CORE") != 0 || !State().armed.exchange(false)) return;
    State().holding.store(true);
    zvk_testing::WaitUntil([] {
      if (State().released.load()) return true;
      xClientAPI::eCore* core = State().core.load();
      return core != nullptr && core->IsCloseWaiting();
    });
    State().holding.store(false);
  }
};

inline std::vector<std::string> ThreadNames() {
  std::vector<std::string> names;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return names;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::string name =
        zvk_testing::ReadFile(std::string("/proc/self/task/") + entry->d_name + "/comm");
    while (!name.empty() && name.back() == '\n') name.pop_back();
    names.push_back(name);
  }
  closedir(tasks);
  return names;
}

inline bool HasThreadNamed(const std::string& name) {
  for (const std::string& live : ThreadNames()) {
    if (live == name) return true;
  }
  return false;
}

// Every file of the channel (one file, or the pages of a paged log).
inline std::string MainLog(const std::string& folder) {
  const std::string log_folder = folder + "/log/";
  std::vector<std::string> files;
  DIR* dir = opendir(log_folder.c_str());
  if (dir == nullptr) return std::string();
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind("client_api_main.log", 0) == 0) files.push_back(name);
  }
  closedir(dir);
  std::sort(files.begin(), files.end());
  std::string text;
  for (const std::string& name : files) text += zvk_testing::ReadFile(log_folder + name);
  return text;
}

}  // namespace client_api_test
