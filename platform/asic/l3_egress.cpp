// Egress objects are FECs. The tables that make them on unit 0 do so once for each NPU that they program, so a create
// accepts one that is there, and the later destroys find nothing. A replace needs the object to be there.

#include "sdk/l3_egress.h"

#include "asic/call.h"
#include "asic/fec.h"
#include "services/settings.h"

namespace setting {

inline Setting cpu_system_port_gport{"cpu_system_port_gport", 0x2000000, range::u32};

}  // namespace setting

void bcm_l3_egress_t_init(bcm_l3_egress_t* egress) { *egress = {}; }

int bcm_l3_egress_create(uint32_t unit, uint32_t flags, bcm_l3_egress_t* egress, uint32_t* egress_id) {
  const uint32_t fec_id = *egress_id & bcm_l3_egress_fec_mask;
  const uint32_t object_flags = egress->flags;
  return SDK_CALL(unit, flags, object_flags, egress->intf, egress->port, egress->encap_id, fec_id)
      .run([&](const asic::Call& call) {
        // An object made with its id is made under a FEC id that the unit holds.
        if ((flags & bcm_l3_with_id) != 0) {
          if (const int rc = hw::fec_ids.check_held(unit, fec_id)) return rc;
        }
        const asic::Mode mode = (flags & bcm_l3_replace) != 0 ? asic::Mode::replace : asic::Mode::put;
        for (uint32_t npu = 0; asic::is_npu(npu); ++npu) {
          if (const int rc = call.store(mode, hw::fec, npu, {fec_id})) return rc;
        }
        return BCM_E_NONE;
      });
}

int bcm_l3_egress_destroy(uint32_t unit, uint32_t egress_id) {
  const uint32_t fec_id = egress_id & bcm_l3_egress_fec_mask;
  return SDK_CALL(unit, fec_id).run([&](const asic::Call&) {
    int rc = BCM_E_NONE;
    for (uint32_t npu = 0; asic::is_npu(npu); ++npu) rc = hw::fec.erase(npu, {fec_id});
    return rc;
  });
}

int bcm_stk_gport_sysport_get(uint32_t unit, uint32_t modport, uint32_t* gport) {
  return SDK_CALL(unit, modport).run([&](const asic::Call&) {
    *gport = setting::cpu_system_port_gport;
    return BCM_E_NONE;
  });
}
