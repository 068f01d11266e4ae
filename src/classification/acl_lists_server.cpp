// Members of ACL object lists: each prefix or port is one entry of the external lookup that turns a packet's address or
// port into what scale ACL entries match.

#include <span>

#include "classification/read_back.h"
#include "common/callbacks.h"
#include "common/fields.h"
#include "common/npu.h"
#include "sdk/acl.h"
#include "tables/ip6aclprefix.h"
#include "tables/ipaclport.h"
#include "tables/ipaclprefix.h"
#include "tables/scaleacl.h"

namespace {

// The lookup group of one kind of key, and its successor on the second generation.
struct Groups {
  uint32_t gen1;
  uint32_t gen2;
};
// Source and destination, and IPv4 and IPv6, have separate groups. Creating, deleting and
// installing all draw on these constants, so an entry is deleted from the group that it was added
// to.
constexpr Groups src_ipv4_groups{119, 140};
constexpr Groups dst_ipv4_groups{120, 141};
constexpr Groups src_ipv6_groups{121, 143};
constexpr Groups dst_ipv6_groups{122, 144};
constexpr Groups ipv4_src_port_groups{123, 142};
constexpr Groups ipv6_src_port_groups{124, 145};
constexpr Groups dst_port_groups{125, 125};  // never installed as a whole

constexpr uint8_t family_ipv4 = 4;

// Side 0 is the source; any other value counts as the destination.
template <class Member>
bool is_source(const Member& member) {
  return member.side == 0;
}

// Fills in what all kinds of member share. The member's own gen2_groups flag picks the group, not
// the NPU: an IPv4 source prefix goes to 140 with the flag and to 119 without it. A result that is
// not set leaves the descriptor's default in place.
template <class Member>
elk_entry_t common_part(const Member& member, Groups groups, ElkKey key_kind) {
  elk_entry_t entry{.trans = member.trans_id,
                    .npu = member.npu_id,
                    .list_id = member.list_id,
                    .group = member.gen2_groups != 0 ? groups.gen2 : groups.gen1,
                    .key_kind = key_kind};
  if (member.result.is_set()) entry.result = member.result;
  return entry;
}

// The describe overloads turn a member into the descriptor that the lookup takes. Create and
// delete both build it afresh, so the fields that choose the group must be the same at both times.
elk_entry_t describe(const srv_ipaclprefix_st& member) {
  elk_entry_t entry = is_source(member) ? common_part(member, src_ipv4_groups, ElkKey::src_ipv4)
                                        : common_part(member, dst_ipv4_groups, ElkKey::dst_ipv4);
  entry.is_ipv4 = 1;
  elk::set_key(entry, if_set(member.prefix));
  return entry;
}

elk_entry_t describe(const srv_ip6aclprefix_st& member) {
  elk_entry_t entry = is_source(member) ? common_part(member, src_ipv6_groups, ElkKey::src_ipv6)
                                        : common_part(member, dst_ipv6_groups, ElkKey::dst_ipv6);
  elk::set_key(entry, if_set(member.prefix));
  return entry;
}

// Any family other than 4 is handled as IPv6. Only source ports have a group for each family;
// destination ports of both share one, and the descriptor's family fields tell them apart.
elk_entry_t describe(const srv_ipaclport_st& member) {
  const bool is_ipv4 = member.family == family_ipv4;
  const Groups source_groups = is_ipv4 ? ipv4_src_port_groups : ipv6_src_port_groups;
  elk_entry_t entry = is_source(member) ? common_part(member, source_groups, ElkKey::src_port)
                                        : common_part(member, dst_port_groups, ElkKey::dst_port);
  entry.is_ipv4 = is_ipv4 ? 1 : 0;
  entry.family = member.family;
  elk::set_key(entry, if_set(member.port));
  return entry;
}

tuk_gulvatno failed(tuk_gulvatno code, const elk_entry_t& entry, const char* step) {
  return FAILURE(code, VOG_SCALEACL_ERROR__, "list member failure", step, entry.trans, entry.npu, entry.list_id,
                 entry.group);
}

// For the install, which fails only below 0.
tuk_gulvatno checked(int rc, const elk_entry_t& entry, const char* step) {
  return rc < 0 ? failed(code_of(rc), entry, step) : result_ok;
}

// For the calls of the lookup itself, of which any answer but 0 is a failure.
tuk_gulvatno zero_or_failed(int rc, const elk_entry_t& entry, const char* step) {
  return rc != 0 ? failed(tuk_table_bcm_error_to_gulvatno(rc), entry, step) : result_ok;
}

// The id is passed separately because create_member also calls this to undo an add, before the
// member has an id of its own.
tuk_gulvatno delete_entry(const elk_entry_t& entry, uint32_t entry_id) {
  return zero_or_failed(dnxsdk_compr_encoding_elk_entry_delete(entry.npu, entry.trans, entry_id, entry.group), entry,
                        "delete");
}

// Adds the member to its lookup group and records the id last, so a create that fails leaves the
// member's entry_id as it was. On the second generation the entry is also installed here, one by
// one; elsewhere a create only adds it.
template <class Member>
tuk_gulvatno create_member(Member& member) {
  const elk_entry_t entry = describe(member);
  // Asked first, so that a group that is not there gets its own result code and nothing has to be
  // undone.
  if (!dnx_pmf_field_group_exists(entry.npu, entry.group)) {
    return FAILURE(result_acl_object_entry_failed, VOG_SCALEACL_ERROR__, "no such lookup group", entry.npu,
                   entry.group);
  }
  uint32_t id = no_filter_entry;
  if (const tuk_gulvatno rc =
          zero_or_failed(dnxsdk_compr_encoding_elk_entry_add(entry.npu, &entry, &id, member.priority), entry, "add"))
    return rc;
  if (is_gen2(entry.npu)) {
    const int rc = dnxsdk_acl_field_entry_install(stage_acl_lists, entry.npu, entry.trans, entry.group,
                                                  VOG_SCALEACL_ERROR__(), &id);
    if (const tuk_gulvatno code = checked(rc, entry, "install")) {
      // Takes back the add, whose id would otherwise be lost. The caller gets the install's code;
      // a failure of this delete is only traced.
      delete_entry(entry, id);
      return code;
    }
  }
  member.entry_id.set(id);
  return result_ok;
}

// The delete goes to the SDK also for a member that has no entry, which the SDK then answers.
template <class Member>
tuk_gulvatno delete_member(const Member& member) {
  // The recorded id is left in the member, which is const here.
  return delete_entry(describe(member), member.entry_id);
}

// Ends a batch by installing the groups of both kinds of key and then synchronising the lookup.
// The first failure ends it, so a group that does not install also means no synchronisation.
tuk_gulvatno install_and_synchronise(const vog_table_base_st_& batch, Groups first, Groups second) {
  const uint32_t npu = batch.call_npu;
  const std::array groups{first.gen1, second.gen1, first.gen2, second.gen2};
  // The array has the first generation's groups in front, so the count selects the generations.
  // For IPv4 prefixes that is 119 and 120, with 140 and 141 after them on a second generation NPU.
  for (const uint32_t group : std::span(groups).first(is_gen2(npu) ? 4 : 2)) {
    const int rc = dnxsdk_compr_encoding_elk_group_install(npu, batch.trans_id, group);
    if (rc != 0) {
      return FAILURE(tuk_table_bcm_error_to_gulvatno(rc), VOG_SCALEACL_ERROR__, "lookup group install failed",
                     batch.trans_id, npu, group);
    }
    TRACE(VOG_SCALEACL_EVENT__, "lookup group installed", batch.trans_id, npu, group);
  }
  const int rc = dnxsdk_compr_encoding_elk_dma_sync(npu, batch.trans_id);
  if (rc != 0) {
    return FAILURE(tuk_table_bcm_error_to_gulvatno(rc), VOG_SCALEACL_ERROR__, "lookup synchronisation failed",
                   batch.trans_id, npu);
  }
  TRACE(VOG_SCALEACL_EVENT__, "lookup synchronised", batch.trans_id, npu);
  return result_ok;
}

// Checks the priority, then what `check_key` does, then the result.
template <class Member, class CheckKey>
tuk_gulvatno verify(const Member& member, uint32_t result_action, CheckKey check_key) {
  ReadBack check({.stage = stage_acl_lists,
                  .npu = member.npu_id,
                  .entry_id = member.entry_id,
                  .owner = {member.list_id, member.side},
                  .error = VOG_SCALEACL_ERROR__});
  check.priority(member.priority);
  check_key(check);
  check.same("result", member.result.value_or({}).value, check.required_action("result", result_action));
  return check.result();
}

template <class Member>
uint32_t prefix_result_action(const Member& member) {
  return is_source(member) ? action_src_prefix_result : action_dst_prefix_result;
}

// Only source members have their list id compared.
template <class Member>
void check_list_id(ReadBack& check, const Member& member, uint32_t qualifier) {
  // The read is required of both sides, so a destination member without a list id in its entry
  // fails too. For a source member the value must also match, under the mask 0xFF.
  const std::optional<match32_t> found = check.data("list id", qualifier, /*length=*/1);
  check.require("list id", found.has_value());
  if (is_source(member)) check.compare<match32_t>("list id", match32_t{member.list_id, 0xFF}, found);
}

void check_prefix(ReadBack& check, const srv_ipaclprefix_st& member) {
  // The property is read on the first call only, and later calls reuse the answer. It decides
  // which pair of qualifiers holds the addresses, and reading the other pair would look in the
  // wrong place.
  static const bool in_forwarding_header =
      dnxsdk_soc_property_get(member.npu_id, "ext_ip4_double_capacity_fwd_table_size", /*otherwise=*/0) != 0;
  const auto read_source = in_forwarding_header ? dnx_filter_FwdSrcIp_get : dnx_filter_SrcIp_get;
  const auto read_destination = in_forwarding_header ? dnx_filter_FwdDstIp_get : dnx_filter_DstIp_get;
  // Converted to host order before it is compared with what the SDK reads back.
  const std::optional<ipv4_match_t> prefix = in_host_order(if_set(member.prefix));
  // A member without a prefix comes this way on either side, so that match is told that none is
  // expected.
  if (is_source(member) || !prefix)
    return check.match("prefix", prefix, is_source(member) ? read_source : read_destination);

  // A destination prefix only has to be there.
  ipv4_match_t found;
  check.require("prefix", check.read("prefix", ReadBack::Absent::if_not_found_or_unconfigured, read_destination,
                                     &found.value, &found.mask));
}

}  // namespace

