// How features share the redirect-VRF object of a VRF: it exists while any of them holds a reference.
#pragma once

#include "tables/redirectvrf.h"

// The clients. Number 2 has no user.
inline constexpr uint32_t redirectvrf_client_acl = 0;
inline constexpr uint32_t redirectvrf_client_pbr = 1;
inline constexpr uint32_t redirectvrf_client_tunnel_decap = 3;
inline constexpr uint32_t redirectvrf_clients = 4;

// Flags. A client that needs the FEC takes a reference to it with its create, and drops that with its delete.
inline constexpr uint8_t redirectvrf_take_fec = 1 << 0;
inline constexpr uint8_t redirectvrf_drop_fec = 1 << 1;

// A client's copy of the object, from which it reads `fec_id[npu]` and the recycle ids.
using redirectvrf_info_t = srv_redirectvrf_st;

// Takes one reference of the client, or nothing when it fails. `info` may be null, here and in the get.
EXPORTED tuk_gulvatno tuk_server_redirectvrf_create(uint32_t client, int32_t vrf, uint8_t flags,
                                                    redirectvrf_info_t* info);

// Drops one reference of the client. The last of all is refused while an NPU counts two or more FEC references.
EXPORTED tuk_gulvatno tuk_server_redirectvrf_delete(uint32_t client, int32_t vrf, uint8_t flags);

EXPORTED tuk_gulvatno tuk_server_redirectvrf_get(uint32_t vrf, redirectvrf_info_t* info);

// Registers with the resource-id service, once at start. `event_manager` is handed on to it.
EXPORTED tuk_gulvatno tuk_server_redirectvrf_grid_reg(void* event_manager);
