// BGP policy accounting: switches on the LIF below a router interface, and a block of counters named in its wide data.
#include "common/fields.h"
#include "common/objects.h"
#include "common/trace.h"
#include "interfaces/l3intf_internal.h"
#include "sdk/l3intf.h"
#include "stats/l3intfrxbgppastats_server.h"
#include "stats/stats_object.h"
#include "tables/l2intf.h"
#include "tables/l2port.h"

namespace {

// Ties a router interface to its accounting counters in two places: the LIF beneath it carries on
// and off switches per address family, and the wide data of its RIF names the counter block.
// Starting takes the counters, stores the id for the NPU's core in bgp_pa_stats_id and writes the
// wide data from that field. Stopping switches the LIF off, gives the counters back and clears the
// wide data. Sub-interfaces differ in where their LIF is looked up and in the size of their block.
bool is_sub(const srv_l3intf_st& intf) { return intf.parent_intf != 0; }

// 0 when there is none.
uint32_t lif_below(const srv_l3intf_st& intf) {
  // Both tables are keyed by the interface's own handle, and a failed lookup reads the same as a
  // LIF of 0.
  if (is_sub(intf)) {
    const KeyObject<srv_l2intf_st> l2intf({.intf = intf.ifh});
    return tuk_srv_l2intf_get(l2intf) == result_ok ? l2intf->gport_id_lif.get() : 0;
  }
  const KeyObject<srv_l2port_st> port({.intf = intf.ifh});
  return tuk_srv_l2port_get(port) == result_ok ? port->lif.get() : 0;
}

// The wide data names a block: of 2 counters on a sub-interface, and otherwise of 32.
constexpr uint32_t counter_block(uint32_t stats_id, bool is_sub) {
  // Id 70 names block 35 on a sub-interface and block 2 otherwise. The masks keep 10 and 9 bits of
  // the block number.
  return is_sub ? stats_id / 2 & 0x3FF : stats_id / 32 & 0x1FF;
}

// Policy accounting has core 0's id in the record's first array and core 1's in the second, whatever they are called.
uint32_t first_counter(const stats_ids_arr_t& ids, uint8_t stats_on_core, uint32_t npu) {
  if (stats_on_core == stats_on_core_1) return ids.core0_ids[npu];
  // A value that selects neither core gives id 0.
  return selects_core_0(stats_on_core) ? ids.ids[npu] : 0;
}

tuk_gulvatno write_counter(const srv_l3intf_st& intf, uint32_t npu, uint16_t stats_id, bool disable) {
  const tuk_gulvatno rc =
      srv_l3intf_bgp_pa_exem_widedata_update(intf.trans_id, npu, intf.ifh, intf.l3a_intf_id, stats_id,
                                             intf.ipv4_bgp_pa_enable, intf.ipv6_bgp_pa_enable, disable, is_sub(intf));
  if (rc != result_ok)
    TRACE(VOG_L3INTF_ERROR__, "accounting counter not written", intf.trans_id, npu, intf.l3a_intf_id, rc);
  return rc;
}

}  // namespace

bool srv_l3intf_bgp_pa_feature_enabled(uint32_t npu) { return dnxsdk_get_bgp_pa_feature_enabled(npu); }

tuk_gulvatno srv_l3intf_bgp_pa_prog_extlif_info(srv_l3intf_t intf, uint32_t npu, uint32_t disable) {
  const uint32_t lif = lif_below(*intf);
  // Without a LIF there is nothing to switch. The caller gets success, so its remaining steps for
  // the NPU go on.
  if (lif == 0) {
    TRACE(VOG_L3INTF_ERROR__, "no LIF for policy accounting", intf->trans_id, npu, intf->ifh);
    return result_ok;
  }
  const bool ipv4 = intf->ipv4_bgp_pa_enable != 0;
  const bool ipv6 = intf->ipv6_bgp_pa_enable != 0;
  // An off flag needs both a disable and a family that is not enabled. With disable 1, IPv4
  // enabled and IPv6 not, IPv4 gets its on flag and IPv6 its off flag; with disable 0, IPv6 would
  // get neither.
  const extlif_info_t info{.ipv4_bgp_pa_on = ipv4,
                           .ipv6_bgp_pa_on = ipv6,
                           .ipv4_bgp_pa_off = disable != 0 && !ipv4,
                           .ipv6_bgp_pa_off = disable != 0 && !ipv6};
  const int rc = dnxsdk_prog_extlif_info(intf->trans_id, npu, &info, lif, intf->ifh, ifh_type_l3);
  if (rc != BCM_E_NONE) TRACE(VOG_L3INTF_ERROR__, "accounting not switched", intf->trans_id, npu, intf->ifh, rc);
  return rc;
}

tuk_gulvatno srv_l3intf_bgp_pa_exem_widedata_update(uint32_t trans, uint32_t npu, uint32_t ifhandle, uint32_t rif,
                                                    uint32_t stats_id, uint32_t ipv4_pa, uint32_t ipv6_pa,
                                                    uint32_t disable, uint32_t is_sub) {
  if (rif == 0) {
    TRACE(VOG_L3INTF_ERROR__, "no RIF for policy accounting", trans, npu, ifhandle);
    return result_ok;
  }
  // A disable forces block 0 and the off flag, whatever id and enables are passed. Otherwise the
  // block is named even when both families are off, with neither flag set.
  extlif_l3_widedata_t data{.bgp_pa_counter = disable != 0 ? 0 : counter_block(stats_id, is_sub != 0),
                            .bgp_pa_on = disable == 0 && (ipv4_pa != 0 || ipv6_pa != 0),
                            .bgp_pa_off = disable != 0};
  return dnxsdk_extlif_exem_l3_widedata_update(trans, npu, ifhandle, ifh_type_l3, rif, &data);
}

tuk_gulvatno start_accounting(srv_l3intf_t intf, uint32_t npu) {
  stats_ids_arr_t ids{};
  tuk_srv_l3intfrxbgppastats_cre_del_upd(intf, /*remove=*/0, &ids, is_sub(*intf));
  // The id has to be stored before the next call, which reads it from the interface.
  intf->bgp_pa_stats_id.set(first_counter(ids, intf->stats_on_core, npu));
  return rewrite_accounting(intf, npu);
}

tuk_gulvatno rewrite_accounting(srv_l3intf_t intf, uint32_t npu) {
  return write_counter(*intf, npu, intf->bgp_pa_stats_id, /*disable=*/false);
}

tuk_gulvatno clear_accounting_data(srv_l3intf_t intf, uint32_t npu) {
  return write_counter(*intf, npu, /*stats_id=*/0, /*disable=*/true);
}

void delete_accounting_counters(srv_l3intf_t intf) {
  // An update takes a set id as the sign that counters are held, so the id goes together with
  // them.
  forget(intf->bgp_pa_stats_id);
  stats_ids_arr_t unused{};
  tuk_srv_l3intfrxbgppastats_cre_del_upd(intf, /*remove=*/1, &unused, is_sub(*intf));
}

tuk_gulvatno stop_accounting(srv_l3intf_t intf, uint32_t npu) {
  // The LIF stops counting before its counters are given back. A failure here is traced but not
  // returned; only the wide data write decides the result.
  srv_l3intf_bgp_pa_prog_extlif_info(intf, npu, /*disable=*/1);
  delete_accounting_counters(intf);
  return clear_accounting_data(intf, npu);
}
