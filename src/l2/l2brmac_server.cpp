// MAC entries that the control plane installs on every NPU, such as remote MACs of EVPN, towards a FEC that falls
// back to the drop FEC; and the age of a learnt MAC, read back on request.
#include "l2/l2brmac_server.h"

#include <array>
#include <cstring>

#include "classification/punt_server.h"
#include "common/address.h"
#include "common/callbacks.h"
#include "common/npu.h"
#include "core/global_server.h"
#include "l2/bridge_mac.h"
#include "services/nano_clock.h"
#include "tables/l2brmac.h"

namespace {

// Bits of `mac_flags`.
constexpr uint8_t mac_installed = 0x01;  // a create installs the entry; otherwise only updates do
constexpr uint8_t mac_without_gport = 0x02;
constexpr uint8_t mac_attr_11_flag = 0x04;
constexpr uint8_t mac_to_alternate = 0x08;  // the destination is alt_dest_fec
constexpr uint8_t mac_attr_10_flag = 0x10;
constexpr uint8_t mac_attr_12_flag = 0x40;

constexpr uint32_t no_fec = 0xFFFFFFFF;

// The first generation's youngest age state; the aging time is cut into seven steps.
constexpr uint32_t youngest_age_state = 6;
constexpr int64_t age_steps = 7;

uint8_t bit(uint8_t flags, uint8_t mask) { return (flags & mask) != 0 ? 1 : 0; }

// The entry as it is added. Its removal names the stored destination FEC, and no extra word.
BridgeMac entry_of(const srv_l2brmac_st& mac, uint32_t npu) {
  const uint8_t flags = mac.mac_flags;
  uint32_t fec = bit(flags, mac_to_alternate) != 0 ? mac.alt_dest_fec.get() : mac.dest_fec.get();
  if (fec == no_fec) fec = srv_punt_get_drop_fec();
  const uint32_t gport = bit(flags, mac_without_gport) != 0 ? 0 : mac.dest_gport.get();
  return {.trans = mac.trans_id,
          .npu = npu,
          .vsi = static_cast<uint16_t>(mac.vsi),
          .dest_fec = fec,
          .mac = mac.mac_addr,
          .is_static = bit(flags, mac_installed),
          .mac_attr_9 = bit(flags, mac_without_gport),
          .mac_attr_10 = bit(flags, mac_attr_10_flag),
          .mac_attr_11 = bit(flags, mac_attr_11_flag),
          .mac_attr_12 = bit(flags, mac_attr_12_flag),
          .gport = gport,
          .encap_id = mac.dest_encap,
          .gport_valid = gport != 0 ? uint8_t{1} : uint8_t{0},
          .mac_extra = mac.mac_extra.is_set() ? mac.mac_extra.get() : 0};
}

// The second generation removes the old entry of an update by what it was added with, in the update's transaction.
int remove_old(const srv_l2brmac_st& old, uint32_t trans, uint32_t npu, uint8_t is_static) {
  BridgeMac entry = entry_of(old, npu);
  entry.trans = trans;
  entry.dest_fec = old.dest_fec;
  entry.is_static = is_static;
  const int rc = remove_bridge_mac(entry);
  if (rc != BCM_E_NONE) {
    TRACE(VOG_L2BRMAC_ERROR__, "old MAC entry not removed", trans, npu, mac_head(entry.mac), mac_tail(entry.mac), rc);
  }
  return rc;
}

tuk_gulvatno install(srv_l2brmac_t mac, const srv_l2brmac_st* old) {
  const uint32_t npu = tuk_core_get_npu_id(mac);
  const bool replaces_on_gen2 = old != nullptr && is_gen2(npu);
  if (replaces_on_gen2 && bit(old->mac_flags, mac_installed) == 0)
    remove_old(*old, mac->trans_id, npu, /*is_static=*/0);

  const BridgeMac entry = entry_of(*mac, npu);
  int rc = add_bridge_mac(entry);
  if (rc == BCM_E_EXISTS && is_gen2(npu)) {
    if (old == nullptr) return result_ok;
    remove_old(*old, mac->trans_id, npu, bit(old->mac_flags, mac_installed));
    rc = add_bridge_mac(entry);
  }
  if (rc < 0) {
    return FAILURE(code_of(rc), VOG_L2BRMAC_ERROR__, "MAC entry not added", mac->trans_id, npu, mac_head(entry.mac),
                   mac_tail(entry.mac), entry.dest_fec, rc);
  }
  if (npu == 0) TRACE(VOG_L2BRMAC_EVENT__, "MAC entry added", mac->trans_id, mac_head(entry.mac), entry.dest_fec);
  return result_ok;
}

}  // namespace

