// Lets objects at namespace scope be found by name or visited, so that adding one takes a single line.
#pragma once

#include <string_view>
#include <vector>

namespace services {

template <class Derived>
class Registered {
 public:
  Registered(const Registered&) = delete;

  static const std::vector<Derived*>& all() { return instances(); }

  // Null when there is none of this name.
  static Derived* named(std::string_view name) {
    for (Derived* each : all()) {
      if (each->name() == name) return each;
    }
    return nullptr;
  }

 protected:
  explicit Registered(Derived* self) { instances().push_back(self); }

 private:
  static std::vector<Derived*>& instances() {
    static std::vector<Derived*> registered;
    return registered;
  }
};

}  // namespace services
