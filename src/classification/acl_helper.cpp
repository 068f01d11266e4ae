// Programs a range checker for its first user and removes it with the last, and takes ACL entries' references to VRFs.

#include "classification/acl_helper.h"

#include "common/callbacks.h"
#include "common/objects.h"
#include "routing/redirectvrf_server.h"
#include "sdk/acl.h"
#include "tables/portrange.h"

// The table only counts a range's users.
SUCCEEDS(portrange, create, delete, update)
GETS_SUCCEED(portrange)

namespace {

// One entry's use of a range.
struct RangeUse {
  uint32_t trans;
  uint32_t npu;
  tuk_range_t range;
  uint32_t direction;
  // The trace points of the table that asked. The trace macros take something to call, so event()
  // and error() wrap these pointers.
  const ltrace_point_t* event_point;
  const ltrace_point_t* error_point;

  const ltrace_point_t* event() const { return event_point; }
  const ltrace_point_t* error() const { return error_point; }
  // The stage is not part of the key, so requests that differ only in stage find the same record.
  tuk_portrange_key_t key() const { return {npu, range.low, range.high, direction}; }

  tuk_gulvatno failed(tuk_gulvatno code, const char* step) const {
    return FAILURE(code, error, "port range failure", step, npu, trans, direction, range.low, range.high);
  }

  // Traces how a write of the range's record ended.
  tuk_gulvatno stored(tuk_gulvatno code, const srv_portrange_st& record) const {
    if (code != result_ok) return failed(code, "record write");
    TRACE(event, "port range users counted", npu, trans, direction, range.low, range.high, record.port_range_id,
          record.port_range_refcnt);
    return result_ok;
  }
};

// Makes the checker and its record for a first user. The caller's range_id is written only when
// both exist.
tuk_gulvatno create_range(const RangeUse& use, uint32_t stage, srv_portrange_t record, uint32_t& range_id) {
  uint32_t id = 0;
  // The upper bound fills the high half and the lower bound the low half: 1024 to 2047 becomes
  // 0x07FF0400. Widening first keeps the shift in unsigned arithmetic.
  const uint32_t bounds = uint32_t{use.range.high} << 16 | use.range.low;
  if (const int rc = dnx_filter_create_port_range(stage, use.npu, bounds, use.direction, &id)) {
    // Running out of checkers has a result code of its own, so that callers can tell it from other
    // hardware errors.
    return use.failed(rc == BCM_E_RESOURCE ? result_port_range_unavailable : tuk_table_bcm_error_to_gulvatno(rc),
                      "hardware create");
  }
  record->port_range_id.set(id);
  record->port_range_refcnt.set(1);
  if (const tuk_gulvatno rc = use.stored(tuk_srv_portrange_create(record), *record)) {
    // Without its record nothing could find the range again.
    dnx_filter_port_range_delete(stage, use.npu, use.direction, id);
    return rc;
  }
  range_id = id;
  return result_ok;
}

// The trace point comes from the context, because entries of different tables share these helpers.
tuk_gulvatno vrf_failure(tuk_gulvatno code, const char* step, uint32_t vrf, const acl_helper_ctx_t& ctx) {
  return FAILURE(
      code, [&] { return ctx.error; }, "redirect VRF failure", step, ctx.trans, ctx.npu, ctx.acl_id, ctx.sequence, vrf);
}

}  // namespace

// Looks the range up by NPU, bounds and direction. The first request programs a checker; a later
// one gets the id from the record and only raises the count. Each successful request needs one
// acl_port_range_delete with the same values.
tuk_gulvatno acl_port_range_request(uint32_t trans, uint32_t npu, uint32_t stage, const tuk_range_t* range,
                                    uint32_t direction, uint32_t* range_id, const ltrace_point_t* event,
                                    const ltrace_point_t* error) {
  const RangeUse use{trans, npu, *range, direction, event, error};
  const KeyObject<srv_portrange_st> record(use.key());
  if (record == nullptr) return use.failed(result_no_memory, "key object");
  if (tuk_srv_portrange_get(record) == result_object_not_found) return create_range(use, stage, record, *range_id);

  *range_id = record->port_range_id;
  record->port_range_refcnt.set(record->port_range_refcnt + 1);
  return use.stored(tuk_srv_portrange_update(record), *record);
}

// Gives up one use of a range. With a count of 2 the record is rewritten with 1 and the hardware
// is left alone; with a count of 1 the checker goes, then the record.
tuk_gulvatno acl_port_range_delete(uint32_t trans, uint32_t npu, uint32_t stage, const tuk_range_t* range,
                                   uint32_t direction, const ltrace_point_t* event, const ltrace_point_t* error) {
  const RangeUse use{trans, npu, *range, direction, event, error};
  const KeyObject<srv_portrange_st> record(use.key());
  if (record == nullptr) return use.failed(result_no_memory, "key object");
  if (tuk_srv_portrange_get(record) == result_object_not_found) return use.failed(result_object_not_found, "lookup");

  if (record->port_range_refcnt >= 1) {
    record->port_range_refcnt.set(record->port_range_refcnt - 1);
  } else {
    // A count that is already 0 is traced, and the removal then goes on as for the last user.
    use.failed(result_invalid_argument, "count of users");
  }
  if (record->port_range_refcnt != 0) return use.stored(tuk_srv_portrange_update(record), *record);

  // The hardware goes first. If that fails, the record stays and still holds the id by which a
  // later delete can find the checker.
  if (const int rc = dnx_filter_port_range_delete(stage, npu, direction, record->port_range_id)) {
    return use.failed(tuk_table_bcm_error_to_gulvatno(rc), "hardware delete");
  }
  return use.stored(tuk_srv_portrange_delete(record), *record);
}

