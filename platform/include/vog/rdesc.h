// The resource-descriptor service, on which the generated `rdesc_<kind>_*` functions stand.
//
// A descriptor is a small record that outlives one callback and that every table sees at once. Descriptor ids are
// never 0. Descriptor 0, like any id that is not in use, reads as 0 and unset and ignores writes.
#pragma once

#include "vog/result.h"

extern "C" {

// A small, dense number for the descriptor within its kind; 0xFFFFFFFF for descriptor 0.
uint32_t rdesc_get_node_id(uint32_t id);

// With a key, holders of the same key share one descriptor.
tuk_gulvatno vog_rdesc_alloc(uint8_t kind, const uint32_t* key, uint32_t* id);
tuk_gulvatno vog_rdesc_free(uint8_t kind, uint32_t id);
tuk_gulvatno vog_rdesc_find(uint8_t kind, uint32_t key, uint32_t* id);
uint16_t vog_rdesc_holders(uint8_t kind, uint32_t id);

uint64_t vog_rdesc_get(uint8_t kind, uint32_t id, uint8_t attribute, uint32_t index);
bool vog_rdesc_is_set(uint8_t kind, uint32_t id, uint8_t attribute, uint32_t index);
void vog_rdesc_set(uint8_t kind, uint32_t id, uint8_t attribute, uint32_t index, uint64_t value);
void vog_rdesc_clear(uint8_t kind, uint32_t id, uint8_t attribute, uint32_t index);
}
