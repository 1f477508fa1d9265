// Log channels.
//
// Every log line of the system goes through a named channel, an `eLog`: a
// global object that the owning component defines during static
// initialisation, configured by eleven settings named after the channel
// ("log_<name>_dst", "log_<name>_lvl", ...) and by the global "logs_*"
// settings. A line carries a level (larger is more detailed) and a set of
// destination kinds (1 file, 2 view, 4 database table); the channel hands it
// to its destinations (log_context.h), each of which filters by its own
// level and writes the line behind its own time prefix:
//
//   [2024-05-01 10:20:30][:fs:12.346:lt:0003][main]ready
//
// (date, seconds since start, milliseconds since the destination's previous
// line, channel tag, text). Until the settings are loaded (event 117) and the
// destinations exist, lines wait inside the channel - at most
// "logs_pending_lines_max" of them; later ones are counted as dropped and a
// notice says how many once the log is written.
//
// Defining a channel and its write function:
//
//   ZVK_LOG_CHANNEL(g_log_email, "email", 0);
//   void LogEmail(int level, const std::string& text) { g_log_email.Write(level, text); }
//
// Logging never throws and never ends the calling thread: a destination that
// fails (a log file that cannot be opened) is reported once on the console
// and dropped.
//
// Channels follow the process-wide log context through numbered events that
// reach only the thread on which the channels were built (the static
// initialisation thread); post the life-cycle events there.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "zvk_log/internal/bit_field.h"
#include "zvk_base/container_template.h"
#include "zvk_base/events.h"
#include "zvk_base/referenced.h"
#include "zvk_base/thread_annotations.h"
#include "zvk_base/set.h"

class eLog;
class eLogDstBase;
class eLogSubContextBase;

// Destination kinds, single bits.
enum eLogDstType : unsigned int {
  LOG_DST_FILE = 1,
  LOG_DST_VIEW = 2,
  LOG_DST_DB = 4,
};

// A set of destination kinds.
class eLogDstTypes : public eBitField<eLogDstType, unsigned int, 3, 7> {
 public:
  using eBitField::eBitField;
  eLogDstTypes() = default;
};

// The three kinds in the order channels serve them.
inline constexpr eLogDstType kLogDstKinds[] = {LOG_DST_FILE, LOG_DST_VIEW, LOG_DST_DB};

// The level every level setting has by default, and that a missing
// destination stands for.
inline constexpr int kLogDefaultLevel = 50;

// ---- life-cycle events -----------------------------------------------------

enum eLogEventId {
  LOG_EVENT_SETS_LOADED = 117,
  LOG_EVENT_OPTIONS_LOADED = 119,
  LOG_EVENT_MAIN_CONTEXT_READY = 120,
  LOG_EVENT_SUB_CONTEXT_SET = 121,
  LOG_EVENT_SUB_CONTEXT_UNSET = 122,
  LOG_EVENT_SUB_CONTEXT_DONE = 124,
};

// Posted by the host after it has read its settings file.
class cmLog_SetsLoaded : public eEventData {
 public:
  int GetId() const override { return LOG_EVENT_SETS_LOADED; }
};

// Sent by a channel's options to the channel once they count as loaded.
class cmLog_OptionsLoaded : public eEventData {
 public:
  int GetId() const override { return LOG_EVENT_OPTIONS_LOADED; }
};

// The context has its main prefix and the kinds the process allows.
class cmLog_MainContextReady : public eEventData {
 public:
  explicit cmLog_MainContextReady(const eLogDstTypes& kinds) : kinds_(kinds) {}
  int GetId() const override { return LOG_EVENT_MAIN_CONTEXT_READY; }
  const eLogDstTypes& GetKinds() const { return kinds_; }

 private:
  eLogDstTypes kinds_;
};

// A destination kind got a sub-context / lost it.
class cmLog_SubContextSet : public eEventData {
 public:
  explicit cmLog_SubContextSet(eLogSubContextBase* sub) : sub_(sub) {}
  int GetId() const override { return LOG_EVENT_SUB_CONTEXT_SET; }
  eLogSubContextBase* GetSubContext() const { return sub_; }

