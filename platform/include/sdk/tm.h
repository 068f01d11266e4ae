// The traffic manager: TM ports, their virtual output queues (VOQs), and the maps that lead system ports to them.
#pragma once

#include <cstdint>

inline constexpr uint32_t num_traffic_classes = 8;

// As a core, addresses them all.
inline constexpr int32_t tm_every_core = -17;

struct tm_port_desc_t {
  uint32_t trans = 0;
  uint32_t slot = 0;
  uint32_t tm_port_word = 0;
  uint32_t unit = 0;
  uint32_t core = 0;
  uint32_t reserved_1 = 0;
  uint16_t sysport = 0;
  uint32_t pp_port = 0;
  uint32_t tm_attr_word = 0;
  uint32_t voq = 0;
  uint32_t reserved_2[2] = {};
  uint32_t rate_class[num_traffic_classes] = {};
  uint32_t port_result = 0;  // written by the create
  uint32_t port_speed = 0;
  uint32_t connector = 0;
  uint32_t has_parent = 0;
  uint32_t compensation = 0;
  uint32_t parent_voq = 0;
  uint32_t own_pp_port = 0;  // given when `pp_port` is the physical port's
  uint32_t is_local = 0;
  uint32_t is_etm = 0;
  uint32_t reserved_3 = 0;
  uint64_t key_id = 0;
  uint32_t tc_bitmap = 0;
  uint32_t reserved_4 = 0;
};
static_assert(sizeof(tm_port_desc_t) == 136);

extern "C" {

bool dnxsdk_is_npu_native_mode();
uint32_t zantrel_config_get_nof_remote_cores(uint8_t slot, uint32_t npu);

// The size of the system: chassis, and line cards in each. Either may answer 0 for 1.
uint32_t fia_hal_get_max_num_lccs_per_system();
uint32_t fia_hal_get_max_num_lcs_per_lcc();

// `unit` may be on another card.
int dnxsdk_tm_scheduler_connector_req(uint32_t trans, uint32_t unit, uint8_t core, uint32_t* connector, bool is_etm);
int dnxsdk_tm_scheduler_connector_free(uint32_t trans, uint32_t unit, uint8_t core, uint32_t connector, bool is_etm);

int dnxsdk_tm_local_voq_req(uint32_t trans, uint32_t unit, uint8_t core, uint32_t* voq_base);
int dnxsdk_tm_local_voq_free(uint32_t trans, uint32_t unit, uint8_t core, uint32_t voq_base);

int dnxsdk_tm_port_create(uint32_t npu, tm_port_desc_t* port);
int dnxsdk_tm_port_delete(uint32_t npu, const tm_port_desc_t* port);

// These two find the new rate themselves.
int dnxsdk_tm_port_update(uint32_t trans, uint32_t unit, uint32_t pp_port);
int dnxsdk_tm_config_port_shaper(uint32_t trans, uint32_t unit, uint32_t pp_port);
int dnxsdk_tm_get_port_shaper(uint32_t trans, uint32_t unit, uint32_t pp_port, uint32_t* rate);

// The ingress side of a port's VOQs, on one core or on `tm_every_core`.
int dnxsdk_tm_ingress_ips_profile_set(uint32_t npu, int32_t core, uint32_t pp_port, uint32_t port_speed, uint32_t voq,
                                      uint8_t tc_bitmap, uint8_t old_tc_bitmap);
int dnxsdk_tm_vsq_modify(uint32_t npu, int32_t core, uint32_t voq, uint32_t traffic_class, bool remove);
int dnx_rate_class_set(uint32_t npu, uint32_t voq, uint32_t traffic_class, uint32_t rate_class, uint32_t trans,
                       int32_t core);
int dnx_ingress_voq_compensation_set(uint32_t npu, const tm_port_desc_t* port, int32_t core);
int dnxsdk_tm_disable_voq_enqueue_and_flush(uint32_t npu, int32_t core, uint32_t voq, uint32_t traffic_class,
                                            uint32_t flush_flags);

// Sends each of `count` priorities of a port to its queue.
int bcm_cosq_port_mapping_multi_set(uint32_t npu, uint32_t gport, uint32_t count, const uint32_t* priority_list,
                                    const uint32_t* queue_list);

// `remote_core` can be `tm_every_core`.
int dnxsdk_tm_sysport_to_voq_map_program(uint8_t npu, uint16_t sysport, uint32_t voq, uint16_t pp_port, uint8_t slot,
                                         uint8_t unit, uint8_t core, uint32_t map_word, bool replace, bool add,
                                         int32_t remote_core);

// The egress side of a physical port.
int dnxsdk_tm_local_port_setup(uint32_t trans, uint32_t npu, uint8_t port_attr_b, uint32_t pp_port, uint32_t port_word,
                               bool is_cpri);

// The credit that a remote TM destination is given. What the words mean is the SDK's.
int dnxsdk_tm_remote_credit_set(uint32_t destination, uint32_t credit, uint32_t credit_mode);
}
