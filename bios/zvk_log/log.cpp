// Log channels: options, line building, pending lines and the write function.
#include "zvk_log/log.h"

#include <algorithm>
#include <exception>

#include "zvk_log/log_context.h"
#include "platform/counter.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/timer.h"

namespace {

// Builds log lines for named channels and passes each one to the file, view and database
// destinations its channel has. A write is first tested without the lock, then built and served
// under it; kinds that cannot be served yet stay marked on a copy in the pending lines. Numbered
// events drive the rest: loaded options, a ready main context or a new destination each cause a
// flush of those copies. Destination failures are gathered as text under the lock and sent to the
// console at the end of the write or event.
eSet<bool> s_logs_on("logs_on", false);
eSet<int> s_logs_time("logs_time", 1);
// Read through FindSetOf() in IsTimeExt(), not through this object, so the two name strings must
// stay identical; otherwise the lookup silently falls back to true.
eSet<bool> s_timeExt("logs_timeExt", true);
eSet<int> s_logs_file_page_size_limit("logs_file_page_size_limit", 500);
eSet<int> s_logs_file_pages_count_max("logs_file_pages_count_max", 10);
eSet<int> s_logs_pending_lines_max("logs_pending_lines_max", 10000);

constexpr uint64_t kMiB = 1048576;

// Maps the bit values 1, 2 and 4 to the slots 0, 1 and 2 of dst_levels_. The default branch serves
// the database kind and keeps the index inside the three slots.
int KindIndex(eLogDstType kind) {
  switch (kind) {
    case LOG_DST_FILE:
      return 0;
    case LOG_DST_VIEW:
      return 1;
    default:
      return 2;
  }
}

// Looks the setting up on each call, so a setting that another unit defines may be absent; the
// fallback then decides.
bool FlagByName(const char* name, bool fallback) {
  eSet<bool>* set = FindSetOf<bool>(name);
  return set ? set->Value() : fallback;
}

}  // namespace

// ---- global settings -------------------------------------------------------

namespace xLog {

bool IsLogsOn() { return s_logs_on.Value(); }
int GetLogsTime() { return s_logs_time.Value(); }
bool IsTimeExt() { return FlagByName("logs_timeExt", true); }
bool IsTimeUtc() { return FlagByName("base_console_timeUTC", true); }

uint64_t GetPageSizeBytes() {
  const int limit = s_logs_file_page_size_limit.Value();
  // The default of 500 gives 524288000 bytes, while 0 or a negative value counts as 1 and gives
  // 1048576. A setting of 4096 gives 4294967296, which no longer fits in 32 bits.
  return static_cast<uint64_t>(limit < 1 ? 1 : limit) * kMiB;
}

int GetPagesCountMax() { return s_logs_file_pages_count_max.Value(); }

size_t GetPendingLinesMax() {
  const int max = s_logs_pending_lines_max.Value();
  // A negative setting has to be caught before the cast, which would turn it into a huge limit.
  // With a limit of 0 nothing waits: Queue() counts each line as dropped.
  return max < 0 ? 0 : static_cast<size_t>(max);
}

float SecondsSinceStart() {
  int64_t base = GetPerformanceCounterBase();
  // A base of 0 means that no start stamp exists yet. The first caller records it, possibly during
  // static initialisation, and so gets a time close to 0.
  if (base == 0) {
    RecordPerformanceCounterBase();
    base = GetPerformanceCounterBase();
  }
  const int64_t now = platform::PerformanceCounter();
  // The subtraction is done in 64-bit integers before the conversion, because a large raw counter
  // would lose its low digits in a float. With a frequency of 1000000, a difference of 12346000
  // ticks gives 12.346 seconds.
  const float ticks = static_cast<float>(static_cast<double>(now - base));
  return ticks / static_cast<float>(GetPerformanceFrequency());
}

}  // namespace xLog

// ---- eLogLine --------------------------------------------------------------

eLogLine::eLogLine() {
  // The channel reuses one line object for its writes, so room reserved here serves many lines
  // without a new allocation.
  text.reserve(512);
  date.reserve(64);
}

