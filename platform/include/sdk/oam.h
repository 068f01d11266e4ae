// The OAM engines: BFD endpoints, CFM maintenance groups, points and MEPs, Ethernet OAM entities, loopback entries,
// the traffic generator and collector of service activation tests, and performance-measurement sessions.
//
// An engine that is handed a table object tells objects apart by their handle, which lasts from create to delete.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vog/object.h"

// What a BFD endpoint is made of. The engine gives the parameters their meaning; the table copies them.
struct bfd_endpoint_t {
  uint16_t bfd_f1;
  uint16_t reserved_1;
  uint32_t endpoint_id;
  uint32_t bfd_f3;
  uint32_t reserved_2;
  uint32_t bfd_f4;
  uint32_t bfd_f5;  // or bfd_f6
  uint8_t bfd_f7[16];
  uint32_t bfd_f8;
  uint8_t bfd_f9;
  uint8_t bfd_f10;
  uint16_t reserved_3;
  uint32_t bfd_f11;
  uint32_t bfd_f12;
  uint8_t bfd_f13[16];
  uint8_t bfd_f14[16];
  uint32_t bfd_f15;
  uint32_t bfd_f16;
  uint32_t bfd_f17;
  uint32_t bfd_f18;
  uint32_t bfd_f19;
  uint8_t bfd_f20;
  uint8_t reserved_4[3];
  uint32_t bfd_f21;
  uint32_t bfd_f22;
  uint32_t bfd_f23;
  uint32_t bfd_f24;
  uint32_t bfd_f25;
  uint32_t bfd_f26;
  uint32_t bfd_f27;
  uint32_t bfd_f28;
  uint32_t bfd_f29;
  uint32_t bfd_f30;
  uint32_t bfd_f31;
  uint32_t l3_rif;
  uint32_t bfd_f32;
  uint32_t bfd_f33;
  uint32_t is_ipv6;
  uint32_t bfd_f34;
  // Filled by a read-back.
  uint32_t packets_in;
  uint32_t packets_out;
  uint32_t packets_drop;
  uint32_t packets_auth_drop;
  uint32_t local_state;
  uint32_t remote_state;
  uint32_t local_discr;
  uint32_t remote_discr;
  uint32_t detection_time;
  uint32_t local_min_tx;
  uint32_t local_min_rx;
  uint32_t remote_min_tx;
  uint32_t remote_min_rx;
  uint8_t dst_ip6_addr[16];
  uint8_t src_ip6_addr[16];
  uint8_t ip_tos;
  uint8_t ip_ttl;
  uint16_t reserved_5;
  uint32_t bfd_f35;
  uint32_t bfd_f36;
};
static_assert(sizeof(bfd_endpoint_t) == 272 && offsetof(bfd_endpoint_t, bfd_f7) == 24 &&
              offsetof(bfd_endpoint_t, bfd_f15) == 88 && offsetof(bfd_endpoint_t, bfd_f20) == 108 &&
              offsetof(bfd_endpoint_t, bfd_f34) == 172 && offsetof(bfd_endpoint_t, dst_ip6_addr) == 228 &&
              offsetof(bfd_endpoint_t, ip_tos) == 260 && offsetof(bfd_endpoint_t, bfd_f35) == 264);

// Bits of `changes` and values of `reason` in an endpoint update.
inline constexpr uint32_t bfd_change_parameters = 0x1;
inline constexpr uint32_t bfd_change_addresses = 0x2;
enum class BfdReason : uint32_t { none, address_added, changed, flag_set, address_removed };

struct bfd_change_t {
  uint32_t changes;
  BfdReason reason;
};

