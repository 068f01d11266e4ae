// One table: its objects, the library's callbacks for it, and the rules that apply to it.
#pragma once

#include <algorithm>
#include <bitset>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "framework/result.h"
#include "framework/schema.h"

namespace framework {

class Rule;

// How far an object's writes have come, so that a retry takes nothing twice and a delete gives back only what was
// taken.
struct Progress {
  uint8_t failed_op = 0;  // the table operation of the last write, if it failed
  NpuMask failed_npus = 0;
  NpuMask reserved = 0;
  NpuMask programmed = 0;  // where `create` has succeeded
  bool has_descriptors : 1 = false;
  bool programming_began : 1 = false;
  bool create_failed : 1 = false;
  bool deleting : 1 = false;
  bool pending_delete : 1 = false;
};

struct Object {
  Record* record = nullptr;     // in the table's store; null while the slot is free
  Record* new_state = nullptr;  // while an update is under way
  uint32_t key_hash = 0;        // in a free slot, the slot freed before it
  uint32_t counted_references = 0;
  uint16_t generation = 0;  // tells a stale handle from one to the slot's present object
  uint8_t users = 0;        // writes and walk callbacks at work on the object
  uint8_t writes = 0;       // the writes among them
  bool referenced = false;  // by other objects, as `is_referenced` answers for its handle
  Progress progress;

  Record& latest() const { return new_state != nullptr ? *new_state : *record; }
};

// The stored records of one table, in blocks of their own. Giving one back costs a few instructions where the
// allocator would merge it with its neighbours; a block goes back to the allocator once its last record has, unless no
// other block has room.
class RecordStore {
 public:
  explicit RecordStore(const RecordOps& ops);
  RecordStore(const RecordStore&) = delete;

  Record& make();  // a blank record
  void destroy(Record& record);

 private:
  // A block's slots follow it. A slot holds its block, or while it is free the slot given back before it, and then the
  // record.
  struct Block {
    Block* previous = nullptr;  // among the blocks with room
    Block* next = nullptr;
    char* free = nullptr;  // the slot given back last
    uint32_t capacity = 0;
    uint32_t carved = 0;  // slots handed out at least once, from the first on
    uint32_t live = 0;
  };
  char* slot_at(Block& block, uint32_t index) const;
  std::align_val_t block_alignment() const {
    return std::align_val_t{std::max(alignment_, size_t{__STDCPP_DEFAULT_NEW_ALIGNMENT__})};
  }
  void link(Block& block);
  void unlink(Block& block);

  const RecordOps& ops_;
  const size_t alignment_;
  const size_t offset_;  // of the record in its slot
  const size_t slot_size_;
  const size_t header_size_;
  const uint32_t largest_capacity_;
  uint32_t next_capacity_ = 4;
  Block* with_room_ = nullptr;
};

// The objects of a table, in blocks of a power of two of them: a slot is found with a shift and a mask, and no object
// moves as the table grows.
class Slots {
 public:
  size_t size() const { return size_; }
  Object& operator[](uint32_t slot) { return blocks_[slot >> block_bits][slot & block_mask]; }
  const Object& operator[](uint32_t slot) const { return blocks_[slot >> block_bits][slot & block_mask]; }
  Object& emplace_back() {
    if ((size_ & block_mask) == 0) blocks_.push_back(std::make_unique<Object[]>(block_mask + 1));
    return (*this)[size_++];
  }

 private:
  static constexpr unsigned block_bits = 6;
  static constexpr uint32_t block_mask = (1U << block_bits) - 1;
  std::vector<std::unique_ptr<Object[]>> blocks_;
  uint32_t size_ = 0;
};

class Table {
 public:
  Table(const TableSchema& table_schema, void* library);
  Table(const Table&) = delete;

  const TableSchema& schema;
  std::vector<Rule*> rules;
  // Fields of two roles, found once: most tables have none, and every write asks for them.
  std::vector<const FieldSchema*> references;  // those that name other objects
  std::vector<const FieldSchema*> one_shot_fields;
  void* shared_block = nullptr;

  // What the current batch has written: the NPUs, and for `eod` an object for each NPU and value of the `eod_field`.
  NpuMask batch_npus = 0;
  std::map<std::pair<uint32_t, uint64_t>, RecordPtr> batch_samples;

  // The callbacks that have one shape in every table; null where the library has none.
  tuk_gulvatno (*specific_init)(void** block, uint32_t* size);
  void (*sync_error_handling)(vog_sync_err_in_t* in, vog_sync_err_out_t* out);
  void (*internal_async_q_err)(vog_async_q_err_ctx_t* ctx, uint8_t* flag);
  void (*fill_default_async_notif_cb)(vog_async_notif_cb_in_p in, vog_async_notif_cb_out_p out);

  bool exports(Phase phase) const { return callback(phase).function != nullptr; }
  Dispatch dispatch(Phase phase) const { return callback(phase).schema->dispatch; }
  // No callback and no rule handle the phase, and it runs once, so that there are no NPUs to tell of either.
  bool is_idle(Phase phase) const { return idle_phases_.test(static_cast<size_t>(phase)); }
  // No callback and no rule handle the phase, wherever it would run.
  bool is_silent(Phase phase) const { return rules.empty() && !exports(phase); }

