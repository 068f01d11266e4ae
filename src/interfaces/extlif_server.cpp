// The attributes of an interface's LIF on one NPU. Besides the LIF itself they fill the data that lookups return with
// it: the in-LIF word on the first generation, and an entry of wide data on the second.
#include <optional>

#include "common/callbacks.h"
#include "common/gport.h"
#include "common/npu.h"
#include "common/objects.h"
#include "interfaces/extlif_internal.h"
#include "interfaces/l2intf_qos.h"
#include "interfaces/l3intf_server.h"
#include "qos/policer_server.h"
#include "qos/qosid_server.h"
#include "sdk/qos_profile.h"
#include "sdk/resource_stats.h"
#include "tables/l2intf.h"
#include "tables/l2port.h"

namespace {

// The bits of `l2_port_contains` with which a port has a LIF for its L3 interface.
constexpr uint32_t port_has_l3_lif = 0xC;

tuk_gulvatno mapped(tuk_gulvatno result) { return tuk_table_bcm_error_to_gulvatno(static_cast<int>(result)); }

// These three fields are what the in-LIF word is made of. When all are 0 there is no entry, and
// program_inlif_data adds or deletes by that rule.
bool has_inlif_data(const srv_extlif_st& extlif) {
  return extlif.l2_acl_id != 0 || extlif.l2_proto != 0 || extlif.l2intf_proto != 0;
}

uint32_t inlif_data(const srv_extlif_st& extlif) {
  // The low three bits of the ACL id land in bits 12 to 14 and the protocol flags stay where they
  // are: ACL id 5 with flags 0x01 and 0x40 gives 0x5041.
  return (extlif.l2_acl_id & 7U) << 12 | extlif.l2_proto | extlif.l2intf_proto;
}

uint32_t inlif_index(const srv_extlif_st& extlif) {
  // The index is the LIF number without its gport type bits. A LIF that is not a plain one gets
  // the reserved index instead of a masked number that could belong to another LIF.
  return holds_plain_lif(extlif.lif) ? extlif.lif & gport_lif_mask : no_inlif_index;
}

int program_inlif_data(srv_extlif_t old, srv_extlif_t extlif) {
  // Four cases follow from the old and new data: new data is added, or replaces the old; old data
  // without a successor is deleted; with neither, nothing is called. The delete uses the old
  // object's index, since the LIF may have changed in this same update.
  const bool replace = old != nullptr && has_inlif_data(*old);
  if (has_inlif_data(*extlif))
    return dnxsdk_l2_inlif_data_add(extlif->npu_id, replace, inlif_index(*extlif), inlif_data(*extlif));
  return replace ? dnxsdk_l2_inlif_data_delete(old->npu_id, inlif_index(*old)) : BCM_E_NONE;
}

tuk_gulvatno program_lookup_data(srv_extlif_t old, srv_extlif_t extlif) {
  // Both branches answer the SDK's result, which is mapped here once for the create and update
  // handlers.
  return mapped(is_gen2(/*npu=*/0) ? srv_extlif_widedata_program(old, extlif) : program_inlif_data(old, extlif));
}

void account_wide_data(srv_extlif_t extlif, uint32_t status) {
  // Rewriting an existing entry changes no usage, so only a creation or a removal is counted.
  // Counting each update would make the usage grow without new entries.
  if (status != widedata_created && status != widedata_removed) return;
  jericho_sexem2_resource_stats_update(extlif->npu_id, status == widedata_created ? resource_added : resource_removed,
                                       BCM_E_NONE, extlif, /*kind=*/1, /*count=*/1);
}

// Type and id come as arguments because an unbinding needs those of the old object, while the
// accounting goes to the current one. The removal is counted only if the SDK confirms it; a failed
// delete leaves the usage as it was.
void delete_wide_data(srv_extlif_t extlif, uint8_t ifh_type, uint32_t id) {
  if (dnxsdk_extlif_exem_widedata_delete(extlif->trans_id, extlif->npu_id, extlif->ifhandle, ifh_type, id) ==
      BCM_E_NONE) {
    account_wide_data(extlif, widedata_removed);
  }
}

bool has_lif_of_type(const srv_extlif_st& extlif, uint8_t ifh_type) {
  return extlif.ifh_type == ifh_type && extlif.lif != 0;
}

tuk_gulvatno update_l2_wide_data(srv_extlif_t extlif) {
  const uint32_t proto = extlif->l2_proto.value_or(0);
  // Bits 0 and 6 are taken out of this word: 0x41 gives 1 and 1, 0x40 gives 0 and 1. An unset
  // field reads as 0 here, and its valid flag stays down.
  extlif_l2_widedata_t data{.l2_proto_bit_0 = proto & 1,
                            .mac_secure = extlif->mac_secure.value_or(0) & 1U,
                            .l2_proto_bit_6 = proto >> 6 & 1,
                            .l2_acl_id = extlif->l2_acl_id.value_or(0),
                            .sc_policer_on = extlif->l2_sc_policer_valid.value_or(0) & 1U,
                            .sc_policer_id = extlif->l2_sc_policer_id.value_or(0) & 0x7FFF,
                            .l2_proto_bit_0_valid = extlif->l2_proto.is_set(),
                            .mac_secure_valid = extlif->mac_secure.is_set(),
                            .l2_proto_bit_6_valid = extlif->l2_proto.is_set(),
                            .l2_acl_id_valid = extlif->l2_acl_id.is_set(),
                            .sc_policer_on_valid = extlif->l2_sc_policer_valid.is_set(),
                            .sc_policer_id_valid = extlif->l2_sc_policer_id.is_set()};
  // Bit 6 is not tested, as its flag comes from the same field as that of bit 0. When no field is
  // set the SDK is not called and no entry is made.
  if (!(data.l2_proto_bit_0_valid || data.mac_secure_valid || data.l2_acl_id_valid || data.sc_policer_on_valid ||
        data.sc_policer_id_valid)) {
    return result_ok;
  }
  const int rc = dnxsdk_extlif_exem_widedata_update(extlif->trans_id, extlif->npu_id, extlif->ifhandle,
                                                    extlif->ifh_type, extlif->lif, &data);
  // The status in `data` is filled by the call above, so it is looked at only after a success.
  if (rc == BCM_E_NONE) account_wide_data(extlif, data.status);
  return rc;
}

tuk_gulvatno pass_op_to_l2intf(srv_extlif_t extlif, const qosprofile_refkey_t& refkey) {
  // Only the low 16 bits of the operation are passed on. The operation and the policer base are
  // read from the object, so callers must set them before this and reset them after it.
  const tuk_gulvatno rc = srv_l2intf_extlif_qos_map_info_update(
      extlif->npu_id, extlif->ifhandle, extlif->l2_intf_update_op & 0xFFFF, extlif->policer_cascade_entry, refkey);
  if (rc != result_ok)
    TRACE(VOG_EXTLIF_ERROR__, "L2 interface not told of its QoS", extlif->trans_id, extlif->npu_id, extlif->ifhandle,
          rc);
  return rc;
}

// Gives an L2 sub-interface the policer that was made before its ext-LIF.
void cascade_policer(srv_extlif_t extlif) {
  const KeyObject<srv_l2intf_st> l2intf({.intf = extlif->ifhandle});
  if (tuk_srv_l2intf_get(l2intf) != result_ok) return;
  // A policer that is already there is kept, so a repeated create does not overwrite it.
  if (l2intf->policer_cascade_entry.is_set()) {
    TRACE(VOG_EXTLIF_EVENT__, "L2 interface has its policer", extlif->trans_id, extlif->npu_id, extlif->ifhandle);
    return;
  }
  uint32_t base = 0;
  uint32_t base_is_set = 0;
  if (const tuk_gulvatno rc = srv_policer_get_base_rm_id(extlif->ifhandle, extlif->npu_id, &base, &base_is_set)) {
    TRACE(VOG_EXTLIF_ERROR__, "no policer base", extlif->trans_id, extlif->npu_id, extlif->ifhandle, rc);
    return;
  }
  if (base_is_set == 0) return;
  // Both fields are set first because pass_op_to_l2intf reads them. If it fails the operation goes
  // back to 0, so that a later update is not diverted to the QoS map path.
  extlif->l2_intf_update_op.set(extlif_op_policer_cascade);
  extlif->policer_cascade_entry.set(base);
  if (pass_op_to_l2intf(extlif, {}) != result_ok) extlif->l2_intf_update_op.set(0);
}

// Keeps bit 10 of the old word, switches bit 9 on and puts the index into the nine bits below. An
// old word of 0x405 and index 3 give 0x400 | 0x200 | 3 = 0x603.
constexpr uint32_t policer_word(uint32_t previous_word, uint32_t policy_index) {
  constexpr uint32_t kept_flag = 0x400;
  constexpr uint32_t policer_on = 0x200;
  return (previous_word & kept_flag) | policer_on | (policy_index & (policer_on - 1));
}

// Takes the QoS id and the policer from the ingress policy. False when they cannot be had.
bool resolve_ingress_policy(srv_extlif_t extlif) {
  const auto lacks = [&](const char* what, tuk_gulvatno rc) {
    TRACE(VOG_EXTLIF_ERROR__, "ingress policy not resolved", extlif->trans_id, extlif->npu_id, extlif->ifhandle, what,
          rc);
    return false;
  };
  if (!extlif->ing_policymap_name.is_set()) return lacks("name", result_ok);

  uint32_t qos_id = 0;
  if (const tuk_gulvatno rc =
          srv_qosid_get_qos_id_value(extlif->npu_id, extlif->ing_policymap_name->c_str(), &qos_id)) {
    return lacks("QoS id", rc);
  }
  extlif->qos_id.set(qos_id);

  uint32_t base = 0;
  uint32_t base_is_set = 0;
  if (const tuk_gulvatno rc = srv_policer_get_base_policer_id(extlif->ifhandle, extlif->npu_id, &base, &base_is_set)) {
    return lacks("policer", rc);
  }
  const uint32_t classes = tuk_qosea_get_max_classmaps_per_policy(/*direction=*/1);
  // Guards the division below.
  if (classes == 0) return lacks("class maps", result_ok);
  // Turns a policer id into the index of its policy: with 32 class maps for each policy, base 96
  // gives index 3, and an old word of 0 becomes 0x203.
  extlif->policer.set(policer_word(extlif->policer, base / classes));
  return true;
}

// An L3 main interface needs no LIF of its own when its port has one. Nothing means: go on and program it.
std::optional<tuk_gulvatno> result_without_lif(const srv_extlif_st& extlif) {
  const auto skip = [&](const char* reason) {
    TRACE(VOG_EXTLIF_EVENT__, "no LIF to program", extlif.trans_id, extlif.npu_id, extlif.ifhandle, reason);
    return result_ok;
  };
  // The checks run from the cheapest to the one that needs the port object. Each skip is a success
  // that ends the update; only a missing port is a failure.
  if (zantrel_config_get_is_platform_centralized() || extlif.ifh_type != ifh_type_l3) return skip("not bound");
  uint32_t is_sub = 0;
  if (srv_extlif_l3intf_check_sub(extlif.ifhandle, &is_sub) != result_ok) return skip("no L3 interface");
  if (is_sub != 0) return skip("a sub-interface");

  const KeyObject<srv_l2port_st> port({.intf = extlif.ifhandle});
  if (const tuk_gulvatno rc = tuk_srv_l2port_get(port)) {
    return FAILURE(mapped(rc), VOG_EXTLIF_ERROR__, "no L2 port", extlif.trans_id, extlif.npu_id, extlif.ifhandle);
  }
  // Either of the two bits is enough. The caller then programs the attributes although the
  // ext-LIF's own LIF is 0.
  if ((port->l2_port_contains & port_has_l3_lif) == 0) return skip("the port has none");
  return std::nullopt;
}

tuk_gulvatno update_bvi(srv_extlif_t bvi) {
  const BviResult result = program_bvi(bvi);
  // Both results are traced but only the hardware's is answered, so a member that refuses the
  // attributes does not fail the BVI's update.
  for (const tuk_gulvatno rc : {result.refusal, result.hardware}) {
    if (rc != result_ok) TRACE(VOG_EXTLIF_ERROR__, "BVI not programmed", bvi->trans_id, bvi->npu_id, bvi->ifhandle, rc);
  }
  return mapped(result.hardware);
}

tuk_gulvatno update_qos_map_info(srv_extlif_t extlif) {
  const bool centralized = zantrel_config_get_is_platform_centralized();
  const tuk_gulvatno rc = centralized ? pass_op_to_l2intf(extlif, extlif->qosprofile_refkey) : result_ok;
  // Cleared after the passing on, which reads it, and whatever the result was. The next update is
  // thus a normal one that programs the LIF.
  extlif->l2_intf_update_op.set(0);
  return mapped(rc);
}

// A 0 has now been programmed, and need not be again with each later update.
void forget_requests(srv_extlif_st& extlif) {
  // A QoS id of 0 is cleared here, while 5 stays set and is written again with the next update.
  // The egress operation is a single request and is dropped in the same way.
  for (vog::Field<uint8_t>* field : {&extlif.is_eg_main, &extlif.qos_id_egress, &extlif.qos_id}) {
    if (field->is_set() && *field == 0) field->clear();
  }
  if (extlif.extlif_qos_egress_update_op != 0) extlif.extlif_qos_egress_update_op.set(0);
}

}  // namespace

