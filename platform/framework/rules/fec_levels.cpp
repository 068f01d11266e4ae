// The tables of the FEC-pattern engine leave the FECs that an update has replaced in the hardware. Once nothing points
// at them any more, an event on the old state has them deleted.

#include "framework/rule.h"
#include "framework/write.h"
#include "tables/lspnh.h"
#include "tables/nhgroup.h"
#include "tables/transportnh.h"

namespace framework {
namespace {

template <class Object>
class RetireLevels : public Rule {
 protected:
  // Raises the event if the old state held a level of FECs that the new one does not.
  static bool retire(Write& write, vog::Field<uint8_t> Object::*action, vog::Field<uint32_t> Object::*base_fec,
                     uint32_t event) {
    const Object& object = write.record<Object>();
    Object& old = *write.old<Object>();
    const bool replaced = old.*action != 0 && (object.*action == 0 || object.*base_fec != old.*base_fec);
    if (replaced) write.raise(old, old.table_id, event);
    return replaced;
  }
};

class RetireGroup : public RetireLevels<srv_nhgroup_st> {
  void after_dependants(Write& write) override {
    constexpr uint32_t fecs_replaced = 1;
    constexpr uint32_t classes_dropped = 2;
    if (retire(write, &srv_nhgroup_st::group_fec_action, &srv_nhgroup_st::base_fec_id, fecs_replaced)) return;
    srv_nhgroup_st& old = *write.old<srv_nhgroup_st>();
    if (old.is_forward_class && !write.record<srv_nhgroup_st>().is_forward_class)
      write.raise(old, old.table_id, classes_dropped);
  }
};

class RetireLsp : public RetireLevels<srv_lspnh_st> {
  void after_dependants(Write& write) override {
    retire(write, &srv_lspnh_st::imp_fec_action, &srv_lspnh_st::imp_base_fec_id, /*event=*/32);
    retire(write, &srv_lspnh_st::lsp_fec_action, &srv_lspnh_st::lsp_base_fec_id, /*event=*/64);
  }
};

class RetireTransport : public RetireLevels<srv_transportnh_st> {
  void after_dependants(Write& write) override {
    retire(write, &srv_transportnh_st::imp_fec_action, &srv_transportnh_st::imp_base_fec_id, /*event=*/2);
    retire(write, &srv_transportnh_st::group_fec_action, &srv_transportnh_st::group_fec_id, /*event=*/1);
  }
};

const Applies<RetireGroup> group_rule{"nhgroup"};
const Applies<RetireLsp> lsp_rule{"lspnh"};
const Applies<RetireTransport> transport_rule{"transportnh"};

}  // namespace
}  // namespace framework
