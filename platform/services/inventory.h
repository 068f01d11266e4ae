// Everything that the library can take and should give back.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "services/registry.h"

namespace services {

struct Item {
  std::string kind;  // the name of a hardware table, an id pool, a descriptor kind or a table of objects
  std::string detail;

  auto operator<=>(const Item&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Item& item) { return out << item.kind << " " << item.detail; }

class Stock : Registered<Stock> {
 public:
  Stock() : Registered(this) {}
  virtual ~Stock() = default;
  virtual void list(std::vector<Item>& items) const = 0;

  friend std::vector<Item> take_inventory();
};

// Sorted.
std::vector<Item> take_inventory();

}  // namespace services
