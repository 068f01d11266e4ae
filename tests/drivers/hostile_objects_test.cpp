// Every table gets seeded writes with unset fields, extreme values and counts that disagree with their lists. Any
// result will do; a crash, a hang or a sanitizer's report will not.
//
// HOSTILE_SEED is the first seed, HOSTILE_SEEDS their number, HOSTILE_WRITES the writes for each. HOSTILE_VERBOSE=1
// prints each write before it is made.

#include <cstring>
#include <iostream>
#include <random>

#include <unistd.h>

#include "asic/journal.h"
#include "drivers/drivers.h"

namespace {

using namespace linecard;

constexpr unsigned timeout_seconds = 60;  // for one write
constexpr int max_reference_depth = 2;

uint64_t from_environment(const char* name, uint64_t otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::stoull(value) : otherwise;
}

class Attacker {
 public:
  Attacker(framework::Card& card, uint64_t seed) : card_(card), random_(seed) {}

  void write_to(const TableSchema& table) {
    // A request that is hostile throughout is refused at the first check, so most are hostile only here and there.
    percent_set_ = pick({10, 50, 90, 100});
    percent_extreme_ = pick({0, 3, 15, 60});
    const std::vector<RecordPtr> keys = keys_in(table);
    if (keys.empty() || chance(35)) return send("create", &framework::Card::create, *request(table, nullptr, 0));

    const Record& key = *keys[below(keys.size())];
    if (chance(55)) return send("update", &framework::Card::update, *request(table, &key, 0));
    if (chance(50)) return send("delete", &framework::Card::remove, key);
    if (chance(30)) return send("retry", &framework::Card::retry, key);
    if (chance(50)) return get(key);
    announce("end of batch after", key);
    card_.end_batch();
  }

  void delete_all(const TableSchema& table) {
    for (const RecordPtr& key : keys_in(table)) send("delete", &framework::Card::remove, *key);
    card_.end_batch();
  }

 private:
  uint64_t below(uint64_t limit) { return random_() % limit; }
  bool chance(uint64_t percent) { return below(100) < percent; }
  uint64_t pick(std::initializer_list<uint64_t> values) { return values.begin()[below(values.size())]; }

  static std::vector<RecordPtr> keys_in(const TableSchema& table) {
    std::vector<RecordPtr> keys;
    framework::walk(*table.id, [&](const Record& object) { keys.push_back(key_of(object)); });
    return keys;
  }

  void announce(const char* verb, const Record& record) const {
    alarm(timeout_seconds);
    if (verbose_) std::cerr << verb << " " << record_text(record) << "\n";
  }

  void send(const char* verb, framework::Result (framework::Card::*write)(const Record&) const, const Record& record) {
    announce(verb, record);
    (card_.*write)(record);
  }

  void get(const Record& key) {
    announce("get and show", key);
    card_.get(*key_of(key), chance(80) ? framework::Phase::get : framework::Phase::verify);
    std::string text;
    card_.show(key, number(sizeof(uint16_t)), number(sizeof(uint64_t)), text);
  }

  uint64_t number(size_t size) {
    if (!chance(percent_extreme_)) return pick({0, 1, 1, 2, below(4), below(16), below(256)});
    const uint64_t highest = UINT64_MAX >> (64 - 8 * size);
    const uint64_t power = uint64_t{1} << below(8 * size);
    return pick({highest, highest - 1, highest / 2, highest / 2 + 1, power, power - 1, power + 1, random_()}) & highest;
  }

  RecordPtr request(const TableSchema& table, const Record* key, int depth) {
    RecordPtr record = key != nullptr ? key_of(*key) : framework::make_record(table);
    for (const FieldSchema& field : table.fields) {
      if (field.server_only || field.type->kind == Kind::pointer) continue;
      // A new object mostly has its key set, and an object that exists keeps its key.
      if (field.is_key ? key == nullptr && chance(95) : chance(percent_set_)) fill_field(field, *record, depth);
    }
    if (chance(percent_extreme_ / 2)) fill_header(*record);
    return record;
  }

  void fill_header(Record& record) {
    record.obj_flags = pick({0, vog_flag_own_encap_id});
    record.request_op = pick({0, vog_request_reprogram});
    record.update_sub_kind = number(sizeof(record.update_sub_kind));
    record.obj_npu_mask = number(sizeof(record.obj_npu_mask));
    record.create_opt = pick({0, vog_create_or_update});
  }

