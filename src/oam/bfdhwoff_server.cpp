// BFD sessions offloaded to the OAM engine: one endpoint a session, made, changed and read back on the session's NPU.
#include <algorithm>
#include <cstring>

#include "common/callbacks.h"
#include "common/npu.h"
#include "sdk/error.h"
#include "sdk/oam.h"
#include "tables/bfdhwoff.h"
#include "tables/bfdoff.h"
#include "tables/bfdoffstats.h"
#include "vog/attributes.h"

namespace {

using Address = std::array<uint8_t, 16>;

void copy_address(const Address& from, uint8_t (&to)[16]) { std::copy(from.begin(), from.end(), to); }

uint32_t word_of(const Address& bytes, size_t index) {
  uint32_t word = 0;
  std::memcpy(&word, bytes.data() + index * sizeof(word), sizeof(word));
  return word;
}

// The endpoint's parameters as the engine takes them. Words that an update alone carries stay zero in a create.
bfd_endpoint_t endpoint_of(const srv_bfdhwoff_st& session, bool for_update) {
  bfd_endpoint_t endpoint{};
  endpoint.bfd_f1 = session.bfd_f1;
  endpoint.endpoint_id = session.endpoint_id;
  endpoint.bfd_f3 = session.bfd_f3;
  endpoint.bfd_f4 = session.bfd_f4;
  endpoint.bfd_f5 = session.is_ipv6 != 0 && session.bfd_f31 != 0 ? session.bfd_f6.get() : session.bfd_f5.get();
  copy_address(session.bfd_f7, endpoint.bfd_f7);
  endpoint.bfd_f8 = session.bfd_f8;
  endpoint.bfd_f9 = session.bfd_f9;
  endpoint.bfd_f10 = session.bfd_f10;
  if (session.is_ipv6 != 0) {
    copy_address(session.bfd_f13, endpoint.bfd_f13);
    copy_address(session.bfd_f14, endpoint.bfd_f14);
  } else {
    endpoint.bfd_f11 = session.bfd_f11;
    endpoint.bfd_f12 = session.bfd_f12;
  }
  endpoint.bfd_f15 = session.bfd_f15;
  endpoint.bfd_f16 = session.bfd_f16;
  endpoint.bfd_f17 = session.bfd_f17;
  endpoint.bfd_f18 = session.bfd_f18;
  endpoint.bfd_f19 = session.bfd_f19;
  endpoint.bfd_f20 = session.bfd_f20;
  endpoint.bfd_f21 = session.bfd_f21;
  if (for_update) {
    endpoint.bfd_f22 = session.bfd_f22;
    endpoint.bfd_f24 = session.bfd_f24;
  }
  endpoint.bfd_f23 = session.bfd_f23;
  endpoint.bfd_f25 = session.bfd_f25;
  endpoint.bfd_f26 = session.bfd_f26;
  endpoint.bfd_f27 = session.bfd_f27;
  endpoint.bfd_f28 = session.bfd_f28;
  endpoint.bfd_f29 = session.bfd_f29;
  endpoint.bfd_f30 = session.bfd_f30;
  endpoint.bfd_f31 = session.bfd_f31;
  endpoint.l3_rif = session.l3_rif;
  endpoint.bfd_f32 = session.bfd_f32;
  endpoint.bfd_f33 = session.bfd_f33;
  endpoint.is_ipv6 = session.is_ipv6;
  endpoint.bfd_f34 = session.bfd_f34;
  endpoint.bfd_f35 = session.bfd_f35;
  endpoint.bfd_f36 = session.bfd_f36;
  return endpoint;
}

// What the engine is to look at again, and why.
bfd_change_t change_of(const srv_bfdhwoff_st& now, const srv_bfdhwoff_st& before) {
  bfd_change_t change{.changes = 0, .reason = BfdReason::none};
  const bool parameters_change_reason = now.bfd_f30 == 0 && now.bfd_f31 == 0;
  if (word_of(now.bfd_f7, 0) != word_of(before.bfd_f7, 0)) {
    change.changes |= bfd_change_parameters;
    if (parameters_change_reason) change.reason = BfdReason::changed;
  } else if (now.bfd_flag_a != 0) {
    change.reason = BfdReason::flag_set;
  }
  if (word_of(now.bfd_f7, 1) != word_of(before.bfd_f7, 1)) change.changes |= bfd_change_parameters;
  if (now.bfd_f8 != before.bfd_f8) {
    change.changes |= bfd_change_parameters;
    if (parameters_change_reason) change.reason = BfdReason::changed;
  }
  if (now.bfd_f5 != before.bfd_f5) change.reason = BfdReason::changed;
  if (now.bfd_f11 != before.bfd_f11) {
    change.changes |= bfd_change_addresses;
    change.reason = before.bfd_f11 == 0 ? BfdReason::address_added
                    : now.bfd_f11 == 0  ? BfdReason::address_removed
                                        : BfdReason::changed;
  }
  if (now.bfd_f13.get() != before.bfd_f13.get() || now.bfd_f14.get() != before.bfd_f14.get()) {
    change.changes |= bfd_change_addresses;
  }
  return change;
}

void store_readback(srv_bfdhwoff_t session, const bfd_endpoint_t& endpoint) {
  session->hardware_packets_in.set(endpoint.packets_in);
  session->hardware_packets_out.set(endpoint.packets_out);
  session->hardware_packets_drop.set(endpoint.packets_drop);
  session->hardware_packets_auth_drop.set(endpoint.packets_auth_drop);
  session->hardware_local_state.set(endpoint.local_state);
  session->hardware_remote_state.set(endpoint.remote_state);
  session->hardware_local_discr.set(endpoint.local_discr);
  session->hardware_remote_discr.set(endpoint.remote_discr);
  session->hardware_bfd_detection_time.set(endpoint.detection_time);
  session->hardware_local_min_tx.set(endpoint.local_min_tx);
  session->hardware_local_min_rx.set(endpoint.local_min_rx);
  session->hardware_remote_min_tx.set(endpoint.remote_min_tx);
  session->hardware_remote_min_rx.set(endpoint.remote_min_rx);
  std::copy(std::begin(endpoint.dst_ip6_addr), std::end(endpoint.dst_ip6_addr),
            session->hardware_dst_ip6_addr.edit().begin());
  std::copy(std::begin(endpoint.src_ip6_addr), std::end(endpoint.src_ip6_addr),
            session->hardware_src_ip6_addr.edit().begin());
  session->hardware_ip_tos.set(endpoint.ip_tos);
  session->hardware_ip_ttl.set(endpoint.ip_ttl);
}

// A read that fails leaves the values read before.
tuk_gulvatno read_back(srv_bfdhwoff_t session) {
  const uint8_t npu = session->npu_id;
  if (is_gen2(npu) || session->is_ipv6 == 0) return result_ok;
  bfd_endpoint_t endpoint = endpoint_of(*session, /*for_update=*/false);
  if (const int rc = dnxsdk_bfd_endpoint_get(npu, session->bfd_f16, &endpoint)) {
    return FAILURE(static_cast<tuk_gulvatno>(rc), VOG_BFDHWOFF_ERROR__, "endpoint not read", session->endpoint_id);
  }
  store_readback(session, endpoint);
  return result_ok;
}

}  // namespace