void eLogLine::Reset() {
  level = 0;
  text.clear();
  date.clear();
  seconds = 0;
  kinds.Clear();
  queued = false;
}

// ---- eLogOptions -----------------------------------------------------------

eLogOptions::eLogOptions(eSet<eBinary>* dst, eSet<int>* lvl, eSet<bool>* write_time,
                         eSet<bool>* file_append, eSet<bool>* file_paged, eSet<int>* file_lvl,
                         eSet<bool>* file_write_time, eSet<int>* db_lvl, eSet<bool>* db_write_time,
                         eSet<int>* view_lvl, eSet<bool>* view_write_time)
    : dst_(dst),
      lvl_(lvl),
      write_time_(write_time),
      file_append_(file_append),
      file_paged_(file_paged),
      file_lvl_(file_lvl),
      file_write_time_(file_write_time),
      db_lvl_(db_lvl),
      db_write_time_(db_write_time),
      view_lvl_(view_lvl),
      view_write_time_(view_write_time) {
  // Runs in the body because AllNull() inspects the setting pointers, which must all be
  // initialised by then.
  WaitForSettings();
}

eLogOptions::eLogOptions(unsigned fixed_kinds, eSet<int>* lvl, eSet<bool>* write_time,
                         eSet<bool>* file_append, eSet<bool>* file_paged, eSet<int>* file_lvl,
                         eSet<bool>* file_write_time, eSet<int>* db_lvl, eSet<bool>* db_write_time,
                         eSet<int>* view_lvl, eSet<bool>* view_write_time)
    : fixed_kinds_(fixed_kinds),
      lvl_(lvl),
      write_time_(write_time),
      file_append_(file_append),
      file_paged_(file_paged),
      file_lvl_(file_lvl),
      file_write_time_(file_write_time),
      db_lvl_(db_lvl),
      db_write_time_(db_write_time),
      view_lvl_(view_lvl),
      view_write_time_(view_write_time) {
  WaitForSettings();
}

// ZVK_LOG_CHANNEL passes a temporary that the channel copies. The event base starts fresh and
// waiting_ is not copied, so the copy makes its own subscriptions through WaitForSettings() and
// the temporary withdraws its own.
eLogOptions::eLogOptions(const eLogOptions& other)
    : eEventable(),
      owner_(other.owner_),
      loaded_(other.loaded_),
      fixed_kinds_(other.fixed_kinds_),
      dst_(other.dst_),
      lvl_(other.lvl_),
      write_time_(other.write_time_),
      file_append_(other.file_append_),
      file_paged_(other.file_paged_),
      file_lvl_(other.file_lvl_),
      file_write_time_(other.file_write_time_),
      db_lvl_(other.db_lvl_),
      db_write_time_(other.db_write_time_),
      view_lvl_(other.view_lvl_),
      view_write_time_(other.view_write_time_) {
  WaitForSettings();
}

eLogOptions::~eLogOptions() {
  if (!loaded_) Unsubscribe();
}

bool eLogOptions::AllNull() const {
  return !dst_ && !lvl_ && !write_time_ && !file_append_ && !file_paged_ && !file_lvl_ &&
         !file_write_time_ && !db_lvl_ && !db_write_time_ && !view_lvl_ && !view_write_time_;
}

void eLogOptions::WaitForSettings() {
  // Already loaded options return here too, which matters when FollowAgain() calls this for a
  // later context. No event 119 is sent on this path; the channel finds the options loaded when it
  // next serves a line.
  if (loaded_ || eLogContext::Get()->IsSettingsLoaded() || AllNull()) {
    loaded_ = true;
    return;
  }
  Subscribe(LOG_EVENT_SETS_LOADED, true);
  Subscribe(LOG_EVENT_SUB_CONTEXT_DONE, true);
  waiting_ = true;
}

void eLogOptions::Unsubscribe() {
  // Makes repeated calls harmless: event 124, StopFollowing() and the destructor can each arrive
  // here.
  if (!waiting_) return;
  Subscribe(LOG_EVENT_SUB_CONTEXT_DONE, false);
  Subscribe(LOG_EVENT_SETS_LOADED, false);
  waiting_ = false;
}

