// VLAN ranges, each of which a port or bundle matches as one VLAN.
#include "common/callbacks.h"
#include "common/npu.h"
#include "interfaces/l2intf.h"
#include "sdk/l2_access.h"
#include "tables/l2vlanrange.h"

namespace {

// Keeps one hardware entry per NPU for a VLAN range, on a port picked by interface type and NPU
// generation. Create and update share one walk over the NPUs whose membership differs from what is
// programmed, with an empty mask for a create and the stored old mask for an update. A delete
// removes the entry from each NPU in the mask.
tuk_gulvatno write_range(srv_l2vlanrange_t range, uint32_t npu, bool add) {
  const uint32_t port = range->intf_type == l2::on_bundle && is_gen2(npu) ? range->lagport_gport : range->port_gport;
  const tuk_gulvatno rc = code_of(dnxsdk_l2_vlan_ranges_handle(range->trans_id, npu, port, range->vlan_low,
                                                               range->vlan_high, range->range_type, add));
  TRACE(rc == result_ok ? VOG_L2VLANRANGE_EVENT__ : VOG_L2VLANRANGE_ERROR__, "range written", range->trans_id, npu,
        port, range->vlan_low, range->vlan_high, add, rc);
  return rc;
}

// Visits the NPUs that join or leave, and stops at the first failure.
tuk_gulvatno follow_mask(srv_l2vlanrange_t range, uint64_t programmed) {
  // The XOR keeps NPUs that are in just one mask: programmed 0b011 and a new mask of 0b110 give
  // 0b101, so NPU 0 is removed, NPU 2 added and NPU 1 left alone.
  for (const uint32_t npu : npus_of(programmed ^ range->npu_mask)) {
    if (const tuk_gulvatno rc = write_range(range, npu, /*add=*/!has_npu(programmed, npu))) return rc;
  }
  // Stored only after the whole walk has succeeded, because an update takes this mask as what is
  // programmed.
  range->old_npu_mask.set(range->npu_mask);
  return result_ok;
}

}  // namespace

tuk_gulvatno srv_l2vlanrange_create(srv_l2vlanrange_t range) {
  if (const tuk_gulvatno rc = follow_mask(range, /*programmed=*/0)) return rc;
  range->is_programmed.set(1);
  return result_ok;
}

tuk_gulvatno srv_l2vlanrange_update(vog_srv_update_context_t* ctx) {
  const srv_l2vlanrange_t range = vog_srv_base_to_l2vlanrange(ctx->new_obj);
  return follow_mask(range, range->old_npu_mask);
}

tuk_gulvatno srv_l2vlanrange_delete(srv_l2vlanrange_t range) {
  // A failed removal is traced in write_range but neither stops the walk nor changes the answer.
  for (const uint32_t npu : npus_of(range->npu_mask)) write_range(range, npu, /*add=*/false);
  return result_ok;
}

GETS_SUCCEED(l2vlanrange)
