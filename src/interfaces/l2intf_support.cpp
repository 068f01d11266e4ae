// What the create, update and delete of an L2 sub-interface share: tag edits, the egress in-LIF, ETM recycle entries,
// the default LIF of bundles, and the resource accounts.
#include <cerrno>

#include "core/bundle_members.h"
#include "interfaces/extlif.h"
#include "interfaces/l2intf.h"
#include "interfaces/l2intf_server.h"
#include "interfaces/pwhe_server.h"
#include "sdk/etm.h"
#include "sdk/resource_stats.h"
#include "tables/l3if.h"

using namespace l2;

namespace {

// TPIDs of the IEEE 802.1Q and 802.1ad tags. The first decides whether customer_vlans answers
// anything, the second can override the egress tag format.
constexpr uint32_t customer_tpid = 0x8100;
constexpr uint32_t service_tpid = 0x88A8;

// How each account numbers L2 sub-interfaces.
constexpr uint32_t inlif_kind = 1;
constexpr uint32_t encap_kind = 12;
constexpr uint32_t ac_encap_kind = 2;
constexpr uint32_t isem1_kind = 1;
constexpr uint32_t isem2_kind = 8;

// One row ties a rewrite type to the tag format that each chip generation uses for it. Where
// depends_on_tpid is set, a service TPID overrides both columns.
struct TagFormat {
  uint8_t rewrite_type;
  uint8_t first_generation;
  uint8_t second_generation;
  bool depends_on_tpid;
};

constexpr uint8_t service_tag_format = 255;
// Searched in order by rewrite type, each of which has one row. Type 2 with TPID 0x8100 gives 6 on
// the first generation and 8 on the second, but with 0x88A8 it gives 255 on both.
constexpr std::array<TagFormat, 8> tag_formats{{
    {1, 2, 2, true},
    {2, 6, 8, true},
    {16, 1, 1, false},
    {17, 3, 3, false},
    {18, 4, 4, true},
    {32, 5, 5, false},
    {33, 7, 7, false},
    {34, 6, 6, true},
}};

// Entries of the two exact-match tables. The counts wrap at a byte.
struct IsemEntries {
  uint8_t isem1 = 0;
  uint8_t isem2 = 0;
};

// Works from the match fields as they stand at the call and keeps no earlier count. So the
// accounts balance only if entries are given back with the same match that they were taken with.
IsemEntries srv_l2intf_isem_entry_count(uint32_t npu, srv_l2intf_t l2intf) {
  const std::span<const match_encap_t> outer = entries_of(l2intf->match_encap_list);
  const bool exact = l2intf->exact_match != 0;
  IsemEntries entries;
  if (l2intf->match_criteria == match_untagged) {
    entries.isem1 = 1;
  } else if (l2intf->match_criteria == match_outer_and_inner) {
    // Each outer tag pairs with each inner one: 3 outer and 4 inner entries take 12.
    entries.isem1 = outer.size() * entries_of(l2intf->match_encap_list_inner).size();
  } else if (l2intf->match_criteria == match_vlan_list && is_gen2(npu)) {
    // An exact match takes one entry however long the list is. Otherwise each VLAN entry takes
    // two, so a list of 3 takes 6.
    entries.isem1 = exact ? 1 : 2 * outer.size();
  } else if (l2intf->match_criteria == match_vlan_list) {
    // On the first generation the second tag picks the table, and a match that is not exact adds
    // one more entry in the second table. Three entries, one of them with a second tag, not exact:
    // isem1 is 2 and isem2 is 1 + 3 = 4.
    for (const match_encap_t& entry : outer) {
      ++(entry.second_tag != 0 ? entries.isem2 : entries.isem1);
      if (!exact) ++entries.isem2;
    }
  }
  // The first generation takes one more entry whatever the criteria, even for those that no branch
  // above handles. An untagged match thus counts 2 there and 1 on the second generation.
  if (!is_gen2(npu)) ++entries.isem1;
  return entries;
}

}  // namespace

std::vector<uint16_t> l2::customer_vlans(srv_l2intf_t l2intf) {
  std::vector<uint16_t> vlans;
  // The TPID of the first entry stands for the whole list; those of later entries are not looked
  // at.
  if (l2intf->match_criteria != match_vlan_list || l2intf->match_encap_list->entries[0].tpid != customer_tpid) {
    return vlans;
  }
  for (const match_encap_t& entry : entries_of(l2intf->match_encap_list)) {
    if (entry.vlan != no_match_vlan) vlans.push_back(entry.vlan);
  }
  return vlans;
}

