// Answers other components' questions about physical ports. These run on their threads, and only read.
#include <string_view>

#include "common/npu.h"
#include "common/objects.h"
#include "common/result.h"
#include "core/l1port_server.h"
#include "sdk/l1_port.h"

namespace {

// Answers questions about ports from the fields of the stored objects, and hands active ports to
// an SDK check. The CPRI lookups, by interface or by device and PP port, both end in the same test
// of the interface name.
constexpr uint32_t last_monitored_port = 255;

tuk_gulvatno srv_l1port_monitor_sdk_cb(vog_base_t entry, void* /*context*/) {
  const srv_l1port_t port = vog_srv_base_to_l1port(vog_db_get(entry));
  if (port != nullptr && port->port_state != 0 && port->pp_port_id <= last_monitored_port) {
    dnxsdk_check_pp_port_properties(/*trans=*/0, port->device, port->pp_port_id, /*check_mode=*/1);
  }
  return result_ok;
}

}  // namespace

uint32_t srv_l1port_is_asic_j2(uint32_t npu) { return is_gen2(npu) ? 1 : 0; }

tuk_gulvatno srv_l1port_monitor_sdk() {
  tuk_core_l1port_iterator(srv_l1port_monitor_sdk_cb, /*context=*/nullptr);
  return result_ok;
}

uint32_t dnxsdk_l1port_get_port_type(srv_l1port_t port) {
  // The match is a case-sensitive prefix, and a null port answers 0.
  return port != nullptr && std::string_view(port->intf_name->c_str()).starts_with("CPRI") ? 1 : 0;
}

tuk_gulvatno dnxsdk_l1port_get_port_type_using_ifh(uint32_t ifh, uint32_t* is_cpri) {
  if (is_cpri == nullptr) return result_invalid_argument;
  const KeyObject<srv_l1port_st> port({.intf = ifh});
  const tuk_gulvatno rc = tuk_l1port_get(port);
  if (rc == result_ok) *is_cpri = dnxsdk_l1port_get_port_type(port);
  return rc;
}

tuk_gulvatno dnxsdk_l1port_get_port_type_using_pp_port(uint8_t device, uint32_t pp_port, uint32_t* is_cpri) {
  // Here result_ok does not mean that the output was written, so the caller needs an initial value
  // of its own.
  if (pp_port >= zantrel_config_get_fabric_port_start()) return result_ok;
  if (is_cpri == nullptr) return result_invalid_argument;

  // The object is both cursor and result. The walk begins at interface 0 and ends at a match or at
  // the first result other than result_ok, which goes back to the caller.
  const KeyObject<srv_l1port_st> port({.intf = 0});
  tuk_gulvatno rc = tuk_srv_l1port_get_first(port);
  while (rc == result_ok && (port->device != device || port->pp_port_id != pp_port)) rc = tuk_srv_l1port_get_next(port);
  if (rc == result_ok) *is_cpri = dnxsdk_l1port_get_port_type(port);
  return rc;
}
