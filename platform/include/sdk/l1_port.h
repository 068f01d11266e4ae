// Physical ports. Any result but 0 is a failure.
#pragma once

#include <array>
#include <cstdint>

// The SDK's own description of a port, which its callers only keep and pass on.
using port_properties_t = std::array<uint8_t, 192>;

struct bcm_port_interface_info_t {
  uint32_t interface = 0;
};

struct bcm_port_mapping_info_t {
  uint32_t core = 0;
  uint32_t tm_port = 0;
  uint32_t pp_port = 0;
};

extern "C" {

bool vog_fabric_state_up();
uint32_t zantrel_config_get_fabric_port_start();

// The create may change `tm_port`, and fills `handle` for the delete.
int dnxsdk_l1_port_create(uint32_t trans, uint32_t npu, uint32_t pp_port, uint8_t port_attr_a, uint8_t port_attr_b,
                          uint8_t port_attr_c, uint8_t port_attr_d, uint8_t core, uint32_t mtu, uint32_t port_state,
                          uint32_t create_word, uint8_t create_half_word, uint16_t* tm_port, uint8_t create_byte,
                          const port_properties_t* block, uint32_t speed_word_2, uint32_t speed_word_1,
                          uint32_t port_word, uint32_t mtu_profile, uint32_t intf, uint64_t* handle);
int dnxsdk_l1_port_delete(uint32_t trans, uint32_t npu, uint32_t pp_port, uint8_t port_attr_a, uint32_t intf,
                          const uint64_t* handle, port_properties_t block);

int dnxsdk_l1_port_set_enable(uint32_t trans, uint32_t npu, uint32_t pp_port, uint32_t port_state, uint32_t change_mask,
                              uint32_t intf, port_properties_t block, uint8_t loopback, uint8_t port_attr_a,
                              uint32_t port_word);
int dnxsdk_l1_port_force_enable(uint32_t trans, uint32_t npu, uint32_t pp_port);
int dnxsdk_l1_port_set_tx_disable(uint32_t trans, uint32_t npu, uint32_t pp_port, uint32_t port_state,
                                  uint32_t change_mask, uint32_t intf, port_properties_t block, uint32_t loopback,
                                  uint8_t tx_disable, uint32_t port_word);
int dnxsdk_l1_port_set_rx_pcs_squelch(uint32_t trans, uint32_t npu, uint32_t pp_port, uint32_t port_state,
                                      uint32_t change_mask, port_properties_t block);

// Before and after a change of the port's optics.
int dnxsdk_l1_port_pre_optics_done(uint32_t trans, uint32_t npu, uint32_t pp_port, uint32_t port_state,
                                   uint32_t change_mask, uint32_t intf, port_properties_t block, uint32_t loopback,
                                   uint32_t port_word);
int dnxsdk_l1_port_post_optics_done(uint32_t trans, uint32_t npu, uint32_t pp_port, uint32_t port_state,
                                    uint32_t change_mask, uint32_t sticky_flags, port_properties_t block, uint32_t intf,
                                    uint32_t speed_word_1, uint32_t speed_word_2, uint32_t loopback,
                                    uint32_t port_word);

int dnxsdk_l1_port_set_loopback(uint32_t trans, uint32_t npu, uint32_t pp_port, uint32_t loopback, uint32_t port_state,
                                port_properties_t block);
int dnxsdk_l1_port_set_mtu(uint32_t trans, uint32_t npu, uint32_t pp_port, uint32_t mtu, uint32_t mtu_profile,
                           port_properties_t block);
int dnxsdk_l1_port_set_properties(uint32_t trans, uint32_t npu, uint32_t pp_port, uint32_t port_state,
                                  uint32_t speed_word_2, uint32_t properties_mode, port_properties_t block,
                                  uint32_t speed_word_1, uint32_t intf, uint32_t port_word, uint32_t sticky_flags);
int dnxsdk_l1_port_set_ifg_bit_times(uint32_t trans, uint32_t npu, uint32_t pp_port, uint32_t ifg_bit_times,
                                     port_properties_t block);
int dnxsdk_l1_port_set_autoneg(uint32_t trans, uint32_t npu, uint32_t pp_port, uint32_t speed_word_1,
                               uint32_t speed_word_2, uint32_t port_word, port_properties_t block);
int dnxsdk_l1_port_set_speed(uint32_t trans, uint32_t npu, uint32_t pp_port, uint32_t speed_word_1,
                             uint32_t speed_word_2, uint32_t port_word, port_properties_t block, uint32_t intf);
int dnxsdk_l1_port_set_pfc(uint32_t trans, uint32_t npu, uint32_t pp_port, uint32_t pfc, uint32_t intf, uint16_t core,
                           uint16_t tm_port);
int dnxsdk_l1_port_set_flowcontrol(uint32_t trans, uint32_t npu, uint32_t pp_port, uint32_t flow_control);
int dnxsdk_l1_port_enable_internal_fc(uint32_t trans, uint32_t npu, uint32_t pp_port, uint8_t pfc_cosq);
int dnxsdk_l1_port_set_synce_mode(uint32_t trans, uint32_t npu, uint32_t pp_port, uint8_t synce_mode);
int dnxsdk_l1_port_set_ptp_mode(uint32_t trans, uint32_t npu, uint32_t pp_port, uint8_t ptp_mode);
int dnxsdk_l1_port_prd_update(uint32_t trans, uint32_t npu, uint32_t pp_port, uint64_t prd_long_word,
                              uint32_t prd_word);
int dnxsdk_l1_port_set_frame_pre(uint32_t trans, uint32_t npu, uint32_t pp_port, uint32_t frame_preemption);
int dnxsdk_single_router_port_update(uint32_t npu, uint32_t trans, uint32_t pp_port, uint8_t single_router);
int bcm_switch_control_port_set(uint32_t npu, uint32_t pp_port, uint32_t control, int value);

// Compares a port's hardware with what it should be.
int dnxsdk_check_pp_port_properties(uint32_t trans, uint32_t npu, uint32_t pp_port, uint32_t check_mode);

// What a port sends can be mirrored to a recycle port: through a mirror destination on the first generation, and
// directly on the second. Removing an absent destination succeeds.
int dnxsdk_l1port_mirror_dest_add(uint32_t trans, uint32_t npu, uint32_t pp_port, uint8_t core, uint8_t port_attr_b,
                                  port_properties_t block);
int dnxsdk_l1port_mirror_dest_remove(uint32_t trans, uint32_t npu, uint32_t pp_port);
int dnxsdk_set_rcy_mirror_pp_port_j2(uint32_t trans, uint32_t npu, uint32_t pp_port);
int dnxsdk_mirror_port_to_rcy_port_map_get(uint32_t trans, uint32_t pp_port, uint32_t npu, uint32_t* recycle_port);

int bcm_port_get(uint32_t npu, uint32_t port, uint32_t* flags, bcm_port_interface_info_t* interface,
                 bcm_port_mapping_info_t* mapping);
}
