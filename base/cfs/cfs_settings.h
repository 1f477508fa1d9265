// Settings of the encrypted file streams.
//
//   cfs_streamBufferSize                         bytes of each pooled work buffer (65536)
//   cfs_streamBuffersPoolAutoExpandStepSize      buffers the pool adds when none is free (1)
//   cfs_streamBuffersPoolInitialSize             buffers the pool creates at once (1)
//   cfs_streamUpdateStepProcessRequestsCountMax  requests one stream step processes (1)
//   cfs_controlUpdatePeriod                      seconds between two passes of a control (0.1)
//
// Pools read the buffer settings when they are created; streams and controls
// read the other two at each step.
#pragma once

#include "zvk_base/set.h"

namespace xCFS {

extern eSet<int> g_streamBufferSize;
extern eSet<int> g_streamBuffersPoolAutoExpandStepSize;
extern eSet<int> g_streamBuffersPoolInitialSize;
extern eSet<int> g_streamUpdateStepProcessRequestsCountMax;
extern eSet<float> g_controlUpdatePeriod;

}  // namespace xCFS
