// Time sections: how long a named piece of work takes, over many runs.
//
// Each run of a section is timed on the performance counter (timer.h) and
// counted into three statistics: all runs, the runs below a peak threshold
// and the runs at or above it. Sections can be merged, reset and printed as
// a small text report; `eTimeSections` keeps many of them under int ids and
// forwards start, stop and value operations by id.
//
//   eTimeSection parse("parse", 10.0f);   // runs of 10 ms or more are peaks
//   parse.Start();
//   ...
//   parse.Stop();
//   log << parse.ToString();
//
// Neither a section nor a list has a lock: one thread uses them, or the
// caller locks around them.
#pragma once

#include <cstdint>
#include <string>

#include "zvk_base/container_template.h"

class eTimeSectionBase {
 public:
  // One statistic. A min of 0 means that no minimum is known yet.
  class eInfo {
   public:
    virtual ~eInfo() = default;

    // Counts one value: max and min follow it, count + 1, total + value.
    void Add(float value);
    // Adds the other statistic's values (max, min, total, count).
    void Merge(const eInfo& other);
    // Everything 0.
    void Reset();
    // total / count; 0 when nothing was counted.
    float Average() const;
    // "total:%15.2f; avg:%15.2f; count:%15d; min:%15.2f; max:%15.2f;"
    std::string ToString() const;

    float min = 0;
    float max = 0;
    float total = 0;
    uint32_t count = 0;
  };

  // `id` -1: no id yet (a list gives it one).
  eTimeSectionBase(const std::string& name, float peak_threshold_ms, int id = -1);
  eTimeSectionBase(const eTimeSectionBase&) = default;
  eTimeSectionBase& operator=(const eTimeSectionBase&) = delete;
  virtual ~eTimeSectionBase() = default;

  // Starts a measurement; restarts a running one with a warning.
  virtual void Start();
  // Ends the measurement and counts its milliseconds; without a start, warns
  // and counts nothing.
  virtual void Stop();
  // Empties the three statistics; name, threshold, id and start stay.
  virtual void Reset();
  // Adds the other section's statistics, pairwise.
  virtual void Merge(const eTimeSectionBase& other);
  // Counts one value in milliseconds: a peak when it is at least the
  // threshold, normal otherwise, and always into the total.
  virtual void AddValue(float ms);
  // The text report.
  virtual std::string ToString() const = 0;
  // Copies name, threshold and statistics (not id and start).
  virtual void Assign(const eTimeSectionBase& other);

  int GetId() const { return id_; }
  void SetId(int id) { id_ = id; }
  int GetKey() const { return id_; }
  const std::string& GetName() const { return name_; }
  float GetPeakThreshold() const { return peak_threshold_; }
  // Counter value of the running measurement; 0 when idle.
  int64_t GetStartCounter() const { return start_; }
  bool IsRunning() const { return start_ != 0; }
  const eInfo& Peaks() const { return peaks_; }
  const eInfo& Normal() const { return normal_; }
  const eInfo& Total() const { return total_; }

 protected:
  int id_;
  std::string name_;
  float peak_threshold_;
  int64_t start_ = 0;
  eInfo peaks_;
  eInfo normal_;
  eInfo total_;
};

class eTimeSection : public eTimeSectionBase {
 public:
  // With `separator` the report begins with a line of 124 "-".
  eTimeSection(const std::string& name, float peak_threshold_ms, int id = -1,
               bool separator = false);
  // A full copy: id, name, threshold, start, statistics and separator.
  eTimeSection(const eTimeSection&) = default;

  // "\r\n[name]:\r\n\t[ total]...\r\n\t[normal]...\r\n\t[ peaks]...", after
  // the separator line when set.
  std::string ToString() const override;
  void Assign(const eTimeSectionBase& other) override;
  // Also copies the separator flag.
  virtual void Assign(const eTimeSection& other);

  bool HasSeparator() const { return separator_; }

 private:
  bool separator_;
};

// A keyed list of owned items keyed by their int id, with an id counter that
// hands out ids no item has.
template <class T>
class eVectorIntId : public eVector_t<T, int, eVectorItemMultiplier_Default> {
 public:
  int GetKey(const T* item) const override { return item->GetId(); }

  // The next value after the counter that no item has (wrapping at 32 bits);
  // raises when every id is taken.
  int GenerateId();
  // The last value the counter reached.
  int GetIdCounter() const { return id_counter_; }
  void SetIdCounter(int value) { id_counter_ = value; }

 protected:
  int id_counter_ = 0;
};

namespace xTimeSection {
// Raises the id-exhaustion error of eVectorIntId.
[[noreturn]] void RaiseIdOverflow(int start, size_t size);
}  // namespace xTimeSection

template <class T>
int eVectorIntId<T>::GenerateId() {
  const int start = id_counter_;
  while (true) {
    id_counter_ = static_cast<int>(static_cast<unsigned int>(id_counter_) + 1u);
    if (id_counter_ == start) xTimeSection::RaiseIdOverflow(start, this->size());
    if (!this->HasKey(id_counter_)) return id_counter_;
  }
}

// Many sections under their ids. The list owns its sections and deletes them
// when it is cleared or destroyed.
class eTimeSections : public eVectorIntId<eTimeSection> {
 public:
  eTimeSections() = default;
  eTimeSections(const eTimeSections&) = delete;
  eTimeSections& operator=(const eTimeSections&) = delete;
  ~eTimeSections() override;

  // Appends the section (the list owns it); a section with id -1 first
  // receives GenerateId().
  void Add(eTimeSection* section) override;

  // Forward to the section with the id; false when there is none.
  bool Start(int id);
  bool Stop(int id);
  bool AddValue(int id, float ms);
  bool Merge(int id, const eTimeSectionBase& section);

  // Merges each section of `other` into the one with the same id, or adds a
  // copy of it when this list has none.
  void MergeList(const eTimeSections& other);
  // Reset() of every section.
  void ResetAll();
  // The reports of all sections, in list order, concatenated.
  std::string ToString() const;
};
