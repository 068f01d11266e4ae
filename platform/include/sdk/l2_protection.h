// Protection of L2 services: 1:1 protection ids, the failover ids of a protected LIF, and Ethernet rings.
#pragma once

#include <cstdint>

// The kind of failover id that an Ethernet ring's L2 lookup uses.
inline constexpr uint32_t l2_lookup_failover_kind = 33;

extern "C" {

// A FEC id for a protection id, freed with `dnxsdk_fec_id_delete`.
int dnxsdk_l2protect_fec_protection_id_allocate(uint8_t npu, uint32_t* id);

int dnxsdk_l2protect_failover_id_create(uint32_t trans, uint8_t npu, uint32_t kind, uint32_t* id);
int dnxsdk_l2protect_failover_id_delete(uint32_t trans, uint8_t npu, uint32_t id);

// The ingress and egress failover ids of an instance, and the state that selects their path.
int dnxsdk_l2protect_ing_egr_failover_id_create(uint32_t trans, uint8_t npu, uint8_t state, uint32_t* ing_id,
                                                uint32_t* egr_id);
int dnxsdk_l2protect_ing_egr_failover_id_delete(uint32_t trans, uint8_t npu, uint32_t ing_id, uint32_t egr_id);
int dnxsdk_l2protect_instance_state_update(uint32_t trans, uint8_t npu, uint8_t state, uint32_t ing_id,
                                           uint32_t egr_id);

// Ethernet rings flush an instance's MACs, and learn again at the end of a batch.
int dnxsdk_erp_instance_mac_flush(uint32_t trans, uint8_t npu, uint32_t l2_lookup_id);
int dnxsdk_erp_mac_learn_reenable(uint32_t trans, uint32_t npu);
}
