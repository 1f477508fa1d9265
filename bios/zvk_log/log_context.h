// The log context and the log destinations.
//
// `eLogContext` is the one process-wide object that says where the channels
// (log.h) write: a main prefix for file and table names, the destination kinds
// the process allows, and at most one sub-context per kind. A sub-context is
// the shared half of a destination kind (the log folder, an output stream, a
// database object); from it every channel creates its own destination. The
// host drives it after reading its settings, on the thread that built the
// channels:
//
//   cmLog_SetsLoaded().Post();                                  // event 117
//   eLogContext::Get()->SetMain("client_api_", LOG_DST_FILE);
//   auto files = MakeReferenced<eLogSubContextFile>(data_folder + "log/");
//   eLogContext::Get()->SetSubContext(files.get());             // every channel
//                                                               // opens its file
//   ...
//   eLogContext::Get()->Done();                                 // at shutdown
//
// The file destination (log_dst_file.h) writes client_api_<channel>.log, or a
// ring of pages of it; the view destination writes lines to a standard
// stream; the database destination is a base that the database layer
// completes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "zvk_log/log.h"
#include "zvk_base/container_template.h"
#include "zvk_base/referenced.h"

class eLogContext;

// ---- sub-contexts ----------------------------------------------------------

class eLogSubContextBase : public eReferenced {
 public:
  eLogDstType GetKind() const { return kind_; }
  eLogDstType GetKey() const { return kind_; }
  eLogContext* GetContext() const { return context_; }
  void SetContext(eLogContext* context) { context_ = context; }
  // A new destination of this kind for `channel`, owned by the caller.
  virtual eLogDstBase* CreateDst(eLog* channel) = 0;

 protected:
  explicit eLogSubContextBase(eLogDstType kind) : kind_(kind) {}

 private:
  eLogDstType kind_;
  eLogContext* context_ = nullptr;
};

// The log folder.
class eLogSubContextFile : public eLogSubContextBase {
 public:
  explicit eLogSubContextFile(const std::string& directory);
  const std::string& GetDirectory() const { return directory_; }
  eLogDstBase* CreateDst(eLog* channel) override;

 private:
  std::string directory_;
};

// A standard output stream (not owned) shared by the channels; its lock keeps
// their lines whole.
class eLogSubContextView : public eLogSubContextBase {
 public:
  explicit eLogSubContextView(std::ostream* stream);
  // Writes the text and a line end, then flushes, under the view's lock.
  void WriteText(const std::string& text);
  eLogDstBase* CreateDst(eLog* channel) override;

 private:
  std::ostream* stream_;
  eCriticalSection lock_;
};

// A database object (captured for the sub-context's life); the database
// layer derives the concrete sub-context that creates its destinations.
class eLogSubContextDBBase : public eLogSubContextBase {
 public:
  explicit eLogSubContextDBBase(eReferenced* database);
  ~eLogSubContextDBBase() override;
  eReferenced* GetDatabase() const { return database_.get(); }

 private:
  eReferencedHolder<eReferenced> database_;
};

using eLogSubContexts = eRefVector_t<eLogSubContextBase, eLogDstType>;

// ---- the context ---------------------------------------------------------

class eLogContext : public eEventable {
 public:
  // The process-wide context, created on the first call (thread-safe). It
  // subscribes to event 117 on the thread of that call and is never
  // destroyed, so channels may log until the very end of the process.
  static eLogContext* Get();

  void HandleEvent(const eEvent& event) override;

  // Stores the main prefix and the allowed kinds and posts event 120.
  void SetMain(const std::string& prefix, const eLogDstTypes& kinds);
  // Replaces the sub-context of the same kind (event 122 for the old one),
  // adds this one (captured) and posts event 121. The caller keeps its own
  // reference.
  void SetSubContext(eLogSubContextBase* sub);
  // Takes out the sub-context of that kind, if any (event 122).
  void UnsetSubContext(eLogDstType kind);
  // Ends the context: event 124, event 122 for each sub-context, and the
  // fresh values again (no longer following event 117). The channels keep
  // their destinations until a SetMain() begins the next context.
  void Done();
  // Follows event 117 again after Done(), on the calling thread: the next
  // start of the process (a second client) loads its own settings.
  void Reopen();

  bool IsSettingsLoaded() const { return settings_loaded_.load(); }
  bool IsMainSet() const { return main_set_.load(); }
  std::string GetMainPrefix() const;
  eLogDstTypes GetMainTypes() const;
  // The sub-context of a kind (not captured), or null.
  eLogSubContextBase* FindSubContext(eLogDstType kind) const;

 private:
  eLogContext();
  ~eLogContext() override;

  std::atomic<bool> main_set_{false};
  std::atomic<bool> settings_loaded_{false};
  bool following_ = true;
  std::string main_prefix_;
  eLogDstTypes main_kinds_;
  std::unique_ptr<eLogSubContexts> subs_;
  mutable eCriticalSection lock_;
};

// ---- destinations --------------------------------------------------------

// One channel's destination of one kind, owned by the channel.
class eLogDstBase {
 public:
  // Captures the sub-context; level and write-time come from the channel's
  // options: the smaller of the kind's level and the channel's level, and
  // the channel's write-time AND the kind's.
  eLogDstBase(eLog* channel, eLogSubContextBase* sub);
  virtual ~eLogDstBase();
  eLogDstBase(const eLogDstBase&) = delete;
  eLogDstBase& operator=(const eLogDstBase&) = delete;

  // Called once right after creation.
  virtual void Init() {}
  // Writes one line. False when the destination is broken: the channel
  // reports GetFailure() once and drops the destination. Never throws.
  virtual bool Write(const eLogLine& line) = 0;

  // The time prefix of a line: the date text (with "logs_timeExt"), then
  // "[:fs:%0.03f:lt:%04.0f]" with the line's seconds and the milliseconds
  // since this destination's previous prefixed line.
  void MakeLinePrefix(const eLogLine& line, std::string& prefix);

  eLogDstType GetKey() const { return kind_; }
  eLogDstType GetKind() const { return kind_; }
  int GetLevel() const { return level_; }
  bool GetWriteTime() const { return write_time_; }
  eLog* GetChannel() const { return channel_; }
  eLogSubContextBase* GetSubContext() const { return sub_.get(); }
  const std::string& GetFailure() const { return failure_; }
  // A failure that the destination survived (it keeps working and catches
  // up), reported once on the console by the channel; "" when none. Taking
  // it clears it.
  std::string TakeReport() { return std::exchange(report_, std::string()); }

 protected:
  std::string failure_;
  std::string report_;

 private:
  eLog* channel_;
  eReferencedHolder<eLogSubContextBase> sub_;
  eLogDstType kind_;
  int level_;
  bool write_time_;
  int64_t previous_counter_ = 0;
};

class eLogDstView : public eLogDstBase {
 public:
  eLogDstView(eLog* channel, eLogSubContextView* sub);
  bool Write(const eLogLine& line) override;

 private:
  std::string prefix_;
};

// The database destination: the table "log_" + main prefix + channel name.
class eLogDstDBBase : public eLogDstBase {
 public:
  eLogDstDBBase(eLog* channel, eLogSubContextDBBase* sub);
  void Init() override { PrepareTable(); }
  const std::string& GetTableName() const { return table_name_; }

 protected:
  virtual void PrepareTable() = 0;

 private:
  std::string table_name_;
};
