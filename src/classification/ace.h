// The steps that the entries (ACEs) of all ACL tables have in common.
//
// An entry records everything that it holds, and each release clears its record. So a delete can undo a half-done
// create, and can be repeated.
#pragma once

#include <optional>

#include "classification/acl_helper.h"
#include "common/fields.h"
#include "common/message.h"
#include "common/npu.h"
#include "common/objects.h"
#include "common/trace.h"
#include "sdk/acl.h"
#include "sdk/srm.h"
#include "stats/aclstats_server.h"

namespace ace {

// Each table gives its trace points `event` and `error` in a specialisation.
template <class Ace>
struct Traits;

template <class Ace>
void note(const Ace& ace, const char* step) {
  TRACE(Traits<Ace>::event, "ACL entry", step, ace.trans_id, ace.npu_id, ace.ace_entry_id, ace.acl_id, ace.sequence);
}

template <class Ace>
tuk_gulvatno failed(tuk_gulvatno code, const Ace& ace, const char* step) {
  return FAILURE(code, Traits<Ace>::error, "ACL entry failure", step, ace.trans_id, ace.npu_id, ace.ace_entry_id,
                 ace.acl_id, ace.sequence);
}

// The code of an SDK result, traced when it is a failure.
template <class Ace>
tuk_gulvatno checked(int rc, const Ace& ace, const char* step) {
  return rc < 0 ? failed(code_of(rc), ace, step) : result_ok;
}

// For the calls of which any answer but 0 is a failure.
template <class Ace>
tuk_gulvatno zero_or_failed(int rc, const Ace& ace, const char* step) {
  return rc != 0 ? failed(tuk_table_bcm_error_to_gulvatno(rc), ace, step) : result_ok;
}

// Fields as descriptors take them.

template <class Match>
std::optional<Match> if_masked(const vog::Field<Match>& field) {
  return field->mask != decltype(Match::mask){} ? if_set(field) : std::nullopt;
}

// Copies a field to its slot of a descriptor, with the valid word that says that it is there.
template <class T, class Slot>
void copy(const T& value, Slot& slot, uint32_t& valid) {
  slot = value;
  valid = 1;
}

template <class Match>
void copy_if_masked(const vog::Field<Match>& field, Match& slot, uint32_t& valid) {
  if (if_masked(field)) copy(field.get(), slot, valid);
}

template <class T, class Slot>
void copy_if_set(const vog::Field<T>& field, Slot& slot, uint32_t& valid) {
  if (field.is_set()) copy(field.get(), slot, valid);
}

template <class T, class Slot>
void copy_if_not_zero(const vog::Field<T>& field, Slot& slot, uint32_t& valid) {
  if (field.is_set() && field != T{}) copy(field.get(), slot, valid);
}

// For the optional action values, of which 0xFFFF means none.
inline void copy_if_given(const vog::Field<uint16_t>& field, uint16_t& slot, uint32_t& valid) {
  constexpr uint16_t none = 0xFFFF;
  if (field.is_set() && field != none) copy(field.get(), slot, valid);
}

inline bool is_used(const vog::Field<tuk_range_t>& range) { return range.is_set() && range->high != 0; }

// The reference to a VRF.

template <class Ace>
acl_helper_ctx_t context_of(const Ace& ace) {
  return {ace.trans_id, ace.npu_id, ace.acl_id, ace.sequence, Traits<Ace>::event(), Traits<Ace>::error()};
}

// Lets a helper change the entry's VRF FEC and the flag that marks its reference.
template <class Ace, class Helper>
tuk_gulvatno with_vrf_fec(Ace& ace, Helper helper) {
  const acl_helper_ctx_t ctx = context_of(ace);
  uint32_t fec = ace.vrf_fec;
  uint8_t holds_reference = ace.vrf_fec.is_set();
  const tuk_gulvatno rc = helper(&fec, &holds_reference, &ctx);
  ace.vrf_fec.set(fec);
  if (holds_reference == 0) ace.vrf_fec.clear();
  return rc;
}

template <class Ace>
tuk_gulvatno reserve_vrf(Ace& ace) {
  return with_vrf_fec(ace, [&](uint32_t* fec, uint8_t* holds, const acl_helper_ctx_t* ctx) {
    return acl_redirectvrf_reserve(ace.vrf_id, ace.vrf_id.is_set(), fec, holds, ace.forward_action, ctx);
  });
}

template <class Ace>
tuk_gulvatno release_vrf(const Ace& ace) {
  const acl_helper_ctx_t ctx = context_of(ace);
  return acl_redirectvrf_release(ace.vrf_fec.is_set(), ace.vrf_id, ace.forward_action, &ctx);
}

template <class Ace>
tuk_gulvatno reserve_new_vrf(Ace& ace, const Ace& old) {
  return with_vrf_fec(ace, [&](uint32_t* fec, uint8_t* holds, const acl_helper_ctx_t* ctx) {
    return acl_redirectvrf_update_reserve(ace.forward_action, ace.vrf_id, ace.vrf_id.is_set(), fec, holds,
                                          old.forward_action, old.vrf_id, ctx);
  });
}

template <class Ace>
tuk_gulvatno release_old_vrf(Ace& ace, const Ace& old) {
  return with_vrf_fec(ace, [&](uint32_t* fec, uint8_t* holds, const acl_helper_ctx_t* ctx) {
    return acl_redirectvrf_update_release(ace.forward_action, ace.vrf_id, fec, holds, old.forward_action, old.vrf_id,
                                          old.vrf_fec, old.vrf_fec.is_set(), ctx);
  });
}

// Port ranges.

struct PortRange {
  uint32_t stage;
  uint32_t direction;
  const vog::Field<tuk_range_t>& bounds;
  vog::Field<uint32_t>& id;
};

template <class Ace>
tuk_gulvatno take_range(const Ace& ace, const PortRange& range) {
  forget(range.id);
  if (!is_used(range.bounds)) return result_ok;
  uint32_t id = 0;
  const tuk_gulvatno rc = acl_port_range_request(ace.trans_id, ace.npu_id, range.stage, &range.bounds.get(),
                                                 range.direction, &id, Traits<Ace>::event(), Traits<Ace>::error());
  if (rc != result_ok) return failed(rc, ace, "port range request");
  range.id.set(id);
  return result_ok;
}

template <class Ace>
void drop_range(const Ace& ace, const PortRange& range) {
  if (!range.id.is_set() || range.bounds->high == 0) return;
  if (const tuk_gulvatno rc = acl_port_range_delete(ace.trans_id, ace.npu_id, range.stage, &range.bounds.get(),
                                                    range.direction, Traits<Ace>::event(), Traits<Ace>::error())) {
    failed(rc, ace, "port range delete");
  } else {
    forget(range.id);
  }
}

// The counter.

// What tells it apart, beside the entry's key.
struct Counter {
  uint32_t stage = 0;
  uint8_t direction = 0;
  bool is_ipv4 = true;
  uint32_t egress_word = 0;
  bool policed = false;
  uint32_t egress_key = 0;
};

template <class Ace>
tuk_gulvatno take_counter(Ace& ace, const Counter& counter, const char* kind_of_acl,
                          std::array<uint32_t, 3>& stats_ids) {
  if (!tuk_stats_tuk_is_acl_stats_supported(ace.ace_action, ace.npu_id)) {
    forget(ace.stats_programmed);
    return result_ok;
  }
  const tuk_gulvatno rc = tuk_srv_acl_stats_program(
      counter.stage, counter.direction, counter.is_ipv4, ace.npu_id, ace.acl_id, ace.sequence, ace.ace_entry_id,
      counter.egress_word, ace.ace_action, stats_ids.data(), counter.policed, counter.egress_key);
  if (rc == result_ok) {
    ace.stats_programmed.set(true);
    return result_ok;
  }
  failed(rc, ace, "counter");
  if (rc != result_out_of_memory && rc != result_no_memory) return rc;
  tell_operator(yorv_msg_rec_tuk_stats_alloc_err_getfn(), severity_error, "%s", kind_of_acl);
  return result_acl_stats_alloc_failed;
}

template <class Ace>
tuk_gulvatno drop_counter(Ace& ace, const Counter& counter) {
  if (ace.stats_programmed == 0) return result_ok;
  const tuk_gulvatno rc =
      tuk_srv_acl_stats_remove(counter.stage, counter.direction, counter.is_ipv4, ace.npu_id, ace.acl_id, ace.sequence,
                               ace.ace_entry_id, counter.egress_word, counter.policed, counter.egress_key);
  if (rc == result_ok || rc == result_object_not_found) forget(ace.stats_programmed);
  return rc != result_ok ? failed(rc, ace, "counter removal") : result_ok;
}

// The TCAM entry.

template <class Ace>
tuk_gulvatno install(Ace& ace, uint32_t stage, uint32_t key_flags) {
  const int rc = dnxsdk_acl_field_entry_install(stage, ace.npu_id, ace.trans_id, key_flags, Traits<Ace>::error(),
                                                &ace.ace_entry_id.edit());
  if (rc >= 0) return result_ok;
  return FAILURE(code_of(rc), Traits<Ace>::error, "ACL entry install failed", ace.trans_id, ace.npu_id, ace.direction,
                 ace.ace_entry_id, ace.acl_id, ace.sequence);
}

template <class Ace>
tuk_gulvatno install_directly(Ace& ace, uint32_t stage) {
  return checked(dnx_filter_field_entry_install(stage, ace.npu_id, &ace.ace_entry_id.edit(), /*flags=*/0), ace,
                 "install");
}

template <class Ace>
tuk_gulvatno install_cache(const Ace& ace, uint32_t stage, uint32_t key_flags) {
  return checked(dnxsdk_acl_cache_install(stage, ace.npu_id, ace.trans_id, key_flags, Traits<Ace>::error()), ace,
                 "cache install");
}

// The delete goes to the SDK even when the entry has no id, which the SDK then answers.
template <class Ace, class SdkDelete>
tuk_gulvatno delete_entry(Ace& ace, SdkDelete sdk_delete) {
  const int rc = sdk_delete();
  const tuk_gulvatno code = zero_or_failed(rc, ace, "entry delete");
  if (is_removed(rc)) ace.ace_entry_id.set(no_filter_entry);
  return code;
}

// The end of a batch: `rc` is the result of installing the table's field groups.
template <class Ace>
tuk_gulvatno groups_installed(int rc, const Ace& ace, TracePoint failure_point = Traits<Ace>::error) {
  if (rc < 0) return FAILURE(code_of(rc), failure_point, "group install failed", ace.trans_id, ace.call_npu);
  TRACE(Traits<Ace>::event, "groups installed", ace.trans_id, ace.call_npu);
  return result_ok;
}

// Has the SDK compare the installed entry with a temporary one, which `sdk_add` makes from the object.
template <class Ace, class SdkAdd>
tuk_gulvatno compare_with_twin(const Ace& ace, uint32_t stage, uint32_t key_flags, SdkAdd sdk_add) {
  uint32_t twin = no_filter_entry;
  if (const tuk_gulvatno rc = checked(sdk_add(&twin), ace, "temporary entry add")) return rc;
  FirstFailure result;
  result.note(checked(dnx_filter_verify_fp_entry(key_flags, ace.npu_id, ace.ace_entry_id), ace, "comparison"));
  result.note(checked(dnx_filter_field_entry_delete_v2(stage, ace.npu_id, twin, key_flags, /*verify_mode=*/true), ace,
                      "temporary entry delete"));
  return result;
}

// Create and update. A table's traits also have these functions of an entry:
//
//   program   takes what the entry needs and adds it
//   activate  installs an update's new entry, which `program` may have left for the end of the batch
//   remove    releases whatever the entry holds
//   disown    forgets what only this table's entries hold

template <class Ace>
tuk_gulvatno create(Ace& ace) {
  if (is_retry(&ace)) Traits<Ace>::remove(ace);
  return Traits<Ace>::program(ace);
}

// Make before break. After a failure the new object is discarded, so it must keep nothing.
template <class Ace>
tuk_gulvatno replace(Ace& ace, Ace& old) {
  using Table = Traits<Ace>;
  ace.ace_entry_id.set(no_filter_entry);
  forget(ace.stats_programmed);
  Table::disown(ace);

  tuk_gulvatno rc = Table::program(ace);
  if (rc == result_ok) rc = Table::activate(ace);
  if (rc != result_ok) {
    Table::remove(ace);
    return failed(rc, ace, "update");
  }
  const uint32_t old_entry_id = old.ace_entry_id;
  Table::remove(old);
  TRACE(Table::event, "ACL entry replaced", ace.trans_id, ace.npu_id, old_entry_id, ace.ace_entry_id);
  return result_ok;
}

// For the tables whose clients can ask for a check in place of an update.
template <class Ace, class Verify>
tuk_gulvatno verify_or_replace(const vog_srv_update_context_t& ctx, Verify verify) {
  Ace& ace = *object_as<Ace>(ctx.new_obj);
  Ace& old = *object_as<Ace>(ctx.old_obj);
  note(ace, "update");
  if (ace.verify_request == 0) return replace(ace, old);
  forget(ace.verify_request);
  return verify(&old);
}

}  // namespace ace

// The identifier phases of a table whose entries can redirect into a VRF.
#define ACE_ID_PHASES(table)                                                                        \
  tuk_gulvatno srv_##table##_reserve_id(srv_##table##_t entry) { return ace::reserve_vrf(*entry); } \
  tuk_gulvatno srv_##table##_release_id(release_id_ctx_t* ctx) {                                    \
    return ace::release_vrf(*vog_srv_base_to_##table(ctx->obj));                                    \
  }                                                                                                 \
  tuk_gulvatno srv_##table##_update_reserve_id(srv_##table##_t entry, srv_##table##_t old) {        \
    return ace::reserve_new_vrf(*entry, *old);                                                      \
  }                                                                                                 \
  tuk_gulvatno srv_##table##_update_release_id(srv_##table##_t entry, srv_##table##_t old) {        \
    return ace::release_old_vrf(*entry, *old);                                                      \
  }
