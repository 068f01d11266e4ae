// The L2 port of a bundle, once it has dropped from its mask the NPUs that the bundle has no member on, is told to
// clear them.
#include "framework/rule.h"
#include "framework/write.h"
#include "tables/l2port.h"

namespace framework {
namespace {

constexpr uint32_t npus_emptied_event = 1;

class RaiseNpusEmptied : public Rule {
  // Before the commit, which stores what the event changes and resets `last_mem_rem_npu`.
  void after_dependants(Write& write) override {
    const auto& port = write.record<srv_l2port_st>();
    auto& old = *write.old<srv_l2port_st>();
    if ((old.npu_mask & ~port.npu_mask & port.last_mem_rem_npu) != 0) {
      write.raise(old, vog_table_id_l2port, npus_emptied_event);
    }
  }
};

const Applies<RaiseNpusEmptied> rule{"l2port"};

}  // namespace
}  // namespace framework
