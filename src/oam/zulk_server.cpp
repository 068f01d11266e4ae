// Ethernet loopback sessions. An external session reflects the traffic of a port, with a loopback entry and a FEC for
// the port or for each bundle member; an internal one has one entry, placed on a bundle member of each core. The
// card holds at most 100 entries in all.
#include "oam/zulk_server.h"

#include <algorithm>

#include "common/callbacks.h"
#include "common/fec.h"
#include "common/fields.h"
#include "common/npu.h"
#include "common/objects.h"
#include "core/bundle_members.h"
#include "oam/oam.h"
#include "sdk/oam.h"
#include "tables/lagport.h"

uint32_t zulk_external_fpe_count = 0;
uint32_t zulk_internal_fpe_count = 0;

const zulk_msg_limit_t yorv_msg_limit_zulk_pd_max_zulk_sess_supported = {.count = 1, .reserved = {}};
const zulk_msg_rec_t yorv_msg_rec_zulk_pd_max_zulk_sess_supported = {
    .head = {.name = nullptr,
             .format = "ZULK:Cannot create zulk member entry for this newly added bundle member to existing zulk "
                       "session since max zulk sessions reached (max session supported = 100)."},
    .limit = &yorv_msg_limit_zulk_pd_max_zulk_sess_supported,
    .facility = "ZULK_PD",
    .category = "L2",
    .name = "MAX_ZULK_SESS_SUPPORTED",
    .flags = 0x40000,
    .reserved = 0,
    .message_id = 0x187A001F};

const zulk_msg_rec_t* yorv_msg_rec_zulk_pd_max_zulk_sess_supported_getfn() {
  return &yorv_msg_rec_zulk_pd_max_zulk_sess_supported;
}
const zulk_msg_limit_t* yorv_msg_limit_zulk_pd_max_zulk_sess_supported_getfn() {
  return &yorv_msg_limit_zulk_pd_max_zulk_sess_supported;
}

