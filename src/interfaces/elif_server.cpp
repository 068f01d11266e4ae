// LIF attributes with one object for all NPUs. Each call programs those of its own NPU.
#include "interfaces/elif_server.h"

#include "common/callbacks.h"
#include "common/gport.h"
#include "common/npu.h"
#include "common/objects.h"
#include "interfaces/l2intf_qos.h"

namespace {

// The LIF is turned into a plain-LIF gport first, as the SDK call addresses it in that form. The
// SDK's own result comes back unmapped, so callers put it through code_of.
int write_attributes(const srv_elif_st& elif, const extlif_info_t& info) {
  return dnxsdk_prog_extlif_info(elif.trans_id, elif.npu_id, &info, plain_lif_gport(elif.lif), elif.ifhandle,
                                 elif.ifh_type);
}

// Copies what is set for this NPU and leaves the other set flags down, so that the write passes
// those attributes over. A field set to 0 still counts as set, which is how an ACL or QoS id is
// withdrawn. The policer is taken along only with a QoS id.
extlif_info_t attributes_of(const srv_elif_st& elif, uint32_t npu) {
  extlif_info_t info;
  if (elif.qos_id.is_set(npu)) {
    EXTLIF_INFO_SET(info, qos_id, elif.qos_id[npu], true);
    info.policer = elif.policer[npu];
  }
  // The counters count as set together.
  if (elif.stats_id_arr.size() != 0) EXTLIF_INFO_SET(info, stats_id, elif.stats_id_arr[npu], true);
  if (elif.ipv4_acl_id.is_set(npu)) EXTLIF_INFO_SET(info, ipv4_acl_id, elif.ipv4_acl_id[npu], true);
  if (elif.ipv6_acl_id.is_set(npu)) EXTLIF_INFO_SET(info, ipv6_acl_id, elif.ipv6_acl_id[npu], true);
  if (elif.l2_acl_id.is_set(npu)) EXTLIF_INFO_SET(info, l2_acl_id, elif.l2_acl_id[npu], true);
  return info;
}

// A sub-interface looks upwards and asks for its parent's QoS unless it has both a policer and a
// QoS id. Any other interface looks downwards and offers its values to the L2 interfaces through
// the iterator. The context lives on this stack frame, for the length of the walk.
tuk_gulvatno propagate_qos(const srv_elif_st& elif, uint32_t npu) {
  if (srv_extlif_l2intf_check_sub(elif.ifhandle) != 0) {
    if (elif.policer[npu] != 0 && elif.qos_id[npu] != 0) return result_ok;
    return srv_extlif_l2intf_inherit_sub(elif.ifhandle, npu, /*ingress=*/0, /*egress=*/0);
  }
  extlif_sub_intf_ctx_t ctx{.trans = elif.trans_id, .npu = npu, .parent_ifh = elif.ifhandle, .ingress_qos_set = 1};
  EXTLIF_INFO_SET(ctx.info, qos_id, elif.qos_id[npu], true);
  EXTLIF_INFO_SET(ctx.info, policer, elif.policer[npu], true);
  tuk_core_l2intf_iterator(srv_extlif_l2intf_sub_intf_update, &ctx);
  return result_ok;
}

tuk_gulvatno srv_elif_program(srv_elif_t elif) {
  const uint32_t npu = elif->npu_id;
  const bool has_qos = elif->qos_id.is_set(npu);
  // Must come before the write and the propagation, and whether or not this object is programmed.
  // A QoS id of 5 with policer 0 gives 1; a QoS id set to 0 with policer 0 gives 0, which records
  // a withdrawal.
  if (has_qos) elif->qos_configured.set(npu, elif->policer[npu] != 0 || elif->qos_id[npu] != 0 ? 1 : 0);
  if (elif->program == 1) {
    if (const tuk_gulvatno rc = code_of(write_attributes(*elif, attributes_of(*elif, npu)))) {
      return FAILURE(rc, VOG_ELIF_ERROR__, "attributes not written", elif->trans_id, npu, elif->ifhandle);
    }
  }
  // Reached also when `program` is not 1: the interface's own LIF is then left alone, but related
  // interfaces still get the QoS.
  return has_qos ? propagate_qos(*elif, npu) : result_ok;
}

}  // namespace

