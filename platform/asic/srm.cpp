#include "asic/srm.h"

#include <algorithm>
#include <map>

#include "asic/call.h"
#include "framework/schema.h"
#include "records/stats_ids_arr_t.h"
#include "records/stats_ids_t.h"
#include "sdk/acl.h"
#include "sdk/srm.h"
#include "services/clock.h"
#include "vog/core.h"

namespace {

using framework::FieldSchema;
using framework::Record;

constexpr tuk_gulvatno result_no_counter_left = 0x4F9C000C;

// Mapped counters lie above all others, each core's apart.
constexpr uint32_t mapped_counter_base = 0x100000;

// The layout of the statistics context, in words.
constexpr size_t first_block = 98;
constexpr size_t block_size = 7140;
constexpr uint32_t num_types = 62;
std::array<uint32_t, first_block + max_npus * block_size> context;

// Where an NPU's block has a word for each type. Its first word is the counter engine's mode.
struct TypeWords {
  size_t first;
  size_t stride;
};
constexpr TypeWords counters_per_object_words{4244, 14};
constexpr TypeWords highest_local_id_words{4245, 14};
constexpr TypeWords lif_based_words{5131, 32};

uint32_t& word_of(uint32_t npu, TypeWords words, uint32_t type) {
  return context.at(first_block + npu * block_size + words.first + words.stride * type);
}

uint32_t& counters_per_object(uint32_t npu, uint32_t type) { return word_of(npu, counters_per_object_words, type); }
uint32_t& highest_local_id(uint32_t npu, uint32_t type) { return word_of(npu, highest_local_id_words, type); }
uint32_t& lif_based(uint32_t npu, uint32_t type) { return word_of(npu, lif_based_words, type); }
uint32_t& engine_mode(uint32_t npu) { return context.at(first_block + npu * block_size); }

services::AtStart fill_context{[] {
  context[0] = setting::stats_context_mode;
  context[1] = vog_get_global_ctx()->num_npus;
  for (uint32_t npu = 0; npu < max_npus; ++npu) {
    engine_mode(npu) = setting::counter_engine_mode;
    for (uint32_t type = 0; type < num_types; ++type) {
      counters_per_object(npu, type) = 1;
      highest_local_id(npu, type) = 0xFFFF;
      lif_based(npu, type) = setting::lif_based_stats_types >> type & 1;
    }
  }
}};

uint32_t counter_type(uint32_t type, uint32_t npu) {
  constexpr uint32_t first_l3_rx_type = 7;
  constexpr uint32_t last_l3_rx_type = 11;
  const bool shares =
      type >= first_l3_rx_type && type <= last_l3_rx_type && asic::is_npu(npu) && lif_based(npu, type) != 0;
  return shares ? first_l3_rx_type : type;
}

const FieldSchema* field_of(const Record& object, const char* name) { return framework::schema_of(object).field(name); }

const FieldSchema* ids_record_of(const Record& object) {
  const auto& fields = framework::schema_of(object).fields;
  const auto found = std::ranges::find(fields, std::string_view("stats_ids_arr_t"),
                                       [](const FieldSchema& field) { return field.type->name; });
  return found != fields.end() ? &*found : nullptr;
}

// Answers whether the value changed.
bool store(Record& object, const char* name, uint64_t value, size_t index = 0) {
  const FieldSchema* field = field_of(object, name);
  if (field == nullptr) return false;
  const bool changes = field->number(object, index) != value;
  field->set_number(object, value, index);
  return changes;
}

uint32_t first_of(uint32_t first_id, uint32_t second_id) {
  return first_id != 0 || second_id < hw::second_id_offset ? first_id : second_id - hw::second_id_offset;
}

uint32_t stored_id(const Record& object, uint32_t npu) {
  if (const FieldSchema* field = ids_record_of(object)) {
    const auto& ids = *static_cast<const stats_ids_arr_t*>(field->value(object));
    return first_of(ids.ids[npu], ids.core0_ids[npu]);
  }
  if (const FieldSchema* field = field_of(object, "stats_ids")) {
    const auto& ids = *static_cast<const stats_ids_t*>(field->value(object));
    return first_of(ids.core0_id, ids.core1_id);
  }
  const FieldSchema* field = field_of(object, "core0_stats_id");
  return field != nullptr ? field->number(object, npu) : 0;
}

// What each object was given, by NPU: its builder may overwrite the ids that it holds. A counter is of the type that
// took it, and only that type reads or frees it.
struct Given {
  uint32_t id;
  uint32_t type;
};
std::map<std::pair<vog_hdl_t, uint32_t>, Given> given;

// A type other than the one that took the object's counter on the NPU selects none.
bool holds_other_type(const Record& object, uint32_t npu, uint32_t type) {
  const auto known = given.find({object.obj_hdl, npu});
  return known != given.end() && known->second.type != type;
}

bool has_any_counter(const Record& object) {
  const auto next = given.lower_bound({object.obj_hdl, 0});
  return next != given.end() && next->first.first == object.obj_hdl;
}

// 0 takes the ids away.
void store_id(Record& object, uint32_t npu, uint32_t id) {
  const uint32_t second_id = id != 0 ? id + hw::second_id_offset : 0;
  if (const FieldSchema* field = ids_record_of(object)) {
    auto& ids = *static_cast<stats_ids_arr_t*>(field->edit(object));
    ids.ids[npu] = id;
    ids.core0_ids[npu] = second_id;
    ids.core1_ids[npu] = second_id;
  } else if (const FieldSchema* pair = field_of(object, "stats_ids");
             pair != nullptr && (id != 0 || !has_any_counter(object))) {
    auto& ids = *static_cast<stats_ids_t*>(pair->edit(object));
    ids = {.core = ids.core, .core0_id = id, .core1_id = second_id};
  }
  store(object, "core0_stats_id", id, npu);
  store(object, "core1_stats_id", second_id, npu);
}

void set_npu_bit(Record& object, uint32_t npu, bool has_counter) {
  const FieldSchema* bitmap = field_of(object, "npu_bitmap");
  if (bitmap == nullptr) return;
  const uint64_t bit = uint64_t{1} << npu;
  bitmap->set_number(object, has_counter ? bitmap->number(object) | bit : bitmap->number(object) & ~bit);
}

// A create of the counter that the object already holds there, of the same type, takes it again: the adjacency
// statistics' re-create mark creates the counters again on the NPUs that stay, a centralized platform's policer
// statistics renew counters whose mapping moved, and a retried ECN create makes its counter again before the entries
// that failed.
int take_counter(uint32_t type, uint32_t npu, Record& object, uint32_t& id) {
  if (!asic::is_npu(npu)) return BCM_E_UNIT;
  if (holds_other_type(object, npu, type)) return BCM_E_EXISTS;
  const auto known = given.find({object.obj_hdl, npu});
  id = known != given.end() ? known->second.id : stored_id(object, npu);
  const int rc = hw::counter_ids.write_with_id(npu, {.tag = type}, id, [&] {
    return hw::counter.write(asic::Mode::merge, npu, {counter_type(type, npu), id});
  });
  if (rc != BCM_E_NONE) return rc;
  given[{object.obj_hdl, npu}] = {id, type};
  store_id(object, npu, id);
  return BCM_E_NONE;
}

// Frees the counter that the object was given on the NPU, and only that: the ids that an object names may be those of
// another NPU (one pair for all of them) or another object's. It answers success also when the object was given
// nothing there, as the deletes need: a statistics object over a mask has no counter on an NPU whose create failed or
// was skipped, or that an update added to its mask without counting there, and its delete walks the whole mask; an
// interface's ext-LIF delete frees on every NPU whose ext-LIF it finds with no other user left, and an elif delete on
// every NPU; an MPLS or SRv6 next hop and an incoming label free the counter that they took and handed to their
// statistics object, which frees it again in its own delete.
int free_counter(uint32_t type, uint32_t npu, Record& object) {
  if (!asic::is_npu(npu)) return BCM_E_UNIT;
  if (holds_other_type(object, npu, type)) return BCM_E_NOT_FOUND;
  if (const auto known = given.extract({object.obj_hdl, npu})) {
    const uint32_t id = known.mapped().id;
    if (hw::counter.erase(npu, {counter_type(type, npu), id}) == BCM_E_NONE) hw::counter_ids.free_if_held(npu, id);
  }
  store_id(object, npu, 0);
  return BCM_E_NONE;
}

// Answers whether the reading is new.
bool read_counter(uint32_t type, Record& object, const char* name) {
  const FieldSchema* field = field_of(object, name);
  const bool per_npu = field != nullptr && field->shape != framework::Shape::single;
  bool changed = false;
  uint64_t sum = 0;
  for (uint32_t npu = 0; asic::is_npu(npu); ++npu) {
    const auto known = given.find({object.obj_hdl, npu});
    if (known == given.end()) continue;
    const uint64_t value =
        hw::counter.find(npu, {counter_type(type, npu), known->second.id}).value_or(asic::Values()).number(name);
    sum += value;
    if (per_npu) changed |= store(object, name, value, npu);
  }
  if (!per_npu) changed = store(object, name, sum);
  const size_t position = std::string_view(name) == "packets" ? 0 : 1;
  for (const char* array : {"stats_val_sdk", "stats_val_qv", "stats_val_qv_ea"})
    changed |= store(object, array, sum, position);
  return changed;
}

tuk_gulvatno as_code(int rc) {
  return rc == BCM_E_RESOURCE || rc == BCM_E_FULL ? result_no_counter_left : tuk_table_bcm_error_to_gulvatno(rc);
}

int take_or_free(uint32_t type, uint32_t npu, Record& owner, bool release) {
  uint32_t id = 0;
  return release ? free_counter(type, npu, owner) : take_counter(type, npu, owner, id);
}

std::optional<asic::Values> mapped_counter(uint32_t npu, uint32_t counter_id) {
  const std::vector<asic::Values> found = hw::counter.entries_where(npu, {{"counter_id", counter_id}});
  return found.empty() ? std::nullopt : std::optional(found.front());
}

}  // namespace

