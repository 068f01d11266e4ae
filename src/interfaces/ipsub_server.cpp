// IP subscribers: each is an address on the LIF of an L2 sub-interface.
#include "interfaces/ipsub_server.h"

#include "common/fields.h"
#include "common/npu.h"
#include "common/objects.h"
#include "common/trace.h"
#include "sdk/l2_access.h"
#include "tables/ipsub.h"
#include "tables/l2intf.h"

namespace {

tuk_gulvatno find_lif(uint32_t ifh, uint32_t& lif) {
  const KeyObject<srv_l2intf_st> l2intf({.intf = ifh});
  const tuk_gulvatno rc = tuk_srv_l2intf_get(l2intf);
  if (rc == result_ok) {
    lif = l2intf->gport_id_lif;
  } else {
    TRACE(VOG_SUBSCRIBER_ERROR__, "sub-interface not found", rc, gulvat_strerror(rc));
  }
  return rc;
}

using SdkWrite = decltype(dnxsdk_ipsub_add);

tuk_gulvatno write_on(uint32_t lif, srv_ipsub_t subscriber, SdkWrite* write, uint32_t attribute) {
  return write(subscriber->trans_id, vog_srv_ipsub_get_npu_id(subscriber), lif, &subscriber->ipsub_addr.get(),
               attribute);
}

tuk_gulvatno write_on(uint32_t lif, srv_ipsub_t subscriber, SdkWrite* write) {
  return write_on(lif, subscriber, write, subscriber->ipsub_attr);
}

// The NPU notes the LIF that its entry is on.
tuk_gulvatno add_on(uint32_t lif, srv_ipsub_t subscriber, uint32_t npu) {
  const tuk_gulvatno rc = write_on(lif, subscriber, dnxsdk_ipsub_add);
  if (rc == result_ok) {
    subscriber->holds_entry.set(npu, true);
    subscriber->entry_lif.set(npu, lif);
  }
  return rc;
}

// A sub-interface that came back on another LIF leaves the entry on the one that it had: the entry goes from there,
// with the attribute that it was written with, and is added on the new one. One already gone from there is added all
// the same; one that cannot go stays where it is, for the next update or the delete.
tuk_gulvatno move_entry(srv_ipsub_t subscriber, srv_ipsub_t old, uint32_t npu, uint32_t lif) {
  const tuk_gulvatno removed = write_on(subscriber->entry_lif[npu], subscriber, dnxsdk_ipsub_delete, old->ipsub_attr);
  if (removed != result_ok && removed != static_cast<tuk_gulvatno>(BCM_E_NOT_FOUND)) return removed;
  forget(subscriber->holds_entry, npu);
  return add_on(lif, subscriber, npu);
}

}  // namespace

uint32_t srv_ipsub_get_l2intf_lif(uint32_t ifh) {
  uint32_t lif = 0;
  find_lif(ifh, lif);
  return lif;
}

tuk_gulvatno srv_ipsub_create(srv_ipsub_t subscriber) {
  const uint32_t npu = vog_srv_ipsub_get_npu_id(subscriber);
  uint32_t lif = 0;
  if (const tuk_gulvatno rc = find_lif(subscriber->intf, lif)) return rc;
  return add_on(lif, subscriber, npu);
}

// An NPU that the subscriber's mask no longer holds deletes it, or its delete would never reach it. One without the
// subscriber has none to update, and adds it as the create does: one that joins, or whose join failed and is
// retried, which then no longer joins. One whose entry is on a LIF that the sub-interface no longer has moves it.
tuk_gulvatno srv_ipsub_update(vog_srv_update_context_t* ctx) {
  const srv_ipsub_t subscriber = vog_srv_base_to_ipsub(ctx->new_obj);
  const srv_ipsub_t old = vog_srv_base_to_ipsub(ctx->old_obj);
  const uint32_t npu = vog_srv_ipsub_get_npu_id(subscriber);
  if (leaves_mask(*old, *subscriber)) {
    const tuk_gulvatno rc = srv_ipsub_delete(old);
    if (rc == result_ok) forget(subscriber->holds_entry, npu);
    return left_unless_failed(*subscriber, npu, rc);
  }
  if (!subscriber->holds_entry[npu]) return srv_ipsub_create(subscriber);
  uint32_t lif = 0;
  if (const tuk_gulvatno rc = find_lif(subscriber->intf, lif)) return rc;
  if (lif != subscriber->entry_lif[npu]) return move_entry(subscriber, old, npu, lif);
  return write_on(lif, subscriber, dnxsdk_ipsub_update);
}

// An NPU where no create added the subscriber has none. The delete of a sub-interface leaves its subscribers' entries,
// which the subscriber's delete then finds on the LIF that they were added to, wherever the sub-interface has gone
// since.
tuk_gulvatno srv_ipsub_delete(srv_ipsub_t subscriber) {
  const uint32_t npu = vog_srv_ipsub_get_npu_id(subscriber);
  if (!subscriber->holds_entry[npu]) return result_ok;
  // The lookup traces a sub-interface that is gone.
  uint32_t lif = 0;
  find_lif(subscriber->intf, lif);
  return write_on(subscriber->entry_lif[npu], subscriber, dnxsdk_ipsub_delete);
}