// A performance-measurement session as the engine takes it and reads it back.
struct pm_session_t {
  uint16_t session_id;
  uint16_t reserved_1;
  uint32_t npu_id;
  uint32_t pm_w1;
  uint32_t pm_w2;
  uint8_t pm_b1;
  uint8_t reserved_2[7];
  const void* pm_block;
  uint32_t pm_s1;
  uint32_t pm_w5;
  uint32_t pm_w4;  // reads back as pm_w3
  uint16_t pm_h4;
  uint8_t pm_c1;
  uint8_t pm_c2;
  uint8_t pm_c3;
  uint8_t reserved_3;
  uint8_t pm_b2;
  uint8_t reserved_4[5];
  uint8_t pm_addr[16];
  uint64_t pm_q1;
  uint16_t pm_h1;
  uint16_t pm_h2;
  uint16_t pm_h3;
  uint16_t reserved_5;
  uint32_t pm_w6;
  uint32_t reserved_6;
};
static_assert(sizeof(pm_session_t) == 96 && offsetof(pm_session_t, pm_block) == 24 &&
              offsetof(pm_session_t, pm_h4) == 44 && offsetof(pm_session_t, pm_b2) == 50 &&
              offsetof(pm_session_t, pm_addr) == 56 && offsetof(pm_session_t, pm_h1) == 80 &&
              offsetof(pm_session_t, pm_w6) == 88);

// The words that a collector's clean-up takes back.
struct sat_ctf_cleanup_t {
  uint32_t ctf_word_0;
  uint32_t ctf_word_1;
  uint32_t trap_id;
  uint32_t ctf_word_3;
};

inline constexpr size_t sat_packet_words = 8;
inline constexpr size_t sat_ctf_result_words = 23;