tuk_gulvatno srv_extlif_l3_widedata_update(srv_extlif_t extlif) {
  constexpr uint32_t acl_id_mask = 0x3FF;
  extlif_l3_widedata_t data{.ipv4_acl_id = extlif->ipv4_acl_id.value_or(0) & acl_id_mask,
                            .ipv6_acl_id = extlif->ipv6_acl_id.value_or(0) & acl_id_mask,
                            .ipv6_acl_id_valid = extlif->ipv6_acl_id.is_set(),
                            .ipv4_acl_id_valid = extlif->ipv4_acl_id.is_set()};
  TRACE(VOG_EXTLIF_EVENT__, "L3 wide data", extlif->trans_id, extlif->npu_id, extlif->ifhandle, extlif->ipv4_acl_id,
        extlif->ipv6_acl_id);
  // Without a set ACL id there is nothing to write. An id set to 0 does pass, and so overwrites
  // the old one in the entry.
  if (!data.ipv4_acl_id_valid && !data.ipv6_acl_id_valid) return result_ok;

  // L3 entries are addressed by RIF, not by LIF, so it must be looked up before the call if the
  // object does not have it yet.
  if (extlif->rif == 0) fetch_rif(*extlif);
  const int rc = dnxsdk_extlif_exem_l3_widedata_update(extlif->trans_id, extlif->npu_id, extlif->ifhandle,
                                                       extlif->ifh_type, extlif->rif, &data);
  if (rc == BCM_E_NONE) account_wide_data(extlif, data.status);
  return rc;
}