void eLogOptions::HandleEvent(const eEvent& event) {
  switch (event.id) {
    case LOG_EVENT_SETS_LOADED:
      OnSetsLoaded();
      break;
    case LOG_EVENT_SUB_CONTEXT_DONE:
      StopWaiting();
      break;
    default:
      break;
  }
}

void eLogOptions::OnSetsLoaded() {
  // Set before the owner is told, since its flush calls ServeKind(), which leaves every line
  // waiting while IsLoaded() is false.
  loaded_ = true;
  if (owner_) cmLog_OptionsLoaded().Send(owner_);
}

void eLogOptions::StopWaiting() { Unsubscribe(); }

unsigned eLogOptions::GetTypes() const {
  // Until loading, the fixed kinds apply, normally 7, so an early line keeps all kinds it asked
  // for. If the dst setting then turns out to be 1, ServeKind() discards the view and database
  // kinds at the next flush. The mask ignores bits above the three kinds.
  return (dst_ && loaded_) ? (dst_->Value().value & 7u) : fixed_kinds_;
}

// Can only remove kinds. A channel with 7 restricted by 5 ends with 5 and returns true; one with 1
// restricted by 5 keeps 1 and returns false. Bits of the dst setting above the lowest three are
// preserved, so a stored 15 becomes 13.
bool eLogOptions::RestrictTypes(unsigned kinds) {
  const unsigned present = GetTypes();
  const unsigned restricted = present & kinds;
  if (restricted == present) return false;
  if (!dst_ || !loaded_) {
    fixed_kinds_ = restricted;
    return true;
  }
  // As set-by-name does: the critical warning first, the flag unchanged.
  dst_->Setup(eBinary((dst_->Value().value & ~7u) | restricted), dst_->IsCritical());
  return true;
}

int eLogOptions::GetKindLevel(eLogDstType kind) const {
  switch (kind) {
    case LOG_DST_FILE:
      return Level(file_lvl_);
    case LOG_DST_VIEW:
      return Level(view_lvl_);
    default:
      return Level(db_lvl_);
  }
}

bool eLogOptions::GetKindWriteTime(eLogDstType kind) const {
  switch (kind) {
    case LOG_DST_FILE:
      return Flag(file_write_time_);
    case LOG_DST_VIEW:
      return Flag(view_write_time_);
    default:
      return Flag(db_write_time_);
  }
}

// ---- eLog ----------------------------------------------------------------

namespace {

// Marks the channel's current line as in use for the scope.
class eWritingScope {
 public:
  // Holds a reference to the channel's flag; the destructor clears it even when writing throws,
  // otherwise every later Write() would take the re-entry branch.
  explicit eWritingScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~eWritingScope() { flag_ = false; }

 private:
  bool& flag_;
};

}  // namespace

eLog::eLog(const std::string& name, const eLogOptions& options)
    : name_(name), options_(options), dsts_(new eLogDsts()) {
  // Must be set on the member copy, not on the argument: these are the options that receive event
  // 117 and pass 119 on to their owner.
  options_.SetOwner(this);
  // No destination exists yet, so each slot gets the level that stands for a missing one. Lines up
  // to level 50 therefore pass IsLevelOn() and can wait.
  for (auto& level : dst_levels_) level.store(kLogDefaultLevel);
  for (int id : {LOG_EVENT_OPTIONS_LOADED, LOG_EVENT_MAIN_CONTEXT_READY, LOG_EVENT_SUB_CONTEXT_SET,
                 LOG_EVENT_SUB_CONTEXT_UNSET, LOG_EVENT_SUB_CONTEXT_DONE}) {
    Subscribe(id, true);
  }
}

eLog::~eLog() {
  eCriticalSectionScope lock(lock_);
  dsts_->Clear();
  delete dsts_;
  dsts_ = nullptr;
  pending_.clear();
}

// A quick test for callers that want to avoid building text. It does not look at the channel's
// kinds, so Write() may still refuse a line for which this returned true.
bool eLog::IsOn(int level) const {
  if (!eLogContext::Get()->IsSettingsLoaded()) return true;
  return xLog::IsLogsOn() && IsLevelOn(level);
}

