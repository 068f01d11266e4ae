#include "asic/evpn.h"

#include "asic/call.h"
#include "asic/generation.h"
#include "sdk/evpn.h"

using asic::Call;
using asic::Mode;

int dnxsdk_l2_evpn_local_shl_create(uint32_t trans, uint32_t replace, uint8_t flag, uint32_t npu, uint32_t attr_a,
                                    uint32_t attr_b, uint32_t attr_c, uint32_t label, uint32_t* esi_entry,
                                    uint32_t* esi_cw_entry, int32_t kind) {
  return SDK_CALL(trans, replace, flag, npu, attr_a, attr_b, attr_c, label, kind).run([&](const Call& call) {
    if (replace != 0) {
      if (const int rc = call.store(Mode::replace, hw::evpn_shl_entry, npu, {*esi_entry})) return rc;
      return call.store(Mode::replace, hw::evpn_shl_entry, npu, {*esi_cw_entry});
    }
    if (const int rc = call.insert_under_new_id(hw::evpn_shl_entry, hw::evpn_shl_entry_ids, npu, *esi_entry)) return rc;
    const int rc = call.insert_under_new_id(hw::evpn_shl_entry, hw::evpn_shl_entry_ids, npu, *esi_cw_entry);
    if (rc != BCM_E_NONE) asic::erase_with_id(hw::evpn_shl_entry, hw::evpn_shl_entry_ids, npu, *esi_entry);
    return rc;
  });
}

int dnxsdk_l2_evpn_local_shl_delete(uint32_t trans, uint32_t npu, uint32_t esi_entry, uint32_t esi_cw_entry) {
  return SDK_CALL(trans, npu, esi_entry, esi_cw_entry).run([&](const Call&) {
    const int rc = asic::erase_with_id(hw::evpn_shl_entry, hw::evpn_shl_entry_ids, npu, esi_entry);
    const int cw_rc = asic::erase_with_id(hw::evpn_shl_entry, hw::evpn_shl_entry_ids, npu, esi_cw_entry);
    return rc != BCM_E_NONE ? rc : cw_rc;
  });
}

int dnxsdk_l2_evpn_egress_filter_create(uint32_t trans, uint8_t flag, uint32_t npu, uint32_t attr_a, uint32_t attr_b,
                                        uint32_t attr_c, uint32_t* entry) {
  return SDK_CALL(trans, flag, npu, attr_a, attr_b, attr_c).run([&](const Call& call) {
    return call.insert_under_new_id(hw::evpn_shl_entry, hw::evpn_shl_entry_ids, npu, *entry);
  });
}

int dnxsdk_l2_evpn_egress_filter_delete(uint32_t trans, uint32_t npu, uint32_t entry) {
  return SDK_CALL(trans, npu, entry).run([&](const Call&) {
    return asic::erase_with_id(hw::evpn_shl_entry, hw::evpn_shl_entry_ids, npu, entry);
  });
}

// A delete finds the entry by its handle alone: a remote SHL's update deletes with the new object's values.
int dnxsdk_l2_evpn_add_or_delete_esi_to_peer_id_data(uint32_t trans, uint32_t add, uint32_t npu, uint32_t gport,
                                                     uint32_t esi, uint32_t peer, uint32_t member_port,
                                                     uint32_t* handle) {
  return SDK_CALL(trans, add, npu, gport, esi, peer, member_port).run([&](const Call& call) {
    if (add != 0) return call.insert_under_new_id(hw::esi_peer, hw::esi_peer_handles, npu, *handle);
    return asic::erase_with_id(hw::esi_peer, hw::esi_peer_handles, npu, *handle);
  });
}

int dnxsdk_l2_evpn_add_peer_id_esidb_j2(uint32_t npu, uint32_t peer, uint32_t esi, uint32_t target) {
  return SDK_CALL(npu, peer, esi, target).run([&](const Call& call) {
    if (const int rc = asic::unit_of_form(npu, /*gen2_form=*/true)) return rc;
    return call.store(Mode::insert, hw::peer_id_esidb, npu, {peer, esi, target});
  });
}

int dnxsdk_l2_evpn_delete_peer_id_esidb_j2(uint32_t npu, uint32_t peer, uint32_t esi, uint32_t target) {
  return SDK_CALL(npu, peer, esi, target).run([&](const Call&) {
    if (const int rc = asic::unit_of_form(npu, /*gen2_form=*/true)) return rc;
    return hw::peer_id_esidb.erase(npu, {peer, esi, target});
  });
}

int dnxsdk_l2_iml_range_set(uint32_t npu, uint32_t start, uint32_t end, uint32_t enable) {
  return SDK_CALL(npu, start, end, enable).run([&](const Call& call) {
    if (start > end) return BCM_E_PARAM;
    return call.store(Mode::put, hw::iml_range, npu, {});
  });
}
