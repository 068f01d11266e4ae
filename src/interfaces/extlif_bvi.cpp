// A BVI has no LIF of its own in BVI mode 1, so its ACL ids and QoS go to the LIFs of its bridge's members.
#include "common/npu.h"
#include "common/objects.h"
#include "common/trace.h"
#include "interfaces/extlif_internal.h"
#include "sdk/global.h"
#include "tables/l3intf.h"
#include "tuk/bridge.h"

namespace {

// Ids use 0 for none, so a field that is set to 0 is a withdrawal and not a value.
template <class T>
bool has_value(const vog::Field<T>& field) {
  return field.is_set() && field != 0;
}

// Leaves an unset field unset. Setting it would turn it into a withdrawal, which hand_on_acl would
// pass to the member although the BVI had nothing there.
template <class T>
bool zero(vog::Field<T>& field) {
  const bool had_value = has_value(field);
  if (had_value) field.set(0);
  return had_value;
}

// True when the member has got an ACL.
template <class T>
bool hand_on_acl(const vog::Field<T>& of_bvi, vog::Field<T>& of_member) {
  // With a BVI id of 5 the member gets 5. With a BVI field set to 0, a member whose field is set
  // gets 0, and one whose field is unset stays so. An unset BVI field changes nothing.
  if (has_value(of_bvi) || (of_bvi.is_set() && of_member.is_set())) of_member.set(of_bvi);
  return has_value(of_bvi);
}

bool hand_on_acls(const srv_extlif_st& bvi, srv_extlif_st& member) {
  bool copied = hand_on_acl(bvi.ipv4_acl_id, member.ipv4_acl_id);
  // The |= runs each copy; a || would stop at the first ACL found and leave the later ids behind.
  copied |= hand_on_acl(bvi.ipv6_acl_id, member.ipv6_acl_id);
  copied |= hand_on_acl(bvi.ipv4_egr_acl_id, member.ipv4_egr_acl_id);
  copied |= hand_on_acl(bvi.ipv6_egr_acl_id, member.ipv6_egr_acl_id);
  return copied;
}

// bvi_qos_id is the mark that the member's QoS came from a BVI. It must change together with the
// other two, as tuk_bvi_member_cb and take_back_bvi_qos use it to tell borrowed QoS from the
// member's own.
void set_bvi_qos(srv_extlif_st& member, uint8_t qos_id, uint32_t policer) {
  member.qos_id.set(qos_id);
  member.policer.set(policer);
  member.bvi_qos_id.set(qos_id);
}

tuk_gulvatno take_back_bvi_qos(uint32_t member_ifh, uint32_t npu) {
  const KeyObject<srv_extlif_st> member({.ifhandle = member_ifh, .npu_id = npu});
  if (const tuk_gulvatno rc = tuk_srv_extlif_get(member)) return rc;
  // Without the mark the QoS is the member's own, or it has none, and it must stay as it is.
  if (!has_value(member->bvi_qos_id)) return result_ok;
  tuk_extlif_batch_start(member);
  set_bvi_qos(*member, /*qos_id=*/0, /*policer=*/0);
  return tuk_srv_extlif_update(member);
}

tuk_gulvatno visit_member(void* bvi, uint32_t member_ifh) {
  return tuk_bvi_member_cb(static_cast<srv_extlif_t>(bvi), member_ifh);
}

}  // namespace

// The policer is not zeroed, and need not be: members follow qos_id, and once that is 0 they are
// given policer 0 too.
bool srv_extlif_clear_bvi_attrs(srv_extlif_t bvi) {
  bool cleared = zero(bvi->ipv4_acl_id);
  cleared |= zero(bvi->ipv6_acl_id);
  cleared |= zero(bvi->ipv4_egr_acl_id);
  cleared |= zero(bvi->ipv6_egr_acl_id);
  cleared |= zero(bvi->qos_id);
  return cleared;
}

