// FECs (forwarding equivalence classes: a destination with an encapsulation), ECMP groups of them, and their ids.
//
// `owner` is the id of the table on whose behalf a call is made. With `replay` set, a write accepts an entry that
// exists.
#pragma once

#include <cstdint>

// The two id spaces.
inline constexpr uint32_t fec_id_space = 0;
inline constexpr uint32_t ecmp_id_space = 1;

// Given as the id of a new FEC, has the create allocate one, which the delete then frees.
inline constexpr uint32_t allocate_fec_id = 0xFFFFFFFF;

extern "C" {

// Reserves `count` consecutive ids. With `pair`, each primary FEC has its protecting FEC beside it. With `general` the
// ids come from anywhere in the space and `first_id` is only out. Without it `first_id` is in and out: 0 or
// `allocate_fec_id` asks for new ids, and any other id reserves the ids from it on the unit, as an allocation with an
// id does, so that a unit can take the ids that an object holds on the others; a unit that holds one of them already
// answers BCM_E_EXISTS.
int dnxsdk_fec_id_allocate(uint32_t npu, bool pair, uint32_t count, uint32_t space, uint32_t* first_id, bool general,
                           uint32_t level, uint16_t owner);
int dnxsdk_fec_id_delete(uint32_t npu, uint32_t space, uint32_t first_id, uint32_t count, uint16_t owner);

int dnxsdk_l3_fec_create(uint32_t trans, uint32_t npu, uint32_t destination, uint32_t encap, uint32_t* fec_id,
                         bool replace, bool protecting, uint32_t failover_id, bool cascaded, uint32_t rif,
                         uint32_t label, uint32_t second_label, uint32_t path_attr, uint32_t plain, bool replay,
                         uint32_t path_fec, uint32_t group_attr, uint32_t fec_mode, uint16_t owner, uint32_t level,
                         uint32_t ecmp_attr);
int dnxsdk_l3_fec_delete(uint32_t trans, uint32_t npu, uint32_t fec_id, bool replay, bool keep_id, uint16_t owner);

int dnxsdk_l3_ecmp_fec_create(uint32_t trans, uint32_t npu, uint32_t count, const uint32_t* member_fecs,
                              uint32_t ecmp_id, bool replace, bool replay, bool cascaded, uint32_t level,
                              uint32_t ecmp_attr);
int dnxsdk_l3_ecmp_fec_delete(uint32_t trans, uint32_t npu, uint32_t ecmp_id, bool replay, bool keep_id, uint16_t owner,
                              bool cascaded);

// Commits the NPU's queued FEC writes.
int dnxsdk_flush_hw_writes(uint32_t npu, uint32_t trans);

// The failover ids that stand for no protection.
uint32_t dnxsdk_get_unprotected_failover_id();
uint32_t dnxsdk_get_unprotected_h1_failover_id();
uint32_t dnxsdk_get_unprotected_h2_failover_id();
}
