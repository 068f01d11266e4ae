// Compressed IPv6 multicast groups: on the second generation without an external TCAM, a route matches a short id in
// place of its source, and a source-compression entry on each NPU maps the source to that id.
#include "routing/ip6mc_comp_grp_server.h"

#include "common/callbacks.h"
#include "common/id_bitmap.h"
#include "common/objects.h"
#include "sdk/ipmc.h"
#include "tables/ip6mc_comp_grp.h"
#include "tuk/core.h"

namespace {

using Group = srv_ip6mc_comp_grp_st;

constexpr uint32_t compressed_ids = 40960;
constexpr ipv6_bytes_t all_ones = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

LowestFreeIds<compressed_ids> ids;

// The SDK's record of the compression. The source's mask is not the object's: the id stands for one source.
bcm_ipmc_addr_t compression_of(const Group& group) {
  bcm_ipmc_addr_t record;
  bcm_ipmc_addr_t_init(&record);
  record.s_ip_addr = group.comp_id;
  record.s_ip6_addr = group.source;
  record.vid = 0;
  record.s_ip6_mask = all_ones;
  return record;
}

tuk_gulvatno traced(const Group& group, int rc) {
  if (rc != 0) TRACE(VOG_IP6MC_COMP_GRP_ERROR__, "source compression not written", group.trans_id, rc);
  return tuk_table_bcm_error_to_gulvatno(rc);
}

}  // namespace

tuk_gulvatno srv_ip6mc_comp_grp_reserve_id(uint32_t npu, srv_ip6mc_comp_grp_t group) {
  if (npu != 0) return result_ok;
  const std::optional<uint32_t> id = ids.take();
  if (!id) return FAILURE(result_invalid_argument, VOG_INIT_ERROR__, "no compressed id left", group->trans_id);
  group->comp_id.set(static_cast<uint16_t>(*id));
  return result_ok;
}

tuk_gulvatno srv_ip6mc_comp_grp_release_id(uint32_t npu, release_id_ctx_t* ctx) {
  const srv_ip6mc_comp_grp_t group = vog_srv_base_to_ip6mc_comp_grp(ctx->obj);
  if (group == nullptr || group->comp_id == 0) {
    return FAILURE(result_invalid_argument, VOG_IP6MC_COMP_GRP_ERROR__, "group holds no compressed id", npu);
  }
  if (npu == 0 && !ids.release(group->comp_id)) {
    TRACE(VOG_IP6MC_COMP_GRP_ERROR__, "compressed id was not taken", group->trans_id, group->comp_id, ids.in_use());
  }
  return result_ok;
}

tuk_gulvatno srv_ip6mc_comp_grp_create(srv_ip6mc_comp_grp_t group) {
  bcm_ipmc_addr_t record = compression_of(*group);
  return traced(*group, bcm_ipmc_config_add(tuk_core_get_npu_id(group), &record));
}

tuk_gulvatno srv_ip6mc_comp_grp_delete(srv_ip6mc_comp_grp_t group) {
  bcm_ipmc_addr_t record = compression_of(*group);
  return traced(*group, bcm_ipmc_config_remove(tuk_core_get_npu_id(group), &record));
}

void srv_ip6mc_comp_grp_set_tcam_entry_id() {}

// The callers hold the FEC-id lock, which the nested write must not: it runs this table's own phases.
tuk_gulvatno tuk_srv_ip6mc_comp_grp_cre_del(srv_ip6mcroute_t route, uint32_t is_create) {
  const uint32_t trans = vog_srv_ip6mcroute_get_trans_id(route);
  const KeyObject<Group> group({.vrf = 0, .source = route->src_ip6_addr, .source_mask = route->src_ip6_mask});
  if (group == nullptr) return FAILURE(result_no_memory, VOG_IP6MC_COMP_GRP_ERROR__, "no key object", trans);
  tuk_gulvatno rc = result_ok;
  tuk_core_fec_id_unlock();
  if (is_create != 0) {
    tuk_ip6mc_comp_grp_set_create_opt(group, vog_create_counted);
    rc = tuk_srv_ip6mc_comp_grp_create(group);
  } else {
    rc = tuk_srv_ip6mc_comp_grp_delete(group);
    if (rc == result_object_not_found) rc = result_ok;
  }
  tuk_core_fec_id_lock();
  if (rc != result_ok && rc != result_object_exists) {
    TRACE(VOG_IP6MC_COMP_GRP_ERROR__, "compressed group not written", trans, is_create, rc);
  }
  return rc;
}

SUCCEEDS(ip6mc_comp_grp, update_reserve_id, update_release_id, update)
GETS_SUCCEED(ip6mc_comp_grp)
