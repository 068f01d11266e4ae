/*
 * Gives a redirect object one id from each of three pools, and takes them back. A client starts
 * with lrid_client_init, registers with tuk_redirectvrf_reg and may then allocate. After a restart
 * it must register again and then call vog_redirectvrf_replay before any id is given. The flags
 * that enforce this are shared by the whole file and have no lock.
 */
#include "services/resource_ids.h"

#include <array>
#include <numeric>
#include <utility>

#include "services/grid.h"
#include "tables/redirectvrf.h"

namespace {

constexpr grid_client_t only_client = 1;
constexpr uint32_t booking_npu = 0;

struct Pool {
  asic::IdPool& ids;
  vog::Field<uint32_t> srv_redirectvrf_st::*field;
};

// A pool's handle is its position.
const std::array<Pool, 3> pools{{
    {hw::redirect_rifs, &srv_redirectvrf_st::recycle_rif},
    {hw::redirect_lifs, &srv_redirectvrf_st::recycle_lif},
    {hw::redirect_encap_ids, &srv_redirectvrf_st::recycle_encap_id},
}};

grid_replay_cb_t replay_callback = nullptr;
bool registered = false;
// True at first, when there is nothing to replay; only a restart clears it.
bool knows_ids_in_use = true;
std::vector<std::string> ended_replays;
std::vector<services::ResourceIdClient> started_clients;

}  // namespace

// Both flags fall before the callback runs, so the client finds the service already closed. The
// exchange empties the list, so each restart answers only names added since the last one.
std::vector<std::string> services::restart_resource_id_service() {
  registered = knows_ids_in_use = false;
  if (replay_callback != nullptr) replay_callback();
  return std::exchange(ended_replays, {});
}

const std::vector<services::ResourceIdClient>& services::resource_id_clients() { return started_clients; }

// Each start is recorded, but only the latest replay callback is kept, and all clients get the
// same handle.
tuk_gulvatno lrid_client_init(void*, uint32_t client_attr, const char* name, grid_replay_cb_t replay,
                              uint32_t replay_attr_1, uint32_t replay_attr_2, grid_client_t* client) {
  started_clients.push_back({client_attr, name != nullptr ? name : "", replay_attr_1, replay_attr_2});
  replay_callback = replay;
  *client = only_client;
  return result_ok;
}

tuk_gulvatno grid_client_res_replay_end_req(grid_client_t client, grid_pool_t pool) {
  if (client != only_client || pool >= pools.size()) return result_invalid_request;
  ended_replays.emplace_back(pools[pool].ids.name());
  return result_ok;
}

tuk_gulvatno tuk_redirectvrf_reg(grid_client_t client, tuk_redirectvrf_reg_t* registration) {
  if (client != only_client) return result_invalid_request;
  registration->client = client;
  // Writes 0, 1, 2 and so on, which are the positions in pools that grid_client_res_replay_end_req
  // expects back.
  std::iota(std::begin(registration->pools), std::end(registration->pools), 0);
  registered = true;
  return result_ok;
}

// Counts only after registration; called earlier, it leaves allocation closed.
tuk_gulvatno vog_redirectvrf_replay() {
  knows_ids_in_use = registered;
  return registered ? result_ok : result_invalid_request;
}

tuk_gulvatno tuk_redirectvrf_resource_allocate(srv_redirectvrf_st* object) {
  if (!registered || !knows_ids_in_use) return result_invalid_request;
  for (const Pool& pool : pools) {
    uint32_t id = 0;
    if (const int rc = pool.ids.allocate(booking_npu, id)) {
      // Gives back what earlier pools gave: if the third is exhausted, the first two ids are freed
      // and cleared.
      tuk_redirectvrf_srv_resource_delete(object);
      return tuk_table_bcm_error_to_gulvatno(rc);
    }
    (object->*pool.field).set(id);
  }
  return result_ok;
}

// Skips fields that are not set, so it suits a half-filled object and frees nothing when called
// again.
tuk_gulvatno tuk_redirectvrf_srv_resource_delete(srv_redirectvrf_st* object) {
  for (const Pool& pool : pools) {
    vog::Field<uint32_t>& id = object->*pool.field;
    if (id.is_set()) pool.ids.free(booking_npu, id);
    id.clear();
  }
  return result_ok;
}
