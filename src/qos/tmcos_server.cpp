// COS schedulers: each schedules one class of service of a TM port, on the port's connector.
#include "qos/tmcos_server.h"

#include "common/callbacks.h"
#include "common/npu.h"
#include "qos/scheduler.h"
#include "qos/voq.h"
#include "rdesc/tmport_connector.h"
#include "sdk/scheduler.h"

namespace {

// Chooses between the plain SDK calls and their `_v2` forms. It needs a descriptor from
// `descriptor_for_port`, which sets `is_local` for an ETM port or one with `use_l1port_pp`. The
// choice is made anew on each operation, not kept in the object.
bool is_hierarchical(const tm_cos_desc_t& desc) {
  return dnxsdk_is_hqos_enabled() || dnxsdk_is_physical_hqos_enabled() || desc.is_local != 0;
}

// Traces a failure, and answers the code.
tuk_gulvatno checked(int rc, const char* operation, srv_tmcos_t cos) {
  // Unlike the scheduler trees, where only a negative result is a failure, anything but BCM_E_NONE
  // is traced here.
  if (rc != BCM_E_NONE) {
    TRACE(VOG_TMCOS_ERROR__, "COS scheduler operation failed", cos->trans_id, cos->cos_key1, cos->cos_key2,
          cos->cos_key3, cos->cos_key4, operation, rc);
  }
  return code_of(rc);
}

// Serves update, delete and get, which share one signature. The type of the function passed
// selects between this overload and the next.
int run(decltype(dnxsdk_tm_cos_scheduler_update) operation, srv_tmcos_t cos, tm_cos_desc_t& desc) {
  return operation(cos->trans_id, cos->cos_key1, cos->cos_key2, cos->cos_key3, cos->cos_key4, &desc);
}

// Create also takes the port's first VOQ, between the second and third keys.
int run(decltype(dnxsdk_tm_cos_scheduler_create) operation, srv_tmcos_t cos, tm_cos_desc_t& desc) {
  return operation(cos->trans_id, cos->cos_key1, cos->cos_key2, first_voq(cos->voq_base), cos->cos_key3, cos->cos_key4,
                   &desc);
}

void copy_hqos_words(srv_tmcos_t cos, uint32_t (&words)[4]) {
  for (size_t i = 0; i < std::size(words); ++i) words[i] = cos->hqos_words[i];
}

// The members that create and update fill alike.
tm_cos_desc_t describe_parameters(srv_tmcos_t cos) {
  // The second and third parameters and the burst are missing here because create sends a fixed
  // burst and neither of the two, while update fills them in itself.
  auto desc = descriptor_for_port<tm_cos_desc_t>(cos->tmport_refhdl);
  desc.connector = cos->conn_map;
  desc.p1 = cos->cos_p1;
  desc.p4 = cos->cos_p4;
  desc.p5 = cos->cos_p5;
  desc.p6 = cos->cos_p6;
  desc.p7 = cos->cos_p7;
  desc.p8 = cos->cos_p8;
  desc.p9 = cos->cos_p9;
  desc.p10 = cos->cos_p10;
  return desc;
}

// Values come from the new object, but `gport` and `sched_id` from the old one, since they name
// the scheduler to change. The `has_` members tell the SDK which values differ: if `cos_p5` goes
// from 10 to 20, `p5` is 20 and `has_p5` is 1.
tm_cos_desc_t describe_changes(srv_tmcos_t cos, srv_tmcos_t old) {
  tm_cos_desc_t desc = describe_parameters(cos);
  desc.gport = old->gport;
  desc.sched_id = old->sched_id;
  desc.voq = first_voq(cos->voq_base);
  desc.etm_word = cos->etm_word;
  desc.p2 = cos->cos_p2.value_or(0);
  desc.p3 = cos->cos_p3;
  desc.burst = cos->shaper_burst;
  desc.has_p1 = cos->cos_p1 != old->cos_p1;
  desc.has_p5 = cos->cos_p5 != old->cos_p5;
  desc.has_p7 = cos->cos_p7 != old->cos_p7;
  // A change of the seventh parameter alone flags the sixth too, so `needs_programming` can do
  // without testing `has_p7`.
  desc.has_p6 = cos->cos_p6 != old->cos_p6 || desc.has_p7 != 0;
  desc.has_p8 = cos->cos_p8 != old->cos_p8;
  desc.has_p10 = cos->cos_p10 != old->cos_p10;
  desc.has_burst = cos->shaper_burst != old->shaper_burst;
  return desc;
}

// A new gport or connector alone is only recorded, on which `srv_etm_tmcos_set_conn` relies.
bool needs_programming(const tm_cos_desc_t& desc, srv_tmcos_t old) {
  // The ninth and third parameters have no flag and are compared directly. Changes to other
  // members, such as `cos_p4` or `etm_word`, are sent only along with one that counts here.
  return (desc.has_p1 | desc.has_p5 | desc.has_p6 | desc.has_p8 | desc.has_p10 | desc.has_burst) != 0 ||
         desc.p9 != old->cos_p9 || desc.p3 != old->cos_p3;
}

// Another scheduler of an ETM port may have moved the port to a new connector.
void follow_moved_connector(srv_tmcos_t cos, tm_cos_desc_t& desc) {
  if (desc.is_etm == 0) return;
  const uint32_t connector = rdesc_tmport_connector_get_etm_conn_map(cos->rdesc_tmport_hdl);
  // Zero means that the port's descriptor names no connector, and the object's own then stands.
  if (connector == 0 || connector == cos->conn_map) return;
  TRACE(VOG_TMCOS_VERBOSE__, "connector has moved", cos->trans_id, cos->conn_map, connector);
  // Object and descriptor change together, so that the SDK call that follows and the stored object
  // name the same connector.
  cos->conn_map.set(connector);
  desc.connector = connector;
}

// Tells the TM port and its other schedulers too, through the port's descriptor.
void record_connector(srv_tmcos_t cos, const tm_cos_desc_t& desc) {
  cos->conn_map.set(desc.connector);
  cos->gport.set(desc.gport);
  // With HQoS enabled, or without a descriptor handle, the change stays in this scheduler's own
  // object.
  if (!dnxsdk_is_hqos_enabled() && cos->rdesc_tmport_hdl != 0) {
    rdesc_tmport_connector_set_etm_conn_map(cos->rdesc_tmport_hdl, desc.connector);
    rdesc_tmport_connector_set_etm_connector_id(cos->rdesc_tmport_hdl, desc.connector);
  }
  TRACE(VOG_TMCOS_VERBOSE__, "connector changed", cos->trans_id, desc.connector, desc.gport);
}

int update_hierarchical(srv_tmcos_t cos, srv_tmcos_t old, tm_cos_desc_t& desc) {
  copy_hqos_words(cos, desc.update_hqos_words);
  // Any nonzero result ends the update before the scheduler is touched. The SDK's own code appears
  // only in the trace; the caller gets BCM_E_RESOURCE.
  if (const int rc =
          dnxsdk_tm_low_rate_processing(cos->trans_id, cos->cos_key1, cos->cos_key2, desc.voq, cos->cos_key3, &desc)) {
    TRACE(VOG_TMCOS_ERROR__, "low-rate processing failed", cos->trans_id, desc.voq, rc);
    return BCM_E_RESOURCE;
  }
  // Compared only after the low-rate call, which had the descriptor by pointer. The difference can
  // also come from the request or from `follow_moved_connector`. The connector is recorded before
  // the update runs, and stays so if that update fails.
  if (desc.connector != old->conn_map) record_connector(cos, desc);
  return run(dnxsdk_tm_cos_scheduler_update_v2, cos, desc);
}

// After a get the `has_` members are readings too. `cos_v2` to `cos_v4` receive the same three
// flags that create takes from them.
void store_reading(srv_tmcos_t cos, const tm_cos_desc_t& desc) {
  cos->conn_map.set(desc.connector);
  cos->cos_v2.set(desc.has_p5);
  cos->cos_v3.set(desc.has_p6);
  cos->cos_v4.set(desc.has_p8);
  cos->cos_v5.set(desc.has_p10);
  cos->cos_v6.set(desc.has_burst);
  cos->cos_p5.set(desc.p5);
  cos->cos_p6.set(desc.p6);
  cos->cos_p8.set(desc.p8);
  cos->cos_p9.set(desc.p9);
  cos->cos_p10.set(desc.p10);
  cos->shaper_burst.set(desc.burst);
}

// Visits the port's schedulers, of which it has at most one a class. False when there is no key object to walk with.
template <class Visit>
bool for_schedulers_of(uint32_t pp_port, uint32_t voq, Visit visit) {
  // One object serves the whole walk: each step refills it and continues from it, so a visitor
  // must leave its key alone. A port without schedulers still answers true.
  const KeyObject<srv_tmcos_st> cos;
  if (cos == nullptr) return false;
  uint32_t matches = 0;
  for (tuk_gulvatno rc = tuk_srv_tmcos_get_first(cos); rc == result_ok; rc = tuk_srv_tmcos_get_next(cos)) {
    if (cos->pp_port != pp_port || first_voq(cos->voq_base) != voq) continue;
    visit(cos);
    // The eighth match ends the walk early, since a port can have no further scheduler.
    if (++matches == num_traffic_classes) break;
  }
  return true;
}

}  // namespace

