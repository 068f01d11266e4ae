// Cross-connects of an attachment circuit (AC) to another circuit or to a pseudowire. One call covers all the NPUs
// of the cross-connect: the first segment (the pseudowire segment, or the point-to-point entry of type 1) on those
// of its mask, the second segment on every NPU of the card. The AC stops discarding while it is cross-connected, its
// VLAN port or L2 interface may forward IP, and the AC is bound to its pseudowire in its L2VPN statistics.
#include "common/callbacks.h"
#include "common/npu.h"
#include "common/objects.h"
#include "common/undo.h"
#include "sdk/cross_connect.h"
#include "sdk/l2_port.h"
#include "sdk/resource_stats.h"
#include "stats/l2vpnstats_server.h"
#include "tables/l2intf.h"
#include "tables/l2xc.h"

namespace {

constexpr uint8_t xc_type_point_to_point = 1;
constexpr uint8_t seg_kind_pseudowire = 5;

// Bits of `xc_flags`.
constexpr uint8_t keeps_unchanged = 0x01;
constexpr uint8_t port_from_group = 0x02;
constexpr uint8_t alt_second_port = 0x04;
constexpr uint8_t fxs_flag = 0x08;
constexpr uint8_t is_active_flag = 0x10;

// Bits of `l2intf_fwd_proto`, and the L2 interface's update operations that switch it.
constexpr uint32_t wants_ip_forwarding = 0x400;
constexpr uint32_t forwards_ip = 0x800;
constexpr uint32_t l2intf_op_set_fwd_proto = 0x20000;
constexpr uint32_t l2intf_op_clear_fwd_proto = 0x40000;
constexpr uint32_t vlan_port_mask = 0x3FFFF;

// The L2 interface's own event that asks for the switch alone.
constexpr int16_t l2intf_table_id = 39;
constexpr uint32_t fwd_proto_event = 2;

constexpr uint32_t in_lif_kind = 1;
constexpr int sdk_zero_descriptor = BCM_E_UNIT;  // what the update step meets for a descriptor of zeros

bool is_active(srv_l2xc_t xc) { return (xc->xc_flags & is_active_flag) != 0; }
bool has_flag(srv_l2xc_t xc, uint8_t flag) { return (xc->xc_flags & flag) != 0; }
bool has_pw_segment(srv_l2xc_t xc) { return xc->seg_kind == seg_kind_pseudowire; }
bool has_second_segment(srv_l2xc_t xc) { return !has_flag(xc, alt_second_port); }
NpuSet xc_npus(srv_l2xc_t xc) { return npus_of(xc->xc_npu_mask); }

l2_xc_desc_t point_to_point_desc(srv_l2xc_t xc, uint32_t kind = xc_desc_point_to_point) {
  return {.port_1 = xc->seg1_gport,
          .port_2 = xc->p2p_word_c,
          .word_a = xc->p2p_word_a,
          .word_b = xc->p2p_word_b,
          .xc_type = xc->xc_type,
          .kind = kind};
}

uint32_t second_port(srv_l2xc_t xc) {
  if (has_flag(xc, port_from_group)) return xc->ipnhgroup_refkey.is_set() ? xc->nhg_refkey_port : xc->nhg_port;
  return has_flag(xc, alt_second_port) ? xc->alt_seg2_port.get() : xc->seg2_gport.get();
}

l2_xc_desc_t pw_segment_desc(srv_l2xc_t xc) {
  return {.port_1 = xc->seg1_gport,
          .port_2 = second_port(xc),
          .word_a = static_cast<uint32_t>(xc->seg_word_a.get()),
          .word_b = static_cast<uint32_t>(xc->seg2_word.get()),
          .xc_type = xc->xc_type,
          .kind = xc_desc_pw_segment,
          .flag_a = static_cast<uint8_t>(xc->xc_flags & alt_second_port),
          .flag_b = static_cast<uint8_t>(xc->xc_flags & port_from_group)};
}

l2_xc_desc_t second_segment_desc(srv_l2xc_t xc) {
  return {.port_1 = xc->seg2_gport,
          .port_2 = xc->seg_word_b,
          .word_a = static_cast<uint32_t>(xc->seg2_word.get()),
          .word_b = static_cast<uint32_t>(xc->seg_word_a.get()),
          .xc_type = xc->xc_type,
          .vlan_words = {xc->vlan_byte, xc->vlan_c, xc->vlan_a, xc->vlan_b},
          .kind = xc_desc_second_segment};
}

void set_discard(srv_l2xc_t xc, uint32_t npu, bool discard) {
  dnxsdk_l2_port_set_discard(xc->trans_id, npu, xc->seg1_gport, discard ? 1 : 0);
}

// The SDK calls of a segment on one NPU: its create and its delete.
struct Segment {
  int (*create)(srv_l2xc_t, uint32_t npu, const l2_xc_desc_t&);
  int (*remove)(srv_l2xc_t, uint32_t npu, const l2_xc_desc_t&);
};

int create_cross_connect(srv_l2xc_t xc, uint32_t npu, const l2_xc_desc_t& desc) {
  return dnxsdk_l2_cross_connect_create(xc->trans_id, npu, &desc);
}
int delete_cross_connect(srv_l2xc_t xc, uint32_t npu, const l2_xc_desc_t& desc) {
  return dnxsdk_l2_cross_connect_delete(xc->trans_id, npu, &desc);
}

int create_fxs(srv_l2xc_t xc, uint32_t npu, const l2_xc_desc_t& desc) {
  if (!is_gen2(npu)) return dnxsdk_l2_fxs_disp_create(xc->trans_id, npu, &desc, xc->xc_flags & fxs_flag);
  const int rc = dnxsdk_l2_fxs_disp_create_j2(xc->trans_id, npu, &desc, xc->fxs_param);
  if (rc >= 0) jericho_inlif2_resource_stats_update(npu, resource_added, BCM_E_NONE, xc, in_lif_kind, /*count=*/1);
  return rc;
}
int delete_fxs(srv_l2xc_t xc, uint32_t npu, const l2_xc_desc_t& desc) {
  if (!is_gen2(npu)) return dnxsdk_l2_fxs_disp_delete(xc->trans_id, npu, &desc);
  const int rc = dnxsdk_l2_fxs_disp_delete_j2(xc->trans_id, npu, &desc, xc->fxs_param);
  if (rc >= 0) jericho_inlif2_resource_stats_update(npu, resource_removed, BCM_E_NONE, xc, in_lif_kind, /*count=*/1);
  return rc;
}

constexpr Segment cross_connect_segment{.create = create_cross_connect, .remove = delete_cross_connect};
constexpr Segment fxs_segment{.create = create_fxs, .remove = delete_fxs};

const Segment& second_segment_of(srv_l2xc_t xc) {
  return xc->xc_type == xc_type_ac_to_ac_or_pw_fxs ? fxs_segment : cross_connect_segment;
}

// An NPU whose segment could not be removed again still counts as programmed, for a delete to try once more.
void keep_programmed(srv_l2xc_t xc, uint32_t npu) {
  xc->programmed_npu_mask.set(xc->programmed_npu_mask | npu_bit(npu));
}

// Programs a descriptor on each NPU, lowest first. A failure removes it again from those done, and is answered;
// otherwise the last result is. `after_each` follows each create that succeeds.
template <class AfterEach>
int program_on(srv_l2xc_t xc, NpuSet npus, const Segment& segment, const l2_xc_desc_t& desc, AfterEach after_each) {
  int last = BCM_E_NONE;
  uint64_t done = 0;
  for (const uint32_t npu : npus) {
    last = segment.create(xc, npu, desc);
    if (last < 0) {
      TRACE(VOG_L2XC_ERROR__, "segment create failed", xc->trans_id, npu, desc.kind, code_of(last));
      for (const uint32_t undone : npus_of(done)) {
        if (segment.remove(xc, undone, desc) < 0) keep_programmed(xc, undone);
      }
      return last;
    }
    done |= npu_bit(npu);
    after_each(npu);
  }
  return last;
}

void unprogram_on(srv_l2xc_t xc, NpuSet npus, const Segment& segment, const l2_xc_desc_t& desc) {
  for (const uint32_t npu : npus) {
    if (const int rc = segment.remove(xc, npu, desc); rc < 0) {
      TRACE(VOG_L2XC_ERROR__, "segment delete failed", xc->trans_id, npu, desc.kind, code_of(rc));
      keep_programmed(xc, npu);
    }
  }
}

// The forwarding protocol of the AC, on a card with a single line-card data path. Answers the SDK's or the L2
// interface's result, or 0 when it does nothing.
bool switches_fwd_proto(srv_l2xc_t xc) {
  return zantrel_config_get_is_single_lc_datapath() && (xc->l2intf_fwd_proto & wants_ip_forwarding) != 0;
}

int switch_fwd_proto(srv_l2xc_t xc, bool set) {
  if (is_ac_to_ac_or_pw(xc->xc_type)) {
    return dnxsdk_l2_vlan_port_set_fwd_proto(xc->seg2_gport & vlan_port_mask, set ? forwards_ip : 0, xc->trans_id);
  }
  if (xc->xc_type != xc_type_point_to_point) return BCM_E_NONE;
  const KeyObject<srv_l2intf_st> intf({.intf = xc->l2intf_key});
  if (intf == nullptr) return static_cast<int>(result_no_memory);
  intf->l2intf_fwd_proto.set(set ? forwards_ip : 0);
  intf->l2_intf_update_op.set(set ? l2intf_op_set_fwd_proto : l2intf_op_clear_fwd_proto);
  return static_cast<int>(tuk_srv_l2intf_update(intf));
}

void mark_programmed(srv_l2xc_t xc) {
  xc->programmed_npu_mask.set(xc->xc_npu_mask | xc->programmed_npu_mask);
  xc->xc_done.set(1);
}

tuk_gulvatno create_point_to_point(srv_l2xc_t xc) {
  const l2_xc_desc_t desc = point_to_point_desc(xc);
  const int rc = program_on(xc, xc_npus(xc), cross_connect_segment, desc, [&](uint32_t npu) {
    set_discard(xc, npu, /*discard=*/false);
    TRACE(VOG_L2XC_EVENT__, "point-to-point entry created", xc->trans_id, npu, xc->seg1_gport);
  });
  if (rc < 0) return code_of(rc);
  if (!switches_fwd_proto(xc)) {
    mark_programmed(xc);
    return static_cast<tuk_gulvatno>(rc);
  }
  const int switched = switch_fwd_proto(xc, /*set=*/true);
  if (switched < 0) {
    unprogram_on(xc, xc_npus(xc), cross_connect_segment, desc);
    return FAILURE(tuk_table_bcm_error_to_gulvatno(switched), VOG_L2XC_ERROR__, "forwarding protocol not set",
                   xc->trans_id, xc->l2intf_key);
  }
  mark_programmed(xc);
  return static_cast<tuk_gulvatno>(switched);
}

tuk_gulvatno create_segments(srv_l2xc_t xc) {
  TRACE(VOG_L2XC_EVENT__, "segments", xc->trans_id, xc->ac_key, xc->seg1_gport, xc->seg2_gport, xc->seg_kind);
  TRACE(VOG_L2XC_EVENT__, "references", xc->trans_id, xc->ac_key, xc->pw_ref, xc->seg2_ref, xc->xc_flags);
  if (xc->seg2_ref == 0 && has_second_segment(xc)) {
    return FAILURE(result_object_not_found, VOG_L2XC_EVENT__, "second segment not known yet", xc->ac_key);
  }
  const l2_xc_desc_t pw_desc = pw_segment_desc(xc);
  int rc = BCM_E_NONE;
  if (has_pw_segment(xc)) {
    if (xc->pw_ref == 0) {
      return FAILURE(result_object_not_found, VOG_L2XC_EVENT__, "pseudowire not known yet", xc->ac_key);
    }
    rc = program_on(xc, xc_npus(xc), cross_connect_segment, pw_desc,
                    [&](uint32_t npu) { set_discard(xc, npu, /*discard=*/false); });
    if (rc < 0) return code_of(rc);
  }
  auto undo_pw = undo([&] {
    if (has_pw_segment(xc)) unprogram_on(xc, xc_npus(xc), cross_connect_segment, pw_desc);
  });

  if (has_second_segment(xc)) {
    const l2_xc_desc_t desc = second_segment_desc(xc);
    const Segment& segment = second_segment_of(xc);
    rc = program_on(xc, card_npus(), segment, desc, [](uint32_t) {});
    if (rc < 0) return code_of(rc);
    if (const int switched = switches_fwd_proto(xc) ? switch_fwd_proto(xc, /*set=*/true) : BCM_E_NONE; switched < 0) {
      unprogram_on(xc, card_npus(), segment, desc);
      return FAILURE(code_of(switched), VOG_L2XC_ERROR__, "forwarding protocol not set", xc->trans_id, xc->ac_key);
    }
  }
  undo_pw.dismiss();
  mark_programmed(xc);
  if (!has_pw_segment(xc)) return static_cast<tuk_gulvatno>(rc);

  if (const tuk_gulvatno code = tuk_srv_l2vpnstats_handle_ac_bind(xc->trans_id, xc->ac_key, xc->pw_xid, xc->xc_type)) {
    TRACE(VOG_L2XC_ERROR__, "statistics binding failed", xc->trans_id, xc->ac_key, code);
  }
  return result_ok;
}

// The NPUs that the first segment is on: those of the mask, and those that an inactive update programmed.
NpuSet first_segment_npus(srv_l2xc_t xc) { return npus_of(xc->xc_npu_mask | xc->programmed_npu_mask); }

void delete_point_to_point(srv_l2xc_t xc) {
  const l2_xc_desc_t desc = point_to_point_desc(xc);
  for (const uint32_t npu : first_segment_npus(xc)) {
    set_discard(xc, npu, /*discard=*/true);
    const int rc = dnxsdk_l2_cross_connect_delete(xc->trans_id, npu, &desc);
    TRACE(VOG_L2XC_EVENT__, "point-to-point entry deleted", xc->trans_id, npu, code_of(rc));
  }
  if (switches_fwd_proto(xc)) switch_fwd_proto(xc, /*set=*/false);
}

void delete_segments(srv_l2xc_t xc) {
  if (has_pw_segment(xc)) {
    const l2_xc_desc_t desc = pw_segment_desc(xc);
    for (const uint32_t npu : first_segment_npus(xc)) {
      set_discard(xc, npu, /*discard=*/true);
      if (const int rc = dnxsdk_l2_cross_connect_delete(xc->trans_id, npu, &desc); rc < 0) {
        TRACE(VOG_L2XC_ERROR__, "pseudowire segment delete failed", xc->trans_id, npu, code_of(rc));
      }
    }
  }
  if (has_second_segment(xc) && is_active(xc)) {
    unprogram_on(xc, card_npus(), second_segment_of(xc), second_segment_desc(xc));
    if (switches_fwd_proto(xc)) {
      const int rc = switch_fwd_proto(xc, /*set=*/false);
      TRACE(VOG_L2XC_EVENT__, "forwarding protocol cleared", xc->trans_id, xc->ac_key, code_of(rc));
    }
  }
  if (has_pw_segment(xc)) {
    if (const tuk_gulvatno code = tuk_srv_l2vpnstats_handle_ac_unbind(xc->trans_id, xc->ac_key, xc->xc_type)) {
      TRACE(VOG_L2XC_ERROR__, "statistics unbinding failed", xc->trans_id, xc->ac_key, code);
    }
  }
}

// Whether the cross-connect has a first segment: the type-1 entry or the pseudowire segment.
bool has_first_segment(srv_l2xc_t xc) {
  return xc->xc_type == xc_type_point_to_point || (is_ac_to_ac_or_pw(xc->xc_type) && has_pw_segment(xc));
}

// What the update step writes as the first segment: the type-1 words with `seg_kind` as their kind, the pseudowire
// segment, or zeros, which the SDK turns down.
l2_xc_desc_t first_segment_desc(srv_l2xc_t xc) {
  if (!has_first_segment(xc)) return l2_xc_desc_t{};
  return xc->xc_type == xc_type_point_to_point ? point_to_point_desc(xc, xc->seg_kind) : pw_segment_desc(xc);
}

// Programs the first segment on the NPUs that need it, and takes it away, as the old state wrote it, from those that
// left the mask. Answers the SDK's result as it is.
int update_first_segment(srv_l2xc_t xc, srv_l2xc_t old) {
  const bool is_p2p = xc->xc_type == xc_type_point_to_point;
  const l2_xc_desc_t desc = first_segment_desc(xc);
  const l2_xc_desc_t old_desc = first_segment_desc(old);
  const NpuChange change(xc->programmed_npu_mask, xc->xc_npu_mask);
  uint64_t stuck = 0;
  for (const uint32_t npu : change.left) {
    set_discard(old, npu, /*discard=*/true);
    if (has_first_segment(old) && dnxsdk_l2_cross_connect_delete(old->trans_id, npu, &old_desc) < 0) {
      stuck |= npu_bit(npu);
    }
  }
  xc->programmed_npu_mask.set((xc->programmed_npu_mask & ~change.left.mask()) | stuck);
  const NpuSet npus = is_p2p ? xc_npus(xc) : change.joined;
  for (const uint32_t npu : npus) {
    const int rc = dnxsdk_l2_cross_connect_create(xc->trans_id, npu, &desc);
    TRACE(VOG_L2XC_EVENT__, "first segment written", xc->trans_id, npu, code_of(rc));
    set_discard(xc, npu, /*discard=*/!is_active(xc));
    if (rc != BCM_E_NONE && rc != sdk_zero_descriptor) return rc;
  }
  xc->programmed_npu_mask.set(xc->xc_npu_mask | stuck);
  return BCM_E_NONE;
}

bool same_segments(srv_l2xc_t xc, srv_l2xc_t old) {
  return xc->seg1_attr == old->seg1_attr && xc->nhg_port == old->nhg_port && xc->alt_seg2_port == old->alt_seg2_port &&
         xc->nhg_refkey_port == old->nhg_refkey_port;
}

// Answers the switch's result, or 0 when it does not run.
int update_fwd_proto(srv_l2xc_t xc, srv_l2xc_t old) {
  if (!zantrel_config_get_is_single_lc_datapath()) return BCM_E_NONE;
  const uint32_t both = xc->l2intf_fwd_proto | old->l2intf_fwd_proto;
  if ((both & forwards_ip) != 0 || (both & wants_ip_forwarding) == 0) return BCM_E_NONE;
  return switch_fwd_proto(xc, (xc->l2intf_fwd_proto & wants_ip_forwarding) != 0);
}

}  // namespace

