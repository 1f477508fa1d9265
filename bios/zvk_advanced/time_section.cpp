// Time sections and their list.
#include "zvk_advanced/internal/time_section.h"

#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/timer.h"

namespace {

// The locations that the section warnings and the id error report.
constexpr const char* kSectionSource = "bios/zvk_advanced/time_section.cpp";
// Fixed numbers that the messages report as their location; they do not follow the code when it
// moves.
constexpr int kStartWarningLine = 23;
constexpr int kStopWarningLine = 35;
constexpr const char* kContainerSource = "include/zvk_base/container_template.h";
// Belongs to kContainerSource, not to this source file.
constexpr int kIdOverflowLine = 949;

}  // namespace

// Called by the GenerateId template after the counter has gone through all ids and is back at
// `start`. It must not return, or the search would go on without end.
void xTimeSection::RaiseIdOverflow(int start, size_t size) {
  xError::RaiseS(kContainerSource, kIdOverflowLine,
                 format("eVectorIntId.GenerateId: idGenerator overflow, gid/%1%, size/%2%") %
                     start % size,
                 true);
}

// ---------------------------------------------------------------------------
// eTimeSectionBase::eInfo

void eTimeSectionBase::eInfo::Add(float value) {
  if (value > max) max = value;
  // A min of 0 counts as unset, so the first value replaces it whatever its size. Adding 5, 3 and
  // 8 gives min 5, then 3, then 3, with max 8, total 16 and count 3.
  if (value < min || min == 0) min = value;
  ++count;
  total += value;
}

void eTimeSectionBase::eInfo::Merge(const eInfo& other) {
  if (other.max > max) max = other.max;
  // An empty statistic has min 0 and must not pull a known minimum down: 4 merged with 0 stays 4,
  // while 0 merged with 4 becomes 4.
  if ((other.min > 0 && other.min < min) || min == 0) min = other.min;
  // Adding totals and counts keeps the average weighted by runs: 10 over 2 runs and 20 over 1 give
  // 30 / 3 = 10.
  total += other.total;
  count += other.count;
}

void eTimeSectionBase::eInfo::Reset() {
  min = 0;
  max = 0;
  total = 0;
  count = 0;
}

float eTimeSectionBase::eInfo::Average() const {
  // Without the test an empty statistic would divide 0 by 0 and print NaN.
  return count == 0 ? 0.0f : total / static_cast<float>(count);
}

std::string eTimeSectionBase::eInfo::ToString() const {
  return format("total:%15.2f; avg:%15.2f; count:%15d; min:%15.2f; max:%15.2f;") % total %
         Average() % static_cast<int>(count) % min % max;
}

// ---------------------------------------------------------------------------
// eTimeSectionBase

eTimeSectionBase::eTimeSectionBase(const std::string& name, float peak_threshold_ms, int id)
    : id_(id), name_(name), peak_threshold_(peak_threshold_ms) {}

void eTimeSectionBase::Start() {
  if (start_ != 0) {
    xConsole::WarningS(kSectionSource, kStartWarningLine,
                       format("[eTimeSection:%1%] Start without previous stop") % name_);
  }
  // Also reached after the warning: the earlier start is overwritten and its time is never
  // counted.
  start_ = GetPerformanceCounter();
}

void eTimeSectionBase::Stop() {
  if (start_ == 0) {
    xConsole::WarningS(kSectionSource, kStopWarningLine,
                       format("[eTimeSection:%1%] Stop without Start before") % name_);
    return;
  }
  const int64_t ticks = GetPerformanceCounter() - start_;
  // Ticks divided by ticks per second, times 1000. With a frequency of 10,000,000, 50,000 ticks
  // are 5 ms.
  const float ms = static_cast<float>(static_cast<double>(ticks)) * 1000.0f /
                   static_cast<float>(GetPerformanceFrequency());
  AddValue(ms);
  // Back to idle, so a second Stop warns and does not count the same run twice.
  start_ = 0;
}

// A measurement that is running goes on, and its whole time, including the part before the reset,
// is counted at the next Stop.
void eTimeSectionBase::Reset() {
  peaks_.Reset();
  normal_.Reset();
  total_.Reset();
}

// Values stay in the class that the other section's threshold gave them; they are not sorted again
// by this one's.
void eTimeSectionBase::Merge(const eTimeSectionBase& other) {
  peaks_.Merge(other.peaks_);
  normal_.Merge(other.normal_);
  total_.Merge(other.total_);
}

