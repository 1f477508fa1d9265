// Settings of the service protocol's value library.
//
// "base_swSlotLifeTime" (int, seconds, default 120): how long the service
// client library waits, once it starts connecting to the main service, for
// the connection to come up before it gives the attempt up.
#pragma once

namespace xBase {

// The current value of "base_swSlotLifeTime", in seconds.
int GetSwSlotLifeTime();

}  // namespace xBase
