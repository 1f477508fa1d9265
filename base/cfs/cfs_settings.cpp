// The settings of the encrypted file streams.
#include "cfs/cfs_settings.h"

namespace xCFS {

eSet<int> g_streamBufferSize("cfs_streamBufferSize", 65536);
eSet<int> g_streamBuffersPoolAutoExpandStepSize("cfs_streamBuffersPoolAutoExpandStepSize", 1);
eSet<int> g_streamBuffersPoolInitialSize("cfs_streamBuffersPoolInitialSize", 1);
// ProcessRequests raises a value below 1 to 1, so with 0 here a stream step still takes one
// request and the queue keeps moving.
eSet<int> g_streamUpdateStepProcessRequestsCountMax("cfs_streamUpdateStepProcessRequestsCountMax",
                                                    1);
eSet<float> g_controlUpdatePeriod("cfs_controlUpdatePeriod", 0.1f);

}  // namespace xCFS
