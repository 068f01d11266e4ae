// On the second generation a physical port's egress MTU is a profile, which it shares with the ports of the same MTU.
#include "core/l1port_mtu.h"

#include "common/callbacks.h"
#include "common/fields.h"
#include "common/mtu_profile.h"
#include "common/npu.h"
#include "core/l1port_change.h"
#include "services/errmsg.h"

namespace {

MtuProfile profile_of(srv_l1port_t port) {
  return {.kind = MtuKind::port,
          .descriptor = port->rdesc_portmtuprofile,
          .mtu = port->mtu,
          .trans = port->trans_id,
          .error_point = VOG_L1PORT_ERROR__};
}

bool needs_profile(srv_l1port_t port) { return is_gen2(port->device) && port->mtu != 0; }

bool changes_profile(srv_l1port_t port, srv_l1port_t old) {
  return is_gen2(port->device) && asks_for(port, PortChange::mtu) && port->mtu != old->mtu;
}

// A port for which no profile is left goes without an MTU, rather than without service.
void srv_l1port_mtu_profile_alloc(rdesc_ctx_t* ctx) {
  const srv_l1port_t port = vog_srv_base_to_l1port(ctx->new_obj);
  if (!needs_profile(port)) return;
  const tuk_gulvatno rc = profile_of(port).allocate();
  if (rc == result_ok) return;

  TRACE(VOG_L1PORT_ERROR__, "no MTU profile for the port", port->intf, port->pp_port_id, port->mtu, port->trans_id, rc);
  qv_syslog(severity_warning,
            "portmtu profile exceeded for physical ifh,0x%x,pp_port_id,%u,trans_id,%u,,mtu,%d,setting it to MTU value "
            "0. This may be transient issue please check MTU value in tuk l1port dump and 'dbal table dump "
            "table=ETPP_TRAP_MTU_MAP'to check final stateto recover explicit MTU set is required on interface",
            port->intf.get(), port->pp_port_id.get(), port->trans_id, static_cast<int>(port->mtu));
  port->mtu.set(0);
}

int traced_move(int rc, srv_l1port_t port) {
  if (rc != BCM_E_NONE) {
    TRACE(VOG_L1PORT_ERROR__, "MTU profile move failed", port->trans_id, port->intf, port->pp_port_id, port->mtu,
          port->device, rc);
  }
  return rc;
}

}  // namespace

uint32_t dnx_j2_mtu_profile_get(srv_l1port_t port) { return mtu_profile_number(port->rdesc_portmtuprofile); }

int srv_l1port_rdesc_create_mtu_util(srv_l1port_t port) {
  return needs_profile(port) ? profile_of(port).take_reference(port->device) : BCM_E_NONE;
}

int srv_l1port_rdesc_free_mtu_util(srv_l1port_t port) {
  return needs_profile(port) ? profile_of(port).drop_reference(port->device) : BCM_E_NONE;
}

int srv_l1port_rdesc_update_mtu_util(vog_srv_update_context_t* ctx) {
  const srv_l1port_t port = vog_srv_base_to_l1port(ctx->new_obj);
  if (!changes_profile(port, vog_srv_base_to_l1port(ctx->old_obj))) return BCM_E_NONE;
  return traced_move(srv_l1port_rdesc_create_mtu_util(port), port);
}

int srv_l1port_rdesc_update_mtu_free_util(vog_srv_update_context_t* ctx) {
  const srv_l1port_t port = vog_srv_base_to_l1port(ctx->new_obj);
  const srv_l1port_t old = vog_srv_base_to_l1port(ctx->old_obj);
  if (!changes_profile(port, old)) return BCM_E_NONE;
  return traced_move(srv_l1port_rdesc_free_mtu_util(old), port);
}

tuk_gulvatno srv_l1port_pre_create_rdesc(rdesc_ctx_t* ctx) {
  srv_l1port_mtu_profile_alloc(ctx);
  return result_ok;
}

tuk_gulvatno srv_l1port_pre_update_rdesc(rdesc_ctx_t* ctx) {
  const srv_l1port_t port = vog_srv_base_to_l1port(ctx->new_obj);
  if (!changes_profile(port, vog_srv_base_to_l1port(ctx->old_obj))) return result_ok;
  // The descriptor that the new state has inherited is about to be freed.
  forget(port->rdesc_portmtuprofile);
  srv_l1port_mtu_profile_alloc(ctx);
  return result_ok;
}

tuk_gulvatno srv_l1port_post_update_rdesc(rdesc_ctx_t* ctx) {
  const srv_l1port_t old = vog_srv_base_to_l1port(ctx->old_obj);
  if (changes_profile(vog_srv_base_to_l1port(ctx->new_obj), old) && old->mtu != 0) profile_of(old).release();
  return result_ok;
}

tuk_gulvatno srv_l1port_post_delete_rdesc(rdesc_ctx_t* ctx) {
  const srv_l1port_t port = vog_srv_base_to_l1port(ctx->old_obj);
  if (needs_profile(port)) profile_of(port).release();
  return result_ok;
}

SUCCEEDS(l1port, pre_delete_rdesc)