 private:
  eLogSubContextBase* sub_;
};

class cmLog_SubContextUnset : public eEventData {
 public:
  explicit cmLog_SubContextUnset(eLogSubContextBase* sub) : sub_(sub) {}
  int GetId() const override { return LOG_EVENT_SUB_CONTEXT_UNSET; }
  eLogSubContextBase* GetSubContext() const { return sub_; }

 private:
  eLogSubContextBase* sub_;
};

// The log context is finished.
class cmLog_SubContextDone : public eEventData {
 public:
  int GetId() const override { return LOG_EVENT_SUB_CONTEXT_DONE; }
};

// ---- global settings ---------------------------------------------------------

namespace xLog {
// "logs_on": the master switch once settings are loaded.
bool IsLogsOn();
// "logs_time": not 0 gives each line its seconds since start (and date).
int GetLogsTime();
// "logs_timeExt" looked up by name: the prefix begins with the date text.
bool IsTimeExt();
// "base_console_timeUTC" looked up by name: the date text is UTC (true when
// the setting is missing).
bool IsTimeUtc();
// "logs_file_page_size_limit" in bytes (at least 1 MiB), computed in 64 bits.
uint64_t GetPageSizeBytes();
// "logs_file_pages_count_max".
int GetPagesCountMax();
// "logs_pending_lines_max": lines a channel holds while it waits.
size_t GetPendingLinesMax();
// Seconds since the start stamp, as a line records it.
float SecondsSinceStart();
}  // namespace xLog

// ---- lines and options ---------------------------------------------------------

// One line of a channel.
struct eLogLine {
  eLogLine();
  // Texts emptied (capacity kept), level 0, seconds 0, kinds 0, not queued.
  void Reset();

  int level = 0;
  std::string text;   // "[channel]" + the caller's text
  std::string date;   // "[2024-05-01 10:20:30]" or empty
  float seconds = 0;  // since the start stamp; 0 when "logs_time" is 0
  eLogDstTypes kinds;  // kinds the line still has to be written to
  bool queued = false;  // the line is a copy in the pending lines
};

// The eleven settings of a channel, read at each use.
class eLogOptions : public eEventable {
 public:
  // From the eleven settings in this order; fixed kinds 7.
  eLogOptions(eSet<eBinary>* dst, eSet<int>* lvl, eSet<bool>* write_time,
              eSet<bool>* file_append, eSet<bool>* file_paged, eSet<int>* file_lvl,
              eSet<bool>* file_write_time, eSet<int>* db_lvl, eSet<bool>* db_write_time,
              eSet<int>* view_lvl, eSet<bool>* view_write_time);
  // Fixed kinds instead of a dst setting, and the other ten.
  eLogOptions(unsigned fixed_kinds, eSet<int>* lvl, eSet<bool>* write_time,
              eSet<bool>* file_append, eSet<bool>* file_paged, eSet<int>* file_lvl,
              eSet<bool>* file_write_time, eSet<int>* db_lvl, eSet<bool>* db_write_time,
              eSet<int>* view_lvl, eSet<bool>* view_write_time);
  eLogOptions(const eLogOptions& other);
  eLogOptions& operator=(const eLogOptions&) = delete;
  ~eLogOptions() override;

  // Loaded at once when the context has seen event 117 or there is no
  // setting at all; otherwise waits for events 117 and 124.
  void WaitForSettings();
  void HandleEvent(const eEvent& event) override;
  // 117: loaded, and 119 goes to the owner channel.
  void OnSetsLoaded();
  // 124: no more waiting.
  void StopWaiting();

  // The kinds become GetTypes() AND k; stored into the dst setting when it
  // may be read. False when nothing changed.
  bool RestrictTypes(unsigned kinds);

