// A tunnel termination whose MTU has changed on the second generation lets go of its old profile on each NPU, once
// the tunnel heads that follow it are bound to the new one.
#include "framework/rule.h"
#include "framework/write.h"
#include "services/config.h"
#include "tables/iptunneldecap.h"

namespace framework {
namespace {

constexpr uint32_t mtu_changed_event = 1;

class RaiseTunnelMtuChange : public Rule {
  void after_dependants(Write& write) override {
    const auto& tunnel = write.record<srv_iptunneldecap_st>();
    auto& old = *write.old<srv_iptunneldecap_st>();
    if (platform_lib_is_asic_family_gen2(/*npu=*/0) && tunnel.tunnel_mtu != old.tunnel_mtu) {
      write.raise(old, vog_table_id_iptunneldecap, mtu_changed_event);
    }
  }
};

const Applies<RaiseTunnelMtuChange> rule{"iptunneldecap"};

}  // namespace
}  // namespace framework
