#include "asic/tm.h"

#include <algorithm>

#include "asic/call.h"
#include "sdk/tm.h"

namespace {

int64_t voq_core(const tm_port_desc_t& port) { return port.is_etm != 0 ? int64_t{port.core} : tm_every_core; }

// The cores that a call for one remote core, or for them all, reaches: from the first to before the second.
std::pair<int64_t, int64_t> cores_reached(int32_t remote_core) {
  if (remote_core == tm_every_core) return {0, std::max<int64_t>(setting::remote_cores, 1)};
  return {remote_core, remote_core + 1};
}

}  // namespace

bool dnxsdk_is_npu_native_mode() { return setting::native_mode != 0; }
uint32_t zantrel_config_get_nof_remote_cores(uint8_t /*slot*/, uint32_t /*npu*/) { return setting::remote_cores; }
uint32_t fia_hal_get_max_num_lccs_per_system() { return setting::chassis; }
uint32_t fia_hal_get_max_num_lcs_per_lcc() { return setting::cards_per_chassis; }

int dnxsdk_tm_scheduler_connector_req(uint32_t trans, uint32_t unit, uint8_t core, uint32_t* connector, bool is_etm) {
  return SDK_CALL(trans, unit, core, is_etm).run([&](const asic::Call&) {
    return hw::connector_ids.allocate(0, *connector);
  });
}

int dnxsdk_tm_scheduler_connector_free(uint32_t trans, uint32_t unit, uint8_t core, uint32_t connector, bool is_etm) {
  return SDK_CALL(trans, unit, core, connector, is_etm).run([&](const asic::Call&) {
    return hw::connector_ids.free(0, connector);
  });
}

int dnxsdk_tm_local_voq_req(uint32_t trans, uint32_t unit, uint8_t core, uint32_t* voq_base) {
  return SDK_CALL(trans, unit, core).run([&](const asic::Call&) {
    return hw::local_voq_bases.allocate(unit, *voq_base);
  });
}

int dnxsdk_tm_local_voq_free(uint32_t trans, uint32_t unit, uint8_t core, uint32_t voq_base) {
  return SDK_CALL(trans, unit, core, voq_base).run([&](const asic::Call&) {
    return hw::local_voq_bases.free(unit, voq_base);
  });
}

int dnxsdk_tm_port_create(uint32_t npu, tm_port_desc_t* port) {
  const std::span rate_class(port->rate_class);
  return SDK_CALL(npu, port->trans, port->slot, port->tm_port_word, port->unit, port->core, port->sysport,
                  port->pp_port, port->tm_attr_word, port->voq, rate_class, port->port_speed, port->connector,
                  port->has_parent, port->compensation, port->parent_voq, port->own_pp_port, port->is_local,
                  port->is_etm, port->key_id, port->tc_bitmap)
      .run([&](const asic::Call& call) {
        constexpr uint32_t queue_group_gport = 0x24000000;
        port->port_result = queue_group_gport | port->voq;
        return call.store(asic::Mode::insert, hw::tm_port, npu, {port->voq, voq_core(*port)});
      });
}

int dnxsdk_tm_port_delete(uint32_t npu, const tm_port_desc_t* port) {
  return SDK_CALL(npu, port->trans, port->slot, port->tm_port_word, port->unit, port->core, port->sysport,
                  port->pp_port, port->tm_attr_word, port->voq, port->port_speed, port->connector, port->has_parent,
                  port->parent_voq, port->is_local, port->is_etm, port->tc_bitmap)
      .erase(hw::tm_port, npu, {port->voq, voq_core(*port)});
}

// The calls on a port's speed and shaper name it by its unit and PP port, which its TM entries hold on whichever NPU
// made them. A port made on its physical port's PP port holds its own PP port beside that one, and is named by it.
namespace {

int tm_port_check(uint32_t unit, uint32_t pp_port) {
  for (uint32_t npu = 0; asic::is_npu(npu); ++npu) {
    for (const char* named : {"pp_port", "own_pp_port"}) {
      if (!hw::tm_port.entries_where(npu, {{"unit", unit}, {named, pp_port}}).empty()) return BCM_E_NONE;
    }
  }
  return BCM_E_NOT_FOUND;
}

}  // namespace

int dnxsdk_tm_port_update(uint32_t trans, uint32_t unit, uint32_t pp_port) {
  return SDK_CALL(trans, unit, pp_port).run([&](const asic::Call&) { return tm_port_check(unit, pp_port); });
}

