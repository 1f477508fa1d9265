// The log context, the sub-contexts and the view and database destinations.
#include "zvk_log/log_context.h"

#include <cstdio>

#include "zvk_log/log_dst_file.h"
#include "platform/counter.h"
#include "zvk_base/timer.h"

// ---- sub-contexts ----------------------------------------------------------

eLogSubContextFile::eLogSubContextFile(const std::string& directory)
    : eLogSubContextBase(LOG_DST_FILE), directory_(directory) {}

// The calling channel adds the new object to its destination list, which then owns it.
eLogDstBase* eLogSubContextFile::CreateDst(eLog* channel) {
  return new eLogDstFile(channel, this);
}

eLogSubContextView::eLogSubContextView(std::ostream* stream)
    : eLogSubContextBase(LOG_DST_VIEW), stream_(stream) {}

// Channels with a view share this sub-context, and the lock keeps their lines whole. Without a
// stream the text is discarded and the destination still counts the write as done. Flushing each
// line makes it visible at once.
void eLogSubContextView::WriteText(const std::string& text) {
  eCriticalSectionScope lock(lock_);
  if (!stream_) return;
  *stream_ << text << '\n';
  stream_->flush();
}

eLogDstBase* eLogSubContextView::CreateDst(eLog* channel) {
  return new eLogDstView(channel, this);
}

eLogSubContextDBBase::eLogSubContextDBBase(eReferenced* database)
    : eLogSubContextBase(LOG_DST_DB), database_(database) {}

eLogSubContextDBBase::~eLogSubContextDBBase() = default;

// ---- the context ---------------------------------------------------------

eLogContext* eLogContext::Get() {
  // Never destroyed: channels in other units may log from their own static
  // destructors.
  static eLogContext* context = new eLogContext();
  // The object is built by the first call, so channels constructed in other units can use it
  // whatever the order of static initialisation.
  return context;
}

namespace {
// The context is made during static initialisation, so that it follows event
// 117 on that thread even in a process that defines no channel of its own.
const bool s_context_made = (eLogContext::Get(), true);
}  // namespace

eLogContext::eLogContext() : subs_(std::make_unique<eLogSubContexts>()) {
  Subscribe(LOG_EVENT_SETS_LOADED, true);
}

eLogContext::~eLogContext() {
  subs_->Clear();
}

void eLogContext::HandleEvent(const eEvent& event) {
  if (event.id == LOG_EVENT_SETS_LOADED) settings_loaded_.store(true);
}

void eLogContext::SetMain(const std::string& prefix, const eLogDstTypes& kinds) {
  {
    eCriticalSectionScope lock(lock_);
    main_prefix_ = prefix;
    main_kinds_ = kinds;
  }
  main_set_.store(true);
  // Posted after the lock is released and the values are stored, so a handler of event 120 can
  // already read the new prefix and kinds.
  cmLog_MainContextReady(kinds).Post();
}

// One sub-context per kind: a previous one is taken out and announced with event 122 before the
// new one is announced with 121, so channels drop the old destination first. The holder keeps the
// old object alive during its post.
void eLogContext::SetSubContext(eLogSubContextBase* sub) {
  if (!sub) return;
  eReferencedHolder<eLogSubContextBase> old;
  {
    eCriticalSectionScope lock(lock_);
    old = AdoptRef(subs_->TakeByKey(sub->GetKind()));
  }
  if (old) {
    cmLog_SubContextUnset(old.get()).Post();
    old.reset();
  }
  // Set before event 121 goes out, because channels create their destinations in response and the
  // database one asks the sub-context for its context.
  sub->SetContext(this);
  {
    eCriticalSectionScope lock(lock_);
    subs_->Add(sub);
  }
  cmLog_SubContextSet(sub).Post();
}

void eLogContext::UnsetSubContext(eLogDstType kind) {
  eReferencedHolder<eLogSubContextBase> old;
  {
    eCriticalSectionScope lock(lock_);
    old = AdoptRef(subs_->TakeByKey(kind));
  }
  if (!old) return;
  cmLog_SubContextUnset(old.get()).Post();
}

