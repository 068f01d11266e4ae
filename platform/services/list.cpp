#include "services/list.h"

#include <algorithm>
#include <list>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct List {
  std::string name;
  uint32_t max_nodes;
  std::vector<void*> nodes;
};

// Every list stays reachable from here until it is destroyed, and so do its nodes: callers may leave nodes on lists
// that they never destroy. Never destroyed itself, it outlasts the static objects at exit.
std::mutex lists_lock;
std::list<List>& lists = *new std::list<List>;

List* list_of(list_handle_t list) { return static_cast<List*>(list); }

}  // namespace

list_handle_t list_create(uint32_t /*flags*/, const char* name, uint32_t max_nodes, uint32_t /*node_size*/) {
  const std::scoped_lock lock(lists_lock);
  return &lists.emplace_back(List{.name = name != nullptr ? name : "", .max_nodes = max_nodes, .nodes = {}});
}

int list_destroy(list_handle_t list) {
  const std::scoped_lock lock(lists_lock);
  const auto found = std::ranges::find_if(lists, [&](const List& entry) { return &entry == list; });
  if (found == lists.end()) return -1;
  lists.erase(found);
  return 0;
}

void* list_lookup_default(list_handle_t list, uint32_t /*flags*/, const void* probe, list_compare_t compare) {
  if (list == nullptr || compare == nullptr) return nullptr;
  for (void* node : list_of(list)->nodes) {
    if (compare(node, probe) == 0) return node;
  }
  return nullptr;
}

int list_enqueue_default(list_handle_t list, uint32_t /*flags*/, void* node) {
  if (list == nullptr || node == nullptr || list_of(list)->nodes.size() >= list_of(list)->max_nodes) return -1;
  list_of(list)->nodes.push_back(node);
  return 0;
}

int list_remove_default(list_handle_t list, uint32_t /*flags*/, void* node) {
  if (list == nullptr) return -1;
  return std::erase(list_of(list)->nodes, node) != 0 ? 0 : -1;
}

uint32_t list_count(list_handle_t list) {
  return list != nullptr ? static_cast<uint32_t>(list_of(list)->nodes.size()) : 0;
}
