// Reserves and frees FEC ranges with their ECMP ids, at once or deferred, and keeps two settings of the FEC engine.
#include "nexthop/fec_ids.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <span>

#include "common/trace.h"
#include "tables/nhgroup.h"

// Marks gather here in the order of their calls, and a commit frees what all of them name and
// drops the array. Ids in a mark stay reserved until then, unlike those passed to
// srv_fec_deallocate_fec_id, which go back at once.
fec_pending_delete_rec_t* pending_delete_array = nullptr;

namespace {

// The unit through which the card's id space is reached.
constexpr uint32_t card_unit = 0;

// Records are added this many at a time, so 1024 marks pass between two moves of the array.
constexpr int32_t pending_delete_growth = 1024;
int32_t pending_delete_capacity = 0;
// Records below the count are marks, and those from there to the capacity are zeroed.
int32_t pending_delete_count = 0;

// Empty until the first init, which tells "not asked yet" from "not an early revision".
std::optional<bool> revision_is_a0_a1;
uint32_t swap_push_encap_mode = 0;

// Four paths take 4 ids, or 8 in pairs. Reserving and freeing both count through this, so a caller
// must free with the same path count and pairing.
constexpr uint32_t fec_ids_for(uint32_t paths, bool pair) { return pair ? 2 * paths : paths; }

// Other libraries read the array through its exported pointer, so it is plain memory. A failure leaves it as it was.
bool make_room_for_a_mark() {
  if (pending_delete_count < pending_delete_capacity) return true;
  const int32_t capacity = pending_delete_capacity + pending_delete_growth;
  // The result goes to a variable of its own, because a failed realloc leaves the old block
  // allocated and still in use.
  void* const grown = std::realloc(pending_delete_array, capacity * sizeof(fec_pending_delete_rec_t));
  if (grown == nullptr) return false;

  pending_delete_array = static_cast<fec_pending_delete_rec_t*>(grown);
  // realloc does not clear what it adds. A zeroed record has no paths, and so frees nothing.
  std::fill_n(pending_delete_array + pending_delete_capacity, pending_delete_growth, fec_pending_delete_rec_t{});
  pending_delete_capacity = capacity;
  return true;
}

}  // namespace

int srv_fec_allocate_fec_id(uint32_t /*trans*/, uint32_t /*npu*/, bool want_second, bool pair, bool general,
                            uint32_t count, uint32_t* first_id, uint32_t* second_id, bool forward_class,
                            FecOwner owner) {
  const FecIdRequest range{
      .npu = card_unit, .pair = pair, .count = fec_ids_for(count, pair), .general = general, .owner = owner};
  if (const int rc = reserve_fec_ids(range, *first_id); rc < 0) return rc;
  // A forward-class group gets its eight ECMP ids even when the caller asks for no second id.
  if (!want_second && !forward_class) {
    *second_id = 0;
    return BCM_E_NONE;
  }

  const FecIdRequest ecmp{.npu = card_unit,
                          .count = forward_class ? forward_class_ecmp_ids : 1,
                          .space = ecmp_id_space,
                          .general = general,
                          .owner = owner};
  const int rc = reserve_fec_ids(ecmp, *second_id);
  if (rc < 0) {
    // The FEC range is already reserved here, so it is given back to keep the promise of all ids
    // or none.
    free_fec_ids(card_unit, *first_id, range.count, owner);
    *first_id = 0;
  }
  return rc;
}

int srv_fec_deallocate_fec_id(uint32_t /*trans*/, uint32_t /*npu*/, bool has_second, bool pair, uint32_t count,
                              uint32_t fec_id, uint32_t second_id, uint32_t second_count, bool forward_class,
                              FecOwner owner) {
  // With 0 for the range, only ECMP ids are freed, which release_fec_level uses to shrink a
  // forward-class group.
  if (fec_id != 0) free_fec_ids(card_unit, fec_id, fec_ids_for(count, pair), owner);
  if (forward_class || has_second) free_ecmp_ids(card_unit, second_id, forward_class ? second_count : 1, owner);
  return BCM_E_NONE;
}

void fec_id_mark_pending_delete(uint32_t trans, uint32_t /*npu*/, uint32_t has_second, uint32_t pair, uint32_t count,
                                uint32_t fec_id, uint32_t second_id, uint32_t forward_class) {
  if (!make_room_for_a_mark()) return;
  TRACE(VOG_NHGROUP_EVENT__, "FEC ids marked to be freed", trans, count, pair, fec_id, second_id);
  pending_delete_array[pending_delete_count++] = {.trans = trans,
                                                  .has_second = has_second,
                                                  .pair = pair,
                                                  .forward_class = forward_class,
                                                  .count = count,
                                                  .fec_id = fec_id,
                                                  .second_id = second_id};
}

// Commits every mark, whichever transaction made it; the one given here only labels the traces and
// the frees.
void fec_id_commit_pending_delete(uint32_t trans) {
  for (const fec_pending_delete_rec_t& mark : std::span(pending_delete_array, pending_delete_count)) {
    if (mark.count == 0) continue;
    TRACE(VOG_NHGROUP_EVENT__, "freeing marked FEC ids", trans, mark.trans, mark.count, mark.pair, mark.fec_id,
          mark.second_id);
    // A mark does not say whose the ids were, so all go back under one owner.
    srv_fec_deallocate_fec_id(trans, card_unit, mark.has_second != 0, mark.pair != 0, mark.count, mark.fec_id,
                              mark.second_id, forward_class_ecmp_ids, mark.forward_class != 0, FecOwner::transportnh);
  }
  // Pointer, capacity and count are reset together, so that the next mark starts from a new
  // allocation.
  std::free(pending_delete_array);
  pending_delete_array = nullptr;
  pending_delete_capacity = 0;
  pending_delete_count = 0;
}

void fia_asic_type_init() {
  // The hardware is asked once, and later calls keep the first answer.
  if (!revision_is_a0_a1) revision_is_a0_a1 = is_early_revision();
}

uint32_t fia_asic_type_is_A0_A1() { return revision_is_a0_a1.value_or(false); }

void shared_swap_push_encap_global_mode_init(uint32_t mode) { swap_push_encap_mode = mode; }

uint32_t shared_swap_push_encap_global_mode() { return swap_push_encap_mode; }
