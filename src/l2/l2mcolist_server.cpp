// L2 multicast lists, for the framework's list server: each member's replication in the bridge's egress group. The
// first generation writes each NPU's replications at once and puts EVPN members into the list's ingress group on
// every NPU; the second adds and removes members one at a time and leaves EVPN members to others.

#include <array>

#include "common/gport.h"
#include "common/identity.h"
#include "common/npu.h"
#include "common/replication_batch.h"
#include "common/trace.h"
#include "stats/stats_context.h"
#include "tables/ipmcolist.h"
#include "tables/l2mcolist.h"
#include "vog/l2mcolist.h"

namespace {

using List = srv_l2mcolist_st;
using Member = srv_l2mcolist_member_t;

constexpr tuk_gulvatno attribute_missing = 11;
constexpr uint32_t sys_port_mask = 0x3FF;
constexpr uint32_t replicate = 1;

List* list_of(const Member& member) { return static_cast<List*>(member.owner); }

uint32_t gport_of(const Member& member) {
  if (member.is_bundle != 0) return local_port_gport(member.sys_port & sys_port_mask);
  return member.o_port;
}

// Answers 11 for the first attribute that the member lacks, naming it; `trans` and `mcid` go into the traces.
// `before_last` runs once every attribute but the EVPN encapsulation is there.
template <class BeforeLast>
tuk_gulvatno check_member(const Member* member, uint32_t trans, uint32_t mcid, BeforeLast before_last) {
  if (member == nullptr) {
    TRACE(VOG_L2MCOLIST_ERROR__, "no member", trans, mcid);
    return result_invalid_argument;
  }
  if (member->is_set_npu_id == 0) {
    TRACE(VOG_L2MCOLIST_ERROR__, "member lacks its NPU", trans, mcid);
    return attribute_missing;
  }
  if (member->is_set_o_intf == 0) {
    TRACE(VOG_L2MCOLIST_ERROR__, "member lacks its outgoing interface", trans, mcid);
    return attribute_missing;
  }
  if (member->is_set_l2_encap_id == 0) {
    TRACE(VOG_L2MCOLIST_ERROR__, "member lacks its L2 encapsulation", trans, mcid);
    return attribute_missing;
  }
  const auto missing = [&](uint32_t message) {
    tracing::record(VOG_L2MCOLIST_ERROR__(), message, trans, mcid, member->npu_id, member->o_intf, member->l2_encap_id);
    return attribute_missing;
  };
  if (member->is_set_is_bundle == 0) return missing(TRACE_MESSAGE(tracing::tables, "member lacks its bundle flag"));
  if (member->is_set_is_evpn == 0) return missing(TRACE_MESSAGE(tracing::tables, "member lacks its EVPN flag"));
  if (member->is_bundle != 0 && member->is_set_sys_port == 0) {
    return missing(TRACE_MESSAGE(tracing::tables, "bundle member lacks its system port"));
  }
  if (member->is_bundle == 0 && member->is_evpn == 0 && member->is_set_o_port == 0) {
    return missing(TRACE_MESSAGE(tracing::tables, "member lacks its outgoing port"));
  }
  before_last();
  if (member->is_set_evpn_encap_id == 0) {
    return missing(TRACE_MESSAGE(tracing::tables, "member lacks its EVPN encapsulation"));
  }
  return result_ok;
}

// The first generation puts EVPN members into the list's ingress group on every NPU. Every NPU is tried, and the
// first failure is the answer: a list that says it holds a member holds it everywhere.
tuk_gulvatno update_evpn_member(uint32_t trans, const Member& member, uint32_t ingress_group, uint32_t add) {
  if (is_gen2(0)) return result_ok;
  FirstFailure first;
  for (uint32_t npu = 0; npu < stats_context::num_npus(); ++npu) {
    const int rc = dnxsdk_update_evpn_tunnel_lif_to_ingress_fgid(trans, npu, member.evpn_encap_id, ingress_group, add);
    if (rc < 0) {
      const tuk_gulvatno code = code_of(rc);
      TRACE(VOG_L2MCOLIST_ERROR__, "EVPN member's ingress group not changed", trans, npu, member.evpn_encap_id, add,
            code);
      first.note(code);
    }
  }
  return first;
}

tuk_gulvatno srv_l2mcolist_add_internal(uint32_t trans, uint32_t mcid, Member* member, uint32_t domain,
                                        uint32_t ingress_group) {
  const auto trace_member = [&] {
    TRACE(VOG_L2MCOLIST_EVENT__, "member to add", trans, member->o_intf, member->l2_encap_id, gport_of(*member));
  };
  if (const tuk_gulvatno rc = check_member(member, trans, mcid, trace_member)) return rc;
  uint32_t gport = gport_of(*member);
  TRACE(VOG_L2MCOLIST_EVENT__, "member added", trans, mcid, member->npu_id, member->o_intf, member->l2_encap_id, gport);
  TRACE(VOG_L2MCOLIST_EVENT__, "member's kind", trans, member->is_bundle, member->evpn_encap_id, 0, 0);
  if (member->is_evpn != 0) return update_evpn_member(trans, *member, ingress_group, /*add=*/1);
  const int rc = dnx_l2_j2_ipmc_ole_add(trans, /*ip_list=*/0, member->npu_id, mcid, member->o_intf, domain,
                                        /*reserved=*/0, member->l2_encap_id, &gport, /*encap_id=*/nullptr, replicate,
                                        /*option_flag=*/0,
                                        /*option_value=*/0, /*l2_encap_word=*/0, /*domain_flag=*/0, /*domain_arg=*/0);
  if (rc == 0) return result_ok;
  TRACE(VOG_L2MCOLIST_ERROR__, "member not added", trans, mcid, member->npu_id, member->o_intf, 0, 0);
  return code_of(rc);
}

using Batches = std::array<ReplicationBatch, max_npus>;

// Room in each NPU's batch for the members there, and one more.
tuk_gulvatno make_room(const List& list, uint32_t npus, uint32_t count, Batches& batches) {
  for (uint32_t npu = 0; npu < npus; ++npu) {
    uint32_t members = 0;
    for (uint32_t i = 0; i < count; ++i) members += list.npu_id.is_set(i) && list.npu_id[i] == npu ? 1 : 0;
    if (!batches[npu].make_room(members + 1)) {
      TRACE(VOG_IPMCOLIST_ERROR__, "no memory for the batch", list.trans_id, list.mcid, npu);
      return result_alloc_failed;
    }
  }
  return result_ok;
}

// The NPU's members that are not EVPN go into its batch, which then replaces the NPU's replications.
tuk_gulvatno write_batch(List& list, uint32_t npu, uint32_t count, ReplicationBatch& batch) {
  const uint32_t trans = list.trans_id;
  const uint32_t mcid = list.mcid;
  for (uint32_t i = 0; i < count; ++i) {
    if (!list.evpn_encap_id.is_set(i)) {
      TRACE(VOG_L2MCOLIST_ERROR__, "member lacks its EVPN encapsulation", trans, mcid, 0, 0, 0);
      return attribute_missing;
    }
    if (list.evpn_encap_id[i] != 0) {
      TRACE(VOG_L2MCOLIST_ERROR__, "EVPN member left out of the batch");
      continue;
    }
    if (!list.npu_id.is_set(i) || !list.o_intf.is_set(i) || !list.l2_encap_id.is_set(i)) {
      if (!list.npu_id.is_set(i)) {
        TRACE(VOG_L2MCOLIST_ERROR__, "member lacks its NPU", trans, mcid);
      } else if (!list.o_intf.is_set(i)) {
        TRACE(VOG_L2MCOLIST_ERROR__, "member lacks its outgoing interface", trans, mcid);
      } else {
        TRACE(VOG_L2MCOLIST_ERROR__, "member lacks its L2 encapsulation", trans, mcid);
      }
      return attribute_missing;
    }
    if (!list.is_bundle.is_set(i)) {
      TRACE(VOG_L2MCOLIST_ERROR__, "member lacks its bundle flag", trans, mcid, list.npu_id[i], list.o_intf[i],
            list.l2_encap_id[i]);
      return attribute_missing;
    }
    if (!list.o_port.is_set(i)) {
      TRACE(VOG_L2MCOLIST_ERROR__, "member lacks its outgoing port", trans, mcid, list.npu_id[i], list.o_intf[i],
            list.l2_encap_id[i]);
      return attribute_missing;
    }
    if (list.npu_id[i] != npu) continue;
    // Bundle members replicate to their port too.
    uint32_t port = list.o_port[i];
    TRACE(VOG_L2MCOLIST_EVENT__, "member into the batch", trans, mcid, npu, list.o_intf[i], list.l2_encap_id[i], port);
    TRACE(VOG_L2MCOLIST_EVENT__, "member's kind", trans, list.is_bundle[i], list.evpn_encap_id[i], 0, 0);
    const int rc = dnx_l2_ipmc_ole_batch(trans, /*ip_list=*/0, npu, mcid, list.o_intf[i], list.l2_domain,
                                         /*reserved=*/0, list.l2_encap_id[i], &port, replicate, /*option_flag=*/0,
                                         /*option_value=*/0, batch.next_entry(), /*use_short_port=*/0,
                                         /*domain_flag=*/0, /*domain_arg=*/0);
    // The trace carries the result so far, which is still 0 here.
    if (rc != 0)
      TRACE(VOG_L2MCOLIST_ERROR__, "member not batched", trans, mcid, npu, list.o_intf[i], result_ok, result_ok);
    if (rc < 0) return code_of(rc);
    batch.keep_entry();
  }
  const int rc = batch.write(npu, mcid);
  TRACE(rc == 0 ? VOG_IPMCOLIST_EVENT__ : VOG_IPMCOLIST_ERROR__, "replications written", trans, mcid, npu,
        list.num_members, batch.written(), rc);
  return rc < 0 ? code_of(rc) : result_ok;
}

// EVPN members change the ingress group one at a time: those removed, those added, then the old and the new state
// of those modified.
tuk_gulvatno update_evpn_members(const srv_l2mcolist_diff_ctx_t& ctx, const List& list) {
  const uint32_t trans = list.trans_id;
  const uint32_t mcid = list.mcid;
  TRACE(VOG_L2MCOLIST_EVENT__, "EVPN members", trans, mcid, list.l2_domain);
  const auto each = [&](auto count_of, auto member_at, bool add) -> tuk_gulvatno {
    for (uint32_t i = 0; i < count_of(&ctx); ++i) {
      Member* member = member_at(&ctx, i);
      if (member->is_set_is_evpn == 0) return attribute_missing;
      if (member->is_evpn == 0) continue;
      const tuk_gulvatno rc =
          add ? srv_l2mcolist_add_internal(trans, mcid, member, list.l2_domain, list.ingress_group)
              : srv_l2mcolist_delete_internal(trans, mcid, member, list.l2_domain, 0, 0, list.ingress_group);
      if (rc != result_ok) return rc;
    }
    return result_ok;
  };
  if (const tuk_gulvatno rc = each(srv_l2mcolist_get_del_count, srv_l2mcolist_get_del_array_by_idx, false)) return rc;
  if (const tuk_gulvatno rc = each(srv_l2mcolist_get_add_count, srv_l2mcolist_get_add_array_by_idx, true)) return rc;
  if (const tuk_gulvatno rc = each(srv_l2mcolist_get_mod_count, srv_l2mcolist_get_mod_new_to_old_array_by_idx, false)) {
    return rc;
  }
  return each(srv_l2mcolist_get_mod_count, srv_l2mcolist_get_mod_array_by_idx, true);
}

// The first generation's update: each NPU's replications at once, then the EVPN members apart.
tuk_gulvatno write_batches(const srv_l2mcolist_diff_ctx_t& ctx, List& list) {
  const uint32_t npus = std::min<uint32_t>(zantrel_config_get_max_num_npus(), max_npus);
  const uint32_t count = std::min<uint32_t>(list.num_members, list.npu_id.capacity());
  Batches batches;
  if (const tuk_gulvatno rc = make_room(list, npus, count, batches)) return rc;
  for (uint32_t npu = 0; npu < npus; ++npu) {
    if (const tuk_gulvatno rc = write_batch(list, npu, count, batches[npu])) return rc;
  }
  return update_evpn_members(ctx, list);
}

}  // namespace

