// The framework's store of the hardware profile: the load-balancing settings that are in effect on the card.
#pragma once

#include <cstdint>

extern "C" {

void vog_hw_profile_set_two_level_lb(uint8_t enabled);
void vog_hw_profile_set_load_balance(uint32_t profile);
void vog_hw_profile_set_bundlehash_ignore_ing_port(uint8_t enabled);
void vog_hw_profile_set_bundlehash_per_pkt_round_robin(uint8_t enabled);
}
