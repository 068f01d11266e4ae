// The FEC ids of an object that spreads traffic over paths: a range with an id a path, or two where the paths come in
// pairs, and beside it an ECMP id (the "second" id), or eight for a forward-class group. All are of the card's one id
// space, so the transaction and NPU that callers pass are not used.
//
// Nothing here locks. Marks and commits must come from one thread at a time.
#pragma once

#include "common/fec.h"
#include "vog/types.h"

inline constexpr uint32_t forward_class_ecmp_ids = 8;

// Reserves all the ids or none, and answers the SDK's result. `second_id` becomes 0 when none is asked for.
EXPORTED int srv_fec_allocate_fec_id(uint32_t trans, uint32_t npu, bool want_second, bool pair, bool general,
                                     uint32_t count, uint32_t* first_id, uint32_t* second_id, bool forward_class,
                                     FecOwner owner);

// `fec_id` 0 is no range. `second_count` counts only for a forward-class group. Always answers 0.
EXPORTED int srv_fec_deallocate_fec_id(uint32_t trans, uint32_t npu, bool has_second, bool pair, uint32_t count,
                                       uint32_t fec_id, uint32_t second_id, uint32_t second_count, bool forward_class,
                                       FecOwner owner);

// Other libraries defer a free: they mark the ids now, and later commit all marks at once.
struct fec_pending_delete_rec_t {
  uint32_t trans;
  uint32_t has_second;
  uint32_t pair;
  uint32_t forward_class;
  uint32_t count;  // of paths; a record without any frees nothing
  uint32_t fec_id;
  uint32_t second_id;
};
EXPORTED fec_pending_delete_rec_t* pending_delete_array;  // null while nothing is marked

EXPORTED void fec_id_mark_pending_delete(uint32_t trans, uint32_t npu, uint32_t has_second, uint32_t pair,
                                         uint32_t count, uint32_t fec_id, uint32_t second_id, uint32_t forward_class);
EXPORTED void fec_id_commit_pending_delete(uint32_t trans);

// Whether the ASIC's revision is of the A0/A1 class, as the first init found it; 0 before that.
EXPORTED void fia_asic_type_init();
EXPORTED uint32_t fia_asic_type_is_A0_A1();

// Whether swap and push entries share their encapsulations. Set from outside the library.
EXPORTED void shared_swap_push_encap_global_mode_init(uint32_t mode);
uint32_t shared_swap_push_encap_global_mode();
