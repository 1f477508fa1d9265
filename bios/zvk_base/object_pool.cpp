// The object pool: lending in creation order, growth by a fixed step.
#include "zvk_base/object_pool.h"

#include <algorithm>

#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xObjectPool {

namespace {

// Source location that the expansion report names.
constexpr const char* kExpansionSource = "bios/zvk_base/object_pool";
constexpr int kExpansionLine = 60;

}  // namespace

eObjectPool::eObjectPool(const std::string& name, int growth_step, bool log_expansions)
    : name_(name), growth_step_(std::max(growth_step, 1)), log_expansions_(log_expansions) {}

eObjectPool::~eObjectPool() { objects_.Clear(); }

void eObjectPool::Expand(int count, bool log) {
  if (count < 0) count = 0;
  const size_t old_size = objects_.size();
  objects_.ReserveMore(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    // The list captures its own reference; the creator's one ends here.
    const eReferencedHolder<eObject> object = AdoptRef(CreateObject());
    objects_.Add(object.get());
  }
  if (log) {
    xConsole::WarningS(kExpansionSource, kExpansionLine,
                       format("[eObjectPool][%1%] pool expanded to size: %2%") % name_ %
                           static_cast<unsigned long long>(old_size + static_cast<size_t>(count)));
  }
}

eObject* eObjectPool::Take() {
  for (eObject* object : objects_) {
    if (!object->IsInUse()) {
      object->SetInUse(true);
      return object;
    }
  }
  const size_t old_size = objects_.size();
  Expand(growth_step_, log_expansions_);
  eObject* object = objects_[old_size];
  object->SetInUse(true);
  return object;
}

void eObjectPool::Return(eObject* object) {
  if (object == nullptr) return;
  object->Reset();
  object->SetInUse(false);
}

bool eObjectPool::HasObjectsInUse() const {
  return std::any_of(objects_.begin(), objects_.end(),
                     [](const eObject* object) { return object->IsInUse(); });
}

}  // namespace xObjectPool