tuk_gulvatno srv_bfdhwoff_create(srv_bfdhwoff_t session) {
  bfd_endpoint_t endpoint = endpoint_of(*session, /*for_update=*/false);
  if (const int rc = dnxsdk_bfd_endpoint_create(session->npu_id, &endpoint)) {
    return FAILURE(static_cast<tuk_gulvatno>(rc), VOG_BFDHWOFF_ERROR__, "endpoint not made", session->endpoint_id);
  }
  TRACE(VOG_BFDHWOFF_EVENT__, "endpoint made", session->endpoint_id);
  return result_ok;
}

tuk_gulvatno srv_bfdhwoff_update(vog_srv_update_context_t* ctx) {
  const srv_bfdhwoff_t session = vog_srv_base_to_bfdhwoff(ctx->new_obj);
  const srv_bfdhwoff_t before = vog_srv_base_to_bfdhwoff(ctx->old_obj);
  uint32_t changed_field = 0xFFFFFFFF;
  const bool changed = vog_bfdhwoff_is_attrib_changed(session, before, /*trans=*/0, &changed_field);
  if (!changed && session->bfd_f22 == 0) {
    TRACE(VOG_BFDHWOFF_EVENT__, "nothing changed", session->endpoint_id);
    return result_ok;
  }

  bfd_endpoint_t endpoint = endpoint_of(*session, /*for_update=*/true);
  if (session->bfd_f33 != 0) session->bfd_f33.set(0);
  if (session->bfd_f34 != 0) session->bfd_f34.set(0);
  bfd_change_t change = before != nullptr ? change_of(*session, *before) : bfd_change_t{};
  const int rc = dnxsdk_bfd_endpoint_update(session->npu_id, &endpoint, &change);
  session->bfd_f27.set(1);
  if (rc != 0) {
    return FAILURE(static_cast<tuk_gulvatno>(rc), VOG_BFDHWOFF_ERROR__, "endpoint not changed", session->endpoint_id);
  }
  TRACE(VOG_BFDHWOFF_EVENT__, "endpoint changed", session->endpoint_id, change.changes, change.reason);
  if (session->bfd_f36 != 0) {
    TRACE(VOG_BFDHWOFF_EVENT__, "endpoint goes after its update", session->endpoint_id);
    srv_bfdhwoff_delete(session);
  }
  return result_ok;
}