SUCCEEDS(ipaclprefix, update, get_first, get_gt_eq, get_next)
tuk_gulvatno srv_ipaclprefix_create(srv_ipaclprefix_t member) { return create_member(*member); }
// A get does not fill in the member; it checks the member against the hardware, and its result is
// that of the check.
tuk_gulvatno srv_ipaclprefix_get(srv_ipaclprefix_t member) { return srv_ipaclprefix_verify(member); }

tuk_gulvatno srv_ipaclprefix_delete(srv_ipaclprefix_t member) {
  // A failure is traced but not passed on, so the delete counts as done. The IPv6 table does
  // return its result.
  delete_member(*member);
  return result_ok;
}

tuk_gulvatno srv_ipaclprefix_eod(srv_ipaclprefix_t batch) {
  return install_and_synchronise(*batch, src_ipv4_groups, dst_ipv4_groups);
}

tuk_gulvatno srv_ipaclprefix_verify(srv_ipaclprefix_t member) {
  // Second generation entries are not read back. The code says so, instead of reporting a match
  // that nobody checked.
  if (is_gen2(member->npu_id)) return result_no_read_back;
  return verify(*member, prefix_result_action(*member), [&](ReadBack& check) {
    check_prefix(check, *member);
    check_list_id(check, *member, qualifier_list_id);
  });
}