bool eLog::Write(int level, const std::string& text, unsigned kinds) noexcept {
  try {
    // These tests run before the lock is taken, so a line that is switched off costs little.
    // Before event 117 the settings are not yet known, so the line goes on and is judged when it
    // is served.
    if (eLogContext::Get()->IsSettingsLoaded()) {
      if (!xLog::IsLogsOn() || !IsLevelOn(level) || options_.GetTypes() == 0) return false;
    }
    {
      eCriticalSectionScope lock(lock_);
      if (writing_) {
        // Re-entered on this thread while the current line is being written
        // (a destination reported through the console into this channel):
        // build the line aside.
        eLogLine line;
        BeginLine(line, kinds, level);
        line.text += text;
        WriteLine(line);
      } else {
        // The flag covers building, writing and resetting, because a nested Write() would
        // otherwise reset line_ while a destination is still reading it.
        eWritingScope scope(writing_);
        BeginLine(line_, kinds, level);
        line_.text += text;
        WriteLine(line_);
        line_.Reset();
      }
    }
    // Placed after the block so that this call's hold on the lock has ended before the console is
    // used.
    EmitReports();
    return true;
  } catch (...) {
    return false;
  }
}

// Starts with a reset because an exception in Write() skips the one at its end and can leave old
// text in line_. The time is taken here, so a line that waits keeps the time of its creation.
void eLog::BeginLine(eLogLine& line, unsigned kinds, int level) {
  line.Reset();
  line.kinds = eLogDstTypes(kinds & options_.GetTypes());
  line.level = level;
  TimePrefix(line);
  line.text += "[";
  line.text += name_;
  line.text += "]";
}

// Does not set writing_, so a Write() to this channel on the same thread between Begin() and End()
// would reuse and reset the line being built.
eLog& eLog::Begin(const eLogDstTypes& kinds, int level) {
  BeginLine(line_, kinds.Get(), level);
  return *this;
}

// Replaces the line's kinds instead of narrowing them: after Begin() with 1, selecting 6 gives 6
// if the channel allows all three.
eLog& eLog::SelectTypes(const eLogDstTypes& kinds) {
  line_.kinds = eLogDstTypes(kinds.Get() & options_.GetTypes());
  return *this;
}

eLog& eLog::SetLevel(int level) {
  line_.level = level;
  return *this;
}

eLog& eLog::AddTimePrefix() {
  TimePrefix(line_);
  return *this;
}

// Begin() has already added the tag, so calling this after it puts a second one into the text.
eLog& eLog::AddChannelTag() {
  line_.text += "[" + name_ + "]";
  return *this;
}

// Fills the seconds and date fields and leaves the text alone; each destination composes its own
// prefix from them. With the extended time off, the date stays as it was, which is empty after
// Reset().
void eLog::TimePrefix(eLogLine& line) {
  if (xLog::GetLogsTime() == 0) {
    line.seconds = 0;
    line.date.clear();
    return;
  }
  line.seconds = xLog::SecondsSinceStart();
  if (xLog::IsTimeExt()) {
    line.date = "[";
    line.date += xLog::IsTimeUtc() ? GetUtcDateTimeText() : GetLocalDateTimeText('-');
    line.date += "]";
  }
}

// Resets the line even when writing throws, so the next one starts empty. Failure reports
// collected here stay in reports_ until the next EmitReports().
void eLog::End() noexcept {
  try {
    WriteLine(line_);
  } catch (...) {
  }
  line_.Reset();
}

// One willing kind is enough: with levels 10, 50 and 0 a line of level 30 passes and one of 60
// does not. Relaxed loads suffice for this early test, because ServeKind() compares again with the
// destination itself.
bool eLog::IsLevelOn(int level) const {
  for (const auto& dst_level : dst_levels_) {
    if (dst_level.load(std::memory_order_relaxed) >= level) return true;
  }
  return false;
}

int eLog::GetDstLevel(eLogDstType kind) const {
  return dst_levels_[KindIndex(kind)].load(std::memory_order_relaxed);
}

eLogDstBase* eLog::FindDst(eLogDstType kind) const {
  return dsts_ ? dsts_->Find(kind) : nullptr;
}

