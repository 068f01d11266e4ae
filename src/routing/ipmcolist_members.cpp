// On the second generation an outgoing list's replications are added and removed one member at a time, each by the
// worker of the member's NPU.

#include "routing/ipmcolist_members.h"

#include <optional>

#include "common/npu.h"
#include "sdk/multicast.h"

namespace {

constexpr uint32_t replicate = 1;
constexpr uint32_t l2_encap_word_mask = 0xFFFFF;
constexpr uint32_t l2_encap_word_valid = 0x800000;

uint32_t option_flag_of(const MemberRecord& member) { return member.l2_opt_flag.or_else(0); }
uint32_t option_value_of(const MemberRecord& member) { return member.l2_opt_value.or_else(0); }

// The encapsulation that the add used stays with the member, for its removal.
void write_back(MemberRecord& member, uint32_t encap_id) {
  if (member.side != Side::new_object) {
    TRACE(VOG_IPMCOLIST_ERROR__, "encapsulation of an old member", encap_id);
    return;
  }
  if (ipmcolist_cur_obj != nullptr) ipmcolist_cur_obj->encap_id.set(member.index, encap_id);
  member.carried_encap_id = encap_id;
  member.carried_valid = true;
}

tuk_gulvatno failed_add(srv_ipmcolist_st& list, const MemberRecord& member, int rc) {
  const tuk_gulvatno code = code_of(rc);
  record_member_result(list, member.index, code == result_ok ? member_programmed : member_failed, code);
  return code;
}

// A result that ends a member's removal before any SDK call.
using EarlyEnd = std::optional<tuk_gulvatno>;

EarlyEnd name_domain_member(uint32_t trans, uint32_t mcid, const MemberRecord& member, uint32_t npu,
                            Replication& replication) {
  replication.domain_arg = member.domain_arg.or_else(0);
  if (replication.encap_id != 0 || member.l2_domain.value != 0) return std::nullopt;
  TRACE(VOG_IPMCOLIST_ERROR__, "domain member without a domain", trans, mcid, npu, member.l2_domain.value,
        replication.domain_arg);
  return result_ok;
}

EarlyEnd name_interface_member(uint32_t trans, uint32_t mcid, const MemberRecord& member, uint32_t npu,
                               Replication& replication) {
  replication.interface_handle = member.member_key.is_set ? member.interface_handle() : 0;
  replication.rif = member.rif.value;
  const uint32_t key = replication.interface_handle;
  if (!member.use_alt_port.is_set) {
    TRACE(VOG_IPMCOLIST_ERROR__, "member without its port choice", trans, mcid, npu, key, replication.encap_id,
          replication.rif);
    return member_field_missing;
  }
  replication.l2_encap_id = l2_encap_id_of(member, /*gen2=*/true);
  if (member.is_recycle != 0) {
    replication.port = recycle_port;
    replication.rif = recycle_interface;
  } else {
    const Held<uint32_t> port = member.use_alt_port.value != 0 ? member.alt_port : member.port;
    if (!port.is_set) {
      TRACE(VOG_IPMCOLIST_ERROR__, "member without a port", trans, mcid, npu, key, replication.encap_id,
            replication.rif);
      return member_field_missing;
    }
    replication.port = port.value;
  }
  const uint32_t l2_domain = member.l2_domain.value;
  if (replication.encap_id != 0 || l2_domain != 0 || replication.rif != 0) return std::nullopt;
  TRACE(VOG_IPMCOLIST_ERROR__, "member replicates to nothing", trans, mcid, npu, key, replication.rif, l2_domain);
  return result_ok;
}

// A member of no L2 domain replicates through the L3 list, the others through the L2 one.
tuk_gulvatno remove_replication(uint32_t trans, uint32_t mcid, const MemberRecord& member, uint32_t npu,
                                Replication& replication) {
  const uint32_t l2_domain = member.l2_domain.value;
  if (l2_domain == 0) {
    const uint32_t l3_arg = member.l3_arg_valid != 0 && member.l3_arg_off == 0 ? member.l3_arg.value : 0;
    const int rc = dnx_l3_ipmc_ole_remove(trans, npu, mcid, replication.interface_handle, replication.rif,
                                          &replication.port, replicate, replication.encap_id, l3_arg,
                                          /*reserved=*/0);
    if (rc == 0) return result_ok;
    TRACE(VOG_IPMCOLIST_ERROR__, "member not removed", trans, mcid, npu, replication.interface_handle,
          replication.encap_id, rc, rc);
    return code_of(rc);
  }
  const int rc = dnx_l2_ipmc_ole_remove(trans, /*ip_list=*/1, npu, mcid, replication.interface_handle, l2_domain,
                                        /*reserved=*/0, replication.l2_encap_id, &replication.port, replicate,
                                        option_flag_of(member), option_value_of(member), replication.encap_id,
                                        replication.domain_flag, replication.domain_arg);
  if (rc == 0) return result_ok;
  TRACE(VOG_IPMCOLIST_ERROR__, "member not removed", trans, mcid, npu, replication.interface_handle, l2_domain, 0, 0);
  return tuk_table_bcm_error_to_gulvatno(rc);
}

// The removal of what the add would have made, from the encapsulation in use. It answers 0 without an SDK call for a
// member that replicates to nothing.
tuk_gulvatno remove_member(uint32_t trans, uint32_t mcid, const MemberRecord& member, uint32_t npu) {
  Replication replication{.encap_id = removable_encap_id(member)};
  const EarlyEnd early = member.is_domain_member.is_on() ? name_domain_member(trans, mcid, member, npu, replication)
                                                         : name_interface_member(trans, mcid, member, npu, replication);
  if (early) return *early;
  replication.domain_flag = member.is_domain_member.or_else(0);
  replication.domain_arg = member.domain_arg.or_else(replication.domain_arg);
  TRACE(VOG_IPMCOLIST_EVENT__, "member to remove", trans, mcid, npu, replication.interface_handle, replication.encap_id,
        replication.rif, replication.port);
  // A domain member has no port of its own to choose.
  const uint32_t alternate = member.is_domain_member.is_on() ? 0 : member.use_alt_port.value;
  TRACE(VOG_IPMCOLIST_EVENT__, "member's kind", trans, alternate, member.l2_domain.value);
  return remove_replication(trans, mcid, member, npu, replication);
}

}  // namespace

