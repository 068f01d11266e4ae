// Lawful-intercept taps: on each NPU the field-processor entries that choose the intercepted packets, mirror them and
// switch them to the LI FEC of the tap's mediation device. A port range takes several entries: one for each
// combination of a source and a destination value/mask pair.
#include <memory>
#include <vector>

#include <arpa/inet.h>

#include "classification/filter_entry.h"
#include "classification/port_range_vm.h"
#include "common/callbacks.h"
#include "common/npu.h"
#include "tables/litap.h"
#include "tuk/core.h"

namespace {

using Tap = srv_litap_st;

constexpr uint32_t stage_intercept = 20;
constexpr uint32_t ipv4_group = 74;
constexpr uint32_t ipv6_group = 75;
constexpr uint32_t highest_priority = 0x3FFFFFF;
constexpr uint32_t no_entry = 0xFFFFFFFF;
constexpr uint32_t intercept_mirror = 0x3C000002;
constexpr uint32_t install_at_once = 1;
constexpr uint32_t vrf_mask = 255;
constexpr uint32_t most_entries = 900;

uint32_t group_of(const Tap& tap) { return tap.is_ipv6 != 0 ? ipv6_group : ipv4_group; }

constexpr size_t index_of(uint32_t npu, uint32_t slot) { return npu + size_t{max_npus} * slot; }

struct FreeList {
  void operator()(tuk_port_vm_list_t* list) const { tuk_port_range_vm_entries_free(list); }
};
using PairList = std::unique_ptr<tuk_port_vm_list_t, FreeList>;

bool has_source_range(const Tap& tap) { return tap.src_port_low.is_set() || tap.src_port_high.is_set(); }
bool has_destination_range(const Tap& tap) { return tap.dst_port_low.is_set() || tap.dst_port_high.is_set(); }

// The value/mask pairs of both ranges, source-major. A range with its low bound above the high one has no pairs.
tuk_gulvatno expand_ranges(const Tap& tap, PairList& pairs, uint32_t& combinations) {
  combinations = 1;
  tuk_port_vm_list_t* list = nullptr;
  tuk_gulvatno result = result_ok;
  const auto expand = [&](uint16_t low, uint16_t high, uint32_t is_destination) {
    uint32_t count = 0;
    if (const uint32_t rc = tuk_port_range_vm_process(&list, low, high, is_destination, &count)) result = rc;
    combinations *= count;
  };
  if (has_source_range(tap)) expand(tap.src_port_low, tap.src_port_high, 0);
  if (result == result_ok && has_destination_range(tap)) expand(tap.dst_port_low, tap.dst_port_high, 1);
  pairs.reset(list);
  return result;
}

void match_addresses(const Tap& tap, uint32_t npu, FilterEntry& entry) {
  if (tap.is_ipv6 != 0) {
    if (tap.src_addr6.is_set())
      entry.program(dnx_filter_program_src_ipv6_full_addr, &tap.src_addr6.get(), &tap.src_mask6.get());
    if (tap.dst_addr6.is_set())
      entry.program(dnx_filter_program_dest_ipv6_full_addr, &tap.dst_addr6.get(), &tap.dst_mask6.get());
    if (tap.tos.is_set()) entry.program(dnx_filter_program_ip6_traffic_class, tap.tos.get(), tap.tos_mask.get());
    return;
  }
  if (tap.src_addr.is_set()) entry.program(dnx_filter_program_src_ipv4_addr, htonl(tap.src_addr), htonl(tap.src_mask));
  if (tap.dst_addr.is_set()) entry.program(dnx_filter_program_dest_ipv4_addr, htonl(tap.dst_addr), htonl(tap.dst_mask));
  if (tap.tos.is_set()) {
    entry.program(is_gen2(npu) ? dnx_filter_program_ipv4_dscp : dnx_filter_program_tos, tap.tos.get(),
                  tap.tos_mask.get());
  }
}

// Answers the SDK's result, and in `id` the entry's once it exists. The tap holds the id from then on on the first
// generation, and once the entry is installed on the second.
int install_entry(Tap& tap, uint32_t npu, uint32_t slot, const tuk_port_vm_entry_t& ports, uint32_t& id) {
  FilterEntry entry(stage_intercept, npu, group_of(tap));
  entry.create();
  if (entry.failed()) return entry.result();
  id = entry.id();
  if (!is_gen2(npu)) tap.entry_ids.set(index_of(npu, slot), id);

  if (tap.protocol.is_set())
    entry.program(dnx_filter_program_ip_proto, tap.protocol.get(), uint8_t{0xFF}, tap.is_ipv6 != 0 ? 0U : 1U);
  const bool source = has_source_range(tap);
  const bool destination = has_destination_range(tap);
  if (source || destination) {
    entry.program(dnx_filter_program_inhdr_L4_src_dst_port, 0U, 0U, uint32_t{source}, ports.src_value, ports.src_mask,
                  uint32_t{destination}, ports.dst_value, ports.dst_mask);
  }
  if (tap.vrf.is_set()) entry.program(dnx_filter_program_Vrf, tap.vrf.get(), vrf_mask);
  match_addresses(tap, npu, entry);
  entry.priority(highest_priority - tap.priority);
  entry.program(dnx_filter_program_ingress_mirror_action, intercept_mirror);
  if (!entry.failed() && dnx_filter_fp_enable(stage_intercept))
    entry.program(dnx_filter_program_l3_switch_action, tap.li_fec_id[npu]);
  entry.program([](uint32_t stage, uint32_t on_npu, uint32_t entry_id) {
    return dnx_filter_field_entry_install(stage, on_npu, &entry_id, install_at_once);
  });
  if (entry.failed()) return entry.result();
  tap.entry_ids.set(index_of(npu, slot), id);
  return BCM_E_NONE;
}

bool is_stored(uint32_t id) { return id != 0 && id != no_entry; }

// Offers the index of each entry that the NPU holds to `drop`, and marks the entry gone where that answers true.
template <class Drop>
void drop_entries(Tap& tap, uint32_t npu, Drop drop) {
  if (npu >= max_npus) return;
  for (uint32_t slot = 0; slot < most_entries; ++slot) {
    const size_t index = index_of(npu, slot);
    if (index >= tap.entry_ids.size()) break;
    if (is_stored(tap.entry_ids[index]) && drop(index)) tap.entry_ids.set(index, no_entry);
  }
}

// Answers the SDK's result, traced when it is a failure.
int delete_entry(const Tap& tap, uint32_t npu, uint32_t id) {
  const int rc = dnx_filter_field_entry_delete(stage_intercept, npu, id, group_of(tap));
  if (rc < 0) TRACE(VOG_LITAP_ERROR__, "tap entry delete failed", tap.trans_id, npu, id, rc);
  return rc;
}

// Deletes every stored entry of the NPU and marks it gone, so that no later delete reaches an id that another tap
// may hold by then. An entry that could not be deleted stays the tap's, for the next delete. Answers the first
// failure.
tuk_gulvatno delete_entries(Tap& tap, uint32_t npu) {
  FirstSdkFailure failure;
  drop_entries(tap, npu, [&](size_t index) {
    const int rc = delete_entry(tap, npu, tap.entry_ids[index]);
    if (!is_removed(rc)) failure.note(rc);
    return is_removed(rc);
  });
  return code_of(failure);
}

// A create that fails deletes the entries that it made, in the order it made them; one that stays is the tap's.
void delete_created(Tap& tap, uint32_t npu, const std::vector<uint32_t>& created) {
  for (uint32_t slot = 0; slot < created.size(); ++slot) {
    if (created[slot] == no_entry) continue;
    const size_t index = index_of(npu, slot);
    if (!is_removed(delete_entry(tap, npu, created[slot]))) {
      tap.entry_ids.set(index, created[slot]);
    } else if (index < tap.entry_ids.size()) {
      tap.entry_ids.set(index, no_entry);
    }
  }
}

tuk_gulvatno refused(const char* why, uint64_t value, uint64_t limit) {
  return FAILURE(result_invalid_argument, VOG_LITAP_ERROR__, "tap refused", why, value, limit);
}

// Either every entry is installed, or none stays.
tuk_gulvatno create_entries(Tap& tap, uint32_t npu) {
  if (npu >= max_npus) return result_invalid_argument;
  if (tap.priority > highest_priority) {
    return FAILURE(result_invalid_argument, VOG_LITAP_ERROR__, "tap priority refused", npu, tap.priority,
                   highest_priority);
  }
  PairList pairs;
  uint32_t combinations = 0;
  if (const tuk_gulvatno rc = expand_ranges(tap, pairs, combinations)) return rc;
  if (combinations != tap.entry_count) {
    return FAILURE(result_invalid_argument, VOG_LITAP_ERROR__, "tap entry count refused", combinations,
                   tap.entry_count);
  }
  if (tap.entry_count > most_entries) return refused("entry count", tap.entry_count, most_entries);
  if (tap.entry_count == 0) return result_ok;

  const tuk_port_vm_entry_t match_all{};
  std::vector<uint32_t> created(tap.entry_count, no_entry);
  for (uint32_t slot = 0; slot < tap.entry_count; ++slot) {
    const tuk_port_vm_entry_t& ports = pairs != nullptr ? port_vm_entries(pairs.get())[slot] : match_all;
    if (const int rc = install_entry(tap, npu, slot, ports, created[slot])) {
      const tuk_gulvatno code =
          FAILURE(code_of(rc), VOG_LITAP_ERROR__, "tap entry failed", tap.trans_id, npu, slot, rc);
      delete_created(tap, npu, created);
      return code;
    }
  }
  TRACE(VOG_LITAP_EVENT__, "tap programmed", tap.trans_id, npu, tap.entry_count, tap.li_fec_id[npu]);
  return result_ok;
}

}  // namespace

