// Multicast software offload: an entry for the group, with an encapsulation attached.
#include "common/callbacks.h"
#include "sdk/swoff.h"
#include "tables/bundle_swoff.h"
#include "tables/mcidswoff.h"

// After a failed attach the entry stays, for the delete to remove or a retry to attach to.
tuk_gulvatno srv_mcidswoff_create(srv_mcidswoff_t group) {
  const int created = dnxsdk_mcidswoff_create(group->unit, group->mcid);
  if (created != BCM_E_NONE && !(created == BCM_E_EXISTS && is_retry(group))) {
    return FAILURE(created, VOG_BUNDLE_SWOFF_ERROR__, "multicast entry create failed", group->unit, group->mcid);
  }
  if (const int rc = dnxsdk_mcidswoff_encap_attach(group->unit, group->encap_word_1, group->encap_byte_1,
                                                   group->encap_word_2, group->encap_byte_2, group->mcid);
      rc < 0) {
    return FAILURE(code_of(rc), VOG_BUNDLE_SWOFF_ERROR__, "encapsulation attach failed", group->unit, group->mcid);
  }
  return result_ok;
}

tuk_gulvatno srv_mcidswoff_delete(srv_mcidswoff_t group) {
  const int detached = dnxsdk_mcidswoff_encap_detach(group->unit, group->encap_word_1, group->encap_byte_1,
                                                     group->encap_word_2, group->encap_byte_2, group->mcid);
  TRACE(detached != BCM_E_NONE ? VOG_BUNDLE_SWOFF_ERROR__ : VOG_BUNDLE_SWOFF_EVENT__, "encapsulation detach",
        group->unit, group->mcid, detached);
  const int deleted = dnxsdk_mcidswoff_delete(group->unit, group->mcid);
  TRACE(deleted != BCM_E_NONE ? VOG_BUNDLE_SWOFF_ERROR__ : VOG_BUNDLE_SWOFF_EVENT__, "multicast entry delete",
        group->unit, group->mcid, deleted);
  return result_ok;
}

SUCCEEDS(mcidswoff, update)
GETS_SUCCEED(mcidswoff)