tuk_gulvatno srv_l2brmac_fetch_mac_age(srv_l2brmac_t mac, uint32_t npu) {
  std::array<uint8_t, l2_addr_record_size> record{};
  if (is_gen2(npu)) std::memcpy(record.data() + l2_addr_flags_offset, &l2_addr_want_age, sizeof(l2_addr_want_age));
  if (const int rc = dnxsdk_l2_bridge_mac_addr_get(mac->trans_id, npu, &mac->mac_addr.get(),
                                                   static_cast<uint16_t>(mac->vsi), record.data())) {
    TRACE(VOG_L2BRMAC_ERROR__, "MAC entry not read", mac->trans_id, npu, mac_head(mac->mac_addr),
          mac_tail(mac->mac_addr), rc);
    return result_ok;
  }
  timespec time{};
  nano_clock_gettime(0, &time, nullptr);
  const int64_t now = time.tv_sec;

  uint32_t age = 0;
  std::memcpy(&age, record.data() + l2_addr_age_offset, sizeof(age));
  if (is_gen2(npu)) {
    mac->last_time_learnt.set(now - age);
  } else {
    const int64_t step = G_mac_aging_time / age_steps;
    mac->last_time_learnt.set(age == youngest_age_state ? now : now - step * (youngest_age_state - int64_t{age}));
  }
  return result_ok;
}

tuk_gulvatno srv_l2brmac_create(srv_l2brmac_t mac) {
  if ((mac->mac_flags & mac_installed) == 0) return result_ok;
  return install(mac, nullptr);
}

// An NPU that the MAC's mask no longer holds deletes its entry, or its delete would never reach it.
tuk_gulvatno srv_l2brmac_update(vog_srv_update_context_t* ctx) {
  const srv_l2brmac_t mac = vog_srv_base_to_l2brmac(ctx->new_obj);
  const srv_l2brmac_t old = vog_srv_base_to_l2brmac(ctx->old_obj);
  if (leaves_mask(*old, *mac)) return srv_l2brmac_delete(old);
  const uint32_t npu = tuk_core_get_npu_id(mac);
  if (npu == 0 && mac->fetch_age_state != 0) return srv_l2brmac_fetch_mac_age(mac, 0);
  if (is_gen2(npu) && (mac->mac_flags & mac_installed) == 0) return result_ok;
  return install(mac, old);
}

// A remote MAC always goes; a failure leaves an entry that ages out.
tuk_gulvatno srv_l2brmac_delete(srv_l2brmac_t mac) {
  const uint32_t npu = tuk_core_get_npu_id(mac);
  BridgeMac entry = entry_of(*mac, npu);
  entry.dest_fec = mac->dest_fec;
  entry.mac_extra = 0;
  const int rc = remove_bridge_mac(entry);
  if (rc < 0) {
    TRACE(VOG_L2BRMAC_ERROR__, "MAC entry not removed", mac->trans_id, npu, mac_head(entry.mac), mac_tail(entry.mac),
          rc);
  } else if (npu == 0) {
    TRACE(VOG_L2BRMAC_EVENT__, "MAC entry removed", mac->trans_id, mac_head(entry.mac), mac_tail(entry.mac));
  }
  return result_ok;
}

tuk_gulvatno srv_l2brmac_update_release_id(srv_l2brmac_t mac, srv_l2brmac_t /*old*/) {
  tuk_srv_l2brmac_set_fetch_age_state(mac, 0);
  return result_ok;
}

SUCCEEDS(l2brmac, reserve_id, release_id, update_reserve_id)
GETS_SUCCEED(l2brmac)
