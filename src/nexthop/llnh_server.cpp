// Link-level next hops: one MAC-rewrite encapsulation a neighbour and NPU.

#include "common/address.h"
#include "common/callbacks.h"
#include "common/fault_point.h"
#include "common/hw_status.h"
#include "common/id_bitmap.h"
#include "common/npu.h"
#include "nexthop/mac_encap.h"
#include "sdk/encap.h"
#include "sdk/global.h"
#include "sdk/resource_stats.h"
#include "tables/llnh.h"

namespace {

IdBitmap<0x30000, 0x10000> encap_ids;

bool brings_own_encap_id(const srv_llnh_st& hop) { return (hop.obj_flags & vog_flag_own_encap_id) != 0; }

tuk_gulvatno take_encap_id(srv_llnh_st& hop) {
  const std::optional<uint32_t> id = brings_own_encap_id(hop) ? hop.encap_id.get() : encap_ids.take();
  if (!id) {
    TRACE(VOG_LLNH_ERROR__, "no encapsulation id left", hop.trans_id, hop.intf, mac_head(hop.mac_addr),
          mac_tail(hop.mac_addr));
    return result_no_free_id;
  }
  hop.srv_encap_id.set(*id);
  if (!brings_own_encap_id(hop)) TRACE(VOG_LLNH_EVENT__, "encapsulation id taken", hop.trans_id, *id);
  return result_ok;
}

void srv_llnh_encap_id_release(const srv_llnh_st& hop) {
  if (brings_own_encap_id(hop) || !hop.srv_encap_id.is_set()) return;
  TRACE(VOG_LLNH_EVENT__, "encapsulation id released", hop.trans_id, hop.srv_encap_id);
  encap_ids.release(hop.srv_encap_id);
}

void trace_next_hop(const srv_llnh_st& hop, uint32_t npu) {
  TRACE(VOG_LLNH_EVENT__, "next hop", hop.trans_id, npu, hop.srv_encap_id, mac_head(hop.mac_addr),
        mac_tail(hop.mac_addr), hop.intf, hop.hw_prog_status_rdesc_id);
}

// `out_lif` gets the encapsulation's id as that of an out-LIF.
int write_encap(const srv_llnh_st& hop, uint32_t npu, FaultPoint point, bool replace, uint32_t& out_lif) {
  out_lif = hop.srv_encap_id;
  return guarded(point, [&] {
    return write_mac_encap(
        {.trans = hop.trans_id, .npu = npu, .rif = hop.intf, .mac = hop.mac_addr, .replace = replace}, out_lif);
  });
}

void account(const srv_llnh_st& hop, uint32_t npu, uint32_t operation, int rc) {
  constexpr uint32_t arp_kind = 5;
  constexpr uint32_t encap_kind = 4;
  if (is_gen2(npu)) jericho_encap_ARP_resource_stats_update(npu, operation, rc, &hop, arp_kind, hop.num_encap_entries);
  jericho_encap_resource_stats_update(npu, operation, rc, &hop, encap_kind, hop.num_encap_entries);
}

tuk_gulvatno failure(const srv_llnh_st& hop, uint32_t npu, int rc) {
  return FAILURE(code_of(rc), VOG_LLNH_ERROR__, "encapsulation not programmed", hop.trans_id, npu, hop.intf,
                 mac_head(hop.mac_addr), mac_tail(hop.mac_addr));
}

void bind_to_mtu_profile(const srv_llnh_st& hop, uint32_t npu, uint32_t out_lif) {
  if (dnxsdk_get_bvi_mode(/*in_effect=*/true) != bvi_mode_2 || !is_gen2(npu) || hop.l3intf_mtu_rdesc == 0) return;
  bind_encap_mtu(hop.trans_id, npu, out_lif, hop.l3intf_mtu_rdesc, VOG_LLNH_EVENT__, VOG_LLNH_ERROR__);
}

}  // namespace

tuk_gulvatno srv_llnh_pre_create_rdesc(rdesc_ctx_t* ctx) {
  srv_llnh_st& hop = *vog_srv_base_to_llnh(ctx->new_obj);
  if (const tuk_gulvatno rc = take_encap_id(hop)) return rc;
  if (const tuk_gulvatno rc = take_hw_status(hop)) {
    TRACE(VOG_LLNH_ERROR__, "no status descriptor to be had", hop.trans_id, rc);
    hop.hw_prog_status_rdesc_id.set(0);
  }
  return result_ok;
}

tuk_gulvatno srv_llnh_post_delete_rdesc(rdesc_ctx_t* ctx) {
  const srv_llnh_t hop = ctx != nullptr ? vog_srv_base_to_llnh(ctx->old_obj) : nullptr;
  if (hop == nullptr || !free_hw_status(*hop)) TRACE(VOG_LLNH_ERROR__, "no status descriptor to free");
  if (hop != nullptr) srv_llnh_encap_id_release(*hop);
  return result_ok;
}

tuk_gulvatno srv_llnh_create(srv_llnh_t hop) {
  const uint32_t npu = tuk_core_get_npu_id(hop);
  trace_next_hop(*hop, npu);

  uint32_t out_lif = 0;
  const int rc = write_encap(*hop, npu, FaultPoint::encap_create_llnh_create, /*replace=*/false, out_lif);
  HwStatus(*hop, npu).record_write(rc);
  account(*hop, npu, resource_added, rc);
  if (rc < 0) return failure(*hop, npu, rc);

  bind_to_mtu_profile(*hop, npu, out_lif);
  return result_ok;
}

// An NPU that the next hop's mask no longer holds deletes its encapsulation, or its delete would never reach it; the
// status records it as gone, so that its return creates it afresh.
tuk_gulvatno srv_llnh_update(vog_srv_update_context_t* ctx) {
  const srv_llnh_st& hop = *vog_srv_base_to_llnh(ctx->new_obj);
  srv_llnh_st& old = *vog_srv_base_to_llnh(ctx->old_obj);
  const uint32_t npu = tuk_core_get_npu_id(&hop);
  const HwStatus status(hop, npu);
  // An encapsulation that could not be deleted keeps the NPU in the mask, for the next update or the delete.
  if (leaves_mask(old, hop)) {
    const tuk_gulvatno code = srv_llnh_delete(&old);
    if (code == result_ok) status.record_delete(BCM_E_NONE);
    if (code != result_ok) stay_in(*ctx->new_obj, npu);
    return code;
  }
  const bool replace = status.may_be_programmed();

  uint32_t out_lif = 0;
  const int rc = write_encap(hop, npu, FaultPoint::encap_create_llnh_update, replace, out_lif);
  status.record_write(rc, status.state());
  if (!replace) account(hop, npu, resource_added, rc);
  if (rc < 0) return failure(hop, npu, rc);

  if (hop.l3intf_mtu_rdesc != old.l3intf_mtu_rdesc) bind_to_mtu_profile(hop, npu, out_lif);
  return result_ok;
}

tuk_gulvatno srv_llnh_delete(srv_llnh_t hop) {
  const uint32_t npu = tuk_core_get_npu_id(hop);
  trace_next_hop(*hop, npu);

  const int rc = dnxsdk_l3_encap_delete(hop->trans_id, npu, hop->srv_encap_id);
  if (HwStatus(*hop, npu).may_be_programmed()) account(*hop, npu, resource_encap_removed, rc);
  return rc < 0 ? failure(*hop, npu, rc) : result_ok;
}

GETS_SUCCEED(llnh)
NOTIFIES_WITH_OBJECT_ID(llnh)
