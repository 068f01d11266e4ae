/*
 * Turns the fields of a RecycleChain into SDK calls that create, delete and account its entries,
 * choosing the encapsulation calls by the NPU's generation. RecycleBuild wraps the creates and
 * notes whether the decapsulation and the egress entry succeeded, so that its destructor can take
 * them back. It holds the chain by reference, so the chain must outlive it and keep the values the
 * entries were made with.
 */
#include "common/recycle.h"

#include "common/npu.h"
#include "sdk/resource_stats.h"

namespace {

template <class SdkCall>
int guarded_if(std::optional<FaultPoint> point, SdkCall call) {
  return point ? guarded(*point, call) : call();
}

}  // namespace

mac_addr_t plain_recycle_mac() {
  mac_addr_t mac{};
  dnxsdk_recyle_mac_encode(&mac, /*destination=*/0, /*counter=*/0, /*policer_offset=*/0, /*drop=*/false);
  return mac;
}

mac_addr_t rif_mac(uint32_t rif) {
  mac_addr_t mac = vog_get_global_ctx()->system_mac;
  // The RIF's bits 8 to 11 are ORed into the low nibble, and the high nibble stays the system's:
  // RIF 0x234 adds 0x2 here and makes byte 5 0x34.
  mac[4] |= rif >> 8 & 0xF;
  mac[5] = rif & 0xFF;
  return mac;
}

int RecycleChain::create_decap() const {
  // RIF 5000 becomes VLAN 907 in bank 1; delete_decap derives the same pair from the RIF again.
  return dnxsdk_recycle_decap_create(trans, npu, port.number, port.decap_kind, rif, recycle_vlan(rif),
                                     recycle_bank(rif), vrf, decap_attr, lif);
}

int RecycleChain::create_egress() const {
  return dnxsdk_recycle_egress_create(trans, npu, port.number, lif, rif, recycle_vlan(rif), recycle_bank(rif),
                                      /*egress_attr=*/1);
}

int RecycleChain::create_encap(uint32_t* fec_id, bool replace) const {
  if (!is_gen2(npu)) {
    return dnxsdk_recycle_encap_create(trans, npu, rif, &mac, encap_id, fec_destination, fec_id, replace,
                                       owner_id(owner));
  }
  // The value must match the kind that is passed beside it; for a kind other than VRF it is the
  // RIF.
  const uint32_t next = next_kind == recycle_next_is_vrf ? vrf : rif;
  return dnxsdk_recycle_encap_create_j2(trans, npu, &mac, encap_id, next, next_kind, lif, fec_destination, fec_id,
                                        replace, owner_id(owner), tunnel_type);
}

int RecycleChain::delete_decap() const {
  return dnxsdk_recycle_decap_delete(trans, npu, lif, port.number, port.decap_kind, recycle_vlan(rif),
                                     recycle_bank(rif));
}

int RecycleChain::delete_egress() const { return dnxsdk_recycle_egress_delete(trans, npu, port.number, lif, rif); }

int RecycleChain::delete_encap(uint32_t fec_id) const {
  const auto remove = is_gen2(npu) ? dnxsdk_recycle_encap_delete_j2 : dnxsdk_recycle_encap_delete;
  return remove(trans, npu, encap_id, fec_id, owner_id(owner));
}

void RecycleChain::account_encap(uint32_t operation, int sdk_result) const {
  if (account.object == nullptr) return;
  if (is_gen2(npu)) {
    jericho_encap_ARP_resource_stats_update(npu, operation, sdk_result, account.object, account.arp_kind, account.key);
  }
  jericho_encap_resource_stats_update(npu, operation, sdk_result, account.object, account.kind, account.key);
}

RecycleBuild::~RecycleBuild() {
  // The egress entry goes first, whichever was made first, and a failed delete is not reported.
  if (made_egress_) chain_.delete_egress();
  if (made_decap_) chain_.delete_decap();
}

int RecycleBuild::decap(std::optional<FaultPoint> point) {
  const int rc = guarded_if(point, [&] { return chain_.create_decap(); });
  // After a negative result the flag stays false, so the destructor does not delete an entry that
  // this build did not make.
  made_decap_ = rc >= 0;
  return rc;
}

int RecycleBuild::egress(std::optional<FaultPoint> point) {
  const int rc = guarded_if(point, [&] { return chain_.create_egress(); });
  made_egress_ = rc >= 0;
  return rc;
}

int RecycleBuild::encap(uint32_t* fec_id, std::optional<FaultPoint> point) const {
  const int rc = guarded_if(point, [&] { return chain_.create_encap(fec_id); });
  chain_.account_encap(resource_added, rc);
  return rc;
}
