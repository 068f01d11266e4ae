/*
 * Holds the objects of each table in memory and calls the table server's callbacks on them.
 * `open_tables` creates a `Table` per schema and binds its callbacks by symbol name; afterwards
 * objects are found by key through a hash index, by handle through their slot, or in key order
 * through an index built on first use. Records live in blocks that a `RecordStore` hands out and
 * takes back. A call works out its NPUs from the dispatch and the masks, shows the records as
 * being on each NPU in turn, and gathers the codes into one `Result`.
 */
#include "framework/table.h"

#include <algorithm>
#include <bit>
#include <string>

#include <dlfcn.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#else
// Without the sanitizer these evaluate their arguments and do nothing, so the callers need no
// conditions of their own.
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

#include "framework/rule.h"
#include "framework/threads.h"
#include "services/settings.h"
#include "vog/core.h"

namespace framework {
namespace {

// A handle is the table id, the slot's generation and the slot.
vog_hdl_t make_handle(int16_t table_id, uint16_t generation, uint32_t slot) {
  // Table 3, generation 2 and slot 5 give 0x0003000200000005.
  return static_cast<uint64_t>(table_id) << 48 | uint64_t{generation} << 32 | slot;
}
size_t table_id_of(vog_hdl_t handle) { return handle >> 48; }
uint32_t slot_of(vog_hdl_t handle) { return static_cast<uint32_t>(handle); }

// Ids that no table has stay null. The pointers lead into the deque of `tables()`, which does not
// move its elements when it grows at the end.
std::vector<Table*> tables_by_id;

// About what a block of records takes at most, unless one record takes more.
constexpr size_t block_bytes = 16 * 1024;

// 13 rounded up to a multiple of 8 is (13 + 7) / 8 * 8 = 16.
size_t rounded_up(size_t size, size_t alignment) { return (size + alignment - 1) / alignment * alignment; }

// For table `l3intf` and operation `specific_init` this looks for `srv_l3intf_specific_init`. The
// pointer becomes null when the library does not export the name, which the callers take as having
// no callback.
template <class Function>
void bind(Function*& function, void* library, const TableSchema& schema, const char* operation) {
  const std::string name = std::string("srv_") + schema.name + "_" + operation;
  function = reinterpret_cast<Function*>(dlsym(library, name.c_str()));
}

// Shows a record as being on one NPU for the length of a call.
class OnNpu {
 public:
  OnNpu(Record* record, const FieldSchema* npu_field, uint32_t npu) : record_(record) {
    if (record == nullptr) return;
    header_npu_ = std::exchange(record->call_npu, npu);
    // An NPU that is part of the key stays as it is, or the record would name another object
    // during the call.
    if (npu_field == nullptr || npu_field->is_key) return;
    // Not through edit(): the NPU of a call is no change to the object.
    type_ = npu_field->type;
    field_ = const_cast<void*>(npu_field->value(*record));
    field_npu_ = read_number(*type_, field_);
    write_number(*type_, field_, npu);
  }
  OnNpu(const OnNpu&) = delete;
  ~OnNpu() {
    if (record_ != nullptr) record_->call_npu = header_npu_;
    if (field_ != nullptr) write_number(*type_, field_, field_npu_);
  }