tuk_gulvatno srv_litap_create(srv_litap_t tap) { return create_entries(*tap, tuk_core_get_npu_id(tap)); }

tuk_gulvatno srv_litap_update(vog_srv_update_context_t* ctx) {
  Tap& tap = *vog_srv_base_to_litap(ctx->new_obj);
  Tap& old = *vog_srv_base_to_litap(ctx->old_obj);
  const uint32_t npu = tuk_core_get_npu_id(&tap);
  // The new object came with the old one's ids: it forgets those whose entries are gone with the old object's.
  const tuk_gulvatno deleted = delete_entries(old, npu);
  drop_entries(tap, npu,
               [&](size_t index) { return index >= old.entry_ids.size() || !is_stored(old.entry_ids[index]); });
  // An NPU that the tap's mask no longer holds keeps no entry of it, or its delete would never reach them; one with an
  // entry that stayed stays in the mask, for the next update or the delete.
  if (leaves_mask(old, tap)) return left_unless_failed(tap, npu, deleted);
  // An old entry that stays keeps its slot, so the new entries wait for the update that deletes it.
  if (deleted != result_ok) return deleted;
  return create_entries(tap, npu);
}

// An entry that stays keeps the tap, whose delete can then be repeated.
tuk_gulvatno srv_litap_delete(uint8_t /*flag*/, srv_litap_t tap) {
  return delete_entries(*tap, tuk_core_get_npu_id(tap));
}

GETS_SUCCEED(litap)