tuk_gulvatno srv_extlif_widedata_program(srv_extlif_t old, srv_extlif_t extlif) {
  if (has_lif_of_type(*extlif, ifh_type_l2)) return update_l2_wide_data(extlif);
  // The object has lost its L2 LIF, so the new one no longer tells which entry to remove. Type and
  // LIF are taken from the old object.
  if (old != nullptr && has_lif_of_type(*old, ifh_type_l2)) {
    TRACE(VOG_EXTLIF_EVENT__, "L2 LIF unbound", extlif->trans_id, extlif->npu_id, extlif->ifhandle, old->lif);
    delete_wide_data(extlif, old->ifh_type, old->lif);
    return result_ok;
  }
  return has_lif_of_type(*extlif, ifh_type_l3) ? srv_extlif_l3_widedata_update(extlif) : result_ok;
}

tuk_gulvatno srv_extlif_create(srv_extlif_t extlif) {
  if (!zantrel_config_get_is_platform_centralized()) return result_ok;
  if (!is_dual_core(extlif->npu_id)) {
    cascade_policer(extlif);
    return result_ok;
  }
  // A policy that cannot be resolved has been traced already and does not fail the create; nothing
  // is programmed then.
  if (!resolve_ingress_policy(extlif)) return result_ok;
  // A failure here is traced and the lookup data is still written; the result of that is the
  // answer.
  if (const tuk_gulvatno rc = dnxsdk_prog_extlif(extlif)) {
    TRACE(VOG_EXTLIF_ERROR__, "new ext-LIF not programmed", extlif->trans_id, extlif->npu_id, extlif->ifhandle, rc);
  }
  return program_lookup_data(/*old=*/nullptr, extlif);
}