BviResult program_bvi(srv_extlif_t bvi) {
  const KeyObject<srv_l3intf_st> intf({.ifh = bvi->ifhandle});
  // An interface without an L3 object counts as nothing to do: it is traced, and both results stay
  // result_ok.
  if (const tuk_gulvatno rc = tuk_srv_l3intf_get(intf)) {
    TRACE(VOG_EXTLIF_ERROR__, "BVI has no L3 interface", bvi->trans_id, bvi->ifhandle, rc);
    return {};
  }
  if (intf->is_bvi_l3 == 0) {
    return {.refusal = FAILURE(result_invalid_argument, VOG_EXTLIF_ERROR__, "not a BVI", bvi->trans_id, bvi->ifhandle)};
  }
  // The member walk is given this id, so without one there is nothing to walk yet.
  if (intf->l3a_intf_id == 0) return {};

  tuk_gulvatno refusal = result_ok;
  FirstFailure hardware;
  if (dnxsdk_get_bvi_mode(/*in_effect=*/true) == bvi_mode_1) {
    refusal = tuk_bridge_bvi_member_walk(bvi->ifhandle, intf->l3a_intf_id, bvi->npu_id, visit_member, bvi,
                                         /*walk_attr_1=*/0, /*walk_attr_2=*/0);
  } else {
    hardware.note(dnxsdk_prog_extlif(bvi));
  }
  if (!is_gen2(bvi->npu_id)) return {.refusal = refusal, .hardware = hardware};
  hardware.note(srv_extlif_l3_widedata_update(bvi));
  return {.hardware = hardware};
}

tuk_gulvatno tuk_prog_bvi_extlif(srv_extlif_t bvi) {
  if (bvi == nullptr) return result_ok;
  const BviResult result = program_bvi(bvi);
  // A failure of the BVI's own hardware outranks a refusal, which shows only when the hardware
  // went well.
  return result.hardware != result_ok ? result.hardware : result.refusal;
}

tuk_gulvatno tuk_bvi_member_cb(srv_extlif_t bvi, uint32_t member_ifh) {
  const KeyObject<srv_extlif_st> member({.ifhandle = member_ifh, .npu_id = bvi->npu_id});
  // A member that has no ext-LIF on this NPU is passed over as a success, so that it does not
  // count against the walk.
  if (tuk_srv_extlif_get(member) != result_ok) return result_ok;
  // A BVI that is listed among its own members, or among another's, would hand its attributes round without end.
  if (member->intf_type == extlif_type_bvi) return result_ok;
  tuk_extlif_batch_start(member);

  // The ids are copied into the member object before this test, but both refusals return ahead of
  // the update below, so a refused member is not written.
  if (hand_on_acls(*bvi, *member) && has_value(member->l2_rewrite_inner_vlan)) {
    return FAILURE(result_not_supported, VOG_EXTLIF_ERROR__, "member rewrites its inner VLAN", bvi->ifhandle,
                   member_ifh);
  }
  if (has_value(bvi->qos_id)) {
    // QoS id 7 with mark 0 is the member's own and is refused. QoS id 7 with mark 7 came from a
    // BVI and is replaced by the new value.
    if (has_value(member->qos_id) && member->bvi_qos_id == 0) {
      return FAILURE(result_not_supported, VOG_EXTLIF_ERROR__, "member has its own QoS", bvi->ifhandle, member_ifh);
    }
    set_bvi_qos(*member, bvi->qos_id, bvi->policer);
  } else if (member->bvi_qos_id != 0) {
    set_bvi_qos(*member, /*qos_id=*/0, /*policer=*/0);
  }

  const tuk_gulvatno rc = tuk_srv_extlif_update(member);
  return rc != result_ok ? FAILURE(rc, VOG_EXTLIF_ERROR__, "member not written", bvi->ifhandle, member_ifh) : result_ok;
}

tuk_gulvatno tuk_bvi_bport_npu_walk(uint64_t npu_mask, uint32_t member_ifh, uint32_t bvi_ifh, int32_t remove) {
  TRACE(VOG_EXTLIF_EVENT__, "BVI membership changes", npu_mask, member_ifh, bvi_ifh, remove);
  FirstFailure result;
  for (const uint32_t npu : npus_of(npu_mask)) {
    const KeyObject<srv_extlif_st> bvi({.ifhandle = bvi_ifh, .npu_id = npu});
    if (const tuk_gulvatno rc = tuk_srv_extlif_get(bvi)) {
      return FAILURE(rc, VOG_EXTLIF_ERROR__, "BVI has no ext-LIF", bvi_ifh, npu);
    }
    // A member that leaves is given a copy of the BVI's attributes in which all are 0.
    if (remove != 0 && !srv_extlif_clear_bvi_attrs(bvi)) {
      // The BVI had nothing to zero, so only QoS that an earlier hand-over marked in the member
      // can remain. A failure here is noted and the other NPUs are still visited, unlike the
      // failures that return from the loop.
      result.note(take_back_bvi_qos(member_ifh, npu));
    } else if (const tuk_gulvatno rc = tuk_bvi_member_cb(bvi, member_ifh)) {
      return FAILURE(rc, VOG_EXTLIF_ERROR__, "member does not follow its BVI", bvi_ifh, member_ifh, npu);
    }
  }
  return result;
}