namespace {

constexpr uint32_t max_entries = 100;
constexpr tuk_gulvatno result_limit_reached = 10;  // a bare number, as the writers expect
constexpr uint32_t no_entry_id = 0xFFFFFFFF;
constexpr uint32_t cores = 2;

bool is_bundle(const srv_zulk_st& session) {
  return session.intf_type == 2 || session.intf_type == 4 || session.intf_type == 11;
}
bool is_external(const srv_zulk_st& session) { return session.is_external == 1; }

uint32_t member_slots(const srv_zulk_st& session) { return std::min(session.member_count.get(), max_bundle_members); }

bool is_present(const srv_zulk_st& session, uint32_t slot) { return session.mifh[slot] != 0; }
bool is_active(const srv_zulk_st& session, uint32_t slot) {
  return is_present(session, slot) && session.is_active[slot] != 0;
}
bool is_programmed(const srv_zulk_st& session, uint32_t slot) { return session.mbr_ext_id2.is_set(slot); }

uint16_t active_members(const srv_zulk_st& session) {
  uint16_t count = 0;
  for (uint32_t slot = 0; slot < member_slots(session); ++slot) count += is_active(session, slot) ? 1 : 0;
  return count;
}

uint32_t entries_in_use() { return (zulk_external_fpe_count + zulk_internal_fpe_count) & 0xFFFF; }

tuk_gulvatno check_room(const srv_zulk_st& session) {
  const uint32_t wanted = is_bundle(session) ? active_members(session) : 1;
  if (entries_in_use() + wanted > max_entries) {
    return FAILURE(result_limit_reached, VOG_ZULK_ERROR__, "no room for more entries", entries_in_use(), wanted);
  }
  return result_ok;
}

// Where a member's port is. A port that is not on this card's cores counts as not found.
tuk_gulvatno locate(uint32_t ifh, PortPlace& place) {
  if (const tuk_gulvatno rc = find_port(ifh, place)) {
    return FAILURE(rc, VOG_ZULK_ERROR__, "member port not found", ifh);
  }
  if (place.core >= cores || !is_card_npu(place.unit)) {
    return FAILURE(result_object_not_found, VOG_ZULK_ERROR__, "member port is not on the card", ifh, place.unit,
                   place.core);
  }
  return result_ok;
}

void remember_place(srv_zulk_t session, uint32_t slot, const PortPlace& place) {
  session->mbr_pp_port.set(slot, place.pp_port);
  session->mbr_core.set(slot, place.core);
  session->mbr_npu.set(slot, place.unit);
}

// The one create of a member's external entry, and the one delete.
tuk_gulvatno create_member_entry(srv_zulk_t session, uint32_t slot) {
  PortPlace place;
  if (const tuk_gulvatno rc = locate(session->mifh[slot], place)) return rc;
  uint32_t id1 = no_entry_id;
  uint32_t id2 = no_entry_id;
  if (const int rc =
          dnxsdk_zulk_create_external(place.unit, &id1, &id2, &session->mbr_fec.edit(slot), session, place.pp_port,
                                      session->mbr_word[slot], &session->mbr_block.edit(slot))) {
    return FAILURE(unmapped(rc), VOG_ZULK_ERROR__, "member entry not made", session->mifh[slot], place.unit);
  }
  session->mbr_ext_id1.set(slot, id1);
  session->mbr_ext_id2.set(slot, id2);
  session->mbr_npu.set(slot, place.unit);
  ++zulk_external_fpe_count;
  TRACE(VOG_ZULK_EVENT__, "member entry made", session->mifh[slot], place.unit, id1);
  return result_ok;
}

// A member that has left the bundle is deleted where it was made.
tuk_gulvatno delete_member_entry(srv_zulk_t session, uint32_t slot) {
  const uint32_t unit = session->mbr_npu[slot];
  if (const int rc = dnxsdk_zulk_delete_external(unit, session->mbr_ext_id1[slot], session->mbr_ext_id2[slot], session,
                                                 session->mbr_fec[slot], &session->mbr_block.edit(slot))) {
    return FAILURE(unmapped(rc), VOG_ZULK_ERROR__, "member entry not deleted", session->mifh[slot], unit);
  }
  forget(session->mbr_ext_id1, slot);
  forget(session->mbr_ext_id2, slot);
  session->mbr_npu.clear(slot);
  --zulk_external_fpe_count;
  return result_ok;
}

void on_every_npu(const char* what, int (*call)(uint32_t, const vog_table_base_st_*), srv_zulk_t session) {
  for (const uint32_t npu : card_npus()) {
    if (const int rc = call(npu, session)) TRACE(VOG_ZULK_ERROR__, "reflector", what, npu, rc);
  }
}

tuk_gulvatno create_external(srv_zulk_t session, uint32_t npu) {
  if (is_gen2(npu)) on_every_npu("create", dnxsdk_reflector_l2_external_create, session);
  if (const tuk_gulvatno rc = check_room(*session)) return rc;
  if (is_bundle(*session)) {
    for (uint32_t slot = 0; slot < member_slots(*session); ++slot) {
      if (!is_active(*session, slot) || is_programmed(*session, slot)) continue;
      if (const tuk_gulvatno rc = create_member_entry(session, slot)) return rc;
    }
    return result_ok;
  }
  uint32_t id1 = no_entry_id;
  uint32_t id2 = no_entry_id;
  if (const int rc =
          dnxsdk_zulk_create_external(npu, &id1, &id2, &session->port_fec.edit(npu), session, session->port_word,
                                      session->ext_word, session->session_block.edit().data())) {
    return FAILURE(unmapped(rc), VOG_ZULK_ERROR__, "port entry not made", npu);
  }
  session->ext_id1.set(npu, id1);
  session->int_id.set(npu, id2);
  ++zulk_external_fpe_count;
  return result_ok;
}

// The internal entry of a bundle sits on one member of each core: the first found there.
struct Choice {
  uint8_t core;
  uint8_t unit;
};

std::optional<Choice> choose_members(srv_zulk_t session) {
  std::optional<Choice> chosen;
  for (uint32_t slot = 0; slot < member_slots(*session); ++slot) {
    if (session->core_pp[0] != 0 && session->core_pp[1] != 0) break;
    if (!is_present(*session, slot)) continue;
    PortPlace place;
    if (locate(session->mifh[slot], place) != result_ok) continue;
    remember_place(session, slot, place);
    if (session->core_pp[place.core] != 0) continue;
    session->core_pp.set(place.core, place.pp_port);
    chosen = Choice{.core = place.core, .unit = place.unit};
  }
  return chosen;
}

tuk_gulvatno create_internal_entry(srv_zulk_t session, uint32_t unit, uint32_t pp_port, uint32_t core,
                                   uint32_t other_pp_port) {
  uint32_t id = 0;
  if (const int rc = dnxsdk_zulk_create_internal(unit, &id, session, pp_port, core,
                                                 session->session_block.edit().data(), other_pp_port)) {
    return FAILURE(unmapped(rc), VOG_ZULK_ERROR__, "internal entry not made", unit, pp_port);
  }
  session->int_id.set(unit, id);
  ++zulk_internal_fpe_count;
  return result_ok;
}

tuk_gulvatno delete_internal_entry(srv_zulk_t session, uint32_t unit) {
  if (!session->int_id.is_set(unit)) return result_ok;
  if (const int rc =
          dnxsdk_zulk_delete_internal(unit, session->int_id[unit], session, session->session_block.edit().data())) {
    return FAILURE(unmapped(rc), VOG_ZULK_ERROR__, "internal entry not deleted", unit, session->int_id[unit]);
  }
  forget(session->int_id, unit);
  --zulk_internal_fpe_count;
  return result_ok;
}

// `made` tells whether the entry was made anew. A choice whose entry cannot be moved or made is given up, so that
// the next write chooses again: an entry that stays keeps the choice that it was made for, and with none left no
// member is chosen.
tuk_gulvatno create_bundle_internal(srv_zulk_t session, bool* made = nullptr) {
  const uint16_t chosen_before[cores] = {session->core_pp[0], session->core_pp[1]};
  const auto give_up = [&](tuk_gulvatno rc) {
    const bool entry_stays = npus_holding(session->int_id) != 0;
    for (uint32_t core = 0; core < cores; ++core) session->core_pp.set(core, entry_stays ? chosen_before[core] : 0);
    return rc;
  };
  const std::optional<Choice> chosen = choose_members(session);
  if (!chosen) return result_ok;
  const uint32_t core = chosen->core;
  // The entry moves to the member just chosen.
  for (const uint32_t unit : npus_of(npus_holding(session->int_id))) {
    if (const tuk_gulvatno rc = delete_internal_entry(session, unit)) return give_up(rc);
  }
  const tuk_gulvatno rc =
      create_internal_entry(session, chosen->unit, session->core_pp[core], core, session->core_pp[1 - core]);
  if (made != nullptr) *made = rc == result_ok;
  return rc == result_ok ? rc : give_up(rc);
}

tuk_gulvatno create_internal(srv_zulk_t session, uint32_t npu) {
  if (is_gen2(0)) on_every_npu("create", dnxsdk_l2_internal_reflector_create, session);
  if (const tuk_gulvatno rc = check_room(*session)) return rc;
  if (is_bundle(*session)) return create_bundle_internal(session);
  const uint16_t core = session->port_core;
  return create_internal_entry(session, npu, session->port_word, core, session->core_pp[core != 0 ? 0 : 1]);
}

tuk_gulvatno delete_external(srv_zulk_t session, uint32_t npu) {
  if (is_gen2(npu)) on_every_npu("delete", dnxsdk_reflector_l2_external_delete, session);
  // A member entry that cannot be deleted is answered, so that the session stays, with that entry counted and its
  // FEC held, for the delete that takes it.
  if (is_bundle(*session)) {
    FirstFailure first;
    for (uint32_t slot = 0; slot < member_slots(*session); ++slot) {
      if (is_programmed(*session, slot)) first.note(delete_member_entry(session, slot));
    }
    return first;
  }
  if (!session->int_id.is_set(npu)) return result_ok;
  if (const int rc = dnxsdk_zulk_delete_external(npu, session->ext_id1[npu], session->int_id[npu], session,
                                                 session->port_fec[npu], session->session_block.edit().data())) {
    return FAILURE(unmapped(rc), VOG_ZULK_ERROR__, "port entry not deleted", npu);
  }
  forget(session->ext_id1, npu);
  forget(session->int_id, npu);
  --zulk_external_fpe_count;
  return result_ok;
}

tuk_gulvatno delete_internal(srv_zulk_t session, uint32_t npu) {
  if (is_gen2(0)) on_every_npu("delete", dnxsdk_l2_internal_reflector_delete, session);
  if (!is_bundle(*session)) return delete_internal_entry(session, npu);
  // The entry is on the NPU of the member that was chosen last.
  FirstFailure first;
  for (const uint32_t unit : npus_of(npus_holding(session->int_id))) first.note(delete_internal_entry(session, unit));
  if (first == result_ok) {
    session->core_pp.set(0, 0);
    session->core_pp.set(1, 0);
  }
  return first;
}

// A slot whose entry could not leave the member that the bundle took from it keeps that member for now.
void keep_old_member(srv_zulk_t session, const srv_zulk_st& old, uint32_t slot) {
  session->mifh.set(slot, old.mifh[slot]);
  session->is_active.set(slot, old.is_active[slot]);
  session->mbr_sys_port.set(slot, old.mbr_sys_port[slot]);
}

// A member that moved to another slot leaves its place behind in the slot that it left. Answers whether a member
// that kept its slot through this write is at the place that the slot remembers.
bool is_held_elsewhere(const srv_zulk_st& session, const srv_zulk_st& old, uint32_t slot) {
  for (uint32_t other = 0; other < member_slots(session); ++other) {
    if (other == slot || !is_present(session, other) || session.mifh[other] != old.mifh[other]) continue;
    if (!session.mbr_npu.is_set(other) || !session.mbr_pp_port.is_set(other)) continue;
    if (session.mbr_npu[other] == session.mbr_npu[slot] && session.mbr_core[other] == session.mbr_core[slot] &&
        session.mbr_pp_port[other] == session.mbr_pp_port[slot]) {
      return true;
    }
  }
  return false;
}

// An update of an internal session moves its entry off a member that is no longer chosen, to the next choice. A slot
// remembers where its member of the last write was; a slot that the bundle gave another member, also one left empty
// while the entry could not leave its member, still holds the place of the one that went, and counts as departed.
// Until the entry has left that member the slot keeps it, or stays empty, so that the next update tries again, and no
// new choice is made while the old entry stands.
tuk_gulvatno move_internal_entry(srv_zulk_t session, const srv_zulk_st& old, bool& made) {
  for (uint32_t slot = 0; slot < member_slots(*session); ++slot) {
    if (!session->mbr_npu.is_set(slot) || !session->int_id.is_set(session->mbr_npu[slot])) continue;
    const uint8_t core = std::min<uint8_t>(session->mbr_core[slot], cores - 1);
    const bool still_chosen = session->core_pp[core] != 0;
    const bool was_chosen = session->mbr_pp_port[slot] == session->core_pp[core];
    const bool replaced = is_present(*session, slot) && session->mifh[slot] != old.mifh[slot];
    if (is_present(*session, slot) && !replaced ? still_chosen : !was_chosen) continue;
    if (is_held_elsewhere(*session, old, slot)) {
      session->mbr_npu.clear(slot);
      continue;
    }
    if (const tuk_gulvatno rc = delete_internal_entry(session, session->mbr_npu[slot])) {
      if (!replaced) continue;
      keep_old_member(session, old, slot);
      return rc;
    }
    session->core_pp.set(0, 0);
    session->core_pp.set(1, 0);
    session->mbr_pp_port.clear(slot);
    session->mbr_core.clear(slot);
    break;
  }
  return create_bundle_internal(session, &made);
}

// The bundle can give a slot another member, also a slot left empty whose entry could not be deleted. The entry goes
// with the member that it was made for, and until it has gone the slot keeps that member, or stays empty, so that the
// next update tries again. Answers whether the slot is free for the new.
bool release_replaced_member(srv_zulk_t session, const srv_zulk_st& old, uint32_t slot) {
  const bool replaced = is_present(*session, slot) && session->mifh[slot] != old.mifh[slot];
  if (!replaced || !is_programmed(*session, slot)) return true;
  if (delete_member_entry(session, slot) == result_ok) return true;
  keep_old_member(session, old, slot);
  return false;
}

// Members that joined get entries, and those that left or went inactive lose theirs.
tuk_gulvatno follow_members(srv_zulk_t session, const srv_zulk_st& old) {
  FirstFailure first;
  for (uint32_t slot = 0; slot < member_slots(*session); ++slot) {
    if (is_external(*session) && !release_replaced_member(session, old, slot)) continue;
    const bool programmed = is_programmed(*session, slot);
    if (is_present(*session, slot) && !programmed && (is_active(*session, slot) || !is_external(*session))) {
      if (is_external(*session)) {
        first.note(create_member_entry(session, slot));
      } else if (PortPlace place; locate(session->mifh[slot], place) == result_ok) {
        remember_place(session, slot, place);
      }
    } else if (programmed && is_external(*session) && !is_active(*session, slot)) {
      delete_member_entry(session, slot);
    }
  }
  return first;
}

srv_zulk_t as_zulk(vog_base_t base) { return vog_srv_base_to_zulk(base); }

tuk_gulvatno reserve_fec(uint32_t npu, uint32_t& fec) {
  if (const int rc = reserve_fec_ids({.npu = npu, .general = false, .owner = FecOwner::zulk}, fec); rc < 0) {
    return FAILURE(unmapped(rc), VOG_ZULK_ERROR__, "no FEC", npu);
  }
  return result_ok;
}

void free_fec(uint32_t npu, uint32_t fec) {
  if (const int rc = free_fec_ids(npu, fec, 1, FecOwner::zulk); rc < 0) {
    TRACE(VOG_ZULK_ERROR__, "FEC not freed", npu, fec, rc);
  }
}

bool is_last_npu(uint32_t npu) { return npu + 1 == card_npu_count(); }

// FECs for the active members that held none before this write. Every NPU of the card takes each of them under the
// one id, so the first NPU's call takes them on all NPUs at once and a failure on any gives back all that it took:
// the retry then takes them together again. Taken by each NPU's own call, a retry of the failed NPU alone would get
// ids other than those that the NPUs before it hold, and those would be lost.
tuk_gulvatno reserve_member_fecs(srv_zulk_t session, uint32_t npu, const srv_zulk_st* before) {
  if (npu != *card_npus().begin()) return result_ok;
  std::vector<uint32_t> wanted;
  for (uint32_t slot = 0; slot < member_slots(*session); ++slot) {
    if (!is_active(*session, slot) || is_programmed(*session, slot)) continue;
    if (before == nullptr || !before->mbr_fec.is_set(slot)) wanted.push_back(slot);
  }
  struct Taken {
    uint32_t npu, fec;
  };
  std::vector<Taken> taken;
  for (const uint32_t each : card_npus()) {
    for (const uint32_t slot : wanted) {
      uint32_t fec = 0;
      if (const tuk_gulvatno rc = reserve_fec(each, fec)) {
        for (const Taken& earlier : taken) free_fec(earlier.npu, earlier.fec);
        for (const uint32_t given_back : wanted) forget(session->mbr_fec, given_back);
        return rc;
      }
      session->mbr_fec.set(slot, fec);
      taken.push_back({each, fec});
    }
  }
  return result_ok;
}

void read_members(srv_zulk_t session) {
  const KeyObject<srv_lagport_st> bundle;
  if (bundle == nullptr) return;
  bundle->intf.set(session->intf_type == 11 ? session->lag_key_11 : session->lag_key);
  if (const tuk_gulvatno rc = tuk_srv_lagport_get(bundle)) TRACE(VOG_ZULK_ERROR__, "bundle not found", rc);
  for (uint32_t slot = 0; slot < member_slots(*session); ++slot) {
    if (bundle->is_local[slot] == 0) {
      session->mifh.set(slot, 0);
      continue;
    }
    session->mifh.set(slot, bundle->mifh[slot]);
    session->is_active.set(slot, bundle->is_active[slot]);
    session->mbr_sys_port.set(slot, bundle->sys_port[slot] & 0xFFFF);
  }
}

}  // namespace

