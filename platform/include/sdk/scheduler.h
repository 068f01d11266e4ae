// The egress schedulers of TM ports. Each is named by identity words, of which the first is its NPU.
#pragma once

#include <cstdint>

// The two shapers hold their flags in different orders.
struct tm_first_shaper_t {
  uint32_t f1 = 0;
  uint32_t f3 = 0;
  uint32_t f2 = 0;
  uint32_t a = 0;
  uint32_t burst = 0;
  uint32_t b = 0;
};

struct tm_second_shaper_t {
  uint32_t f1 = 0;
  uint32_t f2 = 0;
  uint32_t f3 = 0;
  uint32_t a = 0;
  uint32_t burst = 0;
  uint32_t b = 0;
};

struct tm_sched_tree_desc_t {
  uint32_t lower_ids[5] = {};  // the create writes all seven ids
  uint32_t reserved_1[3] = {};
  uint32_t upper_ids[2] = {};
  uint32_t is_local = 0;
  uint32_t is_etm = 0;
  tm_first_shaper_t shaper1;
  tm_second_shaper_t shaper2;
  uint32_t reserved_2 = 0;
};
static_assert(sizeof(tm_sched_tree_desc_t) == 100);

struct tm_cos_desc_t {
  uint32_t gport = 0;     // written by the create
  uint32_t sched_id = 0;  // written by the create; an update may change it
  uint32_t connector = 0;
  uint32_t voq = 0;
  uint32_t create_hqos_words[4] = {};
  uint32_t update_hqos_words[4] = {};
  uint32_t etm_word = 0;
  uint32_t is_local = 0;
  uint32_t is_etm = 0;

  // Which parameters are valid; in an update, which have changed.
  uint32_t has_p4 = 0;
  uint32_t has_p5 = 0;
  uint32_t has_burst = 0;
  uint32_t has_p6 = 0;
  uint32_t has_p8 = 0;
  uint32_t has_p10 = 0;
  uint32_t has_p7 = 0;
  uint32_t has_p1 = 0;

  uint32_t p1 = 0;
  uint32_t p2 = 0;
  uint32_t p3 = 0;
  uint32_t p4 = 0;
  uint32_t p5 = 0;
  uint32_t burst = 0;
  uint32_t p6 = 0;
  uint32_t p7 = 0;
  uint32_t p8 = 0;
  uint32_t p9 = 0;
  uint32_t p10 = 0;
};
static_assert(sizeof(tm_cos_desc_t) == 136);

extern "C" {

bool dnxsdk_is_physical_hqos_enabled();

int dnxsdk_tm_scheduler_tree_create(uint32_t trans, uint32_t npu, uint32_t key2, uint32_t key3,
                                    tm_sched_tree_desc_t* tree);
int dnxsdk_tm_scheduler_tree_update(uint32_t trans, uint32_t npu, uint32_t key2, uint32_t key3,
                                    tm_sched_tree_desc_t* tree);
int dnxsdk_tm_scheduler_tree_delete(uint32_t trans, uint32_t npu, uint32_t key2, uint32_t key3,
                                    tm_sched_tree_desc_t* tree);
int dnxsdk_tm_scheduler_tree_get(uint32_t trans, uint32_t npu, uint32_t key2, uint32_t key3,
                                 tm_sched_tree_desc_t* tree);

// The `_v2` operations are those of hierarchical QoS.
int dnxsdk_tm_cos_scheduler_create(uint32_t trans, uint32_t npu, uint32_t key2, uint32_t voq, uint32_t key3,
                                   uint32_t key4, tm_cos_desc_t* cos);
int dnxsdk_tm_cos_scheduler_create_v2(uint32_t trans, uint32_t npu, uint32_t key2, uint32_t voq, uint32_t key3,
                                      uint32_t key4, tm_cos_desc_t* cos);
int dnxsdk_tm_cos_scheduler_delete(uint32_t trans, uint32_t npu, uint32_t key2, uint32_t voq, uint32_t key3,
                                   uint32_t key4, tm_cos_desc_t* cos);
int dnxsdk_tm_cos_scheduler_delete_v2(uint32_t trans, uint32_t npu, uint32_t key2, uint32_t voq, uint32_t key3,
                                      uint32_t key4, tm_cos_desc_t* cos);
int dnxsdk_tm_cos_scheduler_update(uint32_t trans, uint32_t npu, uint32_t key2, uint32_t key3, uint32_t key4,
                                   tm_cos_desc_t* cos);
int dnxsdk_tm_cos_scheduler_update_v2(uint32_t trans, uint32_t npu, uint32_t key2, uint32_t key3, uint32_t key4,
                                      tm_cos_desc_t* cos);
int dnxsdk_tm_cos_scheduler_get(uint32_t trans, uint32_t npu, uint32_t key2, uint32_t key3, uint32_t key4,
                                tm_cos_desc_t* cos);
int dnxsdk_tm_cos_scheduler_get_v2(uint32_t trans, uint32_t npu, uint32_t key2, uint32_t key3, uint32_t key4,
                                   tm_cos_desc_t* cos);

// A low rate needs another kind of connector. This may exchange the port's, and then changes `connector` and `gport`.
int dnxsdk_tm_low_rate_processing(uint32_t trans, uint32_t npu, uint32_t key2, uint32_t voq, uint32_t key3,
                                  tm_cos_desc_t* cos);
}