tuk_gulvatno srv_bfdhwoff_delete(srv_bfdhwoff_t session) {
  const int rc = session->is_ipv6 != 0
                     ? dnxsdk_ipv6_bfd_endpoint_delete(session->npu_id, session->endpoint_id)
                     : dnxsdk_bfd_endpoint_delete(session->npu_id, session->endpoint_id, session->bfd_f32);
  // An endpoint that the engine no longer has is gone, as after an update that took it away: the session can go.
  // Any other failure keeps the session, so that the delete can be repeated.
  if (rc == BCM_E_NOT_FOUND) {
    TRACE(VOG_BFDHWOFF_ERROR__, "endpoint not deleted", session->endpoint_id, rc);
    return result_ok;
  }
  if (rc != 0) {
    return FAILURE(static_cast<tuk_gulvatno>(rc), VOG_BFDHWOFF_ERROR__, "endpoint not deleted", session->endpoint_id);
  }
  return result_ok;
}

// A client's get is told when the endpoint could not be read; a walk goes on past it.
tuk_gulvatno srv_bfdhwoff_get(srv_bfdhwoff_t session) { return read_back(session); }
tuk_gulvatno srv_bfdhwoff_get_first(srv_bfdhwoff_t session) {
  read_back(session);
  return result_ok;
}
tuk_gulvatno srv_bfdhwoff_get_gt_eq(srv_bfdhwoff_t session) {
  read_back(session);
  return result_ok;
}
tuk_gulvatno srv_bfdhwoff_get_next(srv_bfdhwoff_t session) {
  read_back(session);
  return result_ok;
}

SUCCEEDS(bfdoff, create, delete)
UPDATE_ONLY_TRACES(bfdoff, VOG_BFDOFF_VERBOSE__)
GETS_SUCCEED(bfdoff)
SUCCEEDS(bfdoffstats, create, delete)
UPDATE_ONLY_TRACES(bfdoffstats, VOG_BFDOFFSTATS_VERBOSE__)
GETS_SUCCEED(bfdoffstats)