tuk_gulvatno srv_tmcos_create(srv_tmcos_t cos) {
  tm_cos_desc_t desc = describe_parameters(cos);
  // There is no old object to compare with, so these flags come from the object.
  desc.has_p4 = cos->cos_v1;
  desc.has_p5 = cos->cos_v2;
  desc.has_p6 = cos->cos_v3;
  desc.has_p8 = cos->cos_v4;
  // The fixed burst is always flagged. The object's `shaper_burst` is not altered.
  desc.has_burst = 1;
  desc.burst = initial_shaper_burst;
  TRACE(VOG_TMCOS_EVENT__, "creating COS scheduler", cos->trans_id, desc.is_local, desc.is_etm);

  const bool hierarchical = is_hierarchical(desc);
  if (hierarchical) copy_hqos_words(cos, desc.create_hqos_words);
  const int rc = run(hierarchical ? dnxsdk_tm_cos_scheduler_create_v2 : dnxsdk_tm_cos_scheduler_create, cos, desc);
  if (const tuk_gulvatno code = checked(rc, "create", cos)) return code;

  // The SDK answers both through the descriptor. Later calls name the scheduler by them, so they
  // are stored only once the create has succeeded.
  cos->gport.set(desc.gport);
  cos->sched_id.set(desc.sched_id);
  TRACE(VOG_TMCOS_EVENT__, "COS scheduler created", cos->trans_id, desc.gport, desc.sched_id);
  return result_ok;
}

