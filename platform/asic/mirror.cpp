#include "asic/mirror.h"

#include <optional>

#include "asic/call.h"
#include "sdk/mirror.h"

namespace {

constexpr uint32_t first_recycle_sysport = 0x3000;

// A session's update names the NPU's own destination; an id outside the pool is the caller's own.
int take_id(uint32_t npu, uint32_t& id) {
  if (id == 0) return hw::mirror_ids.allocate(npu, id);
  return hw::mirror_ids.covers(id) ? hw::mirror_ids.check_held(npu, id) : BCM_E_NONE;
}

}  // namespace

// An id that is given is reused: the destination is written anew under it, which needs an id that the NPU holds.
int dnxsdk_spansession_destination_create(uint32_t npu, uint32_t trans, uint32_t gport, uint32_t is_sub_intf,
                                          uint32_t encap, uint32_t session_id, uint32_t port, uint32_t reserved,
                                          int8_t attr_1, int8_t attr_2, uint32_t* mirror_id, uint32_t is_tx) {
  return SDK_CALL(npu, trans, gport, is_sub_intf, encap, session_id, port, reserved, attr_1, attr_2, *mirror_id, is_tx)
      .run([&](const asic::Call& call) {
        const bool reuses = *mirror_id != 0;
        uint32_t id = *mirror_id;
        if (const int rc = take_id(npu, id)) return rc;
        if (const int rc = call.store(asic::Mode::put, hw::mirror_destination, npu, {id}); rc < 0) {
          if (!reuses) hw::mirror_ids.free(npu, id);
          return rc;
        }
        *mirror_id = id;
        return BCM_E_NONE;
      });
}

int dnxsdk_spansession_destination_delete(uint32_t npu, uint32_t trans, uint32_t session_id, uint32_t mirror_id,
                                          uint32_t is_tx) {
  return SDK_CALL(npu, trans, session_id, mirror_id, is_tx).run([&](const asic::Call&) {
    // A destination is found by its session and its direction as well as by its id.
    const std::optional<asic::Values> held = hw::mirror_destination.find(npu, {mirror_id});
    if (!held || held->number("session_id") != session_id || held->number("is_tx") != (is_tx != 0 ? 1 : 0)) {
      return asic::is_npu(npu) ? BCM_E_NOT_FOUND : BCM_E_UNIT;
    }
    if (const int rc = hw::mirror_destination.erase(npu, {mirror_id})) return rc;
    return hw::mirror_ids.covers(mirror_id) ? hw::mirror_ids.free(npu, mirror_id) : BCM_E_NONE;
  });
}

int tuk_fwdlib_sysport_rcy(uint32_t recycle_port, uint32_t* sysport) {
  return SDK_CALL(recycle_port).run([&](const asic::Call&) {
    *sysport = first_recycle_sysport + recycle_port;
    return BCM_E_NONE;
  });
}
