// What the punt table offers to other tables.
#pragma once

#include "vog/types.h"

// The punt reasons that the table server treats apart.
inline constexpr uint32_t punt_reason_drop = 43;
inline constexpr uint32_t punt_reason_bfd_receive = 169;
inline constexpr uint32_t punt_reason_sr_label = 171;

inline constexpr uint32_t no_drop_fec = 0xFFFFFFFF;

// The FEC for traffic that must be discarded, the same on every NPU. `no_drop_fec` until its punt reason is created.
EXPORTED uint32_t srv_punt_get_drop_fec();