  void fill_field(const FieldSchema& field, Record& record, int depth) {
    if (!field.is_key && chance(5)) return field.clear_all(record);
    size_t rows = 1;
    if (field.shape != framework::Shape::single) {
      // Lists are filled to the brim only now and then, because some are very long.
      rows = chance(percent_extreme_ / 4) ? field.rows : std::min<size_t>(field.rows, pick({1, 2, 4, max_npus}));
    }
    const bool has_holes = rows > 1 && chance(percent_extreme_);
    for (size_t i = 0; i < rows * std::max<size_t>(field.columns, 1); ++i) {
      if (has_holes && chance(30)) continue;
      if (field.targets.empty()) {
        fill_value(*field.type, static_cast<uint8_t*>(field.edit(record, i)));
      } else {
        // Only the first few elements may make a target of their own; the rest name targets that exist.
        field.set_number(record, target_for(field, i < max_npus ? depth : max_reference_depth), i);
      }
    }
  }

  void fill_value(const TypeSchema& type, uint8_t* value) {
    if (type.kind == Kind::record) {
      for (const framework::MemberSchema& member : type.members) {
        for (size_t i = 0; i < member.count; ++i)
          fill_value(*member.type, value + member.offset + i * member.type->size);
      }
    } else if (type.kind == Kind::string) {
      std::memset(value, 0, type.size);
      std::generate_n(value, std::min<size_t>(number(sizeof(uint16_t)), type.size - 1),
                      [&] { return "aZ0 %sn/\n\xFF"[below(10)]; });
    } else if (type.kind == Kind::flag) {
      *value = below(2);
    } else if (is_number(type)) {
      framework::write_number(type, value, number(type.size));
    } else if (type.kind != Kind::pointer) {
      fill_block({value, type.size});
    }
  }

  // Addresses, masks and opaque bytes.
  void fill_block(std::span<uint8_t> bytes) {
    if (chance(50)) {
      std::ranges::generate(bytes, [&] { return number(sizeof(uint8_t)); });
    } else {
      std::ranges::fill(bytes, 0);
      std::ranges::fill(bytes.first(below(bytes.size() + 1)), 0xFF);
    }
  }

  // The framework turns away a reference to nothing, so the library would never see the request.
  vog_hdl_t target_for(const FieldSchema& field, int depth) {
    const TableSchema* table = framework::find_schema(field.targets[below(field.targets.size())]);
    if (table == nullptr || table->unsafe_to_fuzz) return 0;
    const size_t count = card_.count(*table->id);
    if (depth < max_reference_depth && (count == 0 || (count < 16 && chance(20)))) {
      send("create", &framework::Card::create, *request(*table, nullptr, depth + 1));
    }
    std::vector<vog_hdl_t> handles;
    framework::walk(*table->id, [&](const Record& object) { handles.push_back(object.obj_hdl); });
    return handles.empty() ? 0 : handles[below(handles.size())];
  }

  framework::Card& card_;
  std::mt19937_64 random_;
  uint64_t percent_set_ = 0;
  uint64_t percent_extreme_ = 0;
  bool verbose_ = from_environment("HOSTILE_VERBOSE", 0) != 0;
};

std::vector<Subject> tables() {
  std::vector<Subject> found;
  for (const TableSchema* table : framework::table_schemas()) {
    if (!table->unsafe_to_fuzz) found.insert(found.end(), {{table->name, 1}, {table->name, 2}});
  }
  return found;
}

using HostileObjects = testing::TestWithParam<Subject>;

TEST_P(HostileObjects, GetAResult) {
  const Scenario set_up = read_scenario(scenario_directory / "common" / "base.yaml");
  const TableSchema& table = *framework::find_schema(GetParam().name);
  std::ostream silence(nullptr);
  Player player(set_up, {.generation = GetParam().generation}, silence);
  player.play_set_up();
  player.play_story({});
  asic::keep_journal(false);

  const uint64_t first_seed = from_environment("HOSTILE_SEED", 1);
  for (uint64_t seed = first_seed; seed < first_seed + from_environment("HOSTILE_SEEDS", 2); ++seed) {
    Attacker attacker(player.card, seed);
    for (uint64_t left = from_environment("HOSTILE_WRITES", 100); left > 0; --left) attacker.write_to(table);
    attacker.delete_all(table);
  }
}

INSTANTIATE_TEST_SUITE_P(Every, HostileObjects, testing::ValuesIn(tables()), case_name);

}  // namespace