tuk_gulvatno srv_tmcos_update(vog_srv_update_context_t* ctx) {
  const srv_tmcos_t cos = vog_srv_base_to_tmcos(ctx->new_obj);
  const srv_tmcos_t old = vog_srv_base_to_tmcos(ctx->old_obj);
  tm_cos_desc_t desc = describe_changes(cos, old);
  if (!needs_programming(desc, old)) {
    TRACE(VOG_TMCOS_EVENT__, "COS scheduler unchanged", cos->trans_id);
    return result_ok;
  }

  // This must come before the SDK call, which otherwise would name the connector that the port has
  // left.
  follow_moved_connector(cos, desc);
  const int rc =
      is_hierarchical(desc) ? update_hierarchical(cos, old, desc) : run(dnxsdk_tm_cos_scheduler_update, cos, desc);
  // The SDK can answer another scheduler id through the descriptor, and the next update or delete
  // has to use that one.
  if (desc.sched_id != old->sched_id) cos->sched_id.set(desc.sched_id);
  // The third parameter of one update is the second of the next.
  if (desc.p3 != old->cos_p2) cos->cos_p2.set(desc.p3);
  return checked(rc, "update", cos);
}

tuk_gulvatno srv_tmcos_delete(srv_tmcos_t cos) {
  auto desc = descriptor_for_port<tm_cos_desc_t>(cos->tmport_refhdl);
  desc.gport = cos->gport;
  desc.sched_id = cos->sched_id;
  desc.connector = cos->conn_map;
  desc.p2 = cos->cos_p2.value_or(0);
  desc.p3 = cos->cos_p3;
  // The port may have moved since this scheduler was last written, and the delete must name the
  // present connector.
  follow_moved_connector(cos, desc);
  // A scheduler that is still there keeps its object for the repeated delete.
  const int rc =
      run(is_hierarchical(desc) ? dnxsdk_tm_cos_scheduler_delete_v2 : dnxsdk_tm_cos_scheduler_delete, cos, desc);
  return checked(rc, "delete", cos);
}