  // Effective values (a missing or not yet loaded setting gives the default:
  // the fixed kinds, level 50, flags true).
  unsigned GetTypes() const;
  int GetLevel() const { return Level(lvl_); }
  bool GetWriteTime() const { return Flag(write_time_); }
  bool GetFileAppend() const { return Flag(file_append_); }
  bool GetFilePaged() const { return Flag(file_paged_); }
  // Level and write-time setting of one destination kind.
  int GetKindLevel(eLogDstType kind) const;
  bool GetKindWriteTime(eLogDstType kind) const;

  bool IsLoaded() const { return loaded_; }
  eLog* GetOwner() const { return owner_; }
  void SetOwner(eLog* owner) { owner_ = owner; }
  unsigned GetFixedKinds() const { return fixed_kinds_; }

 private:
  int Level(const eSet<int>* set) const { return set && loaded_ ? set->Value() : kLogDefaultLevel; }
  bool Flag(const eSet<bool>* set) const { return set && loaded_ ? set->Value() : true; }
  bool AllNull() const;
  void Unsubscribe();

  eLog* owner_ = nullptr;
  bool loaded_ = false;
  bool waiting_ = false;
  unsigned fixed_kinds_ = 7;
  eSet<eBinary>* dst_ = nullptr;
  eSet<int>* lvl_ = nullptr;
  eSet<bool>* write_time_ = nullptr;
  eSet<bool>* file_append_ = nullptr;
  eSet<bool>* file_paged_ = nullptr;
  eSet<int>* file_lvl_ = nullptr;
  eSet<bool>* file_write_time_ = nullptr;
  eSet<int>* db_lvl_ = nullptr;
  eSet<bool>* db_write_time_ = nullptr;
  eSet<int>* view_lvl_ = nullptr;
  eSet<bool>* view_write_time_ = nullptr;
};

// The destinations of a channel, at most one per kind, owned.
using eLogDsts = eVector_t<eLogDstBase, eLogDstType>;

// ---- the channel ---------------------------------------------------------

class eLog : public eEventable {
 public:
  eLog(const std::string& name, const eLogOptions& options);
  ~eLog() override;
  eLog(const eLog&) = delete;
  eLog& operator=(const eLog&) = delete;

  // The write function: the text at `level` for the requested kinds. After
  // event 117 it drops the line when "logs_on" is off, no destination takes
  // the level, or the channel has no kinds; before, every line waits. Never
  // throws. True when the line was taken (written or waiting).
  bool Write(int level, const std::string& text, unsigned kinds = 7) noexcept;
  // The "is on" test: "logs_on" and IsLevelOn (true before event 117).
  bool IsOn(int level) const;

  // Building a line by hand, under GetLock(): Begin, append to
  // GetLine().text, End.
  eLog& Begin(const eLogDstTypes& kinds, int level) REQUIRES(lock_);
  eLog& SelectTypes(const eLogDstTypes& kinds) REQUIRES(lock_);
  eLog& SetLevel(int level) REQUIRES(lock_);
  eLog& AddTimePrefix() REQUIRES(lock_);
  eLog& AddChannelTag() REQUIRES(lock_);
  eLogLine& GetLine() REQUIRES(lock_) { return line_; }
  // Writes the current line and resets it. Never throws.
  void End() noexcept REQUIRES(lock_);

  // True when the destination of some kind (50 for a missing one) takes
  // `level`. The dst setting is not consulted.
  bool IsLevelOn(int level) const;
  int GetDstLevel(eLogDstType kind) const;

  // Writes a line to every kind it still needs; a line that still waits is
  // queued (once).
  void WriteLine(eLogLine& line) REQUIRES(lock_);
  // One kind only: false when the options are not loaded or the kind's
  // destination is missing.
  bool WriteLineTo(eLogLine& line, eLogDstType kind) REQUIRES(lock_);
  // Writes the pending lines that can be written now and forgets them.
  void FlushPending() REQUIRES(lock_);

  void HandleEvent(const eEvent& event) override;

