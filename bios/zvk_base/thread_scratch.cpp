#include "zvk_base/thread_scratch.h"

namespace xBase {

eThreadScratch& ThreadScratch() {
  thread_local eThreadScratch scratch;
  return scratch;
}

}  // namespace xBase
