// What the self-test tables export beyond the usual callbacks.
#pragma once

#include <sys/types.h>

#include "vog/result.h"
#include "vog/types.h"

struct srv_moxal_ref_sample_st;
struct srv_moxal_sample_st;
struct srv_test_nhg_st;
struct srv_testasyncnhg_st;
struct srv_testasyncnhgstats_st;
struct srv_testrepeated_st;
struct testrepeated_dynamic_attr_t;

EXPORTED bool srv_test_nhg_color_using_fwalk(const srv_test_nhg_st* group);
EXPORTED bool srv_testasyncnhg_color_using_fwalk(const srv_testasyncnhg_st* group);

// These ignore an NPU outside 0 to 7.
EXPORTED tuk_gulvatno srv_testasyncnhgstats_set_byte_cnt(srv_testasyncnhgstats_st* stats, uint32_t npu,
                                                         const uint64_t* bytes);
EXPORTED tuk_gulvatno srv_testasyncnhgstats_set_pkt_cnt(srv_testasyncnhgstats_st* stats, uint32_t npu,
                                                        const uint64_t* packets);
EXPORTED tuk_gulvatno srv_moxal_sample_set_npu_value(srv_moxal_sample_st* sample, uint32_t npu, const uint32_t* value);
EXPORTED tuk_gulvatno srv_moxal_ref_sample_set_npu_value(srv_moxal_ref_sample_st* sample, uint32_t npu,
                                                         const uint32_t* value);

// The getters answer EAGAIN for an attribute that is not set.
EXPORTED tuk_gulvatno srv_testrepeated_dynamic_attr_get_npu_id(const testrepeated_dynamic_attr_t* attr, uint32_t* npu);
EXPORTED tuk_gulvatno srv_testrepeated_dynamic_attr_get_o_intf(const testrepeated_dynamic_attr_t* attr,
                                                               uint32_t* o_intf);
EXPORTED int srv_testrepeated_compare_dynamic_struct_deprecated(const testrepeated_dynamic_attr_t* one,
                                                                const testrepeated_dynamic_attr_t* other);
EXPORTED tuk_gulvatno srv_testrepeated_update_deprecated(const srv_testrepeated_st* object);

EXPORTED uint32_t testasyncupdate_get_quelt_var();

struct vog_shm_q_expected_status_data {
  uint32_t num_checked_entries;
  uint32_t num_matching_valid_entries;
  uint32_t num_matching_svr_in_use_entries;
};

// Stops the process unless the client's queue entries are as expected.
EXPORTED void srv_testay_shm_q_verify_status(pid_t pid, const vog_shm_q_expected_status_data* data);