tuk_gulvatno srv_ipmcolist_j2_ole_add(uint32_t trans, uint32_t mcid, MemberRecord* member, uint32_t npu) {
  if (member == nullptr || member->owner == nullptr) {
    TRACE(VOG_IPMCOLIST_ERROR__, "no member to add", trans, mcid);
    return result_invalid_argument;
  }
  srv_ipmcolist_st& list = *(ipmcolist_cur_obj != nullptr ? ipmcolist_cur_obj : member->owner);
  if (!member->npu_id.is_set) {
    TRACE(VOG_IPMCOLIST_ERROR__, "member without an NPU", trans, mcid, 0);
    record_member_result(list, member->index, member_failed, member_field_missing);
    return member_field_missing;
  }
  if (member->npu_id.value != npu) return result_ok;

  Replication replication;
  if (const tuk_gulvatno refusal = replication_to_add(list, *member, npu, /*gen2=*/true, replication)) return refusal;
  const uint32_t l2_domain = member->l2_domain.value;
  const uint32_t option_flag = option_flag_of(*member);
  const uint32_t option_value = option_value_of(*member);
  TRACE(VOG_IPMCOLIST_EVENT__, "member to add", trans, mcid, npu, replication.interface_handle, replication.encap_id,
        replication.rif, replication.port);
  TRACE(VOG_IPMCOLIST_EVENT__, "member's kind", trans, member->use_alt_port.or_else(0), l2_domain, option_flag,
        option_value);

  if (l2_domain == 0) {
    const int rc = dnx_l3_j2_ipmc_ole_add(trans, npu, mcid, replication.interface_handle, replication.rif,
                                          &replication.port, replicate, &replication.encap_id, replication.l3_arg,
                                          /*reserved=*/0);
    if (rc != 0) {
      TRACE(VOG_IPMCOLIST_ERROR__, "member not added", trans, mcid, npu, replication.interface_handle,
            replication.encap_id, 0, 0);
    }
    if (rc < 0) return failed_add(list, *member, rc);
    write_back(*member, replication.encap_id);
  } else {
    const uint32_t l2_encap_word = (member->l2_encap_id.value & l2_encap_word_mask) | l2_encap_word_valid;
    const int rc = dnx_l2_j2_ipmc_ole_add(trans, /*ip_list=*/1, npu, mcid, replication.interface_handle, l2_domain,
                                          /*reserved=*/0, replication.l2_encap_id, &replication.port,
                                          &replication.encap_id, replicate, option_flag, option_value, l2_encap_word,
                                          replication.domain_flag, replication.domain_arg);
    // What the SDK answers as the encapsulation is kept even when the add failed.
    write_back(*member, replication.encap_id);
    if (rc != 0) {
      TRACE(VOG_IPMCOLIST_ERROR__, "member not added", trans, mcid, npu, replication.interface_handle, l2_domain, 0, 0);
    }
    if (rc < 0) return failed_add(list, *member, rc);
  }
  record_member_result(list, member->index, member_programmed, result_ok);
  return result_ok;
}

tuk_gulvatno srv_ipmcolist_j2_ole_remove(uint32_t trans, uint32_t mcid, const MemberRecord* member, uint32_t npu) {
  if (member == nullptr) {
    TRACE(VOG_IPMCOLIST_ERROR__, "no member to remove", trans, mcid);
    return result_invalid_argument;
  }
  if (!member->npu_id.is_set) {
    TRACE(VOG_IPMCOLIST_ERROR__, "member without an NPU", trans, mcid);
    return member_field_missing;
  }
  if (member->npu_id.value != npu) return result_ok;
  return remove_member(trans, mcid, *member, npu);
}
