// Optics ports, which are only traced, and the optics component's event channel.
#include "core/opticsport_server.h"

#include <cerrno>
#include <cstdio>

#include "common/callbacks.h"
#include "sdk/diagnostics.h"
#include "tables/opticsport.h"

event_manager_t* oevm = nullptr;

namespace {

constexpr size_t channel_name_size = 40;
constexpr uint32_t channel_flags = 8;

void trace_identity(srv_opticsport_t port) {
  TRACE(VOG_OPTICSPORT_EVENT__, "optics port", port->trans_id, port->intf, port->breakout_configured);
}

}  // namespace

tuk_gulvatno srv_opticsport_create(srv_opticsport_t port) {
  trace_identity(port);
  return result_ok;
}

tuk_gulvatno srv_opticsport_delete(srv_opticsport_t port) {
  TRACE(VOG_OPTICSPORT_EVENT__, "optics port deleted", port->trans_id);
  return result_ok;
}

tuk_gulvatno srv_opticsport_get(srv_opticsport_t port) {
  TRACE(VOG_OPTICSPORT_EVENT__, "optics port visited", port->trans_id);
  trace_identity(port);
  const auto& words = port->port_properties->words;
  TRACE(VOG_OPTICSPORT_EVENT__, "optics properties", port->trans_id, words[0], words[3], words[4], words[5], words[6],
        words[7]);
  return result_ok;
}

tuk_gulvatno srv_opticsport_get_first(srv_opticsport_t port) { return srv_opticsport_get(port); }

tuk_gulvatno srv_opticsport_update(vog_srv_update_context_t* ctx) {
  return srv_opticsport_get(vog_srv_base_to_opticsport(ctx->new_obj));
}

SUCCEEDS(opticsport, get_gt_eq, get_next)

tuk_gulvatno port_properties_change_cb() { return result_ok; }

void setup_evm() {
  char channel[channel_name_size];
  std::snprintf(channel, sizeof(channel), "/dev/chan/%s-%s", "vog-opticsport", "optics");
  TRACE(VOG_OPTICSPORT_EVENT__, "creating the event manager", 0);
  oevm = event_manager_create(/*options=*/0, channel, channel_flags, /*context=*/nullptr);
  if (oevm != nullptr) return;
  const int error = errno;
  TRACE(VOG_OPTICSPORT_EVENT__, "event manager create failed", error);
}

void init_fwd_lib() {
  const int rc = tuk_fwdlib_init();
  TRACE(VOG_OPTICSPORT_EVENT__, "forwarding library initialised", rc);
}