// Stores the value in the slot of one NPU and programs nothing. The pointer is read without a
// check, so it must not be null.
#define ELIF_SETTER(attribute, Value) \
  void srv_elif_set_##attribute(srv_elif_t elif, uint32_t npu, const Value* value) { elif->attribute.set(npu, *value); }

// The type given here must match the header's declaration. With another one the macro would define
// an overload, and the declared function would stay without a body.
ELIF_SETTER(ipv4_acl_id, uint16_t)
ELIF_SETTER(ipv6_acl_id, uint16_t)
ELIF_SETTER(l2_acl_id, uint8_t)
ELIF_SETTER(l2_rewrite_inner_vlan, uint32_t)
ELIF_SETTER(policer, uint32_t)
ELIF_SETTER(qos_configured, uint32_t)
ELIF_SETTER(qos_id, uint8_t)
ELIF_SETTER(stats_id, uint32_t)
ELIF_SETTER(stats_id_ref_cnt, uint32_t)

tuk_gulvatno tuk_srv_elif_lif_add(uint32_t ifhandle, uint32_t lif) {
  const KeyObject<srv_elif_st> elif ({.ifhandle = ifhandle});
  if (elif == nullptr) return result_no_memory;
  elif->lif.set(lif);
  return tuk_srv_elif_update(elif);
}

tuk_gulvatno tuk_srv_elif_lif_del(uint32_t ifhandle, uint32_t* old_lif) {
  const KeyObject<srv_elif_st> elif ({.ifhandle = ifhandle});
  if (const tuk_gulvatno rc = tuk_srv_elif_get(elif)) return rc;
  // Has to be read before the LIF is overwritten with 0 below. The object itself stays, with its
  // other attributes.
  if (old_lif != nullptr) *old_lif = elif->lif;
  elif->lif.set(0);
  return tuk_srv_elif_update(elif);
}

tuk_gulvatno srv_elif_create(srv_elif_t elif) {
  const tuk_gulvatno rc = srv_elif_program(elif);
  return rc != result_ok ? FAILURE(rc, VOG_ELIF_ERROR__, "create failed", elif->trans_id, elif->ifhandle) : result_ok;
}

tuk_gulvatno srv_elif_update(vog_srv_update_context_t* ctx) {
  const srv_elif_t elif = vog_srv_base_to_elif(ctx->new_obj);
  const srv_elif_t old = vog_srv_base_to_elif(ctx->old_obj);
  // An NPU that the object's mask no longer holds stops counting into its statistics id, as its delete would.
  if (leaves_mask(*old, *elif)) return left_unless_failed(*elif, tuk_core_get_npu_id(elif), srv_elif_delete(old));
  // An NPU that has just come into the mask has none of the attributes yet, so it is programmed as
  // for a new object.
  if (joins_mask(*old, *elif)) return srv_elif_create(elif);
  if (elif->lif == 0) {
    TRACE(VOG_ELIF_EVENT__, "no LIF to program", elif->trans_id, elif->ifhandle);
    return result_ok;
  }
  const tuk_gulvatno rc = srv_elif_program(elif);
  return rc != result_ok ? FAILURE(rc, VOG_ELIF_ERROR__, "update failed", elif->trans_id, elif->ifhandle) : result_ok;
}

// Answers the failure of the statistics id's clearing, so that the delete can be repeated.
tuk_gulvatno srv_elif_delete(srv_elif_t elif) {
  if (elif->keep_on_delete != 0) return result_ok;
  // Only the statistics id is flagged as set, so this write zeroes that one and passes the other
  // attributes over.
  if (const tuk_gulvatno rc = code_of(write_attributes(*elif, {.stats_id = 0, .stats_id_set = 1}))) {
    return FAILURE(rc, VOG_ELIF_ERROR__, "statistics id not cleared", elif->trans_id, elif->npu_id, elif->ifhandle);
  }
  return result_ok;
}

GETS_SUCCEED(elif)
