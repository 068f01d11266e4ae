// The fields that a step writes or expects.
#pragma once

#include "linecard/names.h"

namespace linecard {

class FieldValues {
 public:
  enum class Use : uint8_t { key, write, expectation };

  FieldValues(const TableSchema& table, std::span<const Node> fields, Use use, const Scope& scope);

  void write_to(Record& record, const NamedObjects& objects) const;

  // Throws StepFailure with every difference.
  void expect_in(const Record& record, const NamedObjects& objects) const;

  // The values, each after a space, as "name=value".
  std::string text(const NamedObjects& objects) const;

 private:
  // An element of a field, or a member at any depth within one.
  struct Place {
    std::string name;
    const FieldSchema* field;
    const TypeSchema* type;
    std::optional<size_t> index = {};  // none: the whole of an array or list
    size_t offset = 0;
  };
  struct Cell {
    Place place;
    Deferred<Bytes> value;  // empty for one that is unset
  };

  void read_field(const FieldSchema& field, const Node& node, const Scope& scope);
  void read_element(Place place, size_t index, const Node& node, const Scope& scope);
  void read_value(const Place& place, const Node& node, const Scope& scope);
  void read_member(const Place& record, const Node& node, const Scope& scope);
  static std::string difference(const Cell& cell, const Record& record, const NamedObjects& objects);

  std::vector<Cell> cells_;
};

}  // namespace linecard