// Reads the ingress rewrite, despite its name, and so fits the VLANs of that same rewrite that
// callers pass beside it. A type without a row in the table answers 0.
uint8_t srv_l2intf_egress_tag_format_get(srv_l2intf_t l2intf, uint32_t npu) {
  const rewrite_info_t& rewrite = l2intf->rewrite_info_ingress;
  for (const TagFormat& format : tag_formats) {
    if (format.rewrite_type != rewrite.type) continue;
    // Must come before the choice by generation, since the service format is the same on both.
    if (format.depends_on_tpid && rewrite.tpid == service_tpid) return service_tag_format;
    return is_gen2(npu) ? format.second_generation : format.first_generation;
  }
  return 0;
}

// A failure is only traced: the caller gets no result and carries on.
void l2::edit_ingress_tags(srv_l2intf_t l2intf, uint32_t npu) {
  const rewrite_info_t& rewrite = l2intf->rewrite_info_ingress;
  if (const int rc =
          dnxsdk_l2_ingress_vlan_edit(l2intf->trans_id, npu, l2intf->gport_id_lif,
                                      srv_l2intf_egress_tag_format_get(l2intf, npu), rewrite.vlan_1, rewrite.vlan_2)) {
    TRACE(VOG_L2INTF_ERROR__, "ingress VLAN edit failed", l2intf->trans_id, l2intf->l2_intf_update_op,
          l2intf->gport_id_lif, npu, rc);
  }
}

int l2::edit_egress_tags(srv_l2intf_t l2intf, uint32_t npu, uint32_t gport) {
  const rewrite_info_t& rewrite = l2intf->rewrite_info_egress;
  const int rc = dnx_rewrite_profile_egress(l2intf->trans_id, npu, gport, rewrite.type, rewrite.tpid, rewrite.vlan_1,
                                            rewrite.vlan_2);
  if (rc != BCM_E_NONE) {
    TRACE(VOG_L2INTF_ERROR__, "egress rewrite failed", l2intf->trans_id, l2intf->l2_intf_update_op, gport, npu, rc);
  }
  return rc;
}

// The second generation needs one only in ETM mode.
int srv_l2intf_egress_inlif_add(srv_l2intf_t l2intf, uint32_t npu) {
  const bool gen2 = is_gen2(npu);
  // Starts from the id already held, so that where no add is needed the store at the end writes
  // the same value back.
  uint32_t inlif = l2intf->egress_local_inlif[npu];
  if (!gen2 || is_in_etm_mode(l2intf)) {
    const rewrite_info_t& rewrite = l2intf->rewrite_info_ingress;
    // A bundle's gport goes before the system port; zero means that the sub-interface is not on a
    // bundle.
    const uint32_t port = l2intf->lagport_gport != 0 ? l2intf->lagport_gport.get() : l2intf->sys_port_id.get();
    // Only the second generation counts, and then not for multicast transmit. It also replaces in
    // place once the NPU has an id, where the first generation always adds.
    const int rc = dnxsdk_l2_egress_inlif_add(
        l2intf->trans_id, npu, l2intf->local_outlif[npu], port, gen2 ? l2intf->gport_id_lif : l2intf->vlan_port_gport,
        l2intf->ing_failover_id[npu], srv_l2intf_egress_tag_format_get(l2intf, npu), rewrite.vlan_1, rewrite.vlan_2,
        /*counted=*/gen2 && !is_multicast_tx(l2intf), /*replace=*/gen2 && l2intf->egress_local_inlif.is_set(npu),
        &inlif);
    // Leaves before the store, so a failed add keeps the id held before.
    if (rc < 0) return rc;
  }
  l2intf->egress_local_inlif.set(npu, inlif);
  return BCM_E_NONE;
}

