// Bundle software offload: an up/down entry for each member port, on the unit and core that hold the port.
#include "common/callbacks.h"
#include "common/npu.h"
#include "core/bundle_members.h"
#include "sdk/swoff.h"
#include "tables/bundle_swoff.h"

namespace {

uint32_t member_slots(srv_bundle_swoff_t offload) { return std::min(offload->member_count.get(), max_bundle_members); }

bool has_entry(srv_bundle_swoff_t offload, uint32_t slot) { return offload->entry_id_1.is_set(slot); }

// False for a member that is to be skipped.
bool find_member(srv_bundle_swoff_t offload, uint32_t slot, PortPlace& place) {
  if (find_port(offload->mifh[slot], place) != result_ok) return false;
  if (place.unit < max_npus && place.core < offload->entries_on_core.columns()) return true;
  TRACE(VOG_BUNDLE_SWOFF_ERROR__, "member on an impossible core", offload->intf, slot, place.unit, place.core);
  return false;
}

int srv_bundle_swoff_member_add(srv_bundle_swoff_t offload, uint8_t unit, uint8_t core, uint16_t pp_port, uint32_t slot,
                                bool first) {
  uint16_t id_1 = 0;
  uint16_t id_2 = 0;
  if (const int rc = dnxsdk_bundle_swoff_up_down_create(
          unit, core, &id_1, &id_2, pp_port, offload->key_word_1, offload->key_word_2, offload->param_word_1,
          offload->param_byte_3, offload->param_byte_1, offload->param_word_2, offload->param_byte_4,
          offload->param_byte_2, first)) {
    TRACE(VOG_BUNDLE_SWOFF_ERROR__, "entry create failed", offload->intf, unit, core, offload->key_word_1,
          offload->key_word_2, offload->entries_on_core(unit, core), rc);
    return rc;
  }
  offload->entry_id_1.set(slot, id_1);
  offload->entry_id_2.set(slot, id_2);
  offload->pp_port.set(slot, pp_port);
  offload->unit.set(slot, unit);
  offload->core.set(slot, core);
  const uint32_t entries = ++offload->entries_on_core.edit(unit, core);
  TRACE(VOG_BUNDLE_SWOFF_EVENT__, "entry created", offload->intf, unit, core, id_1, id_2, entries);
  return BCM_E_NONE;
}

template <class... Arrays>
void erase_slot(uint32_t slot, Arrays&... arrays) {
  (..., (arrays.set(slot, 0), arrays.clear(slot)));
}

// After a failure the slot keeps its entry, for the next update or delete to try again.
int srv_bundle_swoff_member_delete(srv_bundle_swoff_t offload, uint8_t unit, uint8_t core, uint32_t slot, bool last) {
  if (const int rc = dnxsdk_bundle_swoff_up_down_delete(
          offload->unit[slot], offload->core[slot], offload->param_word_1, offload->param_byte_3, offload->param_byte_1,
          offload->param_word_2, offload->param_byte_4, offload->param_byte_2, offload->entry_id_1[slot],
          offload->entry_id_2[slot], offload->pp_port[slot], last)) {
    TRACE(VOG_BUNDLE_SWOFF_ERROR__, "entry delete failed", offload->intf, unit, core, offload->entry_id_1[slot],
          offload->entry_id_2[slot], rc);
    return rc;
  }
  erase_slot(slot, offload->entry_id_1, offload->entry_id_2, offload->unit, offload->core, offload->pp_port);
  const uint32_t entries = --offload->entries_on_core.edit(unit, core);
  TRACE(VOG_BUNDLE_SWOFF_EVENT__, "entry deleted", offload->intf, unit, core, entries);
  return BCM_E_NONE;
}

TracePoint point_for(int sdk_result) {
  return sdk_result != BCM_E_NONE ? VOG_BUNDLE_SWOFF_ERROR__ : VOG_BUNDLE_SWOFF_EVENT__;
}

// To the first generation, every entry is both the first and the last of its core.
int add_member_at(srv_bundle_swoff_t offload, uint32_t slot, const PortPlace& place) {
  const bool first = !is_gen2(place.unit) || offload->entries_on_core(place.unit, place.core) == 0;
  const int rc = srv_bundle_swoff_member_add(offload, place.unit, place.core, place.pp_port, slot, first);
  TRACE(point_for(rc), "member add", offload->intf, slot, offload->mifh[slot], rc);
  return rc;
}

int add_member(srv_bundle_swoff_t offload, uint32_t slot) {
  PortPlace place;
  if (!find_member(offload, slot, place)) return BCM_E_NONE;
  return add_member_at(offload, slot, place);
}

int delete_member(srv_bundle_swoff_t offload, uint32_t slot) {
  const uint8_t unit = offload->unit[slot];
  const uint8_t core = offload->core[slot];
  const bool last = !is_gen2(unit) || offload->entries_on_core(unit, core) == 1;
  const int rc = srv_bundle_swoff_member_delete(offload, unit, core, slot, last);
  TRACE(point_for(rc), "member delete", offload->intf, slot, rc);
  return rc;
}

int update_member(srv_bundle_swoff_t offload, srv_bundle_swoff_t old, uint32_t slot, const PortPlace& place) {
  const int rc = dnxsdk_bundle_swoff_up_down_update(
      place.unit, place.core, offload->entry_id_1[slot], offload->entry_id_2[slot], place.pp_port, old->param_byte_3,
      old->param_byte_4, offload->param_byte_3, offload->param_byte_4, old->param_byte_1, old->param_byte_2,
      offload->param_byte_1, offload->param_byte_2, offload->param_word_1, offload->param_word_2);
  TRACE(point_for(rc), "member update", offload->intf, slot, offload->mifh[slot], rc);
  return rc;
}

bool made_for(srv_bundle_swoff_t offload, uint32_t slot, const PortPlace& place) {
  return offload->unit[slot] == place.unit && offload->core[slot] == place.core &&
         offload->pp_port[slot] == place.pp_port;
}

// A writer may move a member to another slot and give its slot to another. An entry belongs to the port that it was
// made for: a slot whose member is not where the slot's entry was made deletes that entry before its member gets one.
// A failed delete keeps the entry in the slot, and the next update tries again.
int refresh_member(srv_bundle_swoff_t offload, srv_bundle_swoff_t old, uint32_t slot) {
  PortPlace place;
  if (!find_member(offload, slot, place)) return BCM_E_NONE;
  if (!has_entry(offload, slot)) return add_member_at(offload, slot, place);
  if (made_for(offload, slot, place)) return update_member(offload, old, slot, place);
  if (delete_member(offload, slot) != BCM_E_NONE) return BCM_E_NONE;
  return add_member_at(offload, slot, place);
}

}  // namespace