void eLogContext::Done() {
  if (following_) {
    Subscribe(LOG_EVENT_SETS_LOADED, false);
    following_ = false;
  }
  // Event 124 goes ahead of the unset events: a channel that has handled it no longer listens for
  // 122 and so keeps its destinations for late lines.
  cmLog_SubContextDone().Post();
  for (eLogDstType kind : kLogDstKinds) UnsetSubContext(kind);
  {
    eCriticalSectionScope lock(lock_);
    subs_->Clear();
    main_prefix_.clear();
    main_kinds_ = eLogDstTypes(0);
  }
  main_set_.store(false);
  // From here on Write() skips its early tests, as it did before event 117; ServeKind() still
  // filters each line.
  settings_loaded_.store(false);
}

// Done() ended the subscription to event 117, so a further client needs this call before its
// settings are announced.
void eLogContext::Reopen() {
  if (following_) return;
  Subscribe(LOG_EVENT_SETS_LOADED, true);
  following_ = true;
}

std::string eLogContext::GetMainPrefix() const {
  eCriticalSectionScope lock(lock_);
  return main_prefix_;
}

eLogDstTypes eLogContext::GetMainTypes() const {
  eCriticalSectionScope lock(lock_);
  return main_kinds_;
}

eLogSubContextBase* eLogContext::FindSubContext(eLogDstType kind) const {
  eCriticalSectionScope lock(lock_);
  return subs_->Find(kind);
}

// ---- destinations --------------------------------------------------------

eLogDstBase::eLogDstBase(eLog* channel, eLogSubContextBase* sub)
    : channel_(channel), sub_(sub), kind_(sub->GetKind()) {
  const eLogOptions& options = channel_->GetOptions();
  // The stricter of the two settings wins: a channel level of 50 with a file level of 10 gives 10.
  // Level and time flag are taken when the destination is built.
  level_ = std::min(options.GetKindLevel(kind_), options.GetLevel());
  write_time_ = options.GetWriteTime() && options.GetKindWriteTime(kind_);
}

eLogDstBase::~eLogDstBase() = default;

// Measures the gap to this destination's previous prefix; a stored counter of 0 means there was
// none and gives 0000. With a frequency of 10000000, a gap of 30000 ticks is 3 ms, so a line at
// 12.346 seconds gets "[:fs:12.346:lt:0003]". The gap reflects when lines are written, not when
// they were built.
void eLogDstBase::MakeLinePrefix(const eLogLine& line, std::string& prefix) {
  prefix.clear();
  if (xLog::IsTimeExt()) prefix += line.date;
  const int64_t now = platform::PerformanceCounter();
  float lt = 0;
  if (previous_counter_ != 0) {
    lt = static_cast<float>(now - previous_counter_) * 1000.0f /
         static_cast<float>(GetPerformanceFrequency());
  }
  char text[96];
  std::snprintf(text, sizeof(text), "[:fs:%0.03f:lt:%04.0f]", static_cast<double>(line.seconds),
                static_cast<double>(lt));
  prefix += text;
  previous_counter_ = now;
}

eLogDstView::eLogDstView(eLog* channel, eLogSubContextView* sub) : eLogDstBase(channel, sub) {
  prefix_.reserve(96);
}

// Reuses prefix_ as the buffer for the whole output line. An exception becomes a false return,
// upon which the channel removes this destination and reports the failure.
bool eLogDstView::Write(const eLogLine& line) {
  try {
    auto* view = static_cast<eLogSubContextView*>(GetSubContext());
    if (GetWriteTime()) {
      MakeLinePrefix(line, prefix_);
      prefix_ += line.text;
      view->WriteText(prefix_);
    } else {
      view->WriteText(line.text);
    }
    return true;
  } catch (...) {
    failure_ = "[" + GetChannel()->GetName() + "] the log view cannot be written";
    return false;
  }
}

eLogDstDBBase::eLogDstDBBase(eLog* channel, eLogSubContextDBBase* sub)
    : eLogDstBase(channel, sub) {
  eLogContext* context = sub->GetContext() ? sub->GetContext() : eLogContext::Get();
  // The prefix is read once here, so SetMain() has to come before the database sub-context is set.
  // Prefix "srv_" and channel "email" give "log_srv_email".
  table_name_ = "log_" + context->GetMainPrefix() + channel->GetName();
}