// Tries the three kinds of parent in turn: PWHE, bundle, single port. The PWHE call is not given
// the NPU, unlike the other two.
int srv_l2intf_etm_recycle_update(srv_l2intf_t l2intf, uint32_t npu, bool add) {
  const uint32_t trans = l2intf->trans_id;
  if (l2intf->intf_type == on_pwhe) {
    return static_cast<int>(
        update_pwhe_recycle_entries(trans, l2intf->parent_intf, l2intf->gport_id_lif, add, MissingBundle::is_skipped));
  }
  if (l2intf->lagport_gport != 0) {
    const int rc = dnxsdk_trunk_etm_flp_entry_add_del(trans, npu, l2intf->intf, l2intf->parent_intf,
                                                      l2intf->gport_id_lif, /*is_sub_interface=*/true, add);
    if (rc != BCM_E_NONE) TRACE(VOG_L2INTF_ERROR__, "bundle's ETM entries failed", trans, npu, l2intf->intf, add, rc);
    return rc;
  }
  const etm_flp_entry_t entry{.pp_port = l2intf->l2_port_id,
                              .ifhandle = l2intf->intf,
                              .parent_ifhandle = l2intf->parent_intf,
                              .lif = l2intf->gport_id_lif,
                              .is_plain_port = 1};
  const int rc = dnxsdk_recycle_etm_flp_entry_add_del(trans, npu, l2intf->core, &entry, add);
  if (rc != BCM_E_NONE) TRACE(VOG_L3IF_ERROR__, "port's ETM entry failed", trans, npu, l2intf->intf, add, rc);
  return rc;
}

// Stands in when a default LIF is taken off: the port is pointed at this one, with enable still
// true, on both generations.
uint32_t l2::reserved_default_gport() { return default_lif_gport(tuk_glif_rsv_lif(reserved_default_lif)); }

int srv_l2intf_dflt_lif_update(srv_l2intf_t l2intf, uint32_t npu, bool set) {
  const uint32_t trans = l2intf->trans_id;
  const bool is_ports_own = l2intf->l2_intf_type == default_lif_type;
  // For this type the bundle comes from port_intf, so nothing can be programmed until that is set.
  // EAGAIN is answered before any SDK call, on either generation.
  if (is_ports_own && !l2intf->port_intf.is_set()) {
    TRACE(VOG_L2INTF_ERROR__, "bundle not known yet", trans, npu, l2intf->intf);
    return EAGAIN;
  }
  const uint32_t bundle = is_ports_own ? l2intf->port_intf : l2intf->intf;
  const uint32_t gport = l2intf->gport_id_lif;
  // The second generation sets the default LIF once, on the bundle's own gport. The first has to
  // set it on each member port, which needs the bundle's handle to find them.
  const int rc = is_gen2(npu) ? dnxsdk_l2_port_dflt_lif_update(trans, npu, l2intf->lagport_gport,
                                                               set ? gport : reserved_default_gport(), /*enable=*/true)
                              : dnxsdk_set_dflt_lif_np_bdl_members(trans, bundle, npu, gport, set);
  TRACE(rc == BCM_E_NONE ? VOG_L2INTF_EVENT__ : VOG_L2INTF_ERROR__, "bundle's default LIF", trans, npu, bundle, gport,
        set, rc);
  return rc;
}

int dnxsdk_set_dflt_lif_np_bdl_members(uint32_t trans, uint32_t bundle, uint32_t npu, uint32_t gport, uint32_t set) {
  std::vector<uint32_t> ports;
  // Without the member list no port is touched.
  if (const tuk_gulvatno rc = find_member_ports(trans, bundle, npu, ports)) {
    return static_cast<int>(FAILURE(rc, VOG_L2INTF_ERROR__, "bundle's members not found", trans, npu, bundle));
  }
  const uint32_t lif = set != 0 ? gport : reserved_default_gport();
  FirstFailure failure;
  // Goes on past a member that fails, so that the others still get their LIF; the first failure is
  // what the caller sees.
  for (const uint32_t port : ports) {
    const int rc = dnxsdk_l2_port_dflt_lif_update(trans, npu, port, lif, /*enable=*/true);
    if (rc != BCM_E_NONE) TRACE(VOG_L2INTF_ERROR__, "member's default LIF failed", trans, npu, port, lif, rc);
    failure.note(rc);
  }
  return static_cast<int>(failure);
}

