#include "services/list.h"

#include <algorithm>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "asic/call.h"
#include "services/lists.h"

// Each call is journaled with its flags and the name of the list that it is given, so that what a caller asks shows;
// the lists' own behaviour takes no flag. A fault can fail what takes memory: making a list, and linking a node.

namespace {

struct List {
  std::string name;
  uint32_t max_nodes;
  std::vector<void*> nodes;
};

// Every list stays reachable from here until it is destroyed, and so do its nodes: callers may leave nodes on lists
// that they never destroy, as a port that goes with its lists does. Never destroyed itself, it outlasts the static
// objects at exit.
struct Lists {
  std::mutex mutex;
  std::list<List>& lists = *new std::list<List>;
} registry;

List* list_of(list_handle_t list) { return static_cast<List*>(list); }

// The name by which the journal knows a list; none for one that does not live.
std::string name_of(list_handle_t list) {
  const std::scoped_lock lock(registry.mutex);
  const auto found = std::ranges::find_if(registry.lists, [&](const List& entry) { return &entry == list; });
  return found != registry.lists.end() ? found->name : "";
}

}  // namespace

list_handle_t list_create(uint32_t flags, const char* name, uint32_t max_nodes, uint32_t node_size) {
  if (SDK_CALL(flags, name, max_nodes, node_size).succeed() != 0) return nullptr;
  const std::scoped_lock lock(registry.mutex);
  return &registry.lists.emplace_back(List{.name = name != nullptr ? name : "", .max_nodes = max_nodes, .nodes = {}});
}

int list_destroy(list_handle_t list) {
  SDK_CALL(name_of(list)).succeed();
  const std::scoped_lock lock(registry.mutex);
  const auto found = std::ranges::find_if(registry.lists, [&](const List& entry) { return &entry == list; });
  if (found == registry.lists.end()) return -1;
  registry.lists.erase(found);
  return 0;
}

void* list_lookup_default(list_handle_t list, uint32_t flags, const void* probe, list_compare_t compare) {
  SDK_CALL(name_of(list), flags).succeed();
  if (list == nullptr || compare == nullptr) return nullptr;
  for (void* node : list_of(list)->nodes) {
    if (compare(node, probe) == 0) return node;
  }
  return nullptr;
}

int list_enqueue_default(list_handle_t list, uint32_t flags, void* node) {
  if (const int rc = SDK_CALL(name_of(list), flags).succeed()) return rc;
  if (list == nullptr || node == nullptr || list_of(list)->nodes.size() >= list_of(list)->max_nodes) return -1;
  const std::scoped_lock lock(registry.mutex);
  list_of(list)->nodes.push_back(node);
  return 0;
}

int list_remove_default(list_handle_t list, uint32_t flags, void* node) {
  SDK_CALL(name_of(list), flags).succeed();
  if (list == nullptr) return -1;
  const std::scoped_lock lock(registry.mutex);
  return std::erase(list_of(list)->nodes, node) != 0 ? 0 : -1;
}

std::vector<services::LiveList> services::live_lists() {
  const std::scoped_lock lock(registry.mutex);
  std::vector<LiveList> live;
  for (const List& each : registry.lists) live.push_back({.name = each.name, .nodes = each.nodes.size()});
  return live;
}

uint32_t list_count(list_handle_t list) {
  return list != nullptr ? static_cast<uint32_t>(list_of(list)->nodes.size()) : 0;
}
