// Every message class of the main service protocol, for code that handles
// many of them (the registry, jobs, senders, tests).
#pragma once

#include "sw/internal/sw_msgs_auth.h"
#include "sw/sw_msgs_delivery.h"
#include "sw/sw_msgs_lobby.h"
#include "sw/internal/sw_msgs_resource.h"
#include "sw/internal/sw_msgs_session.h"
#include "sw/internal/sw_msgs_user.h"
