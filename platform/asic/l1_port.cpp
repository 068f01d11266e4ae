#include "asic/l1_port.h"

#include <algorithm>

#include "asic/call.h"
#include "sdk/l1_port.h"

namespace {

// Without its trailing zeros, which would fill every listing of a port.
asic::Value text_of(const port_properties_t& block) {
  const auto last = std::find_if(block.rbegin(), block.rend(), [](uint8_t byte) { return byte != 0; });
  return asic::Value::of_bytes(block.data(), block.rend() - last);
}

uint64_t handle_of(uint32_t npu, uint32_t pp_port) { return uint64_t{npu + 1} << 32 | pp_port; }

int set_on_port(asic::Call&& call, uint32_t npu, uint32_t pp_port) {
  return call.write(asic::Mode::amend, hw::l1_port, npu, {pp_port});
}

}  // namespace

bool vog_fabric_state_up() { return setting::fabric_up != 0; }
uint32_t zantrel_config_get_fabric_port_start() { return setting::fabric_port_start; }

int dnxsdk_l1_port_create(uint32_t trans, uint32_t npu, uint32_t pp_port, uint8_t port_attr_a, uint8_t port_attr_b,
                          uint8_t port_attr_c, uint8_t port_attr_d, uint8_t core, uint32_t mtu, uint32_t port_state,
                          uint32_t create_word, uint8_t create_half_word, uint16_t* tm_port, uint8_t create_byte,
                          const port_properties_t* block, uint32_t speed_word_2, uint32_t speed_word_1,
                          uint32_t port_word, uint32_t mtu_profile, uint32_t intf, uint64_t* handle) {
  const asic::Value properties = text_of(*block);
  return SDK_CALL(trans, npu, pp_port, port_attr_a, port_attr_b, port_attr_c, port_attr_d, core, mtu, port_state,
                  create_word, create_half_word, *tm_port, create_byte, properties, speed_word_2, speed_word_1,
                  port_word, mtu_profile, intf)
      .run([&](const asic::Call& call) {
        *handle = handle_of(npu, pp_port);
        return call.store(asic::Mode::insert, hw::l1_port, npu, {pp_port});
      });
}

int dnxsdk_l1_port_delete(uint32_t trans, uint32_t npu, uint32_t pp_port, uint8_t port_attr_a, uint32_t intf,
                          const uint64_t* handle, port_properties_t block) {
  const asic::Value properties = text_of(block);
  return SDK_CALL(trans, npu, pp_port, port_attr_a, intf, *handle, properties).run([&](const asic::Call& call) {
    // The handle and the interface are those of the port's create.
    if (*handle != handle_of(npu, pp_port)) return asic::is_npu(npu) ? BCM_E_NOT_FOUND : BCM_E_UNIT;
    if (const int rc = call.find_selected(hw::l1_port, npu, {pp_port}, {"intf"})) return rc;
    return hw::l1_port.erase(npu, {pp_port});
  });
}

int dnxsdk_l1_port_set_enable(uint32_t trans, uint32_t npu, uint32_t pp_port, uint32_t port_state, uint32_t change_mask,
                              uint32_t intf, port_properties_t block, uint8_t loopback, uint8_t port_attr_a,
                              uint32_t port_word) {
  const asic::Value properties = text_of(block);
  return set_on_port(
      SDK_CALL(trans, npu, pp_port, port_state, change_mask, intf, properties, loopback, port_attr_a, port_word), npu,
      pp_port);
}

int dnxsdk_l1_port_force_enable(uint32_t trans, uint32_t npu, uint32_t pp_port) {
  return set_on_port(SDK_CALL(trans, npu, pp_port), npu, pp_port);
}

int dnxsdk_l1_port_set_tx_disable(uint32_t trans, uint32_t npu, uint32_t pp_port, uint32_t port_state,
                                  uint32_t change_mask, uint32_t intf, port_properties_t block, uint32_t loopback,
                                  uint8_t tx_disable, uint32_t port_word) {
  const asic::Value properties = text_of(block);
  return set_on_port(
      SDK_CALL(trans, npu, pp_port, port_state, change_mask, intf, properties, loopback, tx_disable, port_word), npu,
      pp_port);
}

int dnxsdk_l1_port_set_rx_pcs_squelch(uint32_t trans, uint32_t npu, uint32_t pp_port, uint32_t port_state,
                                      uint32_t change_mask, port_properties_t block) {
  const asic::Value properties = text_of(block);
  return set_on_port(SDK_CALL(trans, npu, pp_port, port_state, change_mask, properties), npu, pp_port);
}

