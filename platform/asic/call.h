// How an SDK function is written. SDK_CALL names the call's arguments, takes it through failure injection and the
// journal, and enters the function among those that a fault can fail (services::can_fail); what follows says what the
// call does to the hardware, and does not happen when a failure is injected:
//
//   return SDK_CALL(trans, npu, vrf, address, mask).erase(hw::ipv4_route, npu, {vrf, address, mask});
//
// An argument is named by the last word of its expression, so `*mac` is "mac" and `config->rate` is "rate". The one
// named "npu" is what a fault for one NPU matches.
#pragma once

#include <array>
#include <optional>

#include "asic/id_pool.h"
#include "asic/table.h"
#include "services/faults.h"

#define SDK_CALL(...)                                               \
  ::asic::Call(                                                     \
      [](const char* function) -> const ::asic::CallSite& {         \
        FAULT_SITE(__PRETTY_FUNCTION__);                            \
        static const ::asic::CallSite site(function, #__VA_ARGS__); \
        return site;                                                \
      }(__func__),                                                  \
      ::asic::values_of(__VA_ARGS__))

namespace asic {

struct CallSite {
  CallSite(std::string_view function_name, std::string_view argument_list);

  std::string_view function;
  Names names;
  std::optional<size_t> npu_position;
};

template <class... Arguments>
std::array<Value, sizeof...(Arguments)> values_of(const Arguments&... arguments) {
  return {Value(arguments)...};
}

// Lives within the one expression that SDK_CALL begins. Each way to end that expression answers the call's result.
class Call {
 public:
  Call(const CallSite& site, std::span<const Value> arguments);
  Call(const Call&) = delete;

  // The entry holds the call's arguments.
  int write(Mode mode, Table& table, uint32_t npu, Key key) {
    return run([&](const Call&) { return store(mode, table, npu, key); });
  }
  int insert(Table& table, uint32_t npu, Key key) { return write(Mode::insert, table, npu, key); }
  int put(Table& table, uint32_t npu, Key key) { return write(Mode::put, table, npu, key); }
  int merge(Table& table, uint32_t npu, Key key) { return write(Mode::merge, table, npu, key); }

  int erase(Table& table, uint32_t npu, Key key) {
    return run([&](const Call&) { return table.erase(npu, key); });
  }
  int erase_if_present(Table& table, uint32_t npu, Key key) {
    return run([&](const Call&) { return table.erase(npu, key) == BCM_E_UNIT ? BCM_E_UNIT : BCM_E_NONE; });
  }
  // For a delete that the hardware finds by more than the entry's key: the entry goes only when it holds this
  // call's value of each of `selecting`.
  int erase_selected(Table& table, uint32_t npu, Key key, std::initializer_list<std::string_view> selecting) {
    return run([&](const Call& call) {
      if (const int rc = call.find_selected(table, npu, key, selecting)) return rc;
      return table.erase(npu, key);
    });
  }

  // For a call that leaves nothing behind that the stand-in keeps.
  int succeed() { return finish(injected_.value_or(BCM_E_NONE)); }

  // For everything else. `body` takes this call and answers its result.
  template <class Body>
  int run(Body body) {
    return finish(injected_ ? *injected_ : static_cast<int>(body(static_cast<const Call&>(*this))));
  }

  // For use in a body: writes an entry that holds the call's arguments.
  int store(Mode mode, Table& table, uint32_t npu, Key key) const {
    return table.write(mode, npu, key, site_.names, arguments_);
  }
  // The same, inserted under new ids of `pool`, which go back if the entry cannot be written.
  int insert_under_new_id(Table& table, IdPool& pool, uint32_t npu, uint32_t& first_id, uint32_t count = 1) const {
    return pool.allocate_for(npu, {.count = count}, first_id,
                             [&] { return store(Mode::insert, table, npu, {first_id}); });
  }
  Values arguments() const;
  // For use in a body: BCM_E_NOT_FOUND unless the entry is there and holds this call's value of each of `selecting`,
  // which names arguments of this call and values that the entry was written with. So a call that names another
  // entry's VSI, port or LIF finds nothing, as it would in the hardware.
  int find_selected(const Table& table, uint32_t npu, Key key, std::initializer_list<std::string_view> selecting) const;

 private:
  int finish(int result) const;

  const CallSite& site_;
  std::span<const Value> arguments_;
  std::optional<int> injected_;
};

// The opposite of `Call::insert_under_new_id`: erases the entry, and frees its ids if it was there.
inline int erase_with_id(Table& table, IdPool& pool, uint32_t npu, uint32_t first_id, uint32_t count = 1) {
  if (const int rc = table.erase(npu, {first_id})) return rc;
  return pool.free(npu, first_id, count);
}

// The mode of a create with a replace flag: with it, the entry must be there (BCM_E_NOT_FOUND when not); without it,
// it must not (BCM_E_EXISTS).
inline Mode replace_if(bool replace) { return replace ? Mode::replace : Mode::insert; }
// The same for a call that also has a replay flag, which a retry sets: a replayed create accepts the entry that its
// failed first run may have written, and a replayed replace still needs the entry.
inline Mode replace_if(bool replace, bool replay) {
  return replace ? Mode::replace : replay ? Mode::put : Mode::insert;
}

}  // namespace asic
