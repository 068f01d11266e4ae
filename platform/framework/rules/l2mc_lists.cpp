// The framework's server of L2 multicast lists. It makes a list's MCID on each NPU unless a snooping route has, works
// out what an update changes, and has the table server program that; a delete takes out each member.
//
// Members are paired by NPU, interface, L2 encapsulation and port. A pair that the table server finds different is
// a modification.

#include <algorithm>
#include <vector>

#include "framework/rule.h"
#include "framework/write.h"
#include "sdk/multicast.h"
#include "tables/l2mcolist.h"
#include "vog/core.h"
#include "vog/l2mcolist.h"

namespace framework {
namespace {

using List = srv_l2mcolist_st;
using Member = srv_l2mcolist_member_t;

// Looks the name up afresh at each call and answers null when the library has no such function, so
// callers test the pointer before use. The cast checks nothing: `Function` has to match the real
// signature.
template <class Function>
Function* function(const char* name) {
  return reinterpret_cast<Function*>(library_function(name));
}

// A list keeps its members as parallel fields, and this gathers element `index` of each into one
// struct. The bytes beginning with `is_set` tell a 0 that was given from one that was not. `owner`
// points back at the list, which therefore has to outlive the member.
Member member_of(List& list, uint32_t index) {
  const auto flag = [&](const auto& field) { return static_cast<uint8_t>(field.is_set(index)); };
  return {.owner = &list,
          .index = index,
          .evpn_encap_id = list.evpn_encap_id[index],
          .is_bundle = list.is_bundle[index],
          .is_evpn = list.is_evpn[index],
          .l2_encap_id = list.l2_encap_id[index],
          .l2intf_refhdl = list.l2intf_refhdl[index],
          .l2intf_refkey = list.l2intf_refkey[index],
          .l2port_refhdl = list.l2port_refhdl[index],
          .l2port_refkey = list.l2port_refkey[index],
          .npu_id = list.npu_id[index],
          .o_intf = list.o_intf[index],
          .o_port = list.o_port[index],
          .sys_port = list.sys_port[index],
          .is_set_evpn_encap_id = flag(list.evpn_encap_id),
          .is_set_is_bundle = flag(list.is_bundle),
          .is_set_is_evpn = flag(list.is_evpn),
          .is_set_l2_encap_id = flag(list.l2_encap_id),
          .is_set_l2intf_refhdl = flag(list.l2intf_refhdl),
          .is_set_l2intf_refkey = flag(list.l2intf_refkey),
          .is_set_l2port_refhdl = flag(list.l2port_refhdl),
          .is_set_l2port_refkey = flag(list.l2port_refkey),
          .is_set_npu_id = flag(list.npu_id),
          .is_set_o_intf = flag(list.o_intf),
          .is_set_o_port = flag(list.o_port),
          .is_set_sys_port = flag(list.sys_port)};
}

// No list gives no members, so an update without an old state sees every new member as added. The
// count is capped at the capacity of `npu_id`, which keeps a larger `num_members` from indexing
// past that field.
std::vector<Member> members_of(List* list) {
  std::vector<Member> members;
  if (list == nullptr) return members;
  const uint32_t count = std::min<uint32_t>(list->num_members, list->npu_id.capacity());
  for (uint32_t i = 0; i < count; ++i) members.push_back(member_of(*list, i));
  return members;
}

// Fields other than these four, such as `sys_port`, do not break a pair; a difference in them is
// left to the table server's compare.
bool same_identity(const Member& one, const Member& other) {
  return one.npu_id == other.npu_id && one.o_intf == other.o_intf && one.l2_encap_id == other.l2_encap_id &&
         one.o_port == other.o_port;
}

// `modified` and `modified_from` run in parallel: element i of each is the new and the old side of
// one pair, so they have to be filled together.
struct Differences {
  std::vector<Member> deleted, added, modified, modified_from;
};

// Each old member takes the first new one of its identity that is still free, so duplicates pair
// one to one. With old A, B, B and new B, C, A is deleted, the first B keeps the new B, the second
// B is deleted and C is added.
Differences differences(List* old, List& list) {
  using Compare = uint32_t(Member*, Member*);
  Compare* compare = function<Compare>("srv_l2mcolist_compare_dynamic_struct_deprecated");
  std::vector<Member> before = members_of(old);
  std::vector<Member> after = members_of(&list);
  std::vector<bool> kept(after.size(), false);
  Differences found;
  for (Member& was : before) {
    // The lambda takes `now` by reference because its address gives its index in `kept`; a copy
    // would not.
    const auto pair = std::ranges::find_if(
        after, [&](const Member& now) { return !kept[&now - after.data()] && same_identity(was, now); });
    if (pair == after.end()) {
      found.deleted.push_back(was);
      continue;
    }
    kept[pair - after.begin()] = true;
    // Without a compare function a pair counts as unchanged.
    if (compare != nullptr && compare(&was, &*pair) != 0) {
      found.modified_from.push_back(was);
      found.modified.push_back(*pair);
    }
  }
  for (size_t i = 0; i < after.size(); ++i) {
    if (!kept[i]) found.added.push_back(after[i]);
  }
  return found;
}

tuk_gulvatno program(List* old, List& list, Differences& found) {
  using Update = tuk_gulvatno(srv_l2mcolist_diff_ctx_t*);
  Update* update = function<Update>("srv_l2mcolist_update_deprecated");
  if (update == nullptr) return result_ok;
  // The context borrows the arrays of `found`, which must not grow or go away until the call
  // returns.
  srv_l2mcolist_diff_ctx_t ctx{.old_obj = old,
                               .new_obj = &list,
                               .deleted = found.deleted.data(),
                               .num_deleted = static_cast<uint32_t>(found.deleted.size()),
                               .added = found.added.data(),
                               .num_added = static_cast<uint32_t>(found.added.size()),
                               .modified = found.modified.data(),
                               .modified_from = found.modified_from.data(),
                               .num_modified = static_cast<uint32_t>(found.modified.size())};
  return update(&ctx);
}

// A snooping route may have made the MCID already; then the list leaves it to the route.
void make_mcids(List& list) {
  for (uint32_t npu = 0; npu < vog_get_global_ctx()->num_npus; ++npu) {
    // A retry finds what the first attempt made, which stays the list's.
    const int rc = dnx_ipmc_mc_id_create(list.trans_id, npu, list.mcid, mcid_kind_l2_ipv4_route);
    // If the first attempt stored 1 and a retry gets an error, the 1 stays, and `take_down` still
    // deletes the MCID. A stored 0 turns to 1 only when a later attempt succeeds.
    if (rc == 0 || !list.made_mcid.is_set(npu)) list.made_mcid.set(npu, rc == 0 ? 1 : 0);
  }
}

tuk_gulvatno take_down(List& list) {
  using Delete = tuk_gulvatno(uint32_t, uint32_t, Member*, uint32_t, uint32_t, uint32_t, uint32_t);
  Delete* remove = function<Delete>("srv_l2mcolist_delete_internal");
  tuk_gulvatno first_failure = result_ok;
  for (Member& member : members_of(&list)) {
    const tuk_gulvatno rc =
        remove != nullptr ? remove(list.trans_id, list.mcid, &member, list.l2_domain, 0, 0, list.ingress_group) : 0;
    // A failure does not stop the loop: the remaining members are still tried, and the first
    // failure is the answer.
    if (first_failure == result_ok) first_failure = rc;
  }
  for (uint32_t npu = 0; npu < vog_get_global_ctx()->num_npus; ++npu) {
    if (list.made_mcid[npu] == 0) continue;
    dnx_ipmc_mc_id_delete(list.trans_id, npu, list.mcid, mcid_kind_l2_ipv4_route, mcid_egress);
    // Cleared so that a repeated delete does not delete the MCID again.
    list.made_mcid.set(npu, 0);
  }
  return first_failure;
}

class ServeL2Lists : public Rule {
  tuk_gulvatno before(Phase phase, Write& write) override {
    List& list = write.record<List>();
    switch (phase) {
      case Phase::create: {
        // The MCIDs come first, so that they are there when the table server programs the members.
        make_mcids(list);
        Differences all{.added = members_of(&list)};
        return program(nullptr, list, all);
      }
      case Phase::update: {
        List* old = write.old<List>();
        Differences found = differences(old, list);
        return program(old, list, found);
      }
      case Phase::delete_:
        return take_down(list);
      default:
        return result_ok;
    }
  }
};

const Applies<ServeL2Lists> rule{"l2mcolist"};

}  // namespace
}  // namespace framework