tuk_gulvatno srv_bundle_swoff_create(srv_bundle_swoff_t offload) {
  FirstFailure result;
  for (uint32_t slot = 0; slot < member_slots(offload); ++slot) {
    // A retry finds the entries that the failed create did make.
    if (offload->mifh[slot] != 0 && !has_entry(offload, slot)) result.note(add_member(offload, slot));
  }
  return result;
}

tuk_gulvatno srv_bundle_swoff_update(vog_srv_update_context_t* ctx) {
  const srv_bundle_swoff_t offload = vog_srv_base_to_bundle_swoff(ctx->new_obj);
  const srv_bundle_swoff_t old = vog_srv_base_to_bundle_swoff(ctx->old_obj);
  if (offload->member_count == 0) TRACE(VOG_BUNDLE_SWOFF_EVENT__, "update without members", offload->intf);

  FirstFailure result;
  for (uint32_t slot = 0; slot < member_slots(offload); ++slot) {
    if (offload->mifh[slot] != 0) {
      result.note(refresh_member(offload, old, slot));
    } else if (has_entry(offload, slot)) {
      delete_member(offload, slot);
    }
  }
  return result;
}

tuk_gulvatno srv_bundle_swoff_delete(uint8_t /*flag*/, srv_bundle_swoff_t offload) {
  // The member count may have shrunk past slots that have an entry.
  for (uint32_t slot = 0; slot < max_bundle_members; ++slot) {
    if (has_entry(offload, slot)) delete_member(offload, slot);
  }
  return result_ok;
}

GETS_SUCCEED(bundle_swoff)