tuk_gulvatno srv_extlif_update(vog_srv_update_context_t* ctx) {
  const srv_extlif_t extlif = object_as<srv_extlif_st>(ctx->new_obj);
  const srv_extlif_t old = object_as<srv_extlif_st>(ctx->old_obj);
  if (extlif == nullptr) return result_ok;
  // Must come before the test for LIF 0, as a BVI may have no LIF of its own and would be skipped
  // there.
  if (extlif->intf_type == extlif_type_bvi) return update_bvi(extlif);

  if (extlif->lif == 0) {
    if (const std::optional<tuk_gulvatno> rc = result_without_lif(*extlif)) {
      // The wide data of an L2 LIF that has just been unbound must still go.
      if (is_gen2(/*npu=*/0)) srv_extlif_widedata_program(old, extlif);
      return *rc;
    }
  }
  // Such an operation concerns the L2 interface alone, so neither the LIF nor the lookup data is
  // written in this update.
  if ((extlif->l2_intf_update_op & extlif_ops_qos_map_info) != 0) return update_qos_map_info(extlif);

  if (const tuk_gulvatno rc = dnxsdk_prog_extlif(extlif)) {
    return FAILURE(mapped(rc), VOG_EXTLIF_ERROR__, "ext-LIF not programmed", extlif->trans_id, extlif->npu_id,
                   extlif->ifhandle);
  }
  if (const tuk_gulvatno rc = program_lookup_data(old, extlif)) return rc;
  // Only reached when all the programming went well. After a failure the zeros and the egress
  // operation stay in the object, so that a repeated update programs them again.
  forget_requests(*extlif);
  return result_ok;
}

