// Under ThreadSanitizer only: makes the hand-over of a task to cpprestsdk's
// pool threads visible to the tool.
//
// The task library (pplx) posts every task through the library's own
// scheduler, whose queue lives in libcpprest.so, which is not built with
// ThreadSanitizer. The tool then sees no order between what a thread did
// before it appended a work item and what the item does on the pool thread,
// and reports the task library's own first steps there as races. Instead of
// suppressing every report with a pool frame (which would hide real races in
// our work items), the ambient scheduler is wrapped once at start-up: each
// task is released to the tool where it is posted and acquired where it
// starts, the same order the real queue gives it.
#if defined(__SANITIZE_THREAD__)
#define ZVK_TASK_HANDOFF_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZVK_TASK_HANDOFF_TSAN 1
#endif
#endif

#ifdef ZVK_TASK_HANDOFF_TSAN

#include <sanitizer/tsan_interface.h>

#include <memory>
#include <utility>

#include <pplx/pplx.h>

namespace xAzure {
namespace {

// pplx's scheduler interface has no virtual destructor; this scheduler is
// only ever owned and destroyed as itself (make_shared below).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class eVisibleHandoffScheduler final : public pplx::scheduler_interface {
 public:
  explicit eVisibleHandoffScheduler(std::shared_ptr<pplx::scheduler_interface> inner)
      : inner_(std::move(inner)) {}

  void schedule(pplx::TaskProc_t proc, void* param) override {
    auto* handoff = new eHandoff{proc, param};
    __tsan_release(handoff);
    inner_->schedule(&Run, handoff);
  }

 private:
  struct eHandoff {
    pplx::TaskProc_t proc;
    void* param;
  };

  static void Run(void* data) {
    std::unique_ptr<eHandoff> handoff(static_cast<eHandoff*>(data));
    __tsan_acquire(handoff.get());
    handoff->proc(handoff->param);
  }

  std::shared_ptr<pplx::scheduler_interface> inner_;
};
#pragma GCC diagnostic pop

// Before any task exists: the ambient scheduler can be set only once, before
// its first use, so the library's own scheduler is made here and wrapped.
const bool g_installed = [] {
  pplx::set_ambient_scheduler(std::make_shared<eVisibleHandoffScheduler>(
      std::make_shared<pplx::details::linux_scheduler>()));
  return true;
}();

}  // namespace
}  // namespace xAzure

#endif  // ZVK_TASK_HANDOFF_TSAN
