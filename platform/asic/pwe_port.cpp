#include "asic/pwe_port.h"

#include <cstring>

#include "asic/call.h"
#include "asic/lif.h"
#include "sdk/pwe_port.h"

// An update also adds: a redirect label whose cross-connect failed has its port deleted again, and its update sets the
// port up with `is_update`. This create and its delete serve both generations: a redirect label makes its port with
// them on the second too.
int dnxsdk_mpls_pwe_port_create(uint32_t trans, uint32_t npu, uint32_t flags, uint32_t port_param, uint32_t in_label,
                                uint32_t param_byte, uint32_t out_label, uint32_t param_3, uint32_t egress_param,
                                uint32_t* gport, uint32_t* lif, bool is_update) {
  return SDK_CALL(trans, npu, flags, port_param, in_label, param_byte, out_label, param_3, egress_param, *gport,
                  is_update)
      .run([&](const asic::Call& call) {
        uint32_t id = asic::lif_of(*gport);
        const int rc = hw::pwe_port_lifs.write_with_id(npu, id, [&] {
          return call.store(is_update ? asic::Mode::put : asic::Mode::insert, hw::pwe_port, npu, {id});
        });
        if (rc != BCM_E_NONE) return rc;
        *gport = asic::default_lif_form | id;
        *lif = id;
        return BCM_E_NONE;
      });
}

int dnxsdk_mpls_pwe_port_delete(uint32_t trans, uint32_t npu, uint32_t gport, uint32_t in_label, uint32_t flags) {
  return SDK_CALL(trans, npu, gport, in_label, flags).run([&](const asic::Call&) {
    const uint32_t id = asic::lif_of(gport);
    if (const int rc = hw::pwe_port.erase(npu, {id})) return rc;
    hw::pwe_port_lifs.free_if_held(npu, id);
    return BCM_E_NONE;
  });
}

// A create of a cross-connect that exists overwrites it, and a descriptor of zeros names none.
int dnxsdk_l2_cross_connect_create(uint32_t trans, uint32_t npu, const l2_xc_desc_t* desc) {
  return SDK_CALL(trans, npu, desc->port_1, desc->port_2, desc->word_a, desc->word_b, desc->xc_type, desc->kind,
                  desc->flag_a, desc->flag_b)
      .run([&](const asic::Call& call) {
        static constexpr l2_xc_desc_t blank{};
        if (std::memcmp(desc, &blank, sizeof(blank)) == 0) return BCM_E_UNIT;
        return call.store(asic::Mode::put, hw::cross_connect, npu, {desc->port_1});
      });
}

int dnxsdk_l2_cross_connect_delete(uint32_t trans, uint32_t npu, const l2_xc_desc_t* desc) {
  return SDK_CALL(trans, npu, desc->port_1, desc->kind).erase(hw::cross_connect, npu, {desc->port_1});
}
