// What the generator tells the framework about each table, so that one engine, and one host, can handle them all.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "vog/context.h"

namespace framework {

using Record = vog_table_base_st_;

enum class Kind : uint8_t {
  unsigned_integer,
  signed_integer,
  flag,       // a byte that is 0 or 1
  ipv4,       // in network order
  ipv4_host,  // in host order
  ipv6,
  ipv6_bytes,
  mac,
  string,
  bytes,
  reference,  // a handle that keeps its target alive and feeds mirror fields
  handle,     // one that does neither
  pointer,
  record,
};

struct TypeSchema;

struct MemberSchema {
  const char* name;
  const TypeSchema* type;
  size_t offset;
  size_t count;  // of elements, row by row
  bool is_array;
};

struct TypeSchema {
  const char* name;
  Kind kind;
  size_t size;
  std::span<const MemberSchema> members;  // of a record
};

// Integers of any width, at any alignment. Signed ones are sign-extended.
uint64_t read_number(const TypeSchema& type, const void* value);
void write_number(const TypeSchema& type, void* value, uint64_t number);

// What can be done to a field of any type. A single value is element 0.
struct FieldOps {
  size_t (*size)(const void* field);
  bool (*is_set)(const void* field, size_t index);
  const void* (*value)(const void* field, size_t index);
  void* (*edit)(void* field, size_t index);
  void (*clear)(void* field, size_t index);
  void (*clear_all)(void* field);
  bool (*changed)(const void* field);
  void (*forget_changes)(void* field);
  void (*take_changes)(void* field, const void* from);
  void (*take_values)(void* field, const void* from);  // and is-set flags, but not what counts as changed
  // For a single value that copies as bytes, the size of the field and where its flags lie in it; otherwise 0. Every
  // write goes over every field of its object a few times, and most are such values.
  uint16_t plain_size = 0;
  uint16_t flags_offset = 0;
};

enum class Shape : uint8_t { single, array, list };

struct FieldSchema {
  const char* name;
  const TypeSchema* type;
  const FieldOps* ops;
  size_t offset;
  Shape shape;
  size_t rows;     // the capacity of an array or list
  size_t columns;  // above 1 for a matrix, whose elements are numbered row by row
  bool is_key;
  bool one_shot;
  bool server_only;
  std::span<const char* const> targets;  // the tables that a reference may name

  void* in(Record& record) const { return reinterpret_cast<char*>(&record) + offset; }
  const void* in(const Record& record) const { return reinterpret_cast<const char*>(&record) + offset; }

  size_t size(const Record& record) const { return ops->size(in(record)); }
  bool is_set(const Record& record, size_t index = 0) const { return ops->is_set(in(record), index); }
  bool changed(const Record& record) const { return ops->changed(in(record)); }
  const void* value(const Record& record, size_t index = 0) const { return ops->value(in(record), index); }
  uint64_t number(const Record& record, size_t index = 0) const { return read_number(*type, value(record, index)); }

  void* edit(Record& record, size_t index = 0) const { return ops->edit(in(record), index); }
  void set_number(Record& record, uint64_t number, size_t index = 0) const {
    write_number(*type, edit(record, index), number);
  }
  void clear(Record& record, size_t index = 0) const { ops->clear(in(record), index); }
  void clear_all(Record& record) const { ops->clear_all(in(record)); }

  // Whether two records agree in the field's values and is-set flags.
  bool same_in(const Record& one, const Record& other) const;
};

// While `reference` names an object of `target`, `field` is a copy of its `source`, or else is `number`.
struct MirrorSchema {
  const char* field;
  const char* reference;
  const char* target;
  const char* source;
  int64_t number;
};

// The callbacks whose arguments and dispatch differ between tables.
enum class Phase : uint8_t {
  resolve,
  populate_scratchpad,
  reserve_id,
  pre_create_rdesc,
  post_db_insert,
  specific_access_fn,
  create,
  post_create_action,
  pre_db_update,
  update_reserve_id,
  pre_update_rdesc,
  update,
  post_update_action,
  event,
  post_update_rdesc,
  update_release_id,
  delete_action_select,
  pre_delete_rdesc,
  delete_independent_hw_resource,
  delete_,
  post_delete_action,
  post_delete_rdesc,
  release_id,
  get,
  get_first,
  get_gt_eq,
  get_next,
  verify,
  eod,
  async_batch_end_npu_cb,
  update_rdesc_from_hw,
  update_vog_db_stats_from_rdesc,
  fill_sdk_show_buffer,
};
inline constexpr size_t num_phases = static_cast<size_t>(Phase::fill_sdk_show_buffer) + 1;

enum class Dispatch : uint8_t {
  once,
  per_npu,       // of the object's mask
  every_npu,     // of the card
  every_worker,  // every NPU of the card, each in the role of its worker
};

// Everything that a callback of any shape can ask for.
struct Arguments {
  Record* object = nullptr;  // the new one, in an update
  Record* old = nullptr;
  uint32_t npu = 0;
  uint8_t flag = 0;  // the leading byte of a delete, or the force byte of an update
  uint32_t descriptor = 0;
  uint32_t* changed_slots = nullptr;
  void* block = nullptr;  // the scratchpad, or the table's shared block
  tuk_dpd_event_ctx_t* walk = nullptr;
  vog_sdk_show_ctx_t* show = nullptr;