uint32_t srv_zulk_validate_threshold_reached(uint64_t /*unused*/, uint32_t count) {
  const bool reached = entries_in_use() + count > max_entries;
  TRACE(VOG_ZULK_EVENT__, "limit", entries_in_use(), count, reached);
  return reached ? 1 : 0;
}

uint16_t srv_get_bundle_member_count(srv_zulk_t session) { return active_members(*session); }

int32_t srv_get_bundle_member_update_count(srv_zulk_t session) {
  int32_t count = 0;
  for (uint32_t slot = 0; slot < member_slots(*session); ++slot) {
    const bool programmed = is_programmed(*session, slot);
    if (is_present(*session, slot) && !programmed && (is_active(*session, slot) || !is_external(*session))) ++count;
    if (programmed && (!is_present(*session, slot) || (is_external(*session) && !is_active(*session, slot)))) --count;
  }
  return std::max(count, 0);
}

tuk_gulvatno srv_zulk_reserve_id(uint32_t npu, srv_zulk_t session) {
  if (!is_external(*session)) return result_ok;
  if (const tuk_gulvatno rc = check_room(*session)) return rc;
  if (is_bundle(*session)) return reserve_member_fecs(session, npu, /*before=*/nullptr);
  uint32_t fec = 0;
  if (const tuk_gulvatno rc = reserve_fec(npu, fec)) return rc;
  session->port_fec.set(npu, fec);
  return result_ok;
}

