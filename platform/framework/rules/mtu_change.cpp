// An L3 interface whose MTU has changed lets go of its old profile once its dependants are bound to the new one.
#include "framework/rule.h"
#include "framework/write.h"
#include "tables/l3intf.h"

namespace framework {
namespace {

constexpr uint32_t mtu_changed_event = 1;

class RaiseMtuChange : public Rule {
  void after_dependants(Write& write) override {
    const auto& intf = write.record<srv_l3intf_st>();
    auto& old = *write.old<srv_l3intf_st>();
    // A change of type can take the profile away while the MTU stays.
    if (intf.l3a_mtu != old.l3a_mtu || intf.rdesc_lifmtuprofile != old.rdesc_lifmtuprofile) {
      write.raise(old, vog_table_id_l3intf, mtu_changed_event);
    }
  }
};

const Applies<RaiseMtuChange> rule{"l3intf"};

}  // namespace
}  // namespace framework