  // A context that lives for the length of one call.
  template <class Context>
  struct Temporary {
    Context context;
    Context* get() { return &context; }
  };
  Temporary<vog_srv_update_context_t> update_ctx() const { return {{old, object, old, flag, changed_slots, walk}}; }
  Temporary<rdesc_ctx_t> rdesc_ctx() const { return {{object, old}}; }
  Temporary<release_id_ctx_t> release_ctx() const { return {{object}}; }
  Temporary<srv_delete_action_ctx_t> delete_ctx() const { return {{object, old}}; }
};

struct PhaseSchema {
  Phase phase;
  const char* name;
  tuk_gulvatno (*invoke)(void* function, const Arguments& arguments);
  Dispatch dispatch;
};

struct RecordOps {
  Record* (*make)();
  Record* (*clone)(const Record& record);
  void (*assign)(Record& record, const Record& from);  // of the same table
  void (*destroy)(Record* record);
  int (*compare_keys)(const Record& one, const Record& other);
  uint64_t (*hash_key)(const Record& record);
  // The same as `make` and `destroy` in memory that the caller holds.
  Record* (*make_at)(void* place);
  void (*destroy_at)(Record* record);
  size_t size;
  size_t alignment;
};

enum class OnFailedCreate : uint8_t { keep, drop };
enum class OnFailedUpdate : uint8_t { commit, discard, discard_and_release };

// docs/schemas.md explains the roles and policies.
struct TableSchema {
  const char* name;
  const char* subsystem;
  const int16_t* id;
  RecordOps record;
  std::span<const FieldSchema> fields;
  std::span<const MirrorSchema> mirrors;
  std::span<const PhaseSchema> phases;
  const FieldSchema* npu_field = nullptr;
  const FieldSchema* mask_field = nullptr;
  const FieldSchema* eod_field = nullptr;
  const FieldSchema* stats_descriptor_field = nullptr;
  size_t scratchpad_size = 0;
  OnFailedCreate on_failed_create;
  OnFailedUpdate on_failed_update;
  bool program_after_failed_reserve = false;
  bool retry_reserves_again = false;
  bool second_delete_removes = false;
  bool deletes_dropped_create = false;
  bool update_creates = false;
  bool queued_updates_apply_at_once = false;
  bool follows_references = false;
  bool unsafe_to_fuzz = false;

  const FieldSchema* field(std::string_view field_name) const;  // null when there is none
};

struct AttributeSchema {
  size_t size;
  size_t count;
};

struct DescriptorSchema {
  const char* name;
  uint32_t capacity;
  std::span<const AttributeSchema> attributes;
};

std::span<const TableSchema* const> table_schemas();  // by name
std::span<const DescriptorSchema> descriptor_schemas();

const TableSchema* find_schema(std::string_view name);  // null when there is none
const TableSchema& schema_of(int16_t table_id);
inline const TableSchema& schema_of(const Record& record) { return schema_of(record.table_id); }

// Records of any table.
struct RecordDeleter {
  void operator()(Record* record) const { schema_of(*record).record.destroy(record); }
};
using RecordPtr = std::unique_ptr<Record, RecordDeleter>;

inline RecordPtr make_record(const TableSchema& schema) { return RecordPtr(schema.record.make()); }

// A copy that remembers the record's changes, and one in which nothing counts as changed.
RecordPtr clone(const Record& record);
RecordPtr snapshot(const Record& record);
void forget_changes(Record& record);

// Applies to `record` what was set or cleared in `from`.
void take_changes(Record& record, const Record& from);

}  // namespace framework
