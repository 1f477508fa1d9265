// A growing pool of reusable objects of one kind.
//
// Objects that are needed often and briefly (data buffers, for instance) are
// created once and lent out again and again. A subclass says how to make one
// object; the pool lends free objects in creation order, takes them back
// (resetting them) and grows by a fixed step when every object is lent out.
// It never shrinks and never destroys an object before the pool itself goes.
//
//   class eBufferPool : public xObjectPool::eObjectPool {
//    public:
//     eBufferPool() : eObjectPool("buffers", 4, true) { Expand(4, false); }
//     xObjectPool::eObject* CreateObject() override { return new eBuffer; }
//   };
//   eBuffer* buffer = pool.TakeAs<eBuffer>();
//   ...
//   pool.Return(buffer);
//
// The pool takes no lock: callers that share one between threads serialise
// their calls to it.
#pragma once

#include <string>

#include "zvk_base/container_template.h"
#include "zvk_base/referenced.h"

namespace xObjectPool {

// The base of every poolable object.
class eObject : public virtual eReferenced {
 public:
  eObject() = default;

  // Brings the object back to its fresh state; called by the pool whenever
  // the object is returned.
  virtual void Reset() = 0;

  // Whether the object is lent out.
  bool IsInUse() const { return in_use_; }
  void SetInUse(bool in_use) { in_use_ = in_use; }

 private:
  bool in_use_ = false;
};

// Every object of a pool, in creation order; holds one reference per object.
class ePoolObjects : public eRefVectorGeneric<eObject> {};

class eObjectPool {
 public:
  // An empty pool. `growth_step` (raised to 1 when smaller) is the number of
  // objects added when a take finds none free; `log_expansions` makes such a
  // growth report the new size as a console warning.
  eObjectPool(const std::string& name, int growth_step, bool log_expansions);
  eObjectPool(const eObjectPool&) = delete;
  eObjectPool& operator=(const eObjectPool&) = delete;
  // Releases every object, lent or not: borrowers return theirs first.
  virtual ~eObjectPool();

  // A new object on the heap with its first reference, which passes to the
  // pool.
  virtual eObject* CreateObject() = 0;

  // Adds `count` new objects at the end; with `log`, reports the new size.
  void Expand(int count, bool log);
  // Lends the earliest-created free object, growing the pool by the growth
  // step when none is free. The pool keeps its reference: the borrower does
  // not release the object.
  eObject* Take();
  // Take() converted to the subclass's own object class.
  template <class T>
  T* TakeAs() {
    return dynamic_cast<T*>(Take());
  }
  // Resets the object and marks it free. Neither ownership nor the in-use
  // flag is checked: returning a free object resets it again.
  void Return(eObject* object);

  // True when some object is lent out.
  bool HasObjectsInUse() const;
  // Number of objects in the pool, lent or free.
  int GetCount() const { return static_cast<int>(objects_.size()); }

  const std::string& GetName() const { return name_; }
  int GetGrowthStep() const { return growth_step_; }

 private:
  const std::string name_;
  const int growth_step_;
  const bool log_expansions_;
  ePoolObjects objects_;
};

}  // namespace xObjectPool
