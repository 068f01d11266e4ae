// An identifier phase that runs on each NPU in turn but keeps the ids in one set of fields. It must succeed on all
// NPUs or hold nothing on any, so each NPU's call needs to know how the earlier ones went.
#pragma once

#include "common/npu.h"
#include "records/reservation_t.h"

// The object's `reservation` field, started afresh when `trans` is a new write.
inline reservation_t& reservation_of(vog::Field<reservation_t>& field, uint32_t trans) {
  if (field->trans != trans) field.set({.trans = trans});
  return field.edit();
}

// Marks the reservation failed, and answers the NPUs on which its ids must now be given back.
inline NpuSet abandon(reservation_t& reservation) {
  const NpuSet holders = npus_of(reservation.npus);
  reservation = {.trans = reservation.trans, .failed = true};
  return holders;
}
