// When an update has taken a bundle's last member off an NPU, its L2 sub-interfaces are told, then its L2 port, and
// then the bundle itself.
#include "framework/database.h"
#include "framework/rule.h"
#include "framework/write.h"
#include "tables/l2intf.h"
#include "tables/l2port.h"
#include "tables/lagport.h"

namespace framework {
namespace {

constexpr uint32_t last_member_removed_event = 0x10;

template <class Object>
void tell(uint32_t intf, srv_lagport_st& bundle) {
  Object request;
  request.set_key({.intf = intf});
  request.last_mem_rem_npu.set(bundle.last_member_removed_npu);
  const vog_event_t event{.mask = last_member_removed_event, .target = &bundle, .table_id = vog_table_id_l2port};
  update_for_events(request, {&event, 1});
}

class RaiseLastMemberRemoved : public Rule {
  // After the commit, so that lookups agree with the state that the event carries.
  void after_commit(Write& write) override {
    auto& bundle = write.record<srv_lagport_st>();
    if (bundle.last_member_removed_npu == 0) return;
    walk(vog_table_id_l2intf, [&](Record& record) {
      const auto& l2intf = static_cast<const srv_l2intf_st&>(record);
      if (l2intf.intf == bundle.intf || l2intf.parent_intf == bundle.intf) tell<srv_l2intf_st>(l2intf.intf, bundle);
    });
    tell<srv_l2port_st>(bundle.intf, bundle);
    write.raise(bundle, vog_table_id_l2port, last_member_removed_event);
  }
};

const Applies<RaiseLastMemberRemoved> rule{"lagport"};

}  // namespace
}  // namespace framework
