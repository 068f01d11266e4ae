// What the platform asks of an MDT bud node beyond its callbacks: setters that also mark the field set.
#pragma once

#include <cstdint>

#include "tables/mplsmdtbud.h"

EXPORTED uint32_t srv_mplsmdtbud_set_encap_id(srv_mplsmdtbud_t node, const uint32_t* value);
EXPORTED uint32_t srv_mplsmdtbud_set_lif_grid(srv_mplsmdtbud_t node, const uint32_t* value);
