// How interface tables bind their LIFs to ext-LIF objects. All go through the framework, so that the ext-LIF is
// programmed.
#include "common/npu.h"
#include "interfaces/extlif.h"
#include "qos/policer_server.h"
#include "qos/qosprofile_lookup.h"
#include "tables/l2intf.h"
#include "tables/l2port.h"

namespace {

using ExtlifKey = KeyObject<srv_extlif_st>;

// The two functions for default entries call this for its record alone and still answer result_ok;
// the others return its answer.
tuk_gulvatno no_key_object(uint32_t ifhandle, uint32_t npu) {
  return FAILURE(result_no_memory, VOG_EXTLIF_ERROR__, "no memory for an ext-LIF key", ifhandle, npu);
}

// Setting a field to 0 is not the same as clearing it: a set 0 is picked up by the programming and
// overwrites the old value, while an unset field is skipped. The two helpers below rely on this
// too.
void zero_qos(srv_extlif_st& extlif) {
  extlif.qos_id.set(0);
  extlif.policer.set(0);
}

void zero_l2_attributes(srv_extlif_st& extlif) {
  extlif.l2_rewrite_inner_vlan.set(0);
  extlif.l2_acl_id.set(0);
}

void zero_l3_attributes(srv_extlif_st& extlif) {
  extlif.ipv4_acl_id.set(0);
  extlif.ipv6_acl_id.set(0);
}

// The clearing comes last, so a field whose source has no value ends unset, whatever an earlier
// call left in it.
void store(vog::Field<uint32_t>& field, uint32_t value, bool is_set) {
  field.set(value);
  if (!is_set) field.clear();
}

}  // namespace

tuk_gulvatno tuk_srv_extlif_lif_add(uint32_t ifhandle, uint32_t npu, uint32_t lif, int32_t is_l2) {
  const ExtlifKey extlif({.ifhandle = ifhandle, .npu_id = npu});
  if (extlif == nullptr) return no_key_object(ifhandle, npu);
  extlif->lif.set(lif);
  // An L3 caller without a LIF says nothing about the type, so it is left unset: LIF 0 with is_l2
  // 0 skips this, LIF 0x20 with is_l2 0 gives L3, and is_l2 1 gives L2 even with LIF 0.
  if (is_l2 != 0 || lif != 0) extlif->ifh_type.set(is_l2 != 0 ? ifh_type_l2 : ifh_type_l3);
  // With one of the QoS map bits left in this word, srv_extlif_update would take its short path to
  // the L2 interface and not program the LIF.
  extlif->l2_intf_update_op.set(0);
  return tuk_srv_extlif_update(extlif);
}

// Unbinding is an update to LIF 0, not a delete. The object is read first for the old LIF and
// keeps its type and attributes.
tuk_gulvatno tuk_srv_extlif_lif_del(uint32_t ifhandle, uint32_t npu, uint32_t* old_lif) {
  const ExtlifKey extlif({.ifhandle = ifhandle, .npu_id = npu});
  if (extlif == nullptr) return no_key_object(ifhandle, npu);
  if (const tuk_gulvatno rc = tuk_srv_extlif_get(extlif)) return rc;
  if (old_lif != nullptr) *old_lif = extlif->lif;
  extlif->lif.set(0);
  extlif->l2_intf_update_op.set(0);
  return tuk_srv_extlif_update(extlif);
}

tuk_gulvatno tuk_srv_extlif_l2intf_proto_update(uint32_t ifhandle, uint32_t npu, uint32_t proto, int32_t set) {
  const ExtlifKey extlif({.ifhandle = ifhandle, .npu_id = npu});
  if (extlif == nullptr) return no_key_object(ifhandle, npu);
  // The whole word is replaced, not single bits of it: the caller passes all the flags that are to
  // hold, and `set` 0 drops them together.
  extlif->l2intf_proto.set(set != 0 ? proto : 0);
  const tuk_gulvatno rc = tuk_srv_extlif_update(extlif);
  return rc != result_ok ? FAILURE(rc, VOG_EXTLIF_ERROR__, "protocol flags not written", ifhandle, npu) : result_ok;
}