  const std::string& GetName() const { return name_; }
  eLogOptions& GetOptions() { return options_; }
  eCriticalSection& GetLock() RETURN_CAPABILITY(lock_) { return lock_; }
  // The destination of a kind, or null.
  eLogDstBase* FindDst(eLogDstType kind) const;
  size_t GetPendingCount() const;
  // Lines dropped because the pending lines were full, not yet reported.
  uint64_t GetDroppedCount() const;

 private:
  // Begin on an arbitrary line.
  void BeginLine(eLogLine& line, unsigned kinds, int level);
  void TimePrefix(eLogLine& line);
  // One pass for one kind: true when the kind is done with.
  bool ServeKind(eLogLine& line, eLogDstType kind) REQUIRES(lock_);
  void RemoveDst(eLogDstType kind) REQUIRES(lock_);
  void DropFailedDst(eLogDstBase* dst) REQUIRES(lock_);
  void RefreshLevels() REQUIRES(lock_);
  void Queue(const eLogLine& line) REQUIRES(lock_);
  // Sends the failure reports collected under the lock to the console.
  void EmitReports();
  void OnSubContextSet(eLogSubContextBase* sub) REQUIRES(lock_);
  // After event 124: the channel keeps its destinations and follows only
  // event 120, with which a new context begins (FollowAgain()).
  void StopFollowing();
  void FollowAgain();

  std::string name_;
  eLogOptions options_;
  eLogLine line_ GUARDED_BY(lock_);
  std::deque<eLogLine> pending_ GUARDED_BY(lock_);
  eLogDsts* dsts_;  // a counted list with its own lock
  mutable eCriticalSection lock_;
  std::atomic<int> dst_levels_[3];
  unsigned failed_kinds_ GUARDED_BY(lock_) = 0;
  uint64_t dropped_ GUARDED_BY(lock_) = 0;
  std::vector<std::string> reports_ GUARDED_BY(lock_);
  bool writing_ GUARDED_BY(lock_) = false;
  bool following_ = true;
};

// Defines the eleven settings of the channel NAME (a string literal) with
// DST_DEFAULT as the default of its "dst" setting, and the channel VAR.
#define ZVK_LOG_CHANNEL(VAR, NAME, DST_DEFAULT)                                          \
  static eSet<eBinary> VAR##_set_dst("log_" NAME "_dst", eBinary(DST_DEFAULT));         \
  static eSet<int> VAR##_set_lvl("log_" NAME "_lvl", kLogDefaultLevel);                 \
  static eSet<bool> VAR##_set_writeTime("log_" NAME "_writeTime", true);                \
  static eSet<bool> VAR##_set_file_append("log_" NAME "_file_append", true);            \
  static eSet<bool> VAR##_set_file_paged("log_" NAME "_file_paged", true);              \
  static eSet<int> VAR##_set_file_lvl("log_" NAME "_file_lvl", kLogDefaultLevel);       \
  static eSet<bool> VAR##_set_file_writeTime("log_" NAME "_file_writeTime", true);      \
  static eSet<int> VAR##_set_db_lvl("log_" NAME "_db_lvl", kLogDefaultLevel);           \
  static eSet<bool> VAR##_set_db_writeTime("log_" NAME "_db_writeTime", true);          \
  static eSet<int> VAR##_set_view_lvl("log_" NAME "_view_lvl", kLogDefaultLevel);       \
  static eSet<bool> VAR##_set_view_writeTime("log_" NAME "_view_writeTime", true);      \
  eLog VAR(NAME, eLogOptions(&VAR##_set_dst, &VAR##_set_lvl, &VAR##_set_writeTime,       \
                             &VAR##_set_file_append, &VAR##_set_file_paged,              \
                             &VAR##_set_file_lvl, &VAR##_set_file_writeTime,             \
                             &VAR##_set_db_lvl, &VAR##_set_db_writeTime,                 \
                             &VAR##_set_view_lvl, &VAR##_set_view_writeTime))