const uint32_t* gl_stats_tuk_ctx = context.data();

void hw::set_highest_local_counter_id(uint32_t npu, uint32_t type, uint32_t id) { highest_local_id(npu, type) = id; }
void hw::set_lif_based(uint32_t npu, uint32_t type, bool is_lif_based) { lif_based(npu, type) = is_lif_based ? 1 : 0; }

tuk_gulvatno srm_dnx_tuk_stats_id_create(uint32_t type, uint8_t npu, vog_base_t object) {
  return as_code(SDK_CALL(type, npu).run([&](const asic::Call&) {
    uint32_t id = 0;
    if (const int rc = take_counter(type, npu, *object, id)) return rc;
    set_npu_bit(*object, npu, /*has_counter=*/true);
    for (const char* handle : {"acl_stats_id", "l2evpnactlocalshlstats_id"}) store(*object, handle, type << 16 | id);
    for (const char* flag : {"has_counters", "counter_enable"}) store(*object, flag, 1);
    return BCM_E_NONE;
  }));
}

tuk_gulvatno srm_dnx_tuk_stats_id_delete(uint32_t type, uint8_t npu, vog_base_t object) {
  return as_code(SDK_CALL(type, npu).run([&](const asic::Call&) {
    if (const int rc = free_counter(type, npu, *object)) return rc;
    set_npu_bit(*object, npu, /*has_counter=*/false);
    return BCM_E_NONE;
  }));
}

