// The stations that make an NPU accept a router interface's MAC and BFD over bundle, and a parent's MAC on its
// children.
//
// A station exists exactly while its id is stored, whatever the interface's settings have become since.
#include <cerrno>

#include "common/npu.h"
#include "common/objects.h"
#include "common/trace.h"
#include "interfaces/l3intf_internal.h"
#include "sdk/l3intf.h"

namespace {

// Clears the low nibble of byte 4 and all of byte 5, so 00:11:22:33:44:55 becomes
// 00:11:22:33:40:00.
mac_addr_t without_low_12_bits(mac_addr_t mac) {
  mac[4] &= 0xF0;
  mac[5] = 0;
  return mac;
}

// Zero means "no station" in both fields, and one id that is set is enough to count as having one.
bool has_src_mac_station(const srv_l3intf_st& intf, uint32_t npu) {
  return intf.src_mac_station_id_1[npu] != 0 || intf.src_mac_station_id_2[npu] != 0;
}

// The pointers reach into the interface itself, so callers can store ids through them. The
// position in the array is also the `which` that the SDK is given on an add.
std::array<vog::Elements<uint32_t>*, 2> bob_station_ids(srv_l3intf_t intf) {
  return {&intf->bob_station_id_1, &intf->bob_station_id_2};
}

}  // namespace

// The generation is asked of NPU 0 only and taken for the whole system. On the first generation,
// system MAC 02:00:00:00:10:00 and interface MAC 02:aa:bb:cc:dd:ee give 02:00:00:00:1d:ee; on the
// second the interface's MAC is kept whole.
void srv_l3intf_build_src_mac_from_global_mac(const mac_addr_t* intf_mac, const mac_addr_t* system_mac,
                                              mac_addr_t* out) {
  mac_addr_t mac = *intf_mac;
  if (!is_gen2(/*npu=*/0)) {
    mac = without_low_12_bits(*system_mac);
    mac[4] |= (*intf_mac)[4] & 0x0F;
    mac[5] = (*intf_mac)[5];
  }
  *out = mac;
}

mac_addr_t station_mac(const srv_l3intf_st& intf) {
  mac_addr_t mac;
  srv_l3intf_build_src_mac_from_global_mac(&intf.l3a_mac_addr.get(), &vog_get_global_ctx()->system_mac, &mac);
  return mac;
}

tuk_gulvatno srv_l3intf_src_mac_station_create(uint32_t trans, uint32_t npu, srv_l3intf_t intf,
                                               const mac_addr_t* system_mac) {
  // A stored id ends the call as well: a second create would overwrite the ids that the delete
  // needs.
  if (without_low_12_bits(intf->l3a_mac_addr) == *system_mac || has_src_mac_station(*intf, npu)) return result_ok;
  uint32_t id_1 = 0;
  uint32_t id_2 = 0;
  if (const int rc =
          dnxsdk_src_mac_station_create(trans, npu, intf->l3a_intf_id, &intf->l3a_mac_addr.get(), &id_1, &id_2)) {
    return FAILURE(rc, VOG_L3INTF_ERROR__, "source-MAC station not created", trans, npu, intf->l3a_intf_id);
  }
  intf->src_mac_station_id_1.set(npu, id_1);
  intf->src_mac_station_id_2.set(npu, id_2);
  return result_ok;
}

// Works from the stored ids and not from the MAC, so it still finds the station after the MAC has
// changed. The ids are cleared only once the SDK has succeeded, which lets a failed delete be
// repeated.
tuk_gulvatno srv_l3intf_src_mac_station_delete(int64_t trans, int32_t npu, srv_l3intf_t intf) {
  if (!has_src_mac_station(*intf, npu)) return result_ok;
  if (const int rc =
          dnxsdk_src_mac_station_delete(trans, npu, intf->src_mac_station_id_1[npu], intf->src_mac_station_id_2[npu])) {
    return FAILURE(rc, VOG_L3INTF_ERROR__, "source-MAC station not deleted", trans, npu, intf->l3a_intf_id);
  }
  intf->src_mac_station_id_1.set(npu, 0);
  intf->src_mac_station_id_2.set(npu, 0);
  return result_ok;
}

// The delete must come first, because the create does nothing while an id is stored. If the new
// MAC lies in the system's range, the interface ends up without a station.
tuk_gulvatno replace_src_mac_station(uint32_t trans, uint32_t npu, srv_l3intf_t intf) {
  if (const tuk_gulvatno rc = srv_l3intf_src_mac_station_delete(trans, static_cast<int32_t>(npu), intf)) return rc;
  return srv_l3intf_src_mac_station_create(trans, npu, intf, &vog_get_global_ctx()->system_mac);
}

