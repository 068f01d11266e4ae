// Protection (failover) ids: the switches that turn FEC pairs from their primary to their backup.
#pragma once

#include <cstdint>

extern "C" {

// `id` is the caller's own, or 0 to have one allocated. The type is the level of the FEC hierarchy, 1 to 3.
int dnxsdk_protection_id_create(uint32_t trans, uint32_t npu, uint32_t* id, uint32_t type);
int dnxsdk_protection_id_delete(uint32_t trans, uint32_t npu, uint32_t id);

// State 1 sends traffic to the primary.
int dnxsdk_protection_id_set(uint32_t trans, uint32_t npu, uint32_t id, uint32_t state);
}
