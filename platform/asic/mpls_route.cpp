// Label entries and the in-LIFs of labels with tunnels. An entry's in-LIF is allocated by the first entry of a label
// that allocates one and has none, and freed by the first delete of an entry that has it.

#include "asic/mpls_route.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "asic/call.h"
#include "sdk/mpls_route.h"
#include "tables/mplslabel.h"

namespace {

// By the framework's action: the SDK's, and whether it expects the bottom of the stack.
struct LabelAction {
  uint32_t sdk_action;
  bool expects_bos;
};
constexpr std::array<LabelAction, 8> label_actions{{
    {1, false},  // swap
    {2, false},  // swap and push
    {3, true},   // pop and route
    {4, false},  // pop and forward on the next label
    {5, true},   // pop and look up in a VRF
    {6, true},   // pop to an L2 service
    {7, false},  // pop to a tunnel
    {8, true},   // pop to a VRF by the reference model
}};

constexpr uint32_t mpls_label_type_tunnel = 4;

int64_t class_or_bos(bool per_class, uint32_t traffic_class, bool bottom_of_stack) {
  return per_class ? traffic_class : bottom_of_stack ? 1 : 0;
}

// Takes the entry's in-LIF: the old one, the one given, or a new one.
int take_lif(uint32_t npu, dnxsdk_mpls_route_t& route, uint32_t& lif) {
  lif = route.lif_out != nullptr ? *route.lif_out : 0;
  if (lif == 0) lif = route.old_tunnel_lif;
  if (lif != 0 || route.allocates_lif == 0) return BCM_E_NONE;
  return hw::mpls_tunnel_lifs.allocate(npu, lif);
}

}  // namespace

uint32_t dnxsdk_mpls_action_from_tuk(uint8_t tuk_action) {
  return tuk_action < label_actions.size() ? label_actions[tuk_action].sdk_action : 0;
}

bool dnxsdk_mpls_expect_bos(uint32_t action) {
  for (const LabelAction& known : label_actions) {
    if (known.sdk_action == action) return known.expects_bos;
  }
  return false;
}

bool dnxsdk_evpn_iml_is_bos_supported() { return setting::evpn_iml_bos != 0; }

bool dnxsdk_is_label_mpls_sr(uint32_t label) {
  return label >= setting::sr_label_base && label - setting::sr_label_base < setting::sr_label_count;
}

void dnxsdk_mpls_route_set(dnxsdk_mpls_route_t* route, uint32_t npu, const srv_mplslabel_st* label) {
  *route = {.label = label->in_label,
            .action = dnxsdk_mpls_action_from_tuk(label->lsp_label_action),
            .rif = label->tun_rif,
            .npu = npu,
            .trans = label->trans_id,
            .tunnel_lif = label->tun_lif,
            .qualifier = label->label_qualifier,
            .out_label = label->lsp_out_label,
            .is_evpn = label->is_evpn,
            .is_iml = label->is_iml,
            .tunnel_label = label->mpls_label_type == mpls_label_type_tunnel ? uint8_t{1} : uint8_t{0},
            .allocates_lif = label->grid_alloc};
}

