// Local SRv6 SIDs on each NPU: a termination that matches the SID and its mask into the SID's in-LIF and, for the
// behaviours that need them, adjacency (End.X) entries, the unknown-unicast block of an L2 SID or the discard of an L2
// port. The two generations program SIDs in their own ways.

#include "mpls/srv6sid_server.h"

#include <array>
#include <bit>

#include "common/callbacks.h"
#include "common/fault_point.h"
#include "common/fields.h"
#include "common/message.h"
#include "common/npu.h"
#include "common/undo.h"
#include "sdk/l2_port.h"
#include "sdk/resource_stats.h"
#include "sdk/srv6.h"
#include "services/errmsg.h"
#include "tuk/ifh_mapper.h"

namespace {

// What the first generation programs for a behaviour besides the termination.
enum class Gen1 : uint8_t {
  none,
  plain,        // the mode-1 adjacency entry
  adjacency,    // a mode-0 entry with the adjacency parameter as well, which the termination also gets
  vrf,          // a lookup in the VRF, which must be given
  l2_port,      // the packet leaves on an L2 interface
  bridged,      // the packet is bridged in the SID's VSI
  adjacency2,   // as `adjacency`, with the second parameter, which must be given
  usid_decap,   // no adjacency entry
  endx_prefix,  // a mode-2 entry alone, for a /64 SID
};

// What the second generation's termination gets besides the SID.
enum class Gen2 : uint8_t { none, plain, adjacency };

struct Behaviour {
  Gen1 gen1 = Gen1::none;
  Gen2 gen2 = Gen2::none;
};

constexpr uint32_t highest_action = 47;

constexpr std::array<Behaviour, highest_action + 1> behaviours = [] {
  std::array<Behaviour, highest_action + 1> table{};
  const auto gen1 = [&](Gen1 kind, std::initializer_list<uint32_t> actions) {
    for (const uint32_t action : actions) table[action].gen1 = kind;
  };
  const auto gen2 = [&](Gen2 kind, std::initializer_list<uint32_t> actions) {
    for (const uint32_t action : actions) table[action].gen2 = kind;
  };
  gen1(Gen1::plain, {3, 4, 16});
  gen1(Gen1::adjacency, {5, 6, 7, 9, 33, 36, 38});
  gen1(Gen1::vrf, {8, 10, 11, 12, 24, 40, 41});
  gen1(Gen1::l2_port, {13, 45});
  gen1(Gen1::bridged, {14, 15, 46, 47});
  gen1(Gen1::adjacency2, {17});
  gen1(Gen1::usid_decap, {18});
  gen1(Gen1::endx_prefix, {27});
  gen2(Gen2::plain, {3, 4, 8, 10, 11, 12, 24, 37, 39, 40, 41});
  gen2(Gen2::adjacency, {5, 6, 7, 9, 13, 27, 33, 36, 38, 43, 45});
  return table;
}();

Behaviour behaviour_of(uint32_t action) { return action <= highest_action ? behaviours[action] : Behaviour{}; }

// Adjacency entries of the first generation.
enum class EndX : uint32_t { adjacency = 0, plain = 1, prefix = 2 };

constexpr uint32_t first_usid_action = 18;
constexpr uint32_t no_function_action = 43;
constexpr uint32_t endx_prefix_length = 64;
constexpr uint32_t no_value = 0xFFFFFFFF;
constexpr uint32_t tunnel_lif_port = 2;  // the uuc-block update names the port by its tunnel in-LIF
constexpr int sdk_not_found = -7;

// These results go out as they are.
constexpr tuk_gulvatno result_unusable_l2_interface = 11;
constexpr tuk_gulvatno result_unknown_behaviour = 0xFFFFFFFC;

// What the second generation's termination accounts: the SID's in-LIF, and a local-only uA SID's second one.
constexpr uint32_t termination_kind = 7;

bool has_uuc_block(uint32_t action) { return action == 15 || action == 47; }
bool is_usid(uint32_t action) { return action >= first_usid_action && action <= highest_action; }
bool has_adjacency_entry(Gen1 kind) { return kind == Gen1::adjacency || kind == Gen1::adjacency2; }
bool has_plain_entry(Gen1 kind) { return kind != Gen1::none && kind != Gen1::usid_decap && kind != Gen1::endx_prefix; }
bool has_termination(Gen1 kind) { return kind != Gen1::none && kind != Gen1::endx_prefix; }

// Which of the first generation's entries a write modifies where they are; it adds the others.
struct InPlace {
  bool endx;
  bool termination;
};

uint32_t prefix_length(const ipv6_bytes_t& mask) {
  uint32_t length = 0;
  for (const uint8_t byte : mask) length += std::countl_one(byte);
  return length;
}

using SidText = std::array<char, 46>;

SidText text_of(const ipv6_bytes_t& sid) {
  SidText text{};
  qv_inet_ntop(qv_af_inet6, sid.data(), text.data(), text.size());
  return text;
}

// The first generation's termination arguments beyond the SID, its mask and its in-LIF.
struct Termination {
  uint32_t decap_kind = 0;
  uint32_t is_bridged = 0;
  uint32_t vsi = 0;
  uint32_t vrf = no_value;
  uint32_t destination = no_value;
  uint32_t has_out_lif = 0;
  uint32_t out_lif = 0;
};

int add_endx(const srv_srv6sid_st& sid, uint32_t npu, EndX mode, uint32_t argument, bool modify) {
  return dnxsdk_l3_add_srv6_endx(sid.trans_id, npu, &sid.sid.get(), static_cast<uint32_t>(mode), argument, modify,
                                 is_usid(sid.action));
}

int delete_endx(const srv_srv6sid_st& sid, uint32_t npu, EndX mode) {
  return dnxsdk_l3_delete_srv6_endx(sid.trans_id, npu, &sid.sid.get(), static_cast<uint32_t>(mode));
}

// Taking back an entry of a failed create: its failure is only traced.
void take_back_endx(const srv_srv6sid_st& sid, uint32_t npu, EndX mode) {
  if (const int rc = delete_endx(sid, npu, mode); rc < 0) {
    TRACE(VOG_SRV6SID_ERROR__, "adjacency entry not taken back", sid.trans_id, npu, static_cast<uint32_t>(mode),
          code_of(rc));
  }
}

int create_termination(const srv_srv6sid_st& sid, uint32_t npu, const Termination& term, bool modify) {
  return guarded(FaultPoint::srv6_term_create_srv6sid_create_internal, [&] {
    return dnxsdk_srv6_term_create(sid.trans_id, npu, &sid.sid.get(), &sid.sid_mask.get(), term.decap_kind,
                                   term.is_bridged, term.vsi, term.vrf, sid.decap_tunnel_id, term.destination,
                                   term.has_out_lif, term.out_lif, modify, is_usid(sid.action));
  });
}

// The interface of an L2 SID must map to a destination and an encapsulation; its port may have to discard.
tuk_gulvatno prepare_l2_port(const srv_srv6sid_st& sid, uint32_t npu, Termination& term) {
  tuk_ifh_mapping_t mapped;
  if (const int rc = tuk_ifh_mapper(sid.l2_ifh, &mapped); rc != 0) {
    return FAILURE(result_unusable_l2_interface, VOG_SRV6SID_ERROR__, "L2 interface not mapped", sid.trans_id, npu,
                   sid.l2_ifh, rc);
  }
  if (mapped.destination == 0 || mapped.encap_id == 0) {
    return FAILURE(result_unusable_l2_interface, VOG_SRV6SID_ERROR__, "L2 interface has no destination", sid.trans_id,
                   npu, sid.l2_ifh, mapped.destination, mapped.encap_id);
  }
  if (sid.port_discard_enable != 0) {
    if (mapped.npu == npu && mapped.is_local != 0) {
      const int rc = dnxsdk_l2_port_set_discard(sid.trans_id, npu, mapped.port, sid.port_discard != 0);
      if (rc < 0) {
        return FAILURE(code_of(rc), VOG_SRV6SID_ERROR__, "port discard not set", sid.trans_id, npu, mapped.port);
      }
    } else {
      TRACE(VOG_SRV6SID_EVENT__, "port discard elsewhere", sid.trans_id, npu, mapped.npu, mapped.is_local);
    }
  }
  term.destination = mapped.destination;
  term.has_out_lif = 1;
  term.out_lif = mapped.encap_id;
  return result_ok;
}

// The termination of a behaviour, with what must be checked or done before it. `endx_0` is the argument of the
// mode-0 entry, when the behaviour has one.
tuk_gulvatno prepare_termination(const srv_srv6sid_st& sid, uint32_t npu, Gen1 kind, Termination& term,
                                 uint32_t& endx_0) {
  switch (kind) {
    case Gen1::adjacency:
      endx_0 = term.destination = sid.adj_param;
      return result_ok;
    case Gen1::vrf:
      if (!sid.vrf.is_set())
        return FAILURE(result_invalid_argument, VOG_SRV6SID_ERROR__, "SID needs a VRF", sid.trans_id, npu, sid.action);
      term.vrf = sid.vrf;
      return result_ok;
    case Gen1::l2_port:
      return prepare_l2_port(sid, npu, term);
    case Gen1::bridged:
      term.is_bridged = 1;
      term.vsi = sid.vsi;
      return result_ok;
    case Gen1::adjacency2:
      if (!sid.adj_param2.is_set()) {
        return FAILURE(result_invalid_argument, VOG_SRV6SID_ERROR__, "SID needs a second adjacency parameter",
                       sid.trans_id, npu, sid.action);
      }
      endx_0 = term.destination = sid.adj_param2;
      return result_ok;
    case Gen1::usid_decap:
      term = {.decap_kind = 1, .vrf = sid.vrf, .destination = sid.adj_param};
      return result_ok;
    default:
      return result_ok;
  }
}

// A /64 SID of this behaviour has its mode-2 entry and nothing else; other lengths have nothing.
tuk_gulvatno program_endx_prefix(const srv_srv6sid_st& sid, uint32_t npu, bool modify) {
  if (prefix_length(sid.sid_mask) != endx_prefix_length) {
    TRACE(VOG_SRV6SID_EVENT__, "SID not of the adjacency prefix length", sid.trans_id, npu,
          prefix_length(sid.sid_mask));
    return result_ok;
  }
  if (const int rc = add_endx(sid, npu, EndX::prefix, sid.adj_param, modify); rc < 0) {
    return FAILURE(code_of(rc), VOG_SRV6SID_ERROR__, "adjacency entry not added", sid.trans_id, npu, sid.action);
  }
  return result_ok;
}

tuk_gulvatno program_gen1(const srv_srv6sid_st& sid, uint32_t npu, InPlace in_place) {
  const Gen1 kind = behaviour_of(sid.action).gen1;
  if (kind == Gen1::none) {
    TRACE(VOG_SRV6SID_ERROR__, "behaviour not programmed", sid.trans_id, npu, sid.action);
    return result_ok;
  }
  if (kind == Gen1::endx_prefix) return program_endx_prefix(sid, npu, in_place.endx);

  Termination term;
  uint32_t endx_0 = 0;
  if (const tuk_gulvatno rc = prepare_termination(sid, npu, kind, term, endx_0)) return rc;

  const bool with_endx_0 = has_adjacency_entry(kind);
  if (with_endx_0) {
    const int rc = guarded(FaultPoint::l3_add_srv6_endx_srv6sid_create_internal,
                           [&] { return add_endx(sid, npu, EndX::adjacency, endx_0, in_place.endx); });
    if (rc < 0) return FAILURE(code_of(rc), VOG_SRV6SID_ERROR__, "adjacency entry not added", sid.trans_id, npu, 0);
  }
  // Only an entry that this call added is taken back: one modified in place is the SID's own, which keeps its
  // termination when the termination's modify fails.
  auto undo_endx_0 = undo([&] {
    if (with_endx_0 && !in_place.endx) take_back_endx(sid, npu, EndX::adjacency);
  });

  const bool with_endx_1 = kind != Gen1::usid_decap;
  if (with_endx_1) {
    const int rc = guarded(FaultPoint::l3_add_srv6_endx_srv6sid_create_internal,
                           [&] { return add_endx(sid, npu, EndX::plain, sid.endx_param, in_place.endx); });
    if (rc < 0) return FAILURE(code_of(rc), VOG_SRV6SID_ERROR__, "adjacency entry not added", sid.trans_id, npu, 1);
  }
  auto undo_endx_1 = undo([&] {
    if (with_endx_1 && !in_place.endx) take_back_endx(sid, npu, EndX::plain);
  });

  if (const int rc = create_termination(sid, npu, term, in_place.termination); rc < 0) {
    return FAILURE(code_of(rc), VOG_SRV6SID_ERROR__, "termination not created", sid.trans_id, npu, sid.decap_tunnel_id);
  }
  dismiss(undo_endx_0, undo_endx_1);
  return result_ok;
}

// The entries of the SID under a behaviour, `action`, whose lookup is in `vrf`.
tuk_gulvatno delete_gen1_entries(const srv_srv6sid_st& sid, uint32_t npu, uint32_t action, uint32_t vrf) {
  const Gen1 kind = behaviour_of(action).gen1;
  if (kind == Gen1::endx_prefix) return code_of(delete_endx(sid, npu, EndX::prefix));

  if (kind != Gen1::usid_decap) {
    if (const int rc = delete_endx(sid, npu, EndX::plain); rc < 0) return code_of(rc);
  }
  const uint32_t decap_kind = kind == Gen1::usid_decap ? 1 : 0;
  const int rc =
      dnxsdk_srv6_term_delete(npu, &sid.sid.get(), &sid.sid_mask.get(), decap_kind, vrf, sid.decap_tunnel_id);
  if (rc < 0) return code_of(rc);
  if (has_adjacency_entry(kind)) return code_of(delete_endx(sid, npu, EndX::adjacency));
  if (kind == Gen1::none) TRACE(VOG_SRV6SID_ERROR__, "behaviour not known", sid.trans_id, npu, action);
  return result_ok;
}

tuk_gulvatno tell_of_gen1_delete_failure(const srv_srv6sid_st& sid, uint32_t npu, uint32_t action, tuk_gulvatno rc) {
  const SidText text = text_of(sid.sid);
  tell_operator(yorv_msg_rec_tuk_error_getfn(), severity_error,
                "Local SRv6 SID delete from HW failed for %s on NPU %d for trans_id %d. Error String - %#x/%s",
                text.data(), npu, sid.trans_id, rc, gulvat_strerror(rc));
  return FAILURE(rc, VOG_SRV6SID_ERROR__, "SID not deleted", sid.trans_id, npu, action);
}

tuk_gulvatno delete_gen1(const srv_srv6sid_st& sid, uint32_t npu) {
  const SidText text = text_of(sid.sid);
  const bool has_nothing =
      (behaviour_of(sid.action).gen1 == Gen1::endx_prefix && prefix_length(sid.sid_mask) != endx_prefix_length) ||
      sid.action == no_function_action;
  if (has_nothing) {
    TRACE(VOG_SRV6SID_EVENT__, "SID has nothing to delete", sid.trans_id, npu, sid.action);
    return result_ok;
  }
  if (has_uuc_block(sid.action) && sid.uuc_block.is_set() && sid.uuc_block != 0) {
    srv_srv6sid_update_uuc_block(&sid, npu, 0);
  }
  if (const tuk_gulvatno rc = delete_gen1_entries(sid, npu, sid.action, sid.vrf)) {
    return tell_of_gen1_delete_failure(sid, npu, sid.action, rc);
  }
  TRACE(VOG_SRV6SID_EVENT__, "SID deleted", text.data(), sid.trans_id, npu, sid.action);
  return result_ok;
}

// The adjacency entry of a behaviour, `action`, of another mode than the plain one, where it has one.
int delete_adjacency_of(const srv_srv6sid_st& sid, uint32_t npu, uint32_t action) {
  const Gen1 kind = behaviour_of(action).gen1;
  if (has_adjacency_entry(kind)) return delete_endx(sid, npu, EndX::adjacency);
  if (kind == Gen1::endx_prefix && prefix_length(sid.sid_mask) == endx_prefix_length) {
    return delete_endx(sid, npu, EndX::prefix);
  }
  return 0;
}

// A change of behaviour whose old SID could not be deleted is committed all the same, and then names the old
// behaviour nowhere: the NPU keeps it in the SID until what is left of the old one is deleted. Where the old SID's
// delete failed, the NPU holds no SID of the new behaviour. Where the new behaviour overwrote the old one's entries,
// it holds the SID, and only the old behaviour's adjacency entry is left. Deletes find already gone what an earlier
// try took.
void keep_left_behaviour(srv_srv6sid_t sid, const srv_srv6sid_st& old, uint32_t npu) {
  sid->left_action.set(npu, old.action);
  sid->left_vrf.set(npu, old.vrf);
}

tuk_gulvatno delete_left_behaviour(srv_srv6sid_t sid, uint32_t npu) {
  if (!sid->left_action.is_set(npu)) return result_ok;
  const uint32_t action = sid->left_action[npu];
  if (sid->holds_sid[npu]) {
    if (const int rc = delete_adjacency_of(*sid, npu, action); rc < 0) {
      return tell_of_gen1_delete_failure(*sid, npu, action, code_of(rc));
    }
  } else if (const tuk_gulvatno rc = delete_gen1_entries(*sid, npu, action, sid->left_vrf[npu])) {
    return tell_of_gen1_delete_failure(*sid, npu, action, rc);
  }
  TRACE(VOG_SRV6SID_EVENT__, "earlier behaviour deleted", sid->trans_id, npu, action);
  forget(sid->left_action, npu);
  forget(sid->left_vrf, npu);
  return result_ok;
}

tuk_gulvatno create_gen1(srv_srv6sid_t sid, srv_srv6sid_t old) {
  const uint32_t npu = tuk_core_get_npu_id(sid);
  bool modify = old != nullptr;
  InPlace in_place{.endx = modify, .termination = modify};
  TRACE(VOG_SRV6SID_EVENT__, "SID programmed", sid->trans_id, npu, sid->action, sid->decap_tunnel_id, modify);
  if (const tuk_gulvatno rc = delete_left_behaviour(sid, npu)) return rc;
  if (modify && old->action != sid->action) {
    if (!has_uuc_block(sid->action)) {
      if (const tuk_gulvatno rc = delete_gen1(*old, npu)) {
        keep_left_behaviour(sid, *old, npu);
        forget(sid->holds_sid, npu);
        return rc;
      }
      forget(sid->holds_sid, npu);
      modify = false;
      in_place = {};
    } else {
      // The new behaviour overwrites the old one's entries; only an adjacency entry of another mode stays behind.
      if (const int rc = delete_adjacency_of(*old, npu, old->action); rc < 0) {
        TRACE(VOG_SRV6SID_ERROR__, "old adjacency entry not deleted", old->trans_id, npu, old->action, code_of(rc));
        keep_left_behaviour(sid, *old, npu);
      }
      // An entry that the old behaviour never made is not there to be modified.
      const Gen1 old_kind = behaviour_of(old->action).gen1;
      in_place = {.endx = has_plain_entry(old_kind), .termination = has_termination(old_kind)};
    }
  }

  const SidText text = text_of(sid->sid);
  const tuk_gulvatno rc = program_gen1(*sid, npu, in_place);
  if (rc == result_ok) sid->holds_sid.set(npu, true);
  const bool block_changed = old == nullptr || if_set(old->uuc_block) != if_set(sid->uuc_block);
  if (rc == result_ok && has_uuc_block(sid->action) && sid->uuc_block.is_set() && block_changed) {
    srv_srv6sid_update_uuc_block(sid, npu, sid->uuc_block);
  }
  if (rc != result_ok) {
    tell_operator(yorv_msg_rec_tuk_error_getfn(), severity_error,
                  "Local SRv6 SID create in HW failed for %s on NPU %d for trans_id,%d tunnel_id,%#x action,%d "
                  "modify,%d. Error Code - %#x/%s",
                  text.data(), npu, sid->trans_id, sid->decap_tunnel_id.get(), sid->action.get(), modify, rc,
                  gulvat_strerror(rc));
  }
  TRACE(VOG_SRV6SID_EVENT__, "SID create done", text.data(), sid->trans_id, npu, rc);
  return rc;
}

void account_termination(const srv_srv6sid_st& sid, uint32_t npu, uint32_t operation, int rc, uint32_t two_lifs) {
  jericho_inlif2_resource_stats_update(npu, operation, rc, &sid, termination_kind, two_lifs != 0 ? 2 : 1);
}

int delete_gen2_termination(const srv_srv6sid_st& sid, uint32_t trans, uint32_t npu, uint32_t& two_lifs) {
  return dnxsdk_j2_srv6_term_delete(trans, npu, &sid.sid.get(), &sid.sid_mask.get(), sid.action, sid.decap_tunnel_id,
                                    sid.term_attr, sid.sid_format, &two_lifs);
}

tuk_gulvatno tell_of_gen2_create_failure(const srv_srv6sid_st& sid, uint32_t npu, tuk_gulvatno rc) {
  const SidText text = text_of(sid.sid);
  tell_operator(yorv_msg_rec_tuk_error_getfn(), severity_error,
                "Local SRv6 SID create in J2 HW failed for %s on NPU %d for trans_id %d. Error Code - %d:%s",
                text.data(), npu, sid.trans_id, static_cast<int>(rc), gulvat_strerror(rc));
  return FAILURE(rc, VOG_SRV6SID_ERROR__, "SID not created", sid.trans_id, npu, sid.action);
}

tuk_gulvatno create_gen2(srv_srv6sid_t sid, srv_srv6sid_t old) {
  const uint32_t npu = tuk_core_get_npu_id(sid);
  const Gen2 kind = behaviour_of(sid->action).gen2;

  // The old behaviour's termination goes also when the new one has none: the update is kept all the same, and its
  // delete, which names the new behaviour, would leave that termination behind.
  bool replace = false;
  if (old != nullptr && old->action != sid->action) {
    uint32_t two_lifs = 0;
    const int rc = delete_gen2_termination(*old, sid->trans_id, npu, two_lifs);
    if (rc < 0 && rc != sdk_not_found) return tell_of_gen2_create_failure(*sid, npu, code_of(rc));
    forget(sid->holds_sid, npu);
  } else {
    replace = old != nullptr;
  }
  if (kind == Gen2::none) return tell_of_gen2_create_failure(*sid, npu, result_unknown_behaviour);
  const uint32_t adjacency = kind == Gen2::adjacency ? sid->adj_param.get() : 0;

  uint32_t two_lifs = 0;
  const int rc = dnxsdk_j2_srv6_term_create(
      sid->trans_id, npu, sid->j2_term_param, &sid->sid.get(), &sid->sid_mask.get(), sid->action, sid->decap_tunnel_id,
      sid->term_attr, adjacency, sid->propagate_cos, sid->propagate_ttl, replace, sid->sid_format, &two_lifs);
  if (rc < 0) return tell_of_gen2_create_failure(*sid, npu, code_of(rc));
  sid->holds_sid.set(npu, true);
  if (!replace) account_termination(*sid, npu, resource_added, rc, two_lifs);
  TRACE(VOG_SRV6SID_EVENT__, "SID created", text_of(sid->sid).data(), sid->trans_id, npu, sid->action);
  return result_ok;
}

tuk_gulvatno delete_gen2(const srv_srv6sid_st& sid) {
  const uint32_t npu = tuk_core_get_npu_id(&sid);
  if (behaviour_of(sid.action).gen2 == Gen2::none) {
    TRACE(VOG_SRV6SID_ERROR__, "behaviour has no termination", sid.trans_id, npu, sid.action);
    return result_ok;
  }
  uint32_t two_lifs = 0;
  const int rc = delete_gen2_termination(sid, sid.trans_id, npu, two_lifs);
  const SidText text = text_of(sid.sid);
  if (rc < 0) {
    const tuk_gulvatno code = code_of(rc);
    tell_operator(yorv_msg_rec_tuk_error_getfn(), severity_error,
                  "Local SRv6 SID delete from J2 HW failed for %s on NPU %d for trans_id %d. Error String - %#x/%s",
                  text.data(), npu, sid.trans_id, code, gulvat_strerror(code));
    return FAILURE(code, VOG_SRV6SID_ERROR__, "SID not deleted", sid.trans_id, npu, sid.action);
  }
  account_termination(sid, npu, resource_removed, rc, two_lifs);
  TRACE(VOG_SRV6SID_EVENT__, "SID deleted", text.data(), sid.trans_id, npu, sid.action);
  return result_ok;
}

tuk_gulvatno program(srv_srv6sid_t sid, srv_srv6sid_t old) {
  return is_gen2(tuk_core_get_npu_id(sid)) ? create_gen2(sid, old) : create_gen1(sid, old);
}

}  // namespace

