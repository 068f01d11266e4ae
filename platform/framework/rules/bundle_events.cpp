// A bundle is told when an update has taken its last member off an NPU.
#include "framework/rule.h"
#include "framework/write.h"
#include "tables/l2port.h"
#include "tables/lagport.h"

namespace framework {
namespace {

constexpr uint32_t last_member_removed_event = 0x10;

class RaiseLastMemberRemoved : public Rule {
  // After the commit, so that lookups agree with the state that the event carries.
  void after_commit(Write& write) override {
    auto& bundle = write.record<srv_lagport_st>();
    if (bundle.last_member_removed_npu != 0) write.raise(bundle, vog_table_id_l2port, last_member_removed_event);
  }
};

const Applies<RaiseLastMemberRemoved> rule{"lagport"};

}  // namespace
}  // namespace framework