int dnxsdk_l1_port_pre_optics_done(uint32_t trans, uint32_t npu, uint32_t pp_port, uint32_t port_state,
                                   uint32_t change_mask, uint32_t intf, port_properties_t block, uint32_t loopback,
                                   uint32_t port_word) {
  const asic::Value properties = text_of(block);
  return set_on_port(SDK_CALL(trans, npu, pp_port, port_state, change_mask, intf, properties, loopback, port_word), npu,
                     pp_port);
}

int dnxsdk_l1_port_post_optics_done(uint32_t trans, uint32_t npu, uint32_t pp_port, uint32_t port_state,
                                    uint32_t change_mask, uint32_t sticky_flags, port_properties_t block, uint32_t intf,
                                    uint32_t speed_word_1, uint32_t speed_word_2, uint32_t loopback,
                                    uint32_t port_word) {
  const asic::Value properties = text_of(block);
  return set_on_port(SDK_CALL(trans, npu, pp_port, port_state, change_mask, sticky_flags, properties, intf,
                              speed_word_1, speed_word_2, loopback, port_word),
                     npu, pp_port);
}

int dnxsdk_l1_port_set_loopback(uint32_t trans, uint32_t npu, uint32_t pp_port, uint32_t loopback, uint32_t port_state,
                                port_properties_t block) {
  const asic::Value properties = text_of(block);
  return set_on_port(SDK_CALL(trans, npu, pp_port, loopback, port_state, properties), npu, pp_port);
}

int dnxsdk_l1_port_set_mtu(uint32_t trans, uint32_t npu, uint32_t pp_port, uint32_t mtu, uint32_t mtu_profile,
                           port_properties_t block) {
  const asic::Value properties = text_of(block);
  return set_on_port(SDK_CALL(trans, npu, pp_port, mtu, mtu_profile, properties), npu, pp_port);
}

int dnxsdk_l1_port_set_properties(uint32_t trans, uint32_t npu, uint32_t pp_port, uint32_t port_state,
                                  uint32_t speed_word_2, uint32_t properties_mode, port_properties_t block,
                                  uint32_t speed_word_1, uint32_t intf, uint32_t port_word, uint32_t sticky_flags) {
  const asic::Value properties = text_of(block);
  return set_on_port(SDK_CALL(trans, npu, pp_port, port_state, speed_word_2, properties_mode, properties, speed_word_1,
                              intf, port_word, sticky_flags),
                     npu, pp_port);
}

int dnxsdk_l1_port_set_ifg_bit_times(uint32_t trans, uint32_t npu, uint32_t pp_port, uint32_t ifg_bit_times,
                                     port_properties_t block) {
  const asic::Value properties = text_of(block);
  return set_on_port(SDK_CALL(trans, npu, pp_port, ifg_bit_times, properties), npu, pp_port);
}

int dnxsdk_l1_port_set_autoneg(uint32_t trans, uint32_t npu, uint32_t pp_port, uint32_t speed_word_1,
                               uint32_t speed_word_2, uint32_t port_word, port_properties_t block) {
  const asic::Value properties = text_of(block);
  return set_on_port(SDK_CALL(trans, npu, pp_port, speed_word_1, speed_word_2, port_word, properties), npu, pp_port);
}

int dnxsdk_l1_port_set_speed(uint32_t trans, uint32_t npu, uint32_t pp_port, uint32_t speed_word_1,
                             uint32_t speed_word_2, uint32_t port_word, port_properties_t block, uint32_t intf) {
  const asic::Value properties = text_of(block);
  return set_on_port(SDK_CALL(trans, npu, pp_port, speed_word_1, speed_word_2, port_word, properties, intf), npu,
                     pp_port);
}

int dnxsdk_l1_port_set_pfc(uint32_t trans, uint32_t npu, uint32_t pp_port, uint32_t pfc, uint32_t intf, uint16_t core,
                           uint16_t tm_port) {
  return set_on_port(SDK_CALL(trans, npu, pp_port, pfc, intf, core, tm_port), npu, pp_port);
}

int dnxsdk_l1_port_set_flowcontrol(uint32_t trans, uint32_t npu, uint32_t pp_port, uint32_t flow_control) {
  return set_on_port(SDK_CALL(trans, npu, pp_port, flow_control), npu, pp_port);
}

