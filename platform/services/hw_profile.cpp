/*
 * Each setter stores one reported value, unchecked, in the single services::hw_profile object that
 * all includers of the header share; a later report replaces the earlier one.
 */
#include "services/hw_profile.h"

#include "vog/hw_profile.h"

using services::hw_profile;

void vog_hw_profile_set_two_level_lb(uint8_t enabled) { hw_profile.two_level_lb = enabled; }
void vog_hw_profile_set_load_balance(uint32_t profile) { hw_profile.load_balance = profile; }
void vog_hw_profile_set_bundlehash_ignore_ing_port(uint8_t enabled) { hw_profile.bundlehash_ignore_ing_port = enabled; }
void vog_hw_profile_set_bundlehash_per_pkt_round_robin(uint8_t enabled) {
  hw_profile.bundlehash_per_pkt_round_robin = enabled;
}