tuk_gulvatno srv_l2xc_create(srv_l2xc_t xc) {
  TRACE(VOG_L2XC_EVENT__, "create", xc->trans_id, xc->ac_key, xc->xc_type);
  if (!is_active(xc)) {
    TRACE(VOG_L2XC_EVENT__, "inactive", xc->trans_id, xc->ac_key);
    return result_ok;
  }
  if (xc->xc_type == xc_type_point_to_point) return create_point_to_point(xc);
  if (is_ac_to_ac_or_pw(xc->xc_type)) return create_segments(xc);
  mark_programmed(xc);
  return result_ok;
}

// An inactive cross-connect can still hold first segments that an update programmed.
tuk_gulvatno srv_l2xc_delete(srv_l2xc_t xc) {
  if (xc->xc_type == xc_type_point_to_point) {
    delete_point_to_point(xc);
  } else if (is_ac_to_ac_or_pw(xc->xc_type) && (is_active(xc) || xc->programmed_npu_mask != 0)) {
    delete_segments(xc);
  } else {
    TRACE(VOG_L2XC_EVENT__, "nothing to delete", xc->trans_id, xc->ac_key, xc->xc_type);
  }
  xc->programmed_npu_mask.set(0);
  return result_ok;
}

tuk_gulvatno srv_l2xc_update(vog_srv_update_context_t* ctx) {
  const srv_l2xc_t xc = vog_srv_base_to_l2xc(ctx->new_obj);
  const srv_l2xc_t old = vog_srv_base_to_l2xc(ctx->old_obj);
  const int switched = update_fwd_proto(xc, old);
  if (vog_walk_ctx_event_mask_is_in_container(ctx->walk_ctx, l2intf_table_id, fwd_proto_event)) {
    return static_cast<tuk_gulvatno>(switched);
  }
  TRACE(VOG_L2XC_EVENT__, "update", xc->trans_id, xc->ac_key, old->seg1_attr, xc->seg1_attr);

  if (!is_active(old) && is_active(xc)) {
    const tuk_gulvatno code = srv_l2xc_create(xc);
    return code != result_ok ? FAILURE(code, VOG_L2XC_ERROR__, "activation failed", xc->trans_id, xc->ac_key) : code;
  }
  if (is_active(old) && !is_active(xc)) {
    srv_l2xc_delete(old);
    xc->programmed_npu_mask.set(0);
    return result_ok;
  }
  if (same_segments(xc, old)) {
    if (has_flag(xc, keeps_unchanged)) return static_cast<tuk_gulvatno>(switched);
    const int rc = update_first_segment(xc, old);
    if (rc != BCM_E_NONE) TRACE(VOG_L2XC_ERROR__, "update failed", xc->trans_id, xc->ac_key, rc);
    return static_cast<tuk_gulvatno>(rc);
  }
  // The old state names what is programmed.
  srv_l2xc_delete(old);
  xc->programmed_npu_mask.set(0);
  const tuk_gulvatno code = srv_l2xc_create(xc);
  return code != result_ok ? FAILURE(code, VOG_L2XC_ERROR__, "re-creation failed", xc->trans_id, xc->ac_key) : code;
}

GETS_SUCCEED(l2xc)