int dnxsdk_l1_port_enable_internal_fc(uint32_t trans, uint32_t npu, uint32_t pp_port, uint8_t pfc_cosq) {
  return set_on_port(SDK_CALL(trans, npu, pp_port, pfc_cosq), npu, pp_port);
}

int dnxsdk_l1_port_set_synce_mode(uint32_t trans, uint32_t npu, uint32_t pp_port, uint8_t synce_mode) {
  return set_on_port(SDK_CALL(trans, npu, pp_port, synce_mode), npu, pp_port);
}

int dnxsdk_l1_port_set_ptp_mode(uint32_t trans, uint32_t npu, uint32_t pp_port, uint8_t ptp_mode) {
  return SDK_CALL(trans, npu, pp_port, ptp_mode).put(hw::port_ptp_mode, npu, {pp_port});
}

int dnxsdk_l1_port_prd_update(uint32_t trans, uint32_t npu, uint32_t pp_port, uint64_t prd_long_word,
                              uint32_t prd_word) {
  return set_on_port(SDK_CALL(trans, npu, pp_port, prd_long_word, prd_word), npu, pp_port);
}

int dnxsdk_l1_port_set_frame_pre(uint32_t trans, uint32_t npu, uint32_t pp_port, uint32_t frame_preemption) {
  return set_on_port(SDK_CALL(trans, npu, pp_port, frame_preemption), npu, pp_port);
}

int dnxsdk_single_router_port_update(uint32_t npu, uint32_t trans, uint32_t pp_port, uint8_t single_router) {
  return set_on_port(SDK_CALL(npu, trans, pp_port, single_router), npu, pp_port);
}

int bcm_switch_control_port_set(uint32_t npu, uint32_t pp_port, uint32_t control, int value) {
  return SDK_CALL(npu, pp_port, control, value).put(hw::port_control, npu, {pp_port, control});
}

int dnxsdk_check_pp_port_properties(uint32_t trans, uint32_t npu, uint32_t pp_port, uint32_t check_mode) {
  return SDK_CALL(trans, npu, pp_port, check_mode).run([&](const asic::Call&) {
    return hw::l1_port.contains(npu, {pp_port}) ? BCM_E_NONE : BCM_E_NOT_FOUND;
  });
}

int dnxsdk_l1port_mirror_dest_add(uint32_t trans, uint32_t npu, uint32_t pp_port, uint8_t core, uint8_t port_attr_b,
                                  port_properties_t block) {
  const asic::Value properties = text_of(block);
  return SDK_CALL(trans, npu, pp_port, core, port_attr_b, properties)
      .insert(hw::port_mirror_destination, npu, {pp_port});
}

// The port's delete removes it also from the ports that were made without one.
int dnxsdk_l1port_mirror_dest_remove(uint32_t trans, uint32_t npu, uint32_t pp_port) {
  return SDK_CALL(trans, npu, pp_port).erase_if_present(hw::port_mirror_destination, npu, {pp_port});
}

int dnxsdk_set_rcy_mirror_pp_port_j2(uint32_t trans, uint32_t npu, uint32_t pp_port) {
  return set_on_port(SDK_CALL(trans, npu, pp_port), npu, pp_port);
}

int dnxsdk_mirror_port_to_rcy_port_map_get(uint32_t trans, uint32_t pp_port, uint32_t npu, uint32_t* recycle_port) {
  return SDK_CALL(trans, pp_port, npu).run([&](const asic::Call&) {
    *recycle_port = pp_port + hw::recycle_port_offset;
    return hw::l1_port.contains(npu, {pp_port}) ? BCM_E_NONE : BCM_E_NOT_FOUND;
  });
}

// The NPU has its physical ports and the recycle port of each; any other port is not found.
int bcm_port_get(uint32_t npu, uint32_t port, uint32_t* flags, bcm_port_interface_info_t* interface,
                 bcm_port_mapping_info_t* mapping) {
  return SDK_CALL(npu, port).run([&](const asic::Call&) {
    if (!asic::is_npu(npu)) return BCM_E_UNIT;
    const bool is_recycle_port =
        port >= hw::recycle_port_offset && hw::l1_port.contains(npu, {port - hw::recycle_port_offset});
    if (!is_recycle_port && !hw::l1_port.contains(npu, {port})) return BCM_E_NOT_FOUND;
    *flags = 0;
    *interface = {};
    *mapping = {.tm_port = port, .pp_port = port + hw::recycle_port_offset};
    return BCM_E_NONE;
  });
}
