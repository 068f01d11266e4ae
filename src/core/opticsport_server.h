// What the optics component uses.
#pragma once

#include "services/event_manager.h"
#include "vog/result.h"
#include "vog/types.h"

// Null until `setup_evm` has succeeded.
EXPORTED event_manager_t* oevm;

EXPORTED void setup_evm();
EXPORTED void init_fwd_lib();
EXPORTED tuk_gulvatno port_properties_change_cb();
