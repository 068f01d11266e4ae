// A table of the simulated hardware: on each NPU, entries of named values under a key.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "asic/value.h"
#include "sdk/error.h"
#include "services/inventory.h"

namespace asic {

using Key = std::initializer_list<Value>;

// How a write treats the entry that is, or is not, there.
enum class Mode : uint8_t {
  insert,   // BCM_E_EXISTS when there is one
  replace,  // BCM_E_NOT_FOUND when there is none
  put,      // adds or replaces
  merge,    // adds, or keeps the values that the write does not name
  amend,    // the same, but BCM_E_NOT_FOUND when there is none
};

// The names of a list of values, kept once for all the entries that have them.
using Names = std::vector<std::string_view>;

class Table : public services::Registered<Table>, services::Stock {
 public:
  struct Options {
    bool settings = false;  // its entries are overwritten and never removed, so they are no leak
    Names ipv4 = {};        // values to show as IPv4 addresses; they are held in host order
  };

  Table(const char* name, Names key_names) : Table(name, std::move(key_names), Options{}) {}
  Table(const char* name, Names key_names, Options options);
  ~Table() override;

  using Registered<Table>::all;
  using Registered<Table>::named;
  std::string_view name() const { return name_; }
  const Names& key_names() const { return key_names_; }
  const Options& options() const { return options_; }

  // These answer as SDK functions do: BCM_E_UNIT for an NPU that the card does not have, BCM_E_FULL at the capacity.
  int write(Mode mode, uint32_t npu, Key key, const Values& values = {});
  int write(Mode mode, uint32_t npu, Key key, const Names& names, std::span<const Value> values);
  int erase(uint32_t npu, Key key);

  // An entry holds its key's values and then those that it was written with.
  bool contains(uint32_t npu, Key key) const;
  std::optional<Values> find(uint32_t npu, Key key) const;
  std::vector<Values> entries(uint32_t npu) const;  // in key order
  size_t size(uint32_t npu) const;

  // These visit every entry of the NPU, and answer how many had all the values of `where`.
  size_t erase_where(uint32_t npu, const Values& where);
  size_t change_where(uint32_t npu, const Values& where, const std::function<void(Values&)>& change);
  std::vector<Values> entries_where(uint32_t npu, const Values& where) const;

  void set_capacity(uint32_t npu, size_t capacity);

  // A value as a person would write it.
  std::string text_of(std::string_view value_name, const Value& value) const;

 private:
  struct Store;

  void list(std::vector<services::Item>& items) const override;
  Values entry_of(const std::string& key, const std::string& values) const;

  const char* name_;
  Names key_names_;
  Options options_;
  std::unique_ptr<Store> store_;
};

// Something that must hold across hardware tables after every batch. Its check describes each place where it does not.
class Invariant : public services::Registered<Invariant> {
 public:
  using Check = std::function<void(uint32_t npu, std::vector<std::string>& violations)>;
  explicit Invariant(Check check) : Registered(this), check_(std::move(check)) {}

  static std::vector<std::string> violations();

 private:
  Check check_;
};

bool is_npu(uint32_t npu);  // of this card

}  // namespace asic