  // The NPUs on which a phase runs for an object with this mask.
  NpuMask npus_of(Phase phase, uint64_t object_mask) const;

  // Calls a phase as its dispatch mode says, on those of its NPUs that are in `only`. An absent callback succeeds.
  Result call(Phase phase, const Arguments& arguments, NpuMask only = all_npus) const {
    const Callback& entry = callback(phase);
    if (entry.schema->dispatch != Dispatch::once) {
      return entry.function != nullptr ? call_on_npus(phase, arguments, only)
                                       : without_callback(entry.schema->dispatch, arguments, only);
    }
    return entry.function != nullptr && only != 0 ? Result(call_once(entry, arguments)) : Result();
  }

  // Calls a phase for one NPU, whatever its dispatch mode.
  tuk_gulvatno call_on(uint32_t npu, Phase phase, const Arguments& arguments) const;

  // Fills in the header's NPU and NPU mask from the record's fields.
  void place(Record& record) const;

  // A write hashes its key once, for the lookup and for the insert that may follow.
  uint32_t hash_of(const Record& key) const { return static_cast<uint32_t>(schema.record.hash_key(key)); }
  Object* find(const Record& key) { return find(key, hash_of(key)); }
  Object* find(const Record& key, uint32_t key_hash);
  Object* find(vog_hdl_t handle);
  // A blank record for a new object, and the object that it then becomes.
  Record& new_record() { return store_.make(); }
  Object& insert(Record& record, uint32_t key_hash);

  // A copy of one of the table's records for the states of an update, in a record that an earlier update gave back
  // where there is one: copying into a record costs less than allocating one and freeing it afterwards.
  RecordPtr copy_of(const Record& record);
  void give_back(RecordPtr copy);
  void erase(Object& object);
  size_t size() const { return index_.size(); }
  const Slots& slots() const { return slots_; }  // in no order, the free ones among them

  // In key order; null at the end.
  Object* first();
  Object* at_or_after(const Record& key);
  Object* after(const Record& key);

 private:
  struct Callback {
    const PhaseSchema* schema = nullptr;
    void* function = nullptr;
  };
  const Callback& callback(Phase phase) const { return callbacks_[static_cast<size_t>(phase)]; }
  static NpuMask npus_of(Dispatch mode, uint64_t object_mask);
  static tuk_gulvatno call_once(const Callback& entry, const Arguments& arguments);
  Result call_on_npus(Phase phase, const Arguments& arguments, NpuMask only) const;
  static Result without_callback(Dispatch mode, const Arguments& arguments, NpuMask only);
  // Calls a callback for the NPU of `on_npu`, with the object and its old state shown on that NPU.
  tuk_gulvatno invoke_on(const PhaseSchema& phase_schema, void* function, const Arguments& on_npu) const;
  // The same for a table that also shows the NPU in a field of its own, or a call in a worker's role.
  tuk_gulvatno invoke_shown_on(const PhaseSchema& phase_schema, void* function, const Arguments& on_npu) const;

  // The index keeps each key's hash beside its slot, so that it grows without visiting the objects.
  struct IndexEntry {
    uint32_t hash;
    uint32_t slot;
  };
  struct Probe {
    uint32_t hash;
    const Record* key;
  };
  struct IndexHash {
    using is_transparent = void;
    size_t operator()(const auto& entry) const { return uint64_t{entry.hash} << 32 | entry.hash; }
  };
  struct IndexEqual {
    using is_transparent = void;
    const Table* table;
    bool operator()(const IndexEntry& one, const IndexEntry& other) const { return one.slot == other.slot; }
    bool operator()(const IndexEntry& entry, const Probe& probe) const;
  };
  struct KeyOrder {
    bool operator()(const Record* one, const Record* other) const;
  };
  using Ordered = std::set<const Record*, KeyOrder>;

  Ordered& ordered();
  Object* at(Ordered::iterator position);

  const bool npu_in_field_;  // the table's NPU field is no key field, and a call shows its NPU there too
  std::array<Callback, num_phases> callbacks_;
  std::bitset<num_phases> idle_phases_;
  RecordStore store_;
  Slots slots_;
  std::vector<RecordPtr> spare_records_;
  // The slot freed last, which holds the one freed before it in its `key_hash`: a list that costs no memory of its
  // own, where a list that grows as a table is emptied would allocate again and again.
  static constexpr uint32_t no_slot = UINT32_MAX;
  uint32_t first_free_slot_ = no_slot;
  absl::flat_hash_set<IndexEntry, IndexHash, IndexEqual> index_{0, IndexHash{}, IndexEqual{this}};
  std::optional<Ordered> ordered_;  // kept only from the first walk on: the largest tables are never walked
};

// Makes every table and binds it to the library's callbacks.
void open_tables(void* library);

// A function of the library that is no table's callback, for the rules; null when the library has none.
void* library_function(const char* name);
std::deque<Table>& tables();
Table& table_of(int16_t table_id);
inline Table& table_of(const Record& record) { return table_of(record.table_id); }

Object* find_object(vog_hdl_t handle);

}  // namespace framework
