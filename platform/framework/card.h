// A simulated line card with the table server loaded, as its clients see it.
//
// The library and the simulated hardware keep their state until the process ends, so a process starts one card.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/database.h"
#include "framework/threads.h"
#include "services/inventory.h"

namespace framework {

struct CardConfig {
  uint32_t npus = 2;
  int generation = 2;
  std::map<std::string, int64_t> settings = {};  // by the names of services/settings.h and the hardware areas
  std::map<std::string, int> soc_properties = {};
  std::string library = "libdnx_tuk_srv.so";
};

class Card {
 public:
  // Throws std::runtime_error when the configuration is wrong or the library cannot be loaded.
  explicit Card(const CardConfig& config = {});
  Card(const Card&) = delete;
  ~Card();  // ends the event loops of the library's threads, and joins them

  // The same, before the card goes.
  void shut_down() const;

  // The role of the thread on which the following operations reach the library.
  ThreadRole role = ThreadRole::dispatch;

  // A request is a record with the key and the fields to set or clear.
  Result create(const Record& request) const { return write(vog_table_op_create, request); }
  Result update(const Record& request) const { return write(vog_table_op_update, request); }
  Result remove(const Record& key) const { return write(vog_table_op_delete, key); }
  Result retry(const Record& key) const;
  Result raise_event(const Record& key, int16_t source_table, uint32_t mask, Delivery delivery = Delivery::event) const;
  tuk_gulvatno end_batch() const;

  // Copies the object into `key` and runs a callback on the copy: one of the four gets, or `verify`.
  Result get(Record& key, Phase how = Phase::get) const;

  // Asks the table for a dump of the object's hardware state.
  Result show(const Record& key, uint32_t unit, uint64_t options, std::string& text) const;

  // The stored object with this key, or null.
  template <class Typed>
  const Typed* find(const Typed& key) const {
    return static_cast<const Typed*>(find_record(key));
  }

  // The same for an object that must exist.
  template <class Typed>
  const Typed& stored(const Typed& key) const {
    if (const Typed* object = find(key)) return *object;
    throw std::out_of_range(std::string("no such ") + schema_of(key).name + " object");
  }

  // What to put into a reference to the object.
  vog_hdl_t handle(const Record& key) const { return stored(key).obj_hdl; }

  size_t count(int16_t table_id) const;
  bool exports(int16_t table_id, Phase phase) const;

  // The objects, hardware entries, ids, descriptors and key objects that exist beyond those of the baseline, which is
  // first marked when the card has started.
  void mark_baseline();
  std::vector<services::Item> leftovers() const;

 private:
  Result write(uint8_t table_op, const Record& request) const;

  std::vector<services::Item> baseline_;
};

}  // namespace framework