int l2::set_force_forwarding(srv_l2intf_t l2intf, uint32_t npu, bool enable) {
  const uint32_t trans = l2intf->trans_id;
  const uint32_t port = l2intf->l2_port_id;
  // A failure here is traced but does not stop the NetFlow step, and the answer is that of the
  // NetFlow step alone.
  if (const int rc = dnxsdk_rx_recycle_force_forward(npu, port, l2intf->trap_gport_id, enable); rc < 0) {
    TRACE(VOG_L2INTF_ERROR__, "force forwarding failed", trans, npu, port, enable, rc);
  }
  const int rc = dnxsdk_rx_nf_port_class_set(trans, npu, l2intf->intf, l2intf->lagport_gport != 0, port,
                                             l2intf->netflow_enable, enable);
  if (rc < 0) TRACE(VOG_L2INTF_ERROR__, "NetFlow port class failed", trans, npu, port, enable, rc);
  return rc;
}

// An mstag of 0 is what an NPU that leaves passes to take its tag off. The hardware id is handed
// over by pointer to the slot of this NPU.
int l2::set_mstag(srv_l2intf_t l2intf, uint32_t npu, uint8_t mstag) {
  const int rc =
      dnxsdk_l2_mstag_update(npu, l2intf->vlan_port_gport, mstag, &l2intf->mstag_hw_id.edit(npu), l2intf->trans_id);
  if (rc != BCM_E_NONE) TRACE(VOG_L2INTF_ERROR__, "MSTP tag failed", l2intf->trans_id, npu, l2intf->intf, mstag, rc);
  return rc;
}

int l2::publish_fwd_proto(srv_l2intf_t l2intf, uint32_t npu, bool set) {
  // Outside the single line card datapath nothing is published, and that counts as success.
  if (!zantrel_config_get_is_single_lc_datapath()) return BCM_E_NONE;
  const tuk_gulvatno rc = tuk_srv_extlif_l2intf_proto_update(l2intf->intf, npu, l2intf->l2intf_fwd_proto, set);
  if (rc != result_ok) {
    TRACE(VOG_L2INTF_ERROR__, "L2 protocol flags failed", l2intf->trans_id, l2intf->l2_intf_update_op,
          l2intf->gport_id_lif, npu, rc);
  }
  return static_cast<int>(rc);
}

// The SDK result is passed on unchecked, here and in the two accounts below, so each call hands
// the accounting both the operation and how it ended.
void l2::account_inlif(srv_l2intf_t l2intf, uint32_t npu, uint32_t operation, int sdk_result) {
  const auto update = is_gen2(npu) ? jericho_inlif1_resource_stats_update : jericho_inlif_resource_stats_update;
  update(npu, operation, sdk_result, l2intf, inlif_kind, /*count=*/1);
}

void l2::account_encap(srv_l2intf_t l2intf, uint32_t npu, uint32_t operation, int sdk_result) {
  jericho_encap_resource_stats_update(npu, operation, sdk_result, l2intf, encap_kind, /*count=*/1);
  // The second generation keeps an additional account for the same entry, under its own kind
  // number.
  if (is_gen2(npu)) {
    jericho_encap_AC_resource_stats_update(npu, operation, sdk_result, l2intf, ac_encap_kind, /*count=*/1);
  }
}

void l2::account_isem(srv_l2intf_t l2intf, uint32_t npu, uint32_t operation, int sdk_result) {
  const auto [isem1, isem2] = srv_l2intf_isem_entry_count(npu, l2intf);
  // A table that the match does not use is left out instead of being updated with a count of 0.
  if (isem1 != 0) jericho_isem1_resource_stats_update(npu, operation, sdk_result, l2intf, isem1_kind, isem1);
  if (isem2 != 0) jericho_isem2_resource_stats_update(npu, operation, sdk_result, l2intf, isem2_kind, isem2);
}

void l2::trace_lif_deletes(srv_l2intf_t l2intf, uint32_t npu, const ServiceResults& results) {
  // Any result other than zero, positive ones included, makes this an error trace. The results are
  // in the order of the services, with the main LIF first.
  if (results == ServiceResults{}) {
    TRACE(VOG_L2INTF_EVENT__, "LIFs deleted", l2intf->trans_id, npu, l2intf->intf);
  } else {
    TRACE(VOG_L2INTF_ERROR__, "not all LIFs deleted", l2intf->trans_id, npu, l2intf->intf, results[0], results[1],
          results[2], results[3]);
  }
}