// An object without a counter reads nothing, and a counter that is gone reads 0, with success: the refresh of an object
// whose every counter create failed still reads it, and the last reading of a next hop's statistics comes after the
// next hop gave back the counter that they shared.
tuk_gulvatno srm_dnx_tuk_stats_update(uint32_t type, vog_base_t object) {
  return as_code(SDK_CALL(type).run([&](const asic::Call&) {
    for (uint32_t npu = 0; asic::is_npu(npu); ++npu) {
      if (holds_other_type(*object, npu, type)) return BCM_E_NOT_FOUND;
    }
    const bool new_packets = read_counter(type, *object, "packets");
    const bool changed = read_counter(type, *object, "bytes") || new_packets;
    store(*object, "timestamp_ms", services::now().count());
    store(*object, changed ? "timestamp_updated" : "counters_changed", changed);
    return BCM_E_NONE;
  }));
}

tuk_gulvatno srm_dnx_cmn_mpls_rx_id_cre_pre(uint32_t type, uint32_t npu, vog_base_t label) {
  return as_code(
      SDK_CALL(type, npu).run([&](const asic::Call&) { return take_or_free(type, npu, *label, /*release=*/false); }));
}

tuk_gulvatno srm_dnx_cmn_mpls_rx_id_del_pre(uint32_t type, uint32_t npu, vog_base_t label) {
  return as_code(
      SDK_CALL(type, npu).run([&](const asic::Call&) { return take_or_free(type, npu, *label, /*release=*/true); }));
}

tuk_gulvatno srm_dnx_cmn_mplsstats_id_cre_pre(uint32_t type, uint32_t npu, vog_base_t next_hop, bool had_counter,
                                              bool release) {
  return as_code(SDK_CALL(type, npu, had_counter, release).run([&](const asic::Call&) {
    return take_or_free(type, npu, *next_hop, release);
  }));
}