tuk_gulvatno tuk_srv_get_qos_map_info_from_extlif(uint32_t ifhandle, uint32_t npu, srv_l2intf_t l2intf) {
  // A dual-core slot is a success that leaves the sub-interface's fields untouched.
  if (is_dual_core(npu)) return result_ok;
  const ExtlifKey extlif({.ifhandle = ifhandle, .npu_id = npu});
  if (const tuk_gulvatno rc = tuk_srv_extlif_get(extlif)) {
    return FAILURE(rc, VOG_EXTLIF_ERROR__, "no ext-LIF to read QoS maps from", ifhandle, npu);
  }

  uint32_t base = 0;
  uint32_t base_is_set = 0;
  // A failure here is traced and does not end the call. The flag starts at 0, so unless the lookup
  // raises it the sub-interface's policer field is cleared, and the egress map is still read.
  if (const tuk_gulvatno rc = srv_policer_get_base_rm_id(ifhandle, npu, &base, &base_is_set)) {
    TRACE(VOG_EXTLIF_ERROR__, "no policer base", ifhandle, npu, rc);
  }
  store(l2intf->policer_cascade_entry, base, base_is_set != 0);

  const PolicyL2Map map = l2_map_of_policy(npu, extlif->qosprofile_refkey->policy_name.c_str());
  if (map.rc != result_ok) TRACE(VOG_EXTLIF_ERROR__, "no QoS profile", ifhandle, npu, map.rc);
  store(l2intf->qosprofile_id, map.id, map.is_set);

  TRACE(VOG_EXTLIF_EVENT__, "QoS maps read", ifhandle, npu, extlif->l2_intf_update_op,
        extlif->l2_intf_update_op.is_set(), base, base_is_set, map.id, map.is_set);
  return result_ok;
}

tuk_gulvatno dnxsdk_create_def_extlif_entry(int32_t trans, uint32_t ifhandle, int32_t npu, uint32_t lif,
                                            uint32_t is_l2) {
  const ExtlifKey extlif({.ifhandle = ifhandle, .npu_id = static_cast<uint32_t>(npu)});
  if (extlif == nullptr) {
    no_key_object(ifhandle, npu);
    return result_ok;
  }
  zero_qos(*extlif);
  // The entry starts with explicit zeros for the attributes of its own kind; those of the other
  // kind stay unset.
  is_l2 != 0 ? zero_l2_attributes(*extlif) : zero_l3_attributes(*extlif);
  extlif->lif.set(lif);
  if (const tuk_gulvatno rc = tuk_srv_extlif_create(extlif)) {
    return FAILURE(rc, VOG_L2PORT_ERROR__, "default ext-LIF not created", trans, ifhandle, npu, lif);
  }
  TRACE(VOG_L2PORT_EVENT__, "default ext-LIF created", trans, ifhandle, npu, lif);
  return result_ok;
}

tuk_gulvatno dnxsdk_delete_extlif_entry(int32_t trans, uint32_t ifhandle, uint32_t npu, uint32_t* old_lif) {
  const ExtlifKey extlif({.ifhandle = ifhandle, .npu_id = npu});
  if (extlif == nullptr) {
    no_key_object(ifhandle, npu);
    return result_ok;
  }
  if (const tuk_gulvatno rc = tuk_srv_extlif_get(extlif)) {
    return FAILURE(rc, VOG_L2PORT_ERROR__, "no ext-LIF to delete", trans, ifhandle, npu);
  }
  // Taken before the delete, while the object that was read still holds the LIF. The kind is not
  // known from the arguments here, so the L2 and the L3 attributes are both zeroed.
  if (old_lif != nullptr) *old_lif = extlif->lif;
  zero_qos(*extlif);
  zero_l2_attributes(*extlif);
  zero_l3_attributes(*extlif);
  if (const tuk_gulvatno rc = tuk_srv_extlif_delete(extlif)) {
    return FAILURE(rc, VOG_L2PORT_ERROR__, "ext-LIF not deleted", trans, ifhandle, npu);
  }
  TRACE(VOG_L2PORT_EVENT__, "ext-LIF deleted", trans, ifhandle, npu);
  return result_ok;
}
