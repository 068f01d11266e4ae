// SPAN sessions: on each NPU a mirror destination for the session's received traffic and one for its transmitted
// traffic, towards a port, a bundle, a pseudowire, an IP tunnel, a sub-interface encapsulation or nowhere. On the
// second generation the sub-interfaces that mirror their transmitted traffic share one more destination per NPU.
#include "common/callbacks.h"
#include "common/gport.h"
#include "common/npu.h"
#include "sdk/lif.h"
#include "sdk/mirror.h"
#include "tables/spansession.h"
#include "tuk/core.h"

namespace {

using Session = srv_spansession_st;

constexpr uint16_t no_local_port = 65535;
constexpr uint32_t local_port_destination = 0x243C0018;
constexpr uint32_t pseudowire_recycle_port = 144;
constexpr uint32_t pseudowire_local_gport = local_port_gport(pseudowire_recycle_port);
constexpr uint32_t black_hole_gport = 0x10000000;
constexpr uint32_t cpu_encap_purpose = 6;
constexpr uint8_t sub_intf_joins = 3;
constexpr uint8_t sub_intf_leaves = 4;

// The fields of one direction of the session.
struct Direction {
  bool is_tx;
  vog::Field<uint16_t> Session::*port;
  vog::Field<vog_hdl_t> Session::*tmport, Session::*lagport, Session::*pseudowire, Session::*tunnel;
  vog::Field<uint32_t> Session::*sysport, Session::*trunk, Session::*pw_encap, Session::*tunnel_id, Session::*sub_encap;
  vog::Elements<uint32_t> Session::*mirror_id;
};

constexpr Direction rx{false,
                       &Session::rx_port,
                       &Session::tmport_ref_rx,
                       &Session::lagport_ref_rx,
                       &Session::mplspweport_ref_rx,
                       &Session::iptunnelencap_ref_rx,
                       &Session::dst_sys_port_rx,
                       &Session::dst_trunk_rx,
                       &Session::pw_encap_id_rx,
                       &Session::tunnel_id_rx,
                       &Session::sub_if_encap_id_rx,
                       &Session::mirror_id_rx};
constexpr Direction tx{true,
                       &Session::tx_port,
                       &Session::tmport_ref_tx,
                       &Session::lagport_ref_tx,
                       &Session::mplspweport_ref_tx,
                       &Session::iptunnelencap_ref_tx,
                       &Session::dst_sys_port_tx,
                       &Session::dst_trunk_tx,
                       &Session::pw_encap_id_tx,
                       &Session::tunnel_id_tx,
                       &Session::sub_if_encap_id_tx,
                       &Session::mirror_id_tx};

// Only whether a reference is there counts.
bool has(const Session& session, vog::Field<vog_hdl_t> Session::*reference) { return (session.*reference).is_set(); }

uint32_t pseudowire_gport(const Session& session, const Direction& direction, uint32_t npu) {
  if (!direction.is_tx || !is_gen2(npu)) return pseudowire_local_gport;
  uint32_t sysport = 0;
  if (const int rc = tuk_fwdlib_sysport_rcy(pseudowire_recycle_port, &sysport))
    TRACE(VOG_SPANSESSION_ERROR__, "no system port for the recycle port", session.trans_id, npu, rc);
  return system_port_gport(sysport);
}

uint32_t gport_of(const Session& session, const Direction& direction, uint32_t npu) {
  uint32_t gport = black_hole_gport;
  if (has(session, direction.tmport)) {
    gport = system_port_gport(session.*direction.sysport);
  } else if (has(session, direction.lagport)) {
    gport = trunk_gport(session.*direction.trunk);
  } else if (session.*direction.port != no_local_port) {
    gport = local_port_destination;
  } else if (has(session, direction.pseudowire)) {
    gport = pseudowire_gport(session, direction, npu);
  }
  TRACE(VOG_SPANSESSION_VERBOSE__, "mirror destination", session.session_id, npu, direction.is_tx, gport);
  return gport;
}

struct Encapsulation {
  uint32_t id = 0;
  bool of_sub_intf = false;
};

Encapsulation encap_of(const Session& session, const Direction& direction) {
  if (session.*direction.port != no_local_port) return {tuk_glif_cpu_rsv_encap(cpu_encap_purpose)};
  if (has(session, direction.pseudowire)) return {session.*direction.pw_encap};
  if (has(session, direction.tunnel)) return {session.*direction.tunnel_id};
  if ((session.*direction.sub_encap).is_set()) return {session.*direction.sub_encap, true};
  return {};
}

// Answers the mapped result. `mirror_id` gives the id to reuse, or 0, and answers the destination's.
tuk_gulvatno create_destination(const Session& session, const Direction& direction, uint32_t npu, bool separate,
                                uint32_t& mirror_id) {
  const Encapsulation encap = encap_of(session, direction);
  const int rc =
      dnxsdk_spansession_destination_create(npu, session.trans_id, gport_of(session, direction, npu), encap.of_sub_intf,
                                            encap.id, session.session_id, session.*direction.port, /*reserved=*/0,
                                            session.attr_1, session.attr_2, &mirror_id, direction.is_tx && !separate);
  if (rc < 0)
    return FAILURE(code_of(rc), VOG_SPANSESSION_ERROR__, "mirror destination failed", session.trans_id, npu,
                   session.session_id, direction.is_tx, rc);
  TRACE(VOG_SPANSESSION_EVENT__, "mirror destination made", session.trans_id, npu, session.session_id, direction.is_tx,
        mirror_id);
  return result_ok;
}

// Answers the SDK's result.
int delete_destination(const Session& session, uint32_t npu, uint32_t mirror_id, bool is_tx) {
  const int rc = dnxsdk_spansession_destination_delete(npu, session.trans_id, session.session_id, mirror_id, is_tx);
  if (rc != 0) TRACE(VOG_SPANSESSION_ERROR__, "mirror destination delete failed", session.trans_id, npu, mirror_id, rc);
  return rc;
}

// The first sub-interface to join makes the shared TX destination, and the last to leave removes it.
tuk_gulvatno join_sub_intf(Session& session, uint32_t npu) {
  const uint16_t count = session.subif_tx_mirror_id_ref_cnt[npu];
  if (session.is_separate_tx_dst_valid != 0 && count == 0) {
    uint32_t id = 0;
    if (const tuk_gulvatno rc = create_destination(session, tx, npu, /*separate=*/true, id)) return rc;
    session.subif_mirror_id_tx.set(npu, id);
  }
  session.subif_tx_mirror_id_ref_cnt.set(npu, count + 1);
  session.subif_tx_mirror_id_allocated.set(1);
  return result_ok;
}

// A leave without a member changes nothing. The last member keeps its place while the shared destination cannot be
// deleted, so that its leave can be repeated and the session's delete still takes the destination away.
tuk_gulvatno leave_sub_intf(Session& session, uint32_t npu) {
  const uint16_t count = session.subif_tx_mirror_id_ref_cnt[npu];
  if (count == 0) return result_ok;
  const uint32_t id = session.subif_mirror_id_tx[npu];
  if (session.is_separate_tx_dst_valid != 0 && count == 1 && id >= 1) {
    if (const int rc = delete_destination(session, npu, id, /*is_tx=*/false); !is_removed(rc)) return code_of(rc);
    session.subif_mirror_id_tx.set(npu, 0);
  }
  session.subif_tx_mirror_id_ref_cnt.set(npu, count - 1);
  return result_ok;
}

tuk_gulvatno program(Session& session, bool is_update) {
  const uint32_t npu = tuk_core_get_npu_id(&session);
  if (session.is_drop_session != 0 || npu >= max_npus) return result_ok;
  if (is_gen2(npu) && session.mirror_intf_update_op == sub_intf_joins) return join_sub_intf(session, npu);
  if (is_gen2(npu) && session.mirror_intf_update_op == sub_intf_leaves) return leave_sub_intf(session, npu);

  if (session.is_rx_dst_valid != 0) {
    uint32_t id = is_update ? session.mirror_id_rx[npu] : 0;
    if (const tuk_gulvatno rc = create_destination(session, rx, npu, /*separate=*/false, id)) return rc;
    session.mirror_id_rx.set(npu, id);
  }
  if (session.is_tx_dst_valid == 0) return result_ok;
  uint32_t id = is_update ? session.mirror_id_tx[npu] : 0;
  if (const tuk_gulvatno rc = create_destination(session, tx, npu, /*separate=*/false, id)) {
    // A received-traffic destination that cannot be taken away keeps its id, so that the session's delete still can.
    if (!is_update && session.is_rx_dst_valid != 0 &&
        is_removed(delete_destination(session, npu, session.mirror_id_rx[npu], /*is_tx=*/false))) {
      session.mirror_id_rx.set(npu, 0);
    }
    return rc;
  }
  session.mirror_id_tx.set(npu, id);
  return result_ok;
}

// Deletes every destination of the NPU, and forgets the id of each that is gone, so that a delete that failed is
// repeated only for the destinations that stayed. Answers the first failure.
tuk_gulvatno unprogram(Session& session, uint32_t npu) {
  FirstSdkFailure failure;
  const auto remove = [&](vog::Elements<uint32_t> Session::*ids, bool is_tx) {
    const int rc = delete_destination(session, npu, (session.*ids)[npu], is_tx);
    if (is_removed(rc)) {
      (session.*ids).set(npu, 0);
    } else {
      failure.note(rc);
    }
  };
  if (session.mirror_id_rx[npu] > 0) remove(&Session::mirror_id_rx, /*is_tx=*/false);
  if (session.mirror_id_tx[npu] > 0) remove(&Session::mirror_id_tx, /*is_tx=*/true);
  if (session.subif_mirror_id_tx[npu] > 0 && session.subif_tx_mirror_id_ref_cnt[npu] != 0)
    remove(&Session::subif_mirror_id_tx, /*is_tx=*/false);
  return code_of(failure);
}

// An NPU that the session's mask no longer holds keeps nothing of it, or its delete would never reach it. One whose
// destinations cannot all be deleted stays in the mask with those that stayed, for the next update or the delete.
tuk_gulvatno leave(Session& session, const Session& old, uint32_t npu) {
  Session held = old;
  if (const tuk_gulvatno code = unprogram(held, npu)) {
    session.mirror_id_rx.set(npu, held.mirror_id_rx[npu]);
    session.mirror_id_tx.set(npu, held.mirror_id_tx[npu]);
    session.subif_mirror_id_tx.set(npu, held.subif_mirror_id_tx[npu]);
    return left_unless_failed(session, npu, code);
  }
  session.mirror_id_rx.set(npu, 0);
  session.mirror_id_tx.set(npu, 0);
  session.subif_mirror_id_tx.set(npu, 0);
  session.subif_tx_mirror_id_ref_cnt.set(npu, 0);
  return result_ok;
}

}  // namespace

tuk_gulvatno srv_spansession_create(srv_spansession_t session) { return program(*session, /*is_update=*/false); }

tuk_gulvatno srv_spansession_update(vog_srv_update_context_t* ctx) {
  Session& session = *vog_srv_base_to_spansession(ctx->new_obj);
  const Session& old = *vog_srv_base_to_spansession(ctx->old_obj);
  const uint32_t npu = tuk_core_get_npu_id(&session);
  if (leaves_mask(old, session)) return leave(session, old, npu);
  return program(session, /*is_update=*/true);
}

// The shared sub-interface destination goes too while sub-interfaces still use it, as its id goes with the session.
// A destination that stays keeps the session, whose delete can then be repeated.
tuk_gulvatno srv_spansession_delete(srv_spansession_t session) {
  const uint32_t npu = tuk_core_get_npu_id(session);
  return npu < max_npus ? unprogram(*session, npu) : result_ok;
}

GETS_SUCCEED(spansession)