extern "C" {

int dnxsdk_bfd_endpoint_create(uint8_t npu, bfd_endpoint_t* endpoint);
int dnxsdk_bfd_endpoint_update(uint8_t npu, bfd_endpoint_t* endpoint, bfd_change_t* change);
// Deletes answer 0 for an endpoint that is not there.
int dnxsdk_bfd_endpoint_delete(uint8_t npu, uint32_t endpoint_id, uint32_t bfd_f32);
int dnxsdk_ipv6_bfd_endpoint_delete(uint8_t npu, uint32_t endpoint_id);
// Reads the endpoint whose bfd_f16 this is into the read-back words.
int dnxsdk_bfd_endpoint_get(uint8_t npu, uint32_t bfd_f16, bfd_endpoint_t* endpoint);

int dnxsdk_cfm_off_group_create(uint8_t npu, const uint64_t* maid_key, uint32_t* group_id, uint32_t group_word);
int dnxsdk_cfm_off_group_delete(uint8_t npu, uint32_t group_id);
// The default and dummy points are settings of the engine: made again, they replace what was there.
int dnxsdk_dummy_cfm_mp_create(uint8_t npu, uint32_t* mp_ids /*[6]*/, uint64_t mp_key);
int dnxsdk_dummy_cfm_mp_create_bdl(uint8_t npu, uint32_t* mp_ids /*[4]*/);
int dnxsdk_dummy_cfm_offmp_delete(uint8_t npu);
int dnxsdk_dummy_cfm_offmp_create(uint8_t npu, uint16_t mep_word, const void* lmep_block);
int dnxsdk_cfm_lmep_create(uint8_t npu, uint16_t mep_word, uint8_t level, uint32_t lmep_w2, uint8_t dir,
                           uint16_t lmep_h1, uint16_t lmep_id, uint16_t lmep_h2, uint8_t lmep_b2, uint16_t lmep_h6,
                           uint8_t lmep_b1, uint8_t lmep_b3, uint16_t lmep_h5, uint16_t lmep_h3, uint16_t lmep_h4,
                           uint8_t lmep_b5, uint8_t lmep_b4, uint8_t lmep_b6, uint32_t lmep_w1, uint32_t npu_word,
                           uint8_t lmep_b7, uint32_t direction_word, const void* lmep_block, uint32_t intf);
int dnxsdk_cfm_lmep_update(uint8_t npu, uint16_t mep_word, uint8_t level, uint32_t lmep_w2, uint8_t dir,
                           uint16_t lmep_h1, uint16_t lmep_id, uint16_t lmep_h2, uint8_t lmep_b2, uint16_t lmep_h6,
                           uint8_t lmep_b1, uint8_t lmep_b3, uint16_t lmep_h5, uint16_t lmep_h3, uint16_t lmep_h4,
                           uint8_t lmep_b5, uint8_t lmep_b4, uint8_t lmep_b6, uint32_t lmep_w1, uint32_t npu_word,
                           uint8_t lmep_b7, uint32_t direction_word, const void* lmep_block, uint32_t intf);
// Answers 0 for an endpoint that is not there.
int dnxsdk_cfm_endpoint_delete(uint8_t npu, uint16_t lmep_id, uint32_t lmep_w1);
// `is_new` 0 replaces a remote MEP that is there. `timer_leaf` is kept when it is set, and given when not.
int dnxsdk_cfm_rmep_create(uint8_t device, uint16_t name, uint16_t lmep_id, uint32_t hw_rmep_id, uint16_t ccm_period,
                           uint32_t* rmep_out, uint64_t* timer_leaf, uint32_t intf, uint8_t level, uint8_t dir,
                           uint8_t is_new);
int dnxsdk_srv_cfm_rmep_state_toggle(uint8_t device, uint32_t hw_rmep_id);
int dnxsdk_cfm_rmep_update(uint8_t device, uint32_t hw_rmep_id, uint16_t ccm_period, uint64_t timer_leaf);
int dnxsdk_cfm_rmep_remove_timer_entry(uint64_t timer_leaf);
// Answers 0 for a remote MEP that is not there.
int dnxsdk_cfm_rmep_delete(uint8_t device, uint32_t hw_rmep_id, uint64_t timer_leaf);

// Each NPU has one entity an object, which the second-master call makes or amends and any delete removes.
int dnxsdk_eoam_create_master1(uint32_t npu, uint32_t* id_a, uint32_t* id_b, const vog_table_base_st_* object,
                               uint16_t eoam_word2, uint16_t eoam_word1);
int dnxsdk_eoam_create_master2(uint32_t npu, const vog_table_base_st_* object, uint16_t eoam_word2,
                               uint16_t eoam_word1);
int dnxsdk_eoam_create_slave(uint32_t npu, uint32_t* id_a, uint32_t* id_b, uint32_t* slave_fec,
                             const vog_table_base_st_* object, uint16_t eoam_word2, uint16_t eoam_word1);
int dnxsdk_eoam_delete_master1(uint32_t npu, uint32_t id_a, uint32_t id_b, const vog_table_base_st_* object);
int dnxsdk_eoam_delete_master2(uint32_t npu, uint32_t id_a, uint32_t id_b, const vog_table_base_st_* object);
int dnxsdk_eoam_delete_slave(uint32_t npu, uint32_t id_a, uint32_t id_b, const vog_table_base_st_* object,
                             uint32_t slave_fec);

int dnxsdk_zulk_create_external(uint32_t unit, uint32_t* id1, uint32_t* id2, uint32_t* fec,
                                const vog_table_base_st_* object, uint32_t pp_port, uint32_t word, void* block);
int dnxsdk_zulk_delete_external(uint32_t unit, uint32_t id1, uint32_t id2, const vog_table_base_st_* object,
                                uint32_t fec, void* block);
int dnxsdk_zulk_create_internal(uint32_t unit, uint32_t* id, const vog_table_base_st_* object, uint32_t pp_port,
                                uint32_t core, void* block, uint32_t other_pp_port);
int dnxsdk_zulk_delete_internal(uint32_t unit, uint32_t id, const vog_table_base_st_* object, void* block);
// An NPU has one reflector of each kind. Made again it stays; deleted when absent, the answer is 0.
int dnxsdk_reflector_l2_external_create(uint32_t npu, const vog_table_base_st_* object);
int dnxsdk_reflector_l2_external_delete(uint32_t npu, const vog_table_base_st_* object);
int dnxsdk_l2_internal_reflector_create(uint32_t npu, const vog_table_base_st_* object);
int dnxsdk_l2_internal_reflector_delete(uint32_t npu, const vog_table_base_st_* object);

int dnxsdk_sat_create_gtf(uint32_t npu, uint32_t* gtf_id, uint8_t two_way);
int dnxsdk_sat_create_ctf(uint32_t npu, uint32_t* ctf_id);
int dnxsdk_gtf_packet_set(uint32_t npu, const vog_table_base_st_* object, uint32_t mode, uint32_t pkt_word1,
                          uint32_t pkt_word2, uint32_t gtf_id, uint32_t* packet /*[sat_packet_words]*/);
int dnxsdk_gtf_packet_set_j2(uint32_t npu, const vog_table_base_st_* object, uint32_t mode,
                             uint32_t* packet /*[sat_packet_words]*/);
int dnxsdk_sat_config_intFPass_entry(uint32_t npu, uint32_t* entry_id, const mac_addr_t* mac_a, const mac_addr_t* mac_b,
                                     const vog_table_base_st_* object, uint32_t reserved, uint32_t gtf_id);
int dnxsdk_sat_config_extFPass_entry(uint32_t npu, uint32_t* entry_id, const mac_addr_t* mac_a,
                                     const vog_table_base_st_* object, uint32_t reserved);
int dnxsdk_sat_config_SPass_entry(uint32_t npu, uint32_t mode, uint32_t ctf_id, uint32_t* entry_id,
                                  const mac_addr_t* mac_a, const mac_addr_t* mac_b, const vog_table_base_st_* object,
                                  uint32_t collector);
int dnxsdk_sat_ctf_general_config(uint32_t npu, uint32_t mode, uint32_t ctf_id, uint32_t* words /*[4]*/,
                                  const vog_table_base_st_* object, const uint32_t* packet, uint32_t collector);
// Answers 0 for an entry that is not there.
int dnxsdk_prt_virtual_tcam_add(uint32_t npu, const vog_table_base_st_* object);
int dnxsdk_prt_virtual_tcam_delete(uint32_t npu, const vog_table_base_st_* object);
int dnxsdk_gtf_start_traffic(uint32_t npu, uint32_t gtf_id, uint8_t two_way);
int dnxsdk_gtf_stop_traffic(uint32_t npu, uint32_t gtf_id, uint8_t two_way);
int dnxsdk_sat_set_tx_hw_ts_enable(uint32_t npu);
int dnxsdk_sat_set_tx_hw_ts_disable(uint32_t npu);
// A generator that is running can be cleaned up.
int dnxsdk_sat_gtf_cleanup(uint32_t npu, uint32_t gtf_id);
int dnxsdk_sat_ctf_cleanup(uint32_t npu, sat_ctf_cleanup_t* cleanup, uint32_t ctf_id);
int dnxsdk_sat_delete_SPass_entry(uint32_t npu, uint32_t entry_id);
int dnxsdk_sat_delete_intFPass_entry(uint32_t npu, uint32_t entry_id);
int dnxsdk_sat_delete_extFPass_entry(uint32_t npu, uint32_t entry_id);
uint64_t dnxsdk_sat_get_octet_count(const vog_table_base_st_* object, uint64_t frames);
// The platform's read-outs of the engines. `results` has room for sat_ctf_result_words.
int ctf_general_show_results(uint32_t npu, uint32_t ctf_id, uint64_t* results, uint32_t show);
int sat_gtf_stat_show(uint32_t npu, uint32_t gtf_id, uint32_t side, uint64_t* count);

// Sessions are made again to be changed. Deletes answer 0 for a session that is not there.
int dnxsdk_pm_session_create(uint8_t npu, pm_session_t* session);
int dnxsdk_pm_session_delete(uint8_t npu, uint16_t session_id);
int dnxsdk_pm_session_get(uint8_t npu, uint16_t session_id, pm_session_t* session);
int dnxsdk_pm_glbl_stats_get(uint16_t npu, uint64_t* stats /*[3]*/);
int dnxsdk_pm_session_count(uint16_t npu, uint32_t* count);
int dnxsdk_pm_sysup_time_get(uint16_t npu, uint64_t* time);
int dnxsdk_pm_engine_rdy(uint16_t npu, uint16_t* ready);
int dnxsdk_pm_session_delete_all(uint16_t npu);

// The platform's functions for CFM points that stay in software. A create of a point that is there replaces it and
// answers its id again.
extern uint32_t cfm_dummy_config_done[max_npus];  // 1 once an NPU's dummy offloaded point is made
int cfm_nonoff_hw_lmep_create(uint8_t dir, uint16_t mep_sel, uint32_t word, uint32_t npu, uint8_t level, uint32_t kind,
                              uint32_t npu_word, uint32_t mep_type, uint32_t mp_id, uint32_t* hw_lmep_id, uint32_t key,
                              uint32_t aux);
int cfm_nonoff_hw_lmep_delete(uint32_t npu, uint32_t hw_lmep_id, uint16_t mep_sel, uint32_t reserved);
}
