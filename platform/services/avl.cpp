// The trees stand on the C library's search trees, which keep pointers to the caller's nodes.
#include "services/avl.h"

#include <search.h>

namespace {

thread_local avl_compare_t current = nullptr;

int ordered(const void* first, const void* second) { return current(first, second) - 1; }

template <class Search>
auto with_compare(avl_compare_t compare, Search search) {
  const avl_compare_t outer = current;
  current = compare;
  const auto result = search();
  current = outer;
  return result;
}

}  // namespace

void* avl_search(void* root, const void* key, avl_compare_t compare) {
  if (compare == nullptr || key == nullptr) return nullptr;
  void* const* found = with_compare(compare, [&] { return static_cast<void* const*>(tfind(key, &root, ordered)); });
  return found != nullptr ? *found : nullptr;
}

int avl_insert(void** root, void* node, avl_compare_t compare) {
  if (root == nullptr || node == nullptr || compare == nullptr) return -1;
  if (avl_search(*root, node, compare) != nullptr) return -1;
  void* const* inserted =
      with_compare(compare, [&] { return static_cast<void* const*>(tsearch(node, root, ordered)); });
  return inserted != nullptr ? 0 : -1;
}

int avl_delete(void** root, void* node, avl_compare_t compare) {
  if (root == nullptr || node == nullptr || compare == nullptr) return -1;
  if (avl_search(*root, node, compare) == nullptr) return -1;
  with_compare(compare, [&] { return tdelete(node, root, ordered); });
  return 0;
}