tuk_gulvatno srv_zulk_update_reserve_id(uint32_t npu, srv_zulk_t session, srv_zulk_t old) {
  if (!is_bundle(*session)) return result_ok;
  read_members(session);
  return is_external(*session) ? reserve_member_fecs(session, npu, old) : result_ok;
}

tuk_gulvatno srv_zulk_release_id(uint32_t npu, release_id_ctx_t* ctx) {
  const srv_zulk_t session = as_zulk(ctx->obj);
  if (!is_external(*session)) return result_ok;
  if (!is_bundle(*session)) {
    if (session->port_fec.is_set(npu)) free_fec(npu, session->port_fec[npu]);
    forget(session->port_fec, npu);
    return result_ok;
  }
  // A member that left while its entry could not be deleted still holds its FEC.
  for (uint32_t slot = 0; slot < member_slots(*session); ++slot) {
    if (session->mbr_fec[slot] == 0) continue;
    free_fec(npu, session->mbr_fec[slot]);
    if (is_last_npu(npu)) forget(session->mbr_fec, slot);
  }
  return result_ok;
}

// Frees the FECs of members that left. An update that is given up comes here with its states swapped: then the
// FECs that it took are those that only the state it leaves behind has.
tuk_gulvatno srv_zulk_update_release_id(uint32_t npu, srv_zulk_t session, srv_zulk_t old) {
  if (!is_external(*session) || !is_bundle(*session)) return result_ok;
  for (uint32_t slot = 0; slot < member_slots(*session); ++slot) {
    if (old != nullptr && old->mbr_fec.is_set(slot) && !session->mbr_fec.is_set(slot)) {
      free_fec(npu, old->mbr_fec[slot]);
      continue;
    }
    if (is_active(*session, slot) || session->mbr_fec[slot] == 0 || is_programmed(*session, slot)) continue;
    free_fec(npu, session->mbr_fec[slot]);
    if (is_last_npu(npu)) forget(session->mbr_fec, slot);
  }
  return result_ok;
}

