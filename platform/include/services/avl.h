// The platform's AVL trees, of nodes that the caller allocates. A node begins with the library's link words.
#pragma once

#include <cstdint>

struct avl_links_t {
  void* words[3];
};

// Compares the nodes' keys: 0 when the first is the smaller, 1 when they are equal, 2 when it is the greater.
using avl_compare_t = int (*)(const void* first, const void* second);

extern "C" {

// The node whose key equals that of `key`, or null.
void* avl_search(void* root, const void* key, avl_compare_t compare);
// These answer 0, or -1 when the key is there already (insert) or absent (delete).
int avl_insert(void** root, void* node, avl_compare_t compare);
int avl_delete(void** root, void* node, avl_compare_t compare);
}
