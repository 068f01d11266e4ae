#include "asic/extlif.h"

#include <algorithm>

#include "asic/lif.h"
#include "sdk/extlif.h"
#include "tables/extlif.h"

using asic::Call;
using asic::lif_of;
using asic::Mode;
using asic::Values;

namespace {

struct Change {
  const char* name;
  uint32_t value;
  uint32_t applies;
};

Values applied(std::initializer_list<Change> changes) {
  Values values;
  for (const Change& change : changes) {
    if (change.applies != 0) values.set(change.name, change.value);
  }
  return values;
}

int merge_attributes(uint32_t npu, uint32_t ifh, uint32_t gport, const extlif_info_t& info) {
#define ATTRIBUTE(name) \
  { #name, info.name, info.name##_set }
  return hw::lif_attributes.write(
      Mode::merge, npu, {ifh},
      applied({{"lif", lif_of(gport), gport},
               ATTRIBUTE(ipv4_acl_id),
               ATTRIBUTE(ipv6_acl_id),
               ATTRIBUTE(qos_id),
               ATTRIBUTE(qos_id_egress),
               ATTRIBUTE(policer),
               ATTRIBUTE(l2_rewrite_inner_vlan),
               ATTRIBUTE(l2_acl_id),
               ATTRIBUTE(stats_id),
               ATTRIBUTE(lif_attr_20),
               ATTRIBUTE(lif_attr_21),
               ATTRIBUTE(lif_attr_22),
               ATTRIBUTE(v4_flowspec),
               ATTRIBUTE(v6_flowspec),
               ATTRIBUTE(span_id_rx),
               ATTRIBUTE(span_id_tx),
               ATTRIBUTE(ipv4_egr_acl_id),
               ATTRIBUTE(ipv6_egr_acl_id),
               {"span_acl", info.span_acl, info.span_id_rx_set | info.span_id_tx_set},
               {"ipv4_bgp_pa", info.ipv4_bgp_pa_on, info.ipv4_bgp_pa_on | info.ipv4_bgp_pa_off},
               {"ipv6_bgp_pa", info.ipv6_bgp_pa_on, info.ipv6_bgp_pa_on | info.ipv6_bgp_pa_off}}));
#undef ATTRIBUTE
}

template <class WideData>
int merge_wide_data(asic::Table& table, uint32_t npu, uint32_t id, const Values& changes, WideData& data) {
  const std::optional<Values> before = table.find(npu, {id});
  Values after = before.value_or(Values{});
  after.merge(changes);
  const bool holds_a_value = std::ranges::any_of(after, [&](const Values::Named& named) {
    return named.first != table.key_names().front() && named.second.number() != 0;
  });
  data.status = holds_a_value == before.has_value() ? 0 : holds_a_value ? widedata_created : widedata_removed;
  if (holds_a_value) return table.write(Mode::merge, npu, {id}, changes);
  return before ? table.erase(npu, {id}) : BCM_E_NONE;
}

}  // namespace

uint32_t G_dnxsdk_program_global_encap = 0;

void asic::drop_lif_attributes(uint32_t npu, uint32_t gport) {
  hw::lif_attributes.erase_where(npu, {{"lif", lif_of(gport)}});
  hw::inlif_data.erase(npu, {lif_of(gport)});
}

int dnxsdk_prog_extlif_info(uint32_t trans, uint32_t npu, const extlif_info_t* info, uint32_t lif, uint32_t ifh,
                            uint8_t ifh_type) {
  return SDK_CALL(trans, npu, lif, ifh, ifh_type).run([&](const Call&) {
    return merge_attributes(npu, ifh, lif, *info);
  });
}

int dnxsdk_extlif_l2intf_sub_intf_update(const extlif_sub_intf_ctx_t* ctx, uint32_t intf_type) {
  return SDK_CALL(ctx->trans, ctx->npu, ctx->parent_ifh, ctx->child_ifh, intf_type).run([&](const Call&) {
    return merge_attributes(ctx->npu, ctx->child_ifh, /*gport=*/0, ctx->info);
  });
}

int dnxsdk_l2_inlif_data_add(uint32_t npu, bool replace, uint32_t inlif, uint32_t data) {
  return SDK_CALL(npu, replace, inlif, data).run([&](const Call& call) {
    // An interface's attributes can be written while it has no LIF.
    if (inlif == no_inlif_index) return int{BCM_E_NONE};
    // The ext-LIF update replaces whenever the old object had data, which went nowhere while the interface had no
    // LIF, or to the LIF that it had before: its first LIF, or a new one, gets the data with replace. So a replace
    // also adds, and only a create refuses an entry that is there.
    return call.store(replace ? asic::Mode::put : asic::Mode::insert, hw::inlif_data, npu, {lif_of(inlif)});
  });
}

// The data may have gone with an earlier LIF of the interface.
int dnxsdk_l2_inlif_data_delete(uint32_t npu, uint32_t inlif) {
  return SDK_CALL(npu, inlif).erase_if_present(hw::inlif_data, npu, {lif_of(inlif)});
}

int dnxsdk_extlif_exem_widedata_update(uint32_t trans, uint32_t npu, uint32_t ifh, uint8_t ifh_type, uint32_t lif,
                                       extlif_l2_widedata_t* data) {
  return SDK_CALL(trans, npu, ifh, ifh_type, lif).run([&](const Call&) {
    const Values changes = applied({{"l2_proto_bit_0", data->l2_proto_bit_0, data->l2_proto_bit_0_valid},
                                    {"l2_proto_bit_6", data->l2_proto_bit_6, data->l2_proto_bit_6_valid},
                                    {"mac_secure", data->mac_secure, data->mac_secure_valid},
                                    {"l2_acl_id", data->l2_acl_id, data->l2_acl_id_valid},
                                    {"sc_policer_on", data->sc_policer_on, data->sc_policer_on_valid},
                                    {"sc_policer_id", data->sc_policer_id, data->sc_policer_id_valid}});
    return merge_wide_data(hw::l2_wide_data, npu, lif_of(lif), changes, *data);
  });
}

int dnxsdk_extlif_exem_l3_widedata_update(uint32_t trans, uint32_t npu, uint32_t ifh, uint8_t ifh_type, uint32_t rif,
                                          extlif_l3_widedata_t* data) {
  return SDK_CALL(trans, npu, ifh, ifh_type, rif).run([&](const Call&) {
    const bool accounting_changes = data->bgp_pa_on || data->bgp_pa_off;
    const Values changes = applied({{"ipv4_acl_id", data->ipv4_acl_id, data->ipv4_acl_id_valid},
                                    {"ipv6_acl_id", data->ipv6_acl_id, data->ipv6_acl_id_valid},
                                    {"bgp_pa", data->bgp_pa_on, accounting_changes},
                                    {"bgp_pa_counter", data->bgp_pa_counter, accounting_changes}});
    return merge_wide_data(hw::l3_wide_data, npu, rif, changes, *data);
  });
}

int dnxsdk_extlif_exem_widedata_delete(uint32_t trans, uint32_t npu, uint32_t ifh, uint8_t ifh_type, uint32_t id) {
  const bool is_l3 = ifh_type == ifh_type_l3;
  return SDK_CALL(trans, npu, ifh, ifh_type, id)
      .erase(is_l3 ? hw::l3_wide_data : hw::l2_wide_data, npu, {is_l3 ? id : lif_of(id)});
}

int dnxsdk_l3intfrxstats_prog_extlif(const srv_extlif_st* extlif) {
  const uint32_t npu = extlif->npu_id;
  const uint32_t ifh = extlif->ifhandle;
  const uint32_t lif = extlif->lif;
  const uint32_t stats_id = extlif->stats_id;
  return SDK_CALL(npu, ifh, lif, stats_id).run([&](const Call&) {
    return merge_attributes(npu, ifh, lif, {.stats_id = stats_id, .stats_id_set = 1});
  });
}
