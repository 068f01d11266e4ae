// The objects that a scenario has named, and the values that it takes from them.
#pragma once

#include <functional>
#include <map>

#include "linecard/notation.h"

namespace linecard {

// An expectation that does not hold, or a step that cannot be carried out.
struct StepFailure : std::runtime_error {
  using runtime_error::runtime_error;
};

RecordPtr key_of(const Record& record);

// What the names stand for while a scenario is played. Asking for what is not there throws StepFailure.
class NamedObjects {
 public:
  void name_object(const std::string& name, const Record& key);
  void name_copy(const std::string& name, const Record& copy);

  // Notes the object's state, for when it is gone.
  void remember(const Record& key);

  RecordPtr key(const std::string& name) const;
  vog_hdl_t handle(const std::string& name) const;
  const Record& state(const std::string& name) const;

 private:
  struct Named {
    RecordPtr key;
    RecordPtr last_state;
    bool is_copy = false;
  };
  const Named& find(const std::string& name) const;

  std::map<std::string, Named> named_;
};

// A value that is known only when its step runs.
template <class T>
using Deferred = std::function<T(const NamedObjects&)>;

struct TypedValue {
  const TypeSchema* type;
  Deferred<Bytes> bytes;
};

const TableSchema& read_table(const Node& node);

// What is known of the names while a scenario is read: the table of each.
class Scope {
 public:
  void declare(const Node& name, const TableSchema& table);

  // The table of `$name`.
  const TableSchema& table_of(const Node& node) const;

  // Whether the node is more than a literal: `$name`, `$name.field`, or numbers joined by operators.
  static bool is_expression(const Node& node);
  TypedValue read_expression(const Node& node) const;

 private:
  TypedValue read_term(const Node& node) const;

  std::map<std::string, const TableSchema*> tables_;
};

}  // namespace linecard