int dnxsdk_mpls_route_create(dnxsdk_mpls_route_t* route) {
  const uint32_t npu = route->npu;
  const bool per_class = (route->flags & mpls_route_per_class) != 0;
  const bool bottom_of_stack = (route->flags & mpls_route_bottom_of_stack) != 0;
  const bool default_class = (route->flags & mpls_route_default_class) != 0;
  const uint32_t fec = default_class ? route->default_fec : route->fec;
  return SDK_CALL(route->trans, npu, route->label, route->action, route->old_action, route->rif, route->qualifier,
                  route->old_fec, fec, route->stats_id, route->traffic_class, route->old_tunnel_lif, route->flags,
                  route->tunnel_label)
      .run([&](const asic::Call& call) {
        uint32_t lif = 0;
        const bool had_lif = (route->lif_out != nullptr && *route->lif_out != 0) || route->old_tunnel_lif != 0;
        if (const int rc = take_lif(npu, *route, lif)) return rc;
        const asic::Key key{route->label, per_class ? 1 : 0,
                            class_or_bos(per_class, route->traffic_class, bottom_of_stack)};
        asic::Values entry = call.arguments();
        entry.set("lif", lif);
        // The update flag adds or replaces: a label's update writes every class of its new class set with it, also
        // those that the old object did not have, and it reaches NPUs whose create failed, which its status marks as
        // first programmed by an update.
        const bool updates = (route->flags & mpls_route_update) != 0;
        // An inclusive-multicast label with classes writes its second entry, one for all classes, after each class
        // entry: its create finds that entry as it has just written it.
        const std::optional<asic::Values> present = hw::mpls_label.find(npu, key);
        const bool writes_again = !updates && !per_class && route->is_evpn != 0 && route->is_iml != 0 && present &&
                                  std::ranges::all_of(*present, [&](const asic::Values::Named& held) {
                                    const asic::Value* written = entry.find(held.first);
                                    return written == nullptr || *written == held.second;
                                  });
        const asic::Mode mode = updates || writes_again ? asic::Mode::put : asic::Mode::insert;
        if (const int rc = hw::mpls_label.write(mode, npu, key, entry)) {
          if (!had_lif && lif != 0) hw::mpls_tunnel_lifs.free(npu, lif);
          return rc;
        }
        if (lif != 0) hw::mpls_tunnel_lifs.hold(npu, lif);
        if (route->lif_out != nullptr) *route->lif_out = lif;
        // An entry that no longer expects what the old action did leaves its old key: the one that the old action gave
        // the same entry. An inclusive-multicast label's second entry ends the stack where its first does not, so
        // when the action changes the two swap keys, and what this update wrote under the new action stays.
        if (updates && !per_class && route->old_action != 0) {
          const bool as_its_action = bottom_of_stack == dnxsdk_mpls_expect_bos(route->action);
          const bool old_bottom_of_stack = dnxsdk_mpls_expect_bos(route->old_action) == as_its_action;
          const asic::Key old_key{route->label, 0, class_or_bos(false, 0, old_bottom_of_stack)};
          const std::optional<asic::Values> old_entry = hw::mpls_label.find(npu, old_key);
          if (old_bottom_of_stack != bottom_of_stack && old_entry && old_entry->number("action") == route->old_action) {
            hw::mpls_label.erase(npu, old_key);
          }
        }
        return BCM_E_NONE;
      });
}

int dnxsdk_mpls_route_delete(uint32_t npu, uint32_t action, uint32_t label, uint32_t rif, uint32_t qualifier,
                             bool bottom_of_stack, uint32_t lif, bool is_iml_entry, bool is_evpn, bool is_iml,
                             uint32_t traffic_class, bool per_class, uint32_t iml_attr, bool tunnel_label,
                             uint32_t trans) {
  return SDK_CALL(npu, action, label, rif, qualifier, bottom_of_stack, lif, is_iml_entry, is_evpn, is_iml,
                  traffic_class, per_class, iml_attr, tunnel_label, trans)
      .run([&](const asic::Call&) {
        const asic::Key key{label, per_class ? 1 : 0, class_or_bos(per_class, traffic_class, bottom_of_stack)};
        const std::optional<asic::Values> entry = hw::mpls_label.find(npu, key);
        if (const int rc = hw::mpls_label.erase(npu, key)) return rc;
        // The in-LIF goes only with an entry that had it.
        if (lif != 0 && entry->number("lif") == lif) hw::mpls_tunnel_lifs.free_if_held(npu, lif);
        return BCM_E_NONE;
      });
}

int dnxsdk_mpls_route_get_sdk_state(uint32_t unit, uint32_t label, uint32_t tuk_action, uint64_t options, char** text) {
  return SDK_CALL(unit, label, tuk_action, options).run([&](const asic::Call&) {
    const std::vector<asic::Values> entries = hw::mpls_label.entries_where(unit, {{"label", label}});
    if (entries.empty()) return BCM_E_NOT_FOUND;
    const std::string description =
        "mpls_label label=" + std::to_string(label) + " entries=" + std::to_string(entries.size());
    *text = strdup(description.c_str());
    return *text != nullptr ? BCM_E_NONE : BCM_E_MEMORY;
  });
}

// A label with entries for several classes sets its counter for each. A label's create programs the counter before it
// writes the entries that count in it, so a label without entries on the NPU is no refusal.
int dnxsdk_program_mpls_label_stats(uint32_t trans, uint32_t npu, uint32_t label, uint32_t counter_id) {
  return SDK_CALL(trans, npu, label, counter_id).put(hw::mpls_label_counter, npu, {label});
}

int dnxsdk_remove_mpls_label_stats(uint32_t trans, uint32_t npu, uint32_t label) {
  return SDK_CALL(trans, npu, label).erase(hw::mpls_label_counter, npu, {label});
}
