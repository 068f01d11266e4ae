// What the tables that parse a group of paths for the FEC-pattern engine have in common.
#pragma once

#include <algorithm>
#include <cerrno>

#include "common/trace.h"
#include "nexthop/fec_ids.h"
#include "nexthop/fec_pattern.h"
#include "rdesc/failover_id_rdesc.h"
#include "tuk/core.h"
#include "vog/context.h"

// False when this transaction has parsed the object already.
bool begin_parse(auto& object) {
  if (object.parser_trans_id == object.trans_id) return false;
  object.parser_trans_id.set(object.trans_id);
  fia_asic_type_init();
  return true;
}

// An object that cannot be parsed yet is no failure. It keeps what it has, and is computed when a later write reaches
// it.
tuk_gulvatno compute_if_parsed(auto& object, const group_parse_ctx_t& ctx, TracePoint error_point,
                               fec_pattern_compute_cb_t store, fec_pattern_compute_path_cb_t store_path) {
  object.parse_failed.set(ctx.flags.parse_failed);
  if (ctx.flags.parse_failed) {
    TRACE(error_point, "parse failed", object.trans_id, EINVAL, EINVAL);
    return result_ok;
  }
  const tuk_gulvatno rc = fec_pattern_compute(&object, ctx, store, store_path);
  return rc != result_ok ? FAILURE(rc, error_point, "compute failed", object.trans_id, rc) : result_ok;
}

FecSite fec_site_of(const auto& object, FecOwner owner) {
  return {.trans = object.trans_id,
          .npu = tuk_core_get_npu_id(&object),
          .replay = is_retry(&object),
          .cascaded = object.group_is_cascaded != 0,
          .owner = owner};
}

// Begins an execute record.
void load_header(const auto& object, FecKind kind, FecOwner owner, fec_pattern_exec_rec_t& exec, uint32_t* replay) {
  exec.kind = kind;
  exec.owner = owner;
  exec.trans = object.trans_id;
  exec.npu = tuk_core_get_npu_id(&object);
  exec.replay = is_retry(&object);
  *replay = exec.replay ? 1 : 0;
}

// On an early revision, FECs that lead to further FECs must come in pairs.
inline void place_above_fecs(FecFlags& flags) {
  flags.cascaded = false;
  flags.paired |= fia_asic_type_is_A0_A1() != 0;
}

inline uint32_t failover_id_of(const fec_path_t& primary, const fec_pattern_exec_rec_t& exec) {
  if (primary.is_protected) return rdesc_failover_id_rdesc_get_failover_id(primary.failover_rdesc_id, exec.npu);
  return exec.flags.paired ? dnxsdk_get_unprotected_failover_id() : 0;
}

inline fec_path_t exception_path(const auto& exception) {
  return {.is_v6 = exception.exception_proto == exception_proto_ipv6,
          .exception_type = exception.exception_type,
          .exception_proto = exception.exception_proto};
}

// Whether the context has an event of this table and value about this very state of the object.
inline bool has_event_on(const tuk_dpd_event_ctx_t* ctx, const vog_table_base_st_* object, uint32_t value) {
  if (ctx == nullptr) return false;
  return std::ranges::any_of(std::span(ctx->events, ctx->num_events), [&](const vog_event_t& event) {
    return event.target == object && event.table_id == object->table_id && (event.mask & value) != 0;
  });
}
