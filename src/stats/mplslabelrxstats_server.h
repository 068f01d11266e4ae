// The builders through which incoming labels keep their receive statistics objects.
#pragma once

#include "tables/mplslabel.h"

// Each queues a write of the label's object and answers 0, or `result_null_object` without a label.
EXPORTED tuk_gulvatno tuk_srv_mplslabelrxstats_add(srv_mplslabel_t label);
EXPORTED tuk_gulvatno tuk_srv_mplslabelrxstats_remove(srv_mplslabel_t label);