#define L2MCOLIST_GETTER(attribute, type)                                                                    \
  tuk_gulvatno srv_l2mcolist_dynamic_attr_get_##attribute(const srv_l2mcolist_member_t* member, type* out) { \
    if (member == nullptr || out == nullptr || member->is_set_##attribute == 0) return attribute_missing;    \
    *out = member->attribute;                                                                                \
    return result_ok;                                                                                        \
  }
L2MCOLIST_ATTRIBUTES(L2MCOLIST_GETTER)
#undef L2MCOLIST_GETTER

// Only the first generation tells EVPN members apart by their encapsulation, which passes to the new list.
uint32_t srv_l2mcolist_compare_dynamic_struct_deprecated(srv_l2mcolist_member_t* old, srv_l2mcolist_member_t* member) {
  if (old == nullptr || member == nullptr || is_gen2(0) || old->is_set_is_evpn == 0 || member->is_set_is_evpn == 0) {
    return 0;
  }
  List* old_list = list_of(*old);
  List* list = list_of(*member);
  if (old_list != nullptr) {
    old->evpn_encap_id = old_list->evpn_encap_id[old->index];
    old->is_evpn = old_list->is_evpn[old->index];
  }
  const uint32_t trans = list != nullptr ? list->trans_id : 0;
  const uint32_t mcid = list != nullptr ? list->mcid.get() : 0;
  if (old->is_evpn != member->is_evpn) {
    TRACE(VOG_L2MCOLIST_EVENT__, "member's EVPN flag changed", trans, mcid, old->o_intf, old->is_evpn, member->is_evpn);
    return 1;
  }
  if (old->evpn_encap_id != member->evpn_encap_id) {
    TRACE(VOG_L2MCOLIST_EVENT__, "member's EVPN encapsulation changed", trans, mcid, old->evpn_encap_id,
          member->evpn_encap_id, old->is_evpn, member->is_evpn);
    return 1;
  }
  if (list != nullptr) {
    list->evpn_encap_id.set(member->index, old->evpn_encap_id);
    list->is_evpn.set(member->index, old->is_evpn);
  }
  return 0;
}