SUCCEEDS(ip6aclprefix, update, get_first, get_gt_eq, get_next)
tuk_gulvatno srv_ip6aclprefix_create(srv_ip6aclprefix_t member) { return create_member(*member); }
tuk_gulvatno srv_ip6aclprefix_get(srv_ip6aclprefix_t member) { return srv_ip6aclprefix_verify(member); }
tuk_gulvatno srv_ip6aclprefix_delete(srv_ip6aclprefix_t member) { return delete_member(*member); }

tuk_gulvatno srv_ip6aclprefix_eod(srv_ip6aclprefix_t batch) {
  return install_and_synchronise(*batch, src_ipv6_groups, dst_ipv6_groups);
}

tuk_gulvatno srv_ip6aclprefix_verify(srv_ip6aclprefix_t member) {
  if (is_gen2(member->npu_id)) return result_no_read_back;
  // For IPv6 only the priority and the result are compared; neither the prefix nor the list id is
  // read.
  return verify(*member, prefix_result_action(*member), /*check_key=*/[](ReadBack&) {});
}

SUCCEEDS(ipaclport, update, get_first, get_gt_eq, get_next)
tuk_gulvatno srv_ipaclport_create(srv_ipaclport_t member) { return create_member(*member); }
tuk_gulvatno srv_ipaclport_get(srv_ipaclport_t member) { return srv_ipaclport_verify(member); }

tuk_gulvatno srv_ipaclport_delete(srv_ipaclport_t member) {
  delete_member(*member);
  return result_ok;
}

tuk_gulvatno srv_ipaclport_eod(srv_ipaclport_t batch) {
  // Only the source port groups are installed here. The destination port group is not among them.
  return install_and_synchronise(*batch, ipv6_src_port_groups, ipv4_src_port_groups);
}

tuk_gulvatno srv_ipaclport_verify(srv_ipaclport_t member) {
  if (is_gen2(member->npu_id)) return result_no_read_back;
  // Destination ports are reported as good without a read. This comes after the generation test,
  // so on the second generation they too answer that there is no read back.
  if (!is_source(*member)) return result_ok;
  return verify(*member, action_src_port_result, [&](ReadBack& check) {
    check.match("port", if_set(member->port), dnx_filter_FwdL4SrcPort_get);
    // The list id sits under one of two qualifiers, and the member's selector tells which: 0 means
    // the other one, anything else the one that the IPv4 prefixes use.
    check_list_id(check, *member, member->qualifier_selector == 0 ? qualifier_other_list_id : qualifier_list_id);
  });
}
