// Lists of nodes that the caller allocates and frees, found by a comparator. A list lives until it is destroyed,
// whatever it still holds.
#pragma once

#include <cstdint>

using list_handle_t = void*;

// Answers 0 for a match.
using list_compare_t = int (*)(const void* node, const void* probe);

extern "C" {

// Null when the list cannot be made. `max_nodes` bounds it; `node_size` is only for the caller's reference.
list_handle_t list_create(uint32_t flags, const char* name, uint32_t max_nodes, uint32_t node_size);
int list_destroy(list_handle_t list);

// The first node, in the order of enqueueing, that the comparator matches; null when none does.
void* list_lookup_default(list_handle_t list, uint32_t flags, const void* probe, list_compare_t compare);
// 0, or below 0 when the node cannot be linked: -1 when the list is full or the node is null.
int list_enqueue_default(list_handle_t list, uint32_t flags, void* node);
// 0, or -1 when the node is not on the list.
int list_remove_default(list_handle_t list, uint32_t flags, void* node);
uint32_t list_count(list_handle_t list);
}
