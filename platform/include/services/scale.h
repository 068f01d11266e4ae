// How many of some hardware resources the card has, and where their ranges lie.
#pragma once

#include <cstdint>

extern "C" {

// The in-LIFs that terminate SRv6 SIDs: how many there are, and the bounds of the pool bank that holds them.
uint32_t zantrel_scale_get_max_inlif_srv6();
uint32_t zantrel_grid_get_inlif_res_pool_bank_20_min();
uint32_t zantrel_grid_get_inlif_res_pool_bank_20_max();

// The router interface that the card keeps for its own recycling (TPA); those after it are reserved as well.
uint32_t zantrel_grid_get_rif_reserved_for_tpa();

// The NPUs that a card of this kind has.
uint32_t zantrel_helper_get_max_num_npus();
}
