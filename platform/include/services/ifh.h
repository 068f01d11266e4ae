// What the system knows about interface handles: which are sub-interfaces, and of what.
#pragma once

#include "vog/result.h"
#include "vog/types.h"

// Where an interface handle keeps the interface's index.
struct imc_ifhandle_format_t {
  uint32_t index_mask = 0;
  uint8_t index_shift = 0;
};

extern "C" {

tuk_gulvatno imc_ifhandle_get_format(imc_ifhandle_format_t* format);

tuk_gulvatno ifh_is_subinterface(uint32_t ifh, uint8_t* is_subinterface);
tuk_gulvatno ifh_2_local_parent_ifh(uint32_t ifh, uint32_t* parent);
tuk_gulvatno ifh_cnt_l2_sub_ints(uint32_t parent, uint32_t* count);

// `count` gives the capacity of `handles`, and comes back as the number written.
tuk_gulvatno ifh_2_all_l3_sub_ints(uint32_t parent, uint32_t* handles, uint32_t* count);
}