tuk_gulvatno srm_dnx_cmn_srv6nhstats_id_cre(uint32_t type, uint32_t npu, vog_base_t next_hop, bool had_counter,
                                            bool release) {
  return as_code(SDK_CALL(type, npu, had_counter, release).run([&](const asic::Call&) {
    return take_or_free(type, npu, *next_hop, release);
  }));
}

// It has no way to report a failure, so none is injected.
uint32_t srm_dnx_cmn_stats_id_map(uint32_t type, uint32_t npu, uint32_t core, const uint32_t* id, bool look_up) {
  if (look_up) return id[core] + setting::counters_moved;
  const uint32_t counter_id = mapped_counter_base * (core + 1) + *id;
  hw::counter.write(asic::Mode::merge, npu, {type, counter_id});
  return counter_id;
}

void srm_dnx_tuk_stats_clear(uint32_t type, uint32_t npu, uint32_t counter_id, uint32_t counters_per_object,
                             const uint32_t* /*kinds*/, uint32_t reserved) {
  SDK_CALL(type, npu, counter_id, counters_per_object, reserved).run([&](const asic::Call&) {
    return hw::counter.write(asic::Mode::replace, npu, {type, counter_id});
  });
}

int bcm_field_stat_multi_get(uint32_t npu, uint32_t counter_id, uint32_t count, const uint32_t* kinds,
                             uint64_t* values) {
  const std::span statistics(kinds, count);
  return SDK_CALL(npu, counter_id, statistics).run([&](const asic::Call&) {
    const std::optional<asic::Values> counter = mapped_counter(npu, counter_id);
    if (!counter || count != 2) return counter ? BCM_E_PARAM : BCM_E_NOT_FOUND;
    values[0] = counter->number("bytes");
    values[1] = counter->number("packets");
    return BCM_E_NONE;
  });
}

// A descriptor's release gives back the counter of every core that it counts on, also on an NPU or core where nothing
// was mapped, whose id it holds as 0: only that one may be absent.
void dnx_stats_decrement_cntr_usage(uint32_t type, uint32_t npu, uint32_t core, uint32_t counter_id) {
  SDK_CALL(type, npu, core, counter_id).run([&](const asic::Call&) {
    const int rc = hw::counter.erase(npu, {type, counter_id});
    return rc == BCM_E_NOT_FOUND && counter_id == 0 ? BCM_E_NONE : rc;
  });
}

void dnx_j2_stats_decrement_cntr_usage(uint32_t type, uint32_t npu, uint32_t core, uint32_t counter_id) {
  SDK_CALL(type, npu, core, counter_id).run([&](const asic::Call&) {
    if (!asic::is_npu(npu)) return BCM_E_UNIT;
    const asic::Key key{counter_type(type, npu), core, counter_id};
    const int64_t given_back = hw::counter_usage.find(npu, key).value_or(asic::Values()).number("given_back");
    return hw::counter_usage.write(asic::Mode::put, npu, key, {{"given_back", given_back + 1}});
  });
}

tuk_gulvatno tuk_stats_tuk_get_intf_core(uint32_t ifhandle, uint8_t* core) {
  *core = setting::interface_stats_core;
  return as_code(SDK_CALL(ifhandle).succeed());
}

tuk_gulvatno tuk_stats_tuk_get_trap_core(uint8_t* core, uint32_t /*npu*/) {
  *core = setting::trap_stats_core;
  return result_ok;
}

uint8_t zantrel_stats_get_pseudo_intfs_stats_core(uint8_t /*slot*/, uint32_t /*npu*/) {
  return setting::pseudo_interface_stats_core;
}

tuk_gulvatno tuk_stats_tuk_get_encap_local(uint8_t npu, uint32_t encap_id, uint32_t* local_id) {
  *local_id = encap_id & 0xFFFF;
  return as_code(SDK_CALL(npu, encap_id).succeed());
}

bool tuk_stats_tuk_is_acl_stats_supported(uint32_t ace_action, uint8_t /*npu*/) {
  return ace_action == ace_deny || setting::acl_permit_stats != 0;
}

uint32_t srm_tuk_get_sys_cp_cnfg(uint32_t kind) { return kind == 1 ? static_cast<uint32_t>(setting::sys_cp_cnfg) : 0; }

bool tuk_stats_tuk_is_mpls_rx_stats_supported(uint32_t /*label*/, uint8_t /*kind*/, uint32_t /*npu*/) {
  return setting::mpls_rx_stats != 0;
}

tuk_gulvatno tuk_stats_tuk_get_te_intf_core(stats_ids_t* ids, uint32_t npu) {
  ids->core = setting::interface_stats_core;
  return as_code(SDK_CALL(npu).succeed());
}
