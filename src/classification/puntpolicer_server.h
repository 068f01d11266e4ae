// Punt policers and KMRT policers.
#pragma once

#include "tables/puntkmrtpolicer.h"
#include "tables/puntpolicer.h"

// Each reads the policer of the object's NPU back, as its table's gets do. The KMRT policer's rate and burst are
// written into the object; the punt policer's reading is only checked.
EXPORTED tuk_gulvatno srv_puntpolicer_get_internal(srv_puntpolicer_t policer);
EXPORTED tuk_gulvatno srv_puntkmrtpolicer_get_internal(srv_puntkmrtpolicer_t policer);
