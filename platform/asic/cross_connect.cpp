#include "asic/cross_connect.h"

#include "asic/call.h"
#include "asic/generation.h"
#include "sdk/cross_connect.h"

int dnxsdk_l2_fxs_disp_create(uint32_t trans, uint32_t npu, const l2_xc_desc_t* desc, uint8_t flag) {
  return SDK_CALL(trans, npu, desc->port_1, desc->port_2, desc->word_a, desc->word_b, desc->xc_type,
                  std::span(desc->vlan_words), desc->kind, desc->flag_a, desc->flag_b, flag)
      .run([&](const asic::Call& call) {
        if (const int rc = asic::unit_of_form(npu, /*gen2_form=*/false)) return rc;
        return call.store(asic::Mode::insert, hw::fxs_disposition, npu, {desc->port_1});
      });
}

int dnxsdk_l2_fxs_disp_create_j2(uint32_t trans, uint32_t npu, const l2_xc_desc_t* desc, uint32_t param) {
  return SDK_CALL(trans, npu, desc->port_1, desc->port_2, desc->word_a, desc->word_b, desc->xc_type,
                  std::span(desc->vlan_words), desc->kind, desc->flag_a, desc->flag_b, param)
      .run([&](const asic::Call& call) {
        if (const int rc = asic::unit_of_form(npu, /*gen2_form=*/true)) return rc;
        return call.store(asic::Mode::insert, hw::fxs_disposition, npu, {desc->port_1});
      });
}

// Both deletes find the disposition by its first port alone: a cross-connect whose ports change is deleted with the
// new object's descriptor before it is created again.
int dnxsdk_l2_fxs_disp_delete(uint32_t trans, uint32_t npu, const l2_xc_desc_t* desc) {
  return SDK_CALL(trans, npu, desc->port_1, desc->port_2, desc->word_a, desc->word_b, desc->xc_type,
                  std::span(desc->vlan_words), desc->kind, desc->flag_a, desc->flag_b)
      .run([&](const asic::Call&) {
        if (const int rc = asic::unit_of_form(npu, /*gen2_form=*/false)) return rc;
        return hw::fxs_disposition.erase(npu, {desc->port_1});
      });
}

int dnxsdk_l2_fxs_disp_delete_j2(uint32_t trans, uint32_t npu, const l2_xc_desc_t* desc, uint32_t param) {
  return SDK_CALL(trans, npu, desc->port_1, desc->port_2, desc->word_a, desc->word_b, desc->xc_type,
                  std::span(desc->vlan_words), desc->kind, desc->flag_a, desc->flag_b, param)
      .run([&](const asic::Call&) {
        if (const int rc = asic::unit_of_form(npu, /*gen2_form=*/true)) return rc;
        return hw::fxs_disposition.erase(npu, {desc->port_1});
      });
}

int dnxsdk_l2_vlan_port_set_fwd_proto(uint32_t vlan_port, uint32_t proto, uint32_t trans) {
  return SDK_CALL(vlan_port, proto, trans).put(hw::vlan_port_fwd_proto, /*npu=*/0, {vlan_port});
}