// Takes one reference to the VRF for an entry that redirects into it, and hands back the FEC for
// the entry's NPU. For any other action, and on failure, the FEC and the flag keep the values they
// came with.
tuk_gulvatno acl_redirectvrf_reserve(uint32_t vrf, uint8_t vrf_is_set, uint32_t* fec, uint8_t* holds_reference,
                                     uint32_t forward_action, const acl_helper_ctx_t* ctx) {
  if (forward_action != forward_to_vrf) return result_ok;
  if (vrf_is_set == 0) return vrf_failure(result_entry_not_found, "no VRF", vrf, *ctx);
  // The NPU indexes fec_id below. Checking it before the take means that this failure leaves no
  // reference behind.
  if (ctx->npu >= max_npus) return vrf_failure(result_invalid_argument, "no such NPU", vrf, *ctx);

  redirectvrf_info_t info;
  if (const tuk_gulvatno rc = tuk_server_redirectvrf_create(redirectvrf_client_acl, vrf, redirectvrf_take_fec, &info)) {
    return vrf_failure(rc, "take", vrf, *ctx);
  }
  *fec = info.fec_id[ctx->npu];
  *holds_reference = 1;
  TRACE([&] { return ctx->event; }, "redirect VRF taken", ctx->trans, ctx->npu, ctx->acl_id, ctx->sequence,
        forward_action, vrf, *fec);
  return result_ok;
}

tuk_gulvatno acl_redirectvrf_release(uint8_t holds_reference, uint32_t vrf, uint32_t /*forward_action*/,
                                     const acl_helper_ctx_t* ctx) {
  // The flag decides, not the forward action, so an entry whose reserve failed drops nothing.
  if (holds_reference == 0) return result_ok;
  const tuk_gulvatno rc = tuk_server_redirectvrf_delete(redirectvrf_client_acl, vrf, redirectvrf_drop_fec);
  return rc != result_ok ? vrf_failure(rc, "drop", vrf, *ctx) : result_ok;
}

// First half of an update. When old and new entry redirect into the same VRF and the new one is
// already marked as holding the reference, it passes over without a second take. Otherwise the new
// entry reserves for itself: going from VRF 5 to VRF 7 takes 7 here, and 5 is still held until the
// release half.
tuk_gulvatno acl_redirectvrf_update_reserve(uint32_t new_action, uint32_t new_vrf, uint8_t new_vrf_is_set,
                                            uint32_t* new_fec, uint8_t* new_holds_reference, uint32_t old_action,
                                            uint32_t old_vrf, const acl_helper_ctx_t* ctx) {
  // An entry whose own reserve failed has no reference to pass on.
  if (old_action == forward_to_vrf && new_vrf == old_vrf && *new_holds_reference != 0) return result_ok;
  const tuk_gulvatno rc =
      acl_redirectvrf_reserve(new_vrf, new_vrf_is_set, new_fec, new_holds_reference, new_action, ctx);
  return rc != result_ok ? vrf_failure(rc, "update", new_vrf, *ctx) : result_ok;
}

// Second half of an update, which drops what the old entry held and the new one did not take over.
// From VRF 5 to VRF 7 it drops 5; from VRF 5 to VRF 5 the reference lives on in the new entry.
tuk_gulvatno acl_redirectvrf_update_release(uint32_t new_action, uint32_t new_vrf, uint32_t* new_fec,
                                            uint8_t* new_holds_reference, uint32_t old_action, uint32_t old_vrf,
                                            uint32_t /*old_fec*/, uint8_t old_holds_reference,
                                            const acl_helper_ctx_t* ctx) {
  if (old_action != forward_to_vrf) return result_ok;
  // The same test as in the reserve half. Dropping here would take away the reference that the new
  // entry now relies on.
  if (new_action == forward_to_vrf && new_vrf == old_vrf && *new_holds_reference != 0) return result_ok;
  if (const tuk_gulvatno rc = acl_redirectvrf_release(old_holds_reference, old_vrf, old_action, ctx)) return rc;
  // The new entry can still carry a FEC and flag from before the update. They are cleared, or its
  // own later release would drop the reference a second time. An entry that redirects elsewhere
  // keeps what the reserve half gave it.
  if (new_action != forward_to_vrf) {
    *new_fec = 0;
    *new_holds_reference = 0;
  }
  return result_ok;
}