// Copies the levels into atomics so that they can be tested without the lock. Must follow each
// change to the destination list.
void eLog::RefreshLevels() {
  for (eLogDstType kind : kLogDstKinds) {
    eLogDstBase* dst = FindDst(kind);
    dst_levels_[KindIndex(kind)].store(dst ? dst->GetLevel() : kLogDefaultLevel);
  }
}

// True means the kind needs no more work, whether written, filtered, not configured or failed;
// false leaves its bit set so the line waits. The level test comes before the null test: without a
// destination, a line of level 60 exceeds the assumed 50 and is finished at once, while one of
// level 20 waits.
bool eLog::ServeKind(eLogLine& line, eLogDstType kind) {
  if (!options_.IsLoaded()) return false;
  if ((options_.GetTypes() & kind) == 0 || (failed_kinds_ & kind) != 0) return true;
  eLogDstBase* dst = FindDst(kind);
  if ((dst ? dst->GetLevel() : kLogDefaultLevel) < line.level) return true;
  if (!dst) return false;
  if (!dst->Write(line)) {
    DropFailedDst(dst);
  } else {
    // A successful write can leave a message too; it is collected here because the console is not
    // called from this path.
    std::string report = dst->TakeReport();
    if (!report.empty()) reports_.push_back(std::move(report));
  }
  return true;
}

// Each finished kind loses its bit. A line with kinds 7 in a channel that so far has only a file
// destination is written there, keeps 6 and is queued; once a view arrives it keeps 4. The queued
// flag stops a line that is already pending from being copied again during a flush.
void eLog::WriteLine(eLogLine& line) {
  for (eLogDstType kind : kLogDstKinds) {
    if (line.kinds.Has(kind) && ServeKind(line, kind)) line.kinds.Clear(kind);
  }
  if (!line.kinds.IsEmpty() && !line.queued) Queue(line);
}

// Unlike WriteLine(), this never queues. True only says that the destination existed and was
// tried; a failed write returns true as well.
bool eLog::WriteLineTo(eLogLine& line, eLogDstType kind) {
  if (!options_.IsLoaded() || !FindDst(kind)) return false;
  if (ServeKind(line, kind)) line.kinds.Clear(kind);
  return true;
}

void eLog::Queue(const eLogLine& line) {
  if (pending_.size() >= xLog::GetPendingLinesMax()) {
    ++dropped_;
    return;
  }
  // A copy is needed because the caller resets or discards its own line straight after.
  pending_.push_back(line);
  pending_.back().queued = true;
}

void eLog::FlushPending() {
  // Lines queued while flushing (a destination that reports into this
  // channel) are appended behind and wait for the next flush; deque
  // references stay valid across push_back.
  const size_t count = pending_.size();
  for (size_t i = 0; i < count && i < pending_.size(); ++i) WriteLine(pending_[i]);
  // Removes only lines with no kind left; those partly served stay, in their original order.
  pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                [](const eLogLine& line) { return line.kinds.IsEmpty(); }),
                 pending_.end());
  // The notice waits for a destination to exist and for a free pending place, since it may itself
  // have to be queued for kinds still missing.
  if (dropped_ > 0 && !dsts_->empty() &&
      pending_.size() < xLog::GetPendingLinesMax()) {
    eLogLine notice;
    BeginLine(notice, 7, 1);
    notice.text += (format("%1% log lines were dropped while waiting for the log configuration "
                           "(at most %2% are held)") %
                    static_cast<unsigned long long>(dropped_) %
                    static_cast<unsigned long long>(xLog::GetPendingLinesMax()))
                       .str();
    // Cleared before writing, so that lines dropped while the notice is being written are counted
    // afresh and not lost.
    dropped_ = 0;
    WriteLine(notice);
  }
}

void eLog::RemoveDst(eLogDstType kind) {
  dsts_->RemoveByKey(kind);
  RefreshLevels();
}