void eTimeSectionBase::AddValue(float ms) {
  // The threshold itself is a peak: with 10, a run of 10 ms goes to the peaks and one of 9.9 ms to
  // the normal runs.
  if (ms >= peak_threshold_) {
    peaks_.Add(ms);
  } else {
    normal_.Add(ms);
  }
  total_.Add(ms);
}

// The id stays because a list finds its sections by it.
void eTimeSectionBase::Assign(const eTimeSectionBase& other) {
  if (&other == this) return;
  name_ = other.name_;
  peak_threshold_ = other.peak_threshold_;
  peaks_ = other.peaks_;
  normal_ = other.normal_;
  total_ = other.total_;
}

// ---------------------------------------------------------------------------
// eTimeSection

eTimeSection::eTimeSection(const std::string& name, float peak_threshold_ms, int id,
                           bool separator)
    : eTimeSectionBase(name, peak_threshold_ms, id), separator_(separator) {}

std::string eTimeSection::ToString() const {
  std::string text;
  if (separator_) text = "\r\n" + std::string(124, '-');
  text += format("\r\n[%s]:\r\n\t[ total]%s\r\n\t[normal]%s\r\n\t[ peaks]%s") % name_ %
          total_.ToString() % normal_.ToString() % peaks_.ToString();
  return text;
}

void eTimeSection::Assign(const eTimeSectionBase& other) {
  // Chooses by the runtime type, so the separator flag is copied even through a base reference.
  // For another kind of section the flag here stays as it was.
  if (const auto* section = dynamic_cast<const eTimeSection*>(&other)) {
    Assign(*section);
    return;
  }
  eTimeSectionBase::Assign(other);
}

void eTimeSection::Assign(const eTimeSection& other) {
  // The qualified call is needed: a plain Assign(other) would pick this same overload and recurse.
  eTimeSectionBase::Assign(other);
  separator_ = other.separator_;
}

// ---------------------------------------------------------------------------
// eTimeSections

eTimeSections::~eTimeSections() { Clear(); }

void eTimeSections::Add(eTimeSection* section) {
  if (section == nullptr) return;
  // The id has to be set before the section goes into the list, which is keyed by it. With a fresh
  // counter the first id handed out is 1, if it is free.
  if (section->GetId() == -1) section->SetId(GenerateId());
  eVectorIntId<eTimeSection>::Add(section);
}

bool eTimeSections::Start(int id) {
  eTimeSection* section = Find(id);
  if (section == nullptr) return false;
  section->Start();
  return true;
}

bool eTimeSections::Stop(int id) {
  eTimeSection* section = Find(id);
  if (section == nullptr) return false;
  // The result only tells that the section exists; if it was not running, it warns and true is
  // still returned.
  section->Stop();
  return true;
}

bool eTimeSections::AddValue(int id, float ms) {
  eTimeSection* section = Find(id);
  if (section == nullptr) return false;
  section->AddValue(ms);
  return true;
}

bool eTimeSections::Merge(int id, const eTimeSectionBase& other) {
  eTimeSection* section = Find(id);
  if (section == nullptr) return false;
  section->Merge(other);
  return true;
}

void eTimeSections::MergeList(const eTimeSections& other) {
  if (&other == this) {
    for (eTimeSection* section : *this) {
      // Merging with itself doubles totals and counts; the temporary copy keeps the source values
      // fixed while the section changes.
      if (section != nullptr) section->Merge(eTimeSection(*section));
    }
    return;
  }
  for (const eTimeSection* source : other) {
    if (source == nullptr) continue;
    if (eTimeSection* section = Find(source->GetId())) {
      section->Merge(*source);
    } else {
      // The copy keeps its id, so a later section of `other` with that id is merged into it, and
      // `other` still owns the original.
      Add(new eTimeSection(*source));
    }
  }
}

void eTimeSections::ResetAll() {
  for (eTimeSection* section : *this) {
    if (section != nullptr) section->Reset();
  }
}

std::string eTimeSections::ToString() const {
  std::string text;
  for (const eTimeSection* section : *this) {
    // Nothing is put between the reports, as each one begins with its own line break.
    if (section != nullptr) text += section->ToString();
  }
  return text;
}
