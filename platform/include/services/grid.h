// The global resource-id service, which hands out hardware ids that are the same on every card of the system.
#pragma once

#include <cstdint>

#include "vog/result.h"

struct srv_redirectvrf_st;

using grid_client_t = uint32_t;
using grid_pool_t = uint32_t;

// Called when the service has restarted. The client registers again, tells it the ids in use, and ends the replay of
// each pool.
using grid_replay_cb_t = void (*)();

struct tuk_redirectvrf_reg_t {
  grid_client_t client = 0;
  grid_pool_t pools[3] = {};  // recycle RIFs, LIFs and encapsulation ids
};

extern "C" {

tuk_gulvatno lrid_client_init(void* event_manager, uint32_t client_attr, const char* name, grid_replay_cb_t replay,
                              uint32_t replay_attr_1, uint32_t replay_attr_2, grid_client_t* client);
tuk_gulvatno grid_client_res_replay_end_req(grid_client_t client, grid_pool_t pool);

// The adaptation core's dealings with the service on behalf of the redirect-VRF table.
tuk_gulvatno tuk_redirectvrf_reg(grid_client_t client, tuk_redirectvrf_reg_t* registration);
tuk_gulvatno vog_redirectvrf_replay();

// Stores all three recycle ids in the object, or takes none.
tuk_gulvatno tuk_redirectvrf_resource_allocate(srv_redirectvrf_st* object);
tuk_gulvatno tuk_redirectvrf_srv_resource_delete(srv_redirectvrf_st* object);
}
