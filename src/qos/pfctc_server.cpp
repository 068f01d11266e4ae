// The PFC thresholds of a port's traffic class. The port's create makes the classes, so only changes are programmed.
#include "common/callbacks.h"
#include "sdk/pfc.h"
#include "tables/pfctc.h"

tuk_gulvatno srv_pfctc_create(srv_pfctc_t tc) {
  TRACE(VOG_PFCTC_EVENT__, "PFC traffic class created", tc->trans_id, tc->port_word, tc->traffic_class);
  return result_ok;
}

tuk_gulvatno srv_pfctc_delete(srv_pfctc_t tc) {
  TRACE(VOG_PFCTC_EVENT__, "PFC traffic class deleted", tc->trans_id, tc->port_word, tc->traffic_class);
  return result_ok;
}

tuk_gulvatno srv_pfctc_update(vog_srv_update_context_t* ctx) {
  const srv_pfctc_t tc = vog_srv_base_to_pfctc(ctx->new_obj);
  const srv_pfctc_t old = vog_srv_base_to_pfctc(ctx->old_obj);
  if (tc->pfc_value_a == old->pfc_value_a && tc->pfc_value_b == old->pfc_value_b &&
      tc->pfc_value_c == old->pfc_value_c) {
    return result_ok;
  }
  const int rc =
      dnxsdk_tm_pfctc_update(tc->port_word, tc->traffic_class, tc->pfc_value_b, tc->pfc_value_a, tc->pfc_value_c);
  if (rc >= 0) return result_ok;
  TRACE(VOG_PFCTC_ERROR__, "PFC threshold update failed", tc->trans_id, tc->port_word, tc->traffic_class);
  return rc;
}

GETS_SUCCEED(pfctc)