 private:
  Record* record_;
  uint8_t header_npu_ = 0;
  const TypeSchema* type_ = nullptr;
  void* field_ = nullptr;
  uint64_t field_npu_ = 0;
};

bool on_workers(Dispatch dispatch) { return dispatch == Dispatch::every_worker; }

// Work meant for the workers is a single call when the settings give no NPU workers.
bool runs_once(Dispatch dispatch) {
  return dispatch == Dispatch::once || (on_workers(dispatch) && setting::npu_workers == 0);
}

}  // namespace

// A block is its header followed by equal slots, and each slot is a pointer to its block, padded
// to the alignment, followed by the record. With an alignment of 16, 8-byte pointers and a record
// of 100 bytes, the offset is 16, a slot takes 16 + 112 = 128 bytes, and a block holds at most
// 16384 / 128 = 128 records. A record larger than a block's budget still gets a block of one.
RecordStore::RecordStore(const RecordOps& ops)
    : ops_(ops),
      alignment_(std::max(ops.alignment, alignof(Block))),
      offset_(rounded_up(sizeof(Block*), alignment_)),
      slot_size_(offset_ + rounded_up(ops.size, alignment_)),
      header_size_(rounded_up(sizeof(Block), alignment_)),
      largest_capacity_(static_cast<uint32_t>(std::max<size_t>(1, block_bytes / slot_size_))) {}

char* RecordStore::slot_at(Block& block, uint32_t index) const {
  return reinterpret_cast<char*>(&block) + header_size_ + index * slot_size_;
}

void RecordStore::link(Block& block) {
  block.previous = nullptr;
  block.next = with_room_;
  if (with_room_ != nullptr) with_room_->previous = &block;
  with_room_ = &block;
}

void RecordStore::unlink(Block& block) {
  (block.previous != nullptr ? block.previous->next : with_room_) = block.next;
  if (block.next != nullptr) block.next->previous = block.previous;
  block.previous = block.next = nullptr;
}

// Takes a slot that was given back before it carves a new one, and allocates only when no block
// has room. The caller has to return the record through `destroy` of the same store.
Record& RecordStore::make() {
  if (with_room_ == nullptr) {
    // Blocks grow from a few records, as most tables hold a few objects only.
    const uint32_t capacity = std::min(next_capacity_, largest_capacity_);
    void* memory = ::operator new(header_size_ + capacity * slot_size_, block_alignment());
    link(*new (memory) Block{.capacity = capacity});
    next_capacity_ = std::min(2 * capacity, largest_capacity_);
  }
  Block& block = *with_room_;
  char* slot = nullptr;
  if (block.free != nullptr) {
    slot = block.free;
    ASAN_UNPOISON_MEMORY_REGION(slot + offset_, slot_size_ - offset_);
    // A free slot holds the link to the next free one where a used slot holds its block, so the
    // link is read before that pointer is written. The sanitizer never covers this word.
    block.free = *reinterpret_cast<char**>(slot);
  } else {
    slot = slot_at(block, block.carved++);
  }
  *reinterpret_cast<Block**>(slot) = &block;
  // The list holds only blocks with room, so a block leaves it as its last slot goes.
  if (++block.live == block.capacity) unlink(block);
  return *ops_.make_at(slot + offset_);
}

void RecordStore::destroy(Record& record) {
  char* const slot = reinterpret_cast<char*>(&record) - offset_;
  // Read before anything else, as the free link will overwrite this pointer.
  Block& block = **reinterpret_cast<Block**>(slot);
  ops_.destroy_at(&record);
  // The block was full and so off the list; with one slot free it goes back on.
  if (block.live-- == block.capacity) link(block);
  // An empty block is freed only if another block with room remains. Keeping the last one spares
  // an allocation when records are made and destroyed in turn.
  if (block.live == 0 && (block.previous != nullptr || block.next != nullptr)) {
    unlink(block);
    block.~Block();
    ::operator delete(&block, block_alignment());
    return;
  }
  *reinterpret_cast<char**>(slot) = block.free;
  block.free = slot;
  // What is left of a record given back is read by no one: the address sanitizer tells of a read as of a freed one.
  ASAN_POISON_MEMORY_REGION(slot + offset_, slot_size_ - offset_);
}

// Resolves the callbacks once, so that a later call needs no symbol lookup.
Table::Table(const TableSchema& table_schema, void* library)
    : schema(table_schema),
      rules(rules_for(schema.name)),
      npu_in_field_(schema.npu_field != nullptr && !schema.npu_field->is_key),
      store_(schema.record) {
  for (const FieldSchema& field : schema.fields) {
    if (!field.targets.empty()) references.push_back(&field);
    if (field.one_shot) one_shot_fields.push_back(&field);
  }
  for (const PhaseSchema& phase : schema.phases) {
    Callback& entry = callbacks_[static_cast<size_t>(phase.phase)];
    entry.schema = &phase;
    bind(entry.function, library, schema, phase.name);
    // A phase is idle only if it runs once and has neither a rule nor a callback. One that is
    // dispatched by NPU is not idle even without a callback, because its `Result` still counts the
    // NPUs.
    idle_phases_.set(static_cast<size_t>(phase.phase),
                     rules.empty() && entry.function == nullptr && phase.dispatch == Dispatch::once);
  }
  bind(specific_init, library, schema, "specific_init");
  bind(sync_error_handling, library, schema, "sync_error_handling");
  bind(internal_async_q_err, library, schema, "internal_async_q_err");
  bind(fill_default_async_notif_cb, library, schema, "fill_default_async_notif_cb");
}

NpuMask Table::npus_of(Phase phase, uint64_t object_mask) const { return npus_of(dispatch(phase), object_mask); }

// With NPUs 0 and 1 on the card (0b0011) and an object mask of 0b0110, a phase for the object's
// NPUs gets 0b0010, and one for every NPU gets 0b0011.
NpuMask Table::npus_of(Dispatch mode, uint64_t object_mask) {
  if (runs_once(mode)) return all_npus;
  const uint64_t card = vog_get_global_ctx()->npu_mask;
  return mode == Dispatch::per_npu ? card & object_mask : card;
}

tuk_gulvatno Table::call_once(const Callback& entry, const Arguments& arguments) {
  // Mostly the arguments name the object's own NPU already, the lowest of its mask.
  if (arguments.npu == arguments.object->call_npu) return entry.schema->invoke(entry.function, arguments);
  Arguments on_its_npu = arguments;
  on_its_npu.npu = arguments.object->call_npu;
  return entry.schema->invoke(entry.function, on_its_npu);
}

// The short path changes only the header's NPU and restores it after the call. Tables that also
// keep the NPU in a field that is not a key, and calls in a worker's role, take the longer one.
tuk_gulvatno Table::invoke_on(const PhaseSchema& phase_schema, void* function, const Arguments& on_npu) const {
  if (npu_in_field_ || on_workers(phase_schema.dispatch)) return invoke_shown_on(phase_schema, function, on_npu);
  // Most tables keep the NPU in the headers alone. A delete's old state is the object itself, shown on the NPU once.
  Record* const object = on_npu.object;
  Record* const old = on_npu.old != object ? on_npu.old : nullptr;
  const auto npu = static_cast<uint8_t>(on_npu.npu);
  const uint8_t object_npu = object != nullptr ? std::exchange(object->call_npu, npu) : 0;
  const uint8_t old_npu = old != nullptr ? std::exchange(old->call_npu, npu) : 0;
  const tuk_gulvatno code = phase_schema.invoke(function, on_npu);
  if (old != nullptr) old->call_npu = old_npu;
  if (object != nullptr) object->call_npu = object_npu;
  return code;
}

// The guards restore both records when the call returns. If `old` is the object itself, the second
// guard gets null and does nothing.
tuk_gulvatno Table::invoke_shown_on(const PhaseSchema& phase_schema, void* function, const Arguments& on_npu) const {
  const OnNpu object(on_npu.object, schema.npu_field, on_npu.npu);
  const OnNpu old(on_npu.old != on_npu.object ? on_npu.old : nullptr, schema.npu_field, on_npu.npu);
  std::optional<InRole> worker;
  if (on_workers(phase_schema.dispatch)) worker.emplace(ThreadRole::worker, on_npu.npu);
  return phase_schema.invoke(function, on_npu);
}

// A route write runs a dozen phases, most of them with no callback, so a phase costs little when it calls nothing.
Result Table::call_on_npus(Phase phase, const Arguments& arguments, NpuMask only) const {
  const Callback& entry = callback(phase);
  const auto& [phase_schema, function] = entry;
  const Dispatch mode = phase_schema->dispatch;
  if (runs_once(mode)) return function != nullptr && only != 0 ? Result(call_once(entry, arguments)) : Result();

  if (function == nullptr) return without_callback(mode, arguments, only);

  // The union with the old mask lets an update reach NPUs that the object has left: a new mask of
  // 0b0011 and an old one of 0b0110 call NPUs 0, 1 and 2, if the card has them and `only` allows
  // them.
  const uint64_t mask = arguments.object->obj_npu_mask | (arguments.old != nullptr ? arguments.old->obj_npu_mask : 0);
  Result result;
  result.called = npus_of(mode, mask) & only;
  Arguments on_npu = arguments;
  // Goes through the set bits from the lowest up, clearing one each round, and carries on after a
  // failure.
  for (unsigned left = result.called; left != 0; left &= left - 1) {
    on_npu.npu = std::countr_zero(left);
    const tuk_gulvatno code = invoke_on(*phase_schema, function, on_npu);
    // Codes are stored in order of call, not by NPU number: for the mask 0b1010, entry 0 belongs
    // to NPU 1 and entry 1 to NPU 3.
    result.npu_codes[result.num_npu_codes++] = code;
    if (code != result_ok) result.failed |= 1 << on_npu.npu;
    if (result.code == result_ok) result.code = code;
  }
  return result;
}

// Every NPU that the phase would have called answers success.
Result Table::without_callback(Dispatch mode, const Arguments& arguments, NpuMask only) {
  if (runs_once(mode)) return result_ok;
  const uint64_t mask = arguments.object->obj_npu_mask | (arguments.old != nullptr ? arguments.old->obj_npu_mask : 0);
  Result result;
  result.called = npus_of(mode, mask) & only;
  // Only the count grows; the codes keep their initial values.
  for (unsigned left = result.called; left != 0; left &= left - 1) ++result.num_npu_codes;
  return result;
}

// Calls exactly the NPU given, without looking at the object's mask or the phase's dispatch.
tuk_gulvatno Table::call_on(uint32_t npu, Phase phase, const Arguments& arguments) const {
  const auto& [phase_schema, function] = callback(phase);
  if (function == nullptr) return result_ok;
  Arguments on_npu = arguments;
  on_npu.npu = npu;
  return invoke_on(*phase_schema, function, on_npu);
}

// Settles which NPUs a record belongs to and which one its header names. An unset mask field is
// filled with the whole card; without such a field, only a header mask of 0 is. The header names
// the NPU field's value or else the lowest NPU of the mask, so 0b1100 gives 2.
void Table::place(Record& record) const {
  const uint64_t card = vog_get_global_ctx()->npu_mask;
  if (schema.mask_field != nullptr) {
    if (!schema.mask_field->is_set(record)) schema.mask_field->set_number(record, card);
    record.obj_npu_mask = schema.mask_field->number(record);
  } else if (record.obj_npu_mask == 0) {
    record.obj_npu_mask = card;
  }
  // An explicit mask of 0 is tested for, since counting its trailing zeros would give 64.
  const uint64_t lowest = record.obj_npu_mask != 0 ? std::countr_zero(record.obj_npu_mask) : 0;
  // Capped because the header keeps the NPU in one byte: a field of 0x1FF shows as 0xFF instead of
  // wrapping.
  record.call_npu = std::min<uint64_t>(schema.npu_field != nullptr ? schema.npu_field->number(record) : lowest, 0xFF);
}

bool Table::IndexEqual::operator()(const IndexEntry& entry, const Probe& probe) const {
  // Comparing the hashes first avoids fetching a record for most entries that do not match.
  return entry.hash == probe.hash &&
         table->schema.record.compare_keys(*table->slots_[entry.slot].record, *probe.key) == 0;
}

bool Table::KeyOrder::operator()(const Record* one, const Record* other) const {
  return schema_of(*one).record.compare_keys(*one, *other) < 0;
}

Object* Table::find(const Record& key, uint32_t key_hash) {
  const auto found = index_.find(Probe{key_hash, &key});
  return found == index_.end() ? nullptr : &slots_[found->slot];
}

// A handle to an erased object fails even when its slot is in use again, because the new record's
// handle has a later generation.
Object* Table::find(vog_hdl_t handle) {
  if (slot_of(handle) >= slots_.size()) return nullptr;
  Object& object = slots_[slot_of(handle)];
  return object.record != nullptr && object.record->obj_hdl == handle ? &object : nullptr;
}

// Does not look for an object with the same key; that is up to the caller. The record has to come
// from this table's store, as `erase` returns it there.
Object& Table::insert(Record& record, uint32_t key_hash) {
  uint32_t slot = first_free_slot_;
  if (slot == no_slot) {
    slot = slots_.size();
    slots_.emplace_back();
  } else {
    // Free slots form a chain through `key_hash`, so a free slot's hash is the number of the next
    // one.
    first_free_slot_ = slots_[slot].key_hash;
  }

  Object& object = slots_[slot];
  record.obj_hdl = make_handle(*schema.id, object.generation, slot);
  record.stored_copy = &record;
  object.key_hash = key_hash;
  object.record = &record;
  index_.insert({object.key_hash, slot});
  if (ordered_) ordered_->insert(object.record);
  return object;
}

// The record goes last, since its handle gives the slot and the ordered index reads its key to
// find the entry. If slots 4 and then 7 are erased, 7 heads the chain and points to 4, so the next
// inserts take 7 and then 4.
void Table::erase(Object& object) {
  const uint32_t slot = slot_of(object.record->obj_hdl);
  index_.erase(IndexEntry{object.key_hash, slot});
  // An index that deletes have emptied keeps its room, as it does after any delete: the inserts that fill it again
  // take the room without growing it step by step, and the index reclaims the marks of deleted entries when it runs
  // short of free ones.
  if (ordered_) ordered_->erase(object.record);
  store_.destroy(*object.record);
  object = {.key_hash = first_free_slot_, .generation = static_cast<uint16_t>(object.generation + 1)};
  first_free_slot_ = slot;
}

// Overwriting a spare record saves making a new one. What comes back through `give_back` has to be
// of this table, as `assign` works within one table only.
RecordPtr Table::copy_of(const Record& record) {
  if (spare_records_.empty()) return clone(record);
  RecordPtr copy = std::move(spare_records_.back());
  spare_records_.pop_back();
  schema.record.assign(*copy, record);
  return copy;
}

void Table::give_back(RecordPtr copy) {
  // An update holds two states, and one in the middle of a cascade two more for each level of nesting.
  constexpr size_t spares_kept = 8;
  if (spare_records_.size() < spares_kept) spare_records_.push_back(std::move(copy));
}

// Built from the hash index at the first request, so tables that are never read in order do not
// pay for it. From then on `insert` and `erase` keep it up to date.
Table::Ordered& Table::ordered() {
  if (!ordered_) {
    ordered_.emplace();
    for (const IndexEntry& entry : index_) ordered_->insert(slots_[entry.slot].record);
  }
  return *ordered_;
}

Object* Table::at(Ordered::iterator position) {
  return position == ordered().end() ? nullptr : find((*position)->obj_hdl);
}

Object* Table::first() { return at(ordered().begin()); }
Object* Table::at_or_after(const Record& key) { return at(ordered().lower_bound(&key)); }
// The key need not be in the table, so a walk can go on from an object that has since been
// deleted.
Object* Table::after(const Record& key) { return at(ordered().upper_bound(&key)); }

std::deque<Table>& tables() {
  static auto& all = *new std::deque<Table>;  // the database lasts as long as the process
  return all;
}

namespace {

void* table_library = nullptr;

}  // namespace

// Null before `open_tables` has run, as well as for an unknown name.
void* library_function(const char* name) { return table_library != nullptr ? dlsym(table_library, name) : nullptr; }

void open_tables(void* library) {
  table_library = library;
  for (const TableSchema* schema : table_schemas()) {
    tables_by_id.resize(std::max<size_t>(tables_by_id.size(), *schema->id + 1));
    tables_by_id[*schema->id] = &tables().emplace_back(*schema, library);
  }
  // A second loop, so that a `specific_init` that looks up another table finds it whatever their
  // order.
  for (Table& table : tables()) {
    uint32_t size = 0;
    if (table.specific_init != nullptr && table.specific_init(&table.shared_block, &size) != result_ok) {
      table.shared_block = nullptr;
    }
  }
}

// For ids known to be valid; `find_object` is the one that copes with an id out of range or
// without a table.
Table& table_of(int16_t table_id) { return *tables_by_id[table_id]; }

Object* find_object(vog_hdl_t handle) {
  Table* table = table_id_of(handle) < tables_by_id.size() ? tables_by_id[table_id_of(handle)] : nullptr;
  return table != nullptr ? table->find(handle) : nullptr;
}

}  // namespace framework