tuk_gulvatno srv_l2mcolist_delete_internal(uint32_t trans, uint32_t mcid, srv_l2mcolist_member_t* member,
                                           uint32_t domain, uint32_t reserved_1, uint32_t reserved_2,
                                           uint32_t ingress_group) {
  if (const tuk_gulvatno rc = check_member(member, trans, mcid, [] {})) return rc;
  if (member->is_evpn != 0) return update_evpn_member(trans, *member, ingress_group, /*add=*/0);
  uint32_t gport = gport_of(*member);
  TRACE(VOG_L2MCOLIST_EVENT__, "member removed", trans, mcid, member->npu_id, member->o_intf, member->l2_encap_id,
        gport);
  TRACE(VOG_L2MCOLIST_EVENT__, "member's kind", trans, member->is_bundle);
  const int rc = dnx_l2_ipmc_ole_remove(trans, reserved_1, member->npu_id, mcid, member->o_intf, domain, reserved_2,
                                        member->l2_encap_id, &gport, replicate, /*option_flag=*/0, /*option_value=*/0,
                                        /*encap_id=*/0, /*domain_flag=*/0, /*domain_arg=*/0);
  if (rc == 0) return result_ok;
  TRACE(VOG_L2MCOLIST_ERROR__, "member not removed", trans, mcid, member->npu_id, member->o_intf, member->l2_encap_id,
        rc, rc);
  return code_of(rc);
}