tuk_gulvatno srv_l3intf_bob_station_add(uint32_t trans, uint32_t npu, srv_l3intf_t old, srv_l3intf_t intf,
                                        uint32_t force) {
  // A null `old` counts as an interface that had no BFD before.
  if ((old != nullptr && force != 1 && old->bfd_enable != 0) || intf->bfd_enable != 1) return result_ok;
  const auto ids = bob_station_ids(intf);
  for (uint32_t which = 0; which < ids.size(); ++which) {
    uint32_t id = (*ids[which])[npu];
    // After a partial failure the first station keeps its id, so a repeated call adds only the
    // second.
    if (id != 0) continue;
    if (const int rc = dnxsdk_bfd_ietf_bob_station_add_rif(trans, npu, intf->l3a_intf_id, &id, which)) {
      return FAILURE(rc, VOG_L3INTF_ERROR__, "BFD station not added", trans, npu, intf->l3a_intf_id);
    }
    ids[which]->set(npu, id);
  }
  return result_ok;
}

// Does not look at `bfd_enable`, so the stations can still be removed after BFD was switched off.
// A failure leaves the remaining ids stored for another try.
tuk_gulvatno srv_l3intf_bob_station_delete(uint64_t trans, int32_t npu, srv_l3intf_t intf) {
  for (vog::Elements<uint32_t>* ids : bob_station_ids(intf)) {
    if ((*ids)[npu] == 0) continue;
    if (const int rc = dnxsdk_bfd_ietf_bob_station_delete_rif(trans, npu, intf->l3a_intf_id, (*ids)[npu])) {
      return FAILURE(rc, VOG_L3INTF_ERROR__, "BFD station not deleted", trans, npu, intf->l3a_intf_id);
    }
    ids->set(npu, 0);
  }
  return result_ok;
}

tuk_gulvatno srv_l3_child_sub_update_cb(srv_l3intf_t intf, l3_child_sub_ctx_t* ctx) {
  if (intf == nullptr || ctx == nullptr) return EINVAL;
  if (intf->parent_intf != ctx->parent_ifh) return result_ok;
  // Stored before the loop, since both the new station and `station_mac` read the MAC from the
  // interface.
  intf->l3a_mac_addr.set(ctx->mac);

  const bool uses_stations = !zantrel_config_get_is_platform_centralized();
  tuk_gulvatno last_result = result_ok;
  // Only NPUs that are in the caller's mask and already carry this sub-interface are rewritten.
  for (const uint32_t npu : active_npus_of(ctx->npu_mask & intf->programmed_npu_mask)) {
    if (uses_stations) {
      // A station failure ends the loop here, whereas a failed RIF write is traced and the next
      // NPU is still tried.
      if (const tuk_gulvatno rc = replace_src_mac_station(ctx->trans, npu, intf)) return rc;
    }
    last_result = write_egress_rif(*intf, {.trans = ctx->trans,
                                           .npu = npu,
                                           .mac = uses_stations ? station_mac(*intf) : ctx->mac,
                                           .mtu = intf->l3a_mtu,
                                           .replace = true});
    if (last_result != result_ok) {
      TRACE(VOG_L3INTF_ERROR__, "sub-interface keeps its old MAC", ctx->trans, npu, intf->l3a_intf_id, last_result);
    }
  }
  return last_result;
}

// Takes its own copy of the context, whose address each callback receives during the walk. The
// walk's result goes to the trace only.
void give_mac_to_children(l3_child_sub_ctx_t ctx) {
  const tuk_gulvatno rc =
      walk_objects<srv_l3intf_st>([&](srv_l3intf_t intf) { return srv_l3_child_sub_update_cb(intf, &ctx); });
  TRACE(VOG_L3INTF_EVENT__, "MAC given to the sub-interfaces", ctx.trans, ctx.parent_ifh, rc);
}

tuk_gulvatno srv_l3_child_sub_update(uint64_t npu_mask, uint32_t parent_ifh, uint64_t mac, uint32_t trans) {
  l3_child_sub_ctx_t ctx{.parent_ifh = parent_ifh, .npu_mask = npu_mask, .trans = trans};
  // Byte i comes from bits 8*i and up: 0x665544332211 becomes 11:22:33:44:55:66. The top two bytes
  // of `mac` are ignored.
  for (size_t i = 0; i < ctx.mac.size(); ++i) ctx.mac[i] = static_cast<uint8_t>(mac >> 8 * i);
  give_mac_to_children(ctx);
  return result_ok;
}
