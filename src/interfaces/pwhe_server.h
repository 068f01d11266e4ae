// The ports behind a pseudowire head-end.
#pragma once

#include "vog/result.h"
#include "vog/types.h"

// What a bundle of the head-end's list that cannot be found does to the walk over that list.
enum class MissingBundle { is_skipped, ends_walk };

// Adds or removes the ETM recycle entry of a LIF on every local port of the head-end. Answers the last lookup's result;
// the hardware's failures are only traced.
tuk_gulvatno update_pwhe_recycle_entries(uint32_t trans, uint32_t pwhe_intf, uint32_t lif, bool add,
                                         MissingBundle missing_bundle);