void srv_srv6sid_update_uuc_block(const srv_srv6sid_st* sid, uint32_t npu, uint8_t block) {
  const int rc = guarded(FaultPoint::l2bridgeport_update_uuc_block_srv6sid_update_uuc_block, [&] {
    return dnxsdk_l2bridgeport_update_uuc_block(sid->trans_id, npu, sid->decap_tunnel_id, tunnel_lif_port, block);
  });
  if (rc < 0) {
    TRACE(VOG_SRV6SID_ERROR__, "unknown-unicast block not set", sid->trans_id, npu, block, code_of(rc));
  } else {
    TRACE(VOG_SRV6SID_EVENT__, "unknown-unicast block set", sid->trans_id, npu, block);
  }
}

tuk_gulvatno srv_srv6sid_create(srv_srv6sid_t sid) { return program(sid, nullptr); }

// An NPU that the SID's mask no longer holds deletes it, or its delete would never reach it. One without the SID has
// nothing to modify and creates it: one that the mask has just gained, and one whose join or create failed, which a
// retry or a later update then reaches with the mask unchanged.
tuk_gulvatno srv_srv6sid_update(vog_srv_update_context_t* ctx) {
  const srv_srv6sid_t sid = vog_srv_base_to_srv6sid(ctx->new_obj);
  const srv_srv6sid_t old = vog_srv_base_to_srv6sid(ctx->old_obj);
  const uint32_t npu = tuk_core_get_npu_id(sid);
  if (leaves_mask(*old, *sid)) {
    const tuk_gulvatno rc = srv_srv6sid_delete(old);
    if (rc == result_ok) {
      forget(sid->holds_sid, npu);
      forget(sid->left_action, npu);
      forget(sid->left_vrf, npu);
    }
    return left_unless_failed(*sid, npu, rc);
  }
  return sid->holds_sid[npu] ? program(sid, old) : srv_srv6sid_create(sid);
}

// What is left of an earlier behaviour goes first. An NPU where no create made the SID has none to delete.
tuk_gulvatno srv_srv6sid_delete(srv_srv6sid_t sid) {
  const uint32_t npu = tuk_core_get_npu_id(sid);
  if (const tuk_gulvatno rc = delete_left_behaviour(sid, npu)) return rc;
  if (!sid->holds_sid[npu]) return result_ok;
  return is_gen2(npu) ? delete_gen2(*sid) : delete_gen1(*sid, npu);
}

SUCCEEDS(srv6sid, update_reserve_id, update_release_id)
GETS_SUCCEED(srv6sid)
