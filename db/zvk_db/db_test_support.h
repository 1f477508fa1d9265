// Test support of the database layer's tests (header only).
//
// StateRecorder collects the state events (id 159) that reach it on the
// thread that created it; TextQuery is a query with a fixed SQL text that
// records its completion; UpdateUntil calls a wrapper's Update until a
// condition holds (a wait with a generous deadline, not a timing assertion);
// SharedText is a stream buffer that keeps what is written to it.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "zvk_db/sql_db_wrapper.h"
#include "testing/wait_until.h"
#include "zvk_base/events.h"

namespace zvk_db_testing {

class StateRecorder : public eEventable {
 public:
  StateRecorder() { Subscribe(cmDBStateUpdate::kId, true); }
  void HandleEvent(const eEvent& event) override {
    auto* update = dynamic_cast<cmDBStateUpdate*>(event.data);
    if (update != nullptr) states.push_back(update->GetState());
  }
  std::vector<int> states;
};

// Records every completion: its order, success flag and owner.
struct CompletionLog {
  struct Entry {
    int tag;
    bool success;
    void* owner;
  };
  void Add(const Entry& entry) {
    std::lock_guard<std::mutex> guard(lock);
    entries.push_back(entry);
  }
  size_t Size() {
    std::lock_guard<std::mutex> guard(lock);
    return entries.size();
  }
  std::vector<Entry> Copy() {
    std::lock_guard<std::mutex> guard(lock);
    return entries;
  }
  std::mutex lock;
  std::vector<Entry> entries;
};

class TextQuery : public eDBQuery {
 public:
  TextQuery(std::string sql, CompletionLog* log = nullptr, int tag = 0, void* owner = nullptr,
            bool use_transaction = false)
      : eDBQuery(0, owner, -1, -1, use_transaction), sql_(std::move(sql)), log_(log), tag_(tag) {}

  std::string BuildSQL() override {
    ++build_count;
    return sql_;
  }
  void OnComplete() override {
    completed_thread = std::this_thread::get_id();
    ++complete_count;
    if (log_ != nullptr) log_->Add({tag_, IsSuccess(), GetOwner()});
    if (on_complete) on_complete(this);
  }

  std::atomic<int> build_count{0};
  std::atomic<int> complete_count{0};
  std::thread::id completed_thread;
  std::function<void(TextQuery*)> on_complete;

 private:
  std::string sql_;
  CompletionLog* log_;
  int tag_;
};

// Calls Update until `done` holds or `seconds` have passed; true when done.
inline bool UpdateUntil(eSQLDBWrapper& wrapper, const std::function<bool()>& done,
                        double seconds = zvk_testing::kWaitSeconds) {
  return zvk_testing::PumpUntil(done, [&wrapper] { wrapper.Update(); }, seconds);
}

// Waits without calling Update.
using zvk_testing::WaitUntil;

// A stream buffer that keeps what it is given; readable from any thread.
class SharedText : public std::streambuf {
 public:
  std::string Text() {
    std::lock_guard<std::mutex> guard(lock_);
    return text_;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    text_.clear();
  }

 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) {
      std::lock_guard<std::mutex> guard(lock_);
      text_ += static_cast<char>(c);
    }
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard<std::mutex> guard(lock_);
    text_.append(s, static_cast<size_t>(n));
    return n;
  }

 private:
  std::mutex lock_;
  std::string text_;
};

}  // namespace zvk_db_testing