// A port's shaper is set anew by each change of its rate.
int dnxsdk_tm_config_port_shaper(uint32_t trans, uint32_t unit, uint32_t pp_port) {
  return SDK_CALL(trans, unit, pp_port).run([&](const asic::Call&) {
    if (const int rc = tm_port_check(unit, pp_port)) return rc;
    return hw::port_shaper.write(asic::Mode::put, unit, {pp_port}, {{"rate", int64_t{setting::port_shaper_rate}}});
  });
}

// A port whose shaper was never set reads the rate 0. The read needs no TM port: a port's get reads the shaper of the
// object's own PP port, also where a remote PP port replaces that one in the port's TM entries and its other calls.
int dnxsdk_tm_get_port_shaper(uint32_t trans, uint32_t unit, uint32_t pp_port, uint32_t* rate) {
  return SDK_CALL(trans, unit, pp_port).run([&](const asic::Call&) {
    *rate = hw::port_shaper.find(unit, {pp_port}).value_or(asic::Values{}).number("rate");
    return BCM_E_NONE;
  });
}

// The settings of a VOQ and of its traffic classes: the queues are the hardware's, whether a port uses them or not, and
// each call sets its words anew.
int dnxsdk_tm_ingress_ips_profile_set(uint32_t npu, int32_t core, uint32_t pp_port, uint32_t port_speed, uint32_t voq,
                                      uint8_t tc_bitmap, uint8_t old_tc_bitmap) {
  return SDK_CALL(npu, core, pp_port, port_speed, voq, tc_bitmap, old_tc_bitmap)
      .merge(hw::ingress_voq, npu, {voq, core});
}

int dnxsdk_tm_vsq_modify(uint32_t npu, int32_t core, uint32_t voq, uint32_t traffic_class, bool remove) {
  return SDK_CALL(npu, core, voq, traffic_class, remove).merge(hw::ingress_voq_class, npu, {voq, core, traffic_class});
}

int dnx_rate_class_set(uint32_t npu, uint32_t voq, uint32_t traffic_class, uint32_t rate_class, uint32_t trans,
                       int32_t core) {
  return SDK_CALL(npu, voq, traffic_class, rate_class, trans, core)
      .merge(hw::ingress_voq_class, npu, {voq, core, traffic_class});
}

int dnx_ingress_voq_compensation_set(uint32_t npu, const tm_port_desc_t* port, int32_t core) {
  return SDK_CALL(npu, core, port->trans, port->slot, port->tm_port_word, port->unit, port->pp_port, port->voq,
                  port->compensation, port->is_etm)
      .merge(hw::ingress_voq, npu, {port->voq, core});
}

int dnxsdk_tm_disable_voq_enqueue_and_flush(uint32_t npu, int32_t core, uint32_t voq, uint32_t traffic_class,
                                            uint32_t flush_flags) {
  return SDK_CALL(npu, core, voq, traffic_class, flush_flags)
      .merge(hw::ingress_voq_class, npu, {voq, core, traffic_class});
}

int bcm_cosq_port_mapping_multi_set(uint32_t npu, uint32_t gport, uint32_t count, const uint32_t* priority_list,
                                    const uint32_t* queue_list) {
  const std::span priorities(priority_list, count);
  const std::span queues(queue_list, count);
  return SDK_CALL(npu, gport, priorities, queues).put(hw::priority_map, npu, {gport});
}

// An update can move a VOQ between those mapped core by core and those mapped at once, so both write the same entries.
int dnxsdk_tm_sysport_to_voq_map_program(uint8_t npu, uint16_t sysport, uint32_t voq, uint16_t pp_port, uint8_t slot,
                                         uint8_t unit, uint8_t core, uint32_t map_word, bool replace, bool add,
                                         int32_t remote_core) {
  return SDK_CALL(npu, sysport, voq, pp_port, slot, unit, core, map_word, replace, add, remote_core)
      .run([&](const asic::Call& call) {
        int result = BCM_E_NONE;
        for (auto [each, end] = cores_reached(remote_core); each < end; ++each) {
          const int rc = add ? call.store(asic::replace_if(replace), hw::voq_map, npu, {sysport, each})
                             : hw::voq_map.erase(npu, {sysport, each});
          if (result == BCM_E_NONE) result = rc;
        }
        return result;
      });
}

int dnxsdk_tm_local_port_setup(uint32_t trans, uint32_t npu, uint8_t port_attr_b, uint32_t pp_port, uint32_t port_word,
                               bool is_cpri) {
  return SDK_CALL(trans, npu, port_attr_b, pp_port, port_word, is_cpri).put(hw::tm_local_port, npu, {pp_port});
}

int dnxsdk_tm_remote_credit_set(uint32_t destination, uint32_t credit, uint32_t credit_mode) {
  return SDK_CALL(destination, credit, credit_mode).put(hw::remote_credit, /*npu=*/0, {destination});
}
