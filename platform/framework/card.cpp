/*
 * Loads the table server library into this process and drives it as a client would. Construction
 * configures the services, opens the library's tables, runs its start-up functions and then marks
 * the baseline that leftovers are measured against. Operations that enter the library first take
 * on the card's thread role, and those that look up objects here also hold the exclusive lock
 * across the lookup and the callback.
 */
#include "framework/card.h"

#include <algorithm>

#include <dlfcn.h>

#include "framework/notifications.h"
#include "framework/table.h"
#include "services/events.h"
#include "services/settings.h"

namespace framework {
namespace {

// What the server process calls once the library is loaded. None reads an argument that the stand-in has to give.
constexpr const char* start_up_functions[] = {
    "dnx_tuk_srv_fim_register",
    "tuk_server_redirectvrf_grid_reg",
    "dnx_j2_srv6sid_inlif_bitmask_init",
};

// Lists the stored objects of every table for the inventory, passing over slots without a record.
class Objects : public services::Stock {
  void list(std::vector<services::Item>& items) const override {
    for (Table& table : tables()) {
      const Slots& slots = table.slots();
      for (uint32_t slot = 0; slot < slots.size(); ++slot) {
        const Object& object = slots[slot];
        if (object.record != nullptr) items.push_back({table.schema.name, "object " + key_text(*object.record)});
      }
    }
  }

  static std::string key_text(const Record& object) {
    std::string text;
    for (const FieldSchema& field : schema_of(object).fields) {
      // Only key fields are named, so keys port 3 and vlan 10 read "port=3 vlan=10".
      if (field.is_key) text += (text.empty() ? "" : " ") + (field.name + ("=" + std::to_string(field.number(object))));
    }
    return text;
  }
} objects;

}  // namespace

Card::Card(const CardConfig& config) {
  if (!tables().empty()) throw std::runtime_error("a process can start only one card; run tests through ctest");
  // Comes before dlopen, which runs the library's static initialisers.
  services::configure(config.npus, config.generation, config.settings, config.soc_properties);
  void* library = dlopen(config.library.c_str(), RTLD_NOW);
  if (library == nullptr) throw std::runtime_error(dlerror());

  const InRole in_role(role);
  open_tables(library);
  for (const char* name : start_up_functions) {
    // A function that the library does not export is skipped.
    if (void* function = dlsym(library, name)) reinterpret_cast<void (*)(void*)>(function)(nullptr);
  }
  // Last, so that whatever start-up created does not count as a leftover.
  mark_baseline();
}

Card::~Card() { shut_down(); }

void Card::shut_down() const {
  // The loops must end first, or the join would wait for threads that are still running them.
  services::end_event_loops();
  join_library_threads();
}

Result Card::write(uint8_t table_op, const Record& request) const {
  const InRole in_role(role);
  return write_object(table_op, request, is_listened_to() ? notify_completion : nullptr);
}

Result Card::retry(const Record& key) const {
  const InRole in_role(role);
  return framework::retry(key);
}

Result Card::raise_event(const Record& key, int16_t source_table, uint32_t mask, Delivery delivery) const {
  const InRole in_role(role);
  const Exclusive exclusive;
  const Record* object = find_record(key);
  // An unknown key is no error here: the event is raised with handle 0.
  return framework::raise_event(object != nullptr ? object->obj_hdl : 0, source_table, mask, delivery);
}

tuk_gulvatno Card::end_batch() const {
  const InRole in_role(role);
  return framework::end_batch();
}

Result Card::get(Record& key, Phase how) const {
  const InRole in_role(role);
  const Exclusive exclusive;
  // A verify looks the object up as a plain get would, yet the callback run below is still verify.
  if (const tuk_gulvatno code = look_up(key, how == Phase::verify ? Phase::get : how)) return code;
  return table_of(key).call(how, {.object = &key});
}

Result Card::show(const Record& key, uint32_t unit, uint64_t options, std::string& text) const {
  const InRole in_role(role);
  const Exclusive exclusive;
  // The lookup fills the record it is given, so it works on a copy and the caller's key stays
  // unchanged.
  const RecordPtr copy = clone(key);
  if (const tuk_gulvatno code = look_up(*copy, Phase::get)) return code;
  copy->show_unit = unit;
  copy->show_options = options;
  vog_sdk_show_ctx_t ctx{.obj = copy.get(), .unit = unit, .options = options, .text = &text};
  return table_of(key).call(Phase::fill_sdk_show_buffer, {.object = copy.get(), .show = &ctx});
}

size_t Card::count(int16_t table_id) const {
  const Exclusive exclusive;
  return table_of(table_id).size();
}

bool Card::exports(int16_t table_id, Phase phase) const { return table_of(table_id).exports(phase); }

void Card::mark_baseline() {
  const Exclusive exclusive;
  baseline_ = services::take_inventory();
}

std::vector<services::Item> Card::leftovers() const {
  const Exclusive exclusive;
  std::vector<services::Item> beyond;
  // Needs both inventories sorted the same way. Duplicates are counted: an item held twice in the
  // baseline and three times now is reported once.
  std::ranges::set_difference(services::take_inventory(), baseline_, std::back_inserter(beyond));
  return beyond;
}

}  // namespace framework
