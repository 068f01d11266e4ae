// How many batches have ended on each NPU, for the self-test tables that check the framework's batches.
#pragma once

#include "vog/types.h"

// An NPU outside 0 to 7 has no counter: it reads as 0 and is not counted.
EXPORTED uint32_t vog_wopa_brisko_get_async_batch_end_npd_cb_count(int npu);
EXPORTED void vog_wopa_brisko_increment_async_batch_end_npd_cb_count(int npu);