tuk_gulvatno srv_zulk_create(srv_zulk_t session) {
  FirstFailure first;
  for (const uint32_t npu : npus_of(session->npu_mask)) {
    first.note(is_external(*session) ? create_external(session, npu) : create_internal(session, npu));
    if (is_bundle(*session)) break;
  }
  session->programmed_mask.set(session->npu_mask);
  return first;
}

tuk_gulvatno srv_zulk_delete(uint32_t /*npu*/, srv_zulk_t session) {
  return on_each_npu(npus_of(session->programmed_mask), [&](uint32_t npu) {
    return is_external(*session) ? delete_external(session, npu) : delete_internal(session, npu);
  });
}

tuk_gulvatno srv_zulk_update(vog_srv_update_context_t* ctx) {
  const srv_zulk_t session = as_zulk(ctx->new_obj);
  if (entries_in_use() + srv_get_bundle_member_update_count(session) > max_entries) {
    yorv_errmsg(&yorv_msg_rec_zulk_pd_max_zulk_sess_supported.head, severity_warning);
    return result_ok;
  }
  // A failure has been traced where it happened, and is answered. The session is kept as this update leaves it, with
  // the entries that it did make, and a member still without its entry gets it at the next update or retry. An
  // internal entry made anew has placed the session: the members past the chosen ones are not looked up.
  FirstFailure first;
  const srv_zulk_st& old = *as_zulk(ctx->old_obj);
  if (!is_external(*session) && is_bundle(*session)) {
    bool made = false;
    first.note(move_internal_entry(session, old, made));
    if (made) return first;
  }
  first.note(follow_members(session, old));
  return first;
}

GETS_SUCCEED(zulk)