// Kind and failure text are read first, because RemoveDst() takes the destination off the list
// that owns it. The kind's bit in failed_kinds_ then makes later lines skip it instead of waiting.
void eLog::DropFailedDst(eLogDstBase* dst) {
  const eLogDstType kind = dst->GetKind();
  std::string report = dst->GetFailure();
  if (report.empty()) report = "[" + name_ + "] log destination failed";
  reports_.push_back(std::move(report));
  failed_kinds_ |= kind;
  RemoveDst(kind);
}

void eLog::EmitReports() {
  std::vector<std::string> reports;
  {
    eCriticalSectionScope lock(lock_);
    if (reports_.empty()) return;
    // Swapping empties the list before anything is sent, so a warning that logs back into this
    // channel does not find the same reports again.
    reports.swap(reports_);
  }
  for (const std::string& report : reports) {
    try {
      xConsole::WarningS(__FILE__, __LINE__, report);
    } catch (...) {
    }
  }
}

size_t eLog::GetPendingCount() const {
  eCriticalSectionScope lock(lock_);
  return pending_.size();
}

uint64_t eLog::GetDroppedCount() const {
  eCriticalSectionScope lock(lock_);
  return dropped_;
}

// Replaces the destination of one kind. The failed mark is cleared so that a new sub-context gives
// a failed kind another chance, and Init() runs before the destination joins the list, so no line
// reaches it earlier.
void eLog::OnSubContextSet(eLogSubContextBase* sub) {
  const eLogDstType kind = sub->GetKind();
  if ((options_.GetTypes() & kind) == 0) return;
  RemoveDst(kind);
  failed_kinds_ &= ~static_cast<unsigned>(kind);
  eLogDstBase* dst = sub->CreateDst(this);
  if (dst) {
    dst->Init();
    dsts_->Add(dst);
    RefreshLevels();
  }
  FlushPending();
}

// The events a channel follows the context by, but for event 120, which it
// keeps hearing after the context ended: it starts the next context.
constexpr int kFollowedEvents[] = {LOG_EVENT_OPTIONS_LOADED, LOG_EVENT_SUB_CONTEXT_SET,
                                   LOG_EVENT_SUB_CONTEXT_UNSET, LOG_EVENT_SUB_CONTEXT_DONE};

void eLog::StopFollowing() {
  for (int id : kFollowedEvents) Subscribe(id, false);
  options_.StopWaiting();
  following_ = false;
}

// The flag starts as true because the constructor subscribes, so the first event 120 adds no
// second set of subscriptions.
void eLog::FollowAgain() {
  if (following_) return;
  for (int id : kFollowedEvents) Subscribe(id, true);
  options_.WaitForSettings();
  following_ = true;
}

void eLog::HandleEvent(const eEvent& event) {
  try {
    eCriticalSectionScope lock(lock_);
    switch (event.id) {
      case LOG_EVENT_OPTIONS_LOADED:
        FlushPending();
        break;
      case LOG_EVENT_MAIN_CONTEXT_READY: {
        // A context started again after Done() (the next client of the
        // process): its folder's sub-contexts replace the destinations kept.
        FollowAgain();
        auto* ready = dynamic_cast<cmLog_MainContextReady*>(event.data);
        // Restricting comes before the flush, so pending lines give up the kinds this process does
        // not allow instead of waiting for them.
        if (ready) options_.RestrictTypes(ready->GetKinds().Get());
        FlushPending();
        break;
      }
      case LOG_EVENT_SUB_CONTEXT_SET: {
        auto* set = dynamic_cast<cmLog_SubContextSet*>(event.data);
        if (set && set->GetSubContext()) OnSubContextSet(set->GetSubContext());
        break;
      }
      case LOG_EVENT_SUB_CONTEXT_UNSET: {
        auto* unset = dynamic_cast<cmLog_SubContextUnset*>(event.data);
        // Later lines for this kind wait again, as its failed mark is not set by a plain removal.
        if (unset && unset->GetSubContext()) RemoveDst(unset->GetSubContext()->GetKind());
        break;
      }
      case LOG_EVENT_SUB_CONTEXT_DONE:
        StopFollowing();
        break;
      default:
        break;
    }
  } catch (...) {
    // A failing destination never stops the life-cycle of the others.
  }
  EmitReports();
}