tuk_gulvatno srv_l2mcolist_update_deprecated(srv_l2mcolist_diff_ctx_t* ctx) {
  List* list = ctx != nullptr ? vog_srv_base_to_l2mcolist(ctx->new_obj) : nullptr;
  if (list == nullptr) return result_invalid_argument;
  List* old = ctx->old_obj != nullptr ? vog_srv_base_to_l2mcolist(ctx->old_obj) : nullptr;
  const uint32_t trans = list->trans_id;
  const uint32_t mcid = list->mcid;
  TRACE(VOG_L2MCOLIST_EVENT__, "list changes", trans, mcid, old != nullptr ? old->sequence.get() : 0,
        list->sequence.get(), list->l2_domain);
  if (changes_identity_unasked(old, *list)) {
    TRACE(VOG_L2MCOLIST_ERROR__, "list identity changed", mcid, old->identity.get(), trans);
    return result_object_exists;
  }
  if (!is_gen2(0)) return write_batches(*ctx, *list);

  for (uint32_t i = 0; i < srv_l2mcolist_get_del_count(ctx); ++i) {
    if (const tuk_gulvatno rc = srv_l2mcolist_delete_internal(trans, mcid, srv_l2mcolist_get_del_array_by_idx(ctx, i),
                                                              list->l2_domain, 0, 0, list->ingress_group)) {
      return rc;
    }
  }
  for (uint32_t i = 0; i < srv_l2mcolist_get_add_count(ctx); ++i) {
    if (const tuk_gulvatno rc = srv_l2mcolist_add_internal(trans, mcid, srv_l2mcolist_get_add_array_by_idx(ctx, i),
                                                           list->l2_domain, list->ingress_group)) {
      return rc;
    }
  }
  TRACE(VOG_L2MCOLIST_EVENT__, "list changed", trans, mcid, srv_l2mcolist_get_add_count(ctx),
        srv_l2mcolist_get_del_count(ctx));
  return result_ok;
}
