// The identifiers of tunnel terminations, which MDT terminations take as well: in-LIFs of resource-pool bank 25.
#pragma once

#include "vog/result.h"
#include "vog/types.h"

inline constexpr uint32_t no_decap_tunnel_id = 0xFFFFFFFF;

// Takes the lowest free id; result_no_free_id when all are taken.
EXPORTED tuk_gulvatno tuk_iptunneldecap_alloc_tunnel_id(uint32_t* id);

// An id outside the range is left alone.
EXPORTED void tuk_iptunneldecap_release_tunnel_id(uint32_t id);