tuk_gulvatno srv_extlif_delete(srv_extlif_t extlif) {
  if (is_gen2(extlif->npu_id)) {
    const bool is_l3 = extlif->ifh_type == ifh_type_l3;
    if (is_l3 && extlif->rif == 0)
      TRACE(VOG_L3INTF_ERROR__, "L3 ext-LIF has no RIF", extlif->trans_id, extlif->npu_id, extlif->ifhandle);
    // The id must be the one under which the entry was written: the RIF for L3 and the LIF for L2.
    delete_wide_data(extlif, extlif->ifh_type, is_l3 ? extlif->rif : extlif->lif);
  } else if (has_inlif_data(*extlif)) {
    dnxsdk_l2_inlif_data_delete(extlif->npu_id, inlif_index(*extlif));
  }

  // The attributes are zeroed first, so that the programming hands out zeros and members lose what
  // came from this BVI. If there were none, the members are not visited. A failure is traced and
  // does not stop the delete.
  if (extlif->intf_type == extlif_type_bvi && srv_extlif_clear_bvi_attrs(extlif)) {
    if (const tuk_gulvatno rc = tuk_prog_bvi_extlif(extlif)) {
      TRACE(VOG_EXTLIF_ERROR__, "BVI attributes not taken back", extlif->trans_id, extlif->npu_id, extlif->ifhandle,
            rc);
    }
  }
  return result_ok;
}

GETS_SUCCEED(extlif)