tuk_gulvatno srv_tmcos_get_internal(srv_tmcos_t cos) {
  if (active_npus_of(cos->obj_npu_mask).empty()) return result_ok;
  auto desc = descriptor_for_port<tm_cos_desc_t>(cos->tmport_refhdl);
  desc.gport = cos->gport;
  desc.p1 = cos->cos_p1;
  desc.p9 = cos->cos_p9;
  desc.p10 = cos->cos_p10;
  // Only here is the connector given beforehand, and a zero is passed on as it is. In the other
  // cases it starts blank. Whatever the descriptor holds after the call goes into `conn_map`.
  if (desc.is_etm != 0 && !dnxsdk_is_hqos_enabled()) {
    desc.connector = rdesc_tmport_connector_get_etm_conn_map(cos->rdesc_tmport_hdl);
  }
  const int rc = run(is_hierarchical(desc) ? dnxsdk_tm_cos_scheduler_get_v2 : dnxsdk_tm_cos_scheduler_get, cos, desc);
  if (const tuk_gulvatno code = checked(rc, "get", cos)) return code;
  store_reading(cos, desc);
  return result_ok;
}

tuk_gulvatno srv_tmcos_get(srv_tmcos_t cos) { return srv_tmcos_get_internal(cos); }

SUCCEEDS(tmcos, get_first, get_gt_eq, get_next)

void srv_etm_tmcos_set_conn(uint32_t tag, uint32_t pp_port, uint32_t voq, uint32_t conn_map, uint32_t gport) {
  const bool walked = for_schedulers_of(pp_port, voq, [&](srv_tmcos_t cos) {
    // Nothing but these two members changes, so `needs_programming` finds nothing to send.
    cos->gport.set(gport);
    cos->conn_map.set(conn_map);
    tuk_srv_tmcos_update(cos);
  });
  if (!walked) TRACE(VOG_TMCOS_ERROR__, "no key object for the connector change", tag, pp_port, conn_map, voq);
}

void srv_tmcos_get_params(uint32_t tag, uint32_t pp_port, uint32_t word, uint32_t voq, uint32_t* max_bw,
                          uint32_t* burst, uint32_t* weight) {
  const bool walked = for_schedulers_of(pp_port, voq, [&](srv_tmcos_t cos) {
    // Keeps the writes inside the caller's arrays of eight: a class of 8 would land one past the
    // end.
    if (cos->cos >= num_traffic_classes) return;
    // The class is the index, not the order of the walk: the scheduler of class 3 fills entry 3
    // even if it is found first. The values are those of the object, with no hardware read in this
    // function.
    max_bw[cos->cos] = cos->max_bw;
    burst[cos->cos] = cos->shaper_burst;
    weight[cos->cos] = cos->weight;
    TRACE(VOG_TMCOS_VERBOSE__, "scheduler parameters", tag, pp_port, word, cos->cos, cos->max_bw, cos->shaper_burst,
          cos->weight);
  });
  if (!walked) TRACE(VOG_TMCOS_ERROR__, "no key object for the parameter read", tag, pp_port, word, voq);
}
