// Applies the bits of `l2_intf_update_op` to one LIF of a sub-interface on an NPU that keeps it.
#include "common/objects.h"
#include "interfaces/l2intf.h"
#include "routing/ipmctxintf_server.h"
#include "sdk/resource_stats.h"
#include "tables/cfmnonoff.h"

using namespace l2;

namespace {

constexpr uint32_t cfm_levels = 8;
constexpr uint32_t cfm_type_l2 = 1;

tuk_gulvatno tell_maintenance_point(srv_l2intf_t l2intf, uint8_t level, uint8_t direction, bool deleted) {
  const KeyObject<srv_cfmnonoff_st> point({l2intf->intf, level, direction});
  if (point == nullptr) return result_no_memory;
  point->mep_type.set(cfm_type_l2);
  point->nonoff_active.set(1);
  point->nonoff_delete_req.set(deleted);
  point->nonoff_recreate.set(!deleted);
  const tuk_gulvatno rc = tuk_srv_cfmnonoff_update(point);
  if (rc != result_ok) {
    TRACE(VOG_L2INTF_ERROR__, "maintenance point not updated", l2intf->trans_id, l2intf->intf, level, direction,
          static_cast<uint16_t>(rc));
  }
  return rc;
}

// Tells the CFM maintenance points that their LIF is about to go, or is back. Answers the last write's result.
tuk_gulvatno srv_l2intf_cfmnonoff_update(srv_l2intf_t l2intf, uint32_t mask, bool deleted) {
  tuk_gulvatno rc = result_ok;
  for (uint32_t level = 0; level < cfm_levels; ++level) {
    for (const uint32_t direction : {0, 1}) {
      if ((mask >> (direction * cfm_levels + level) & 1) == 0) continue;
      rc = tell_maintenance_point(l2intf, level, direction, deleted);
    }
  }
  return rc;
}

class LifUpdate {
 public:
  LifUpdate(srv_l2intf_t l2intf, uint32_t npu, const Service& service)
      : l2intf_(l2intf), npu_(npu), service_(service) {}

  // No step stops the others.
  ServiceResult run() {
    TRACE(VOG_L2INTF_EVENT__, "LIF update", l2intf_->trans_id, npu_, l2intf_->l2_intf_update_op, gport());
    if (main_has(Change::efp_removed)) remove_flow_point();
    if (has(service_.deleted_by)) delete_lif();
    if (main_has(Change::vtt_unprogram)) result_.last_step = program_vtt(vtt_remove);
    if (l2intf_->l2_intf_update_op.is_set() && has(Change::ip_subscriber)) program_subscribers();
    if (has(Change::efp_added)) add_flow_point();
    if (has(service_.created_by)) create_lif();
    if (main_has(Change::vtt_program)) result_.last_step = program_vtt(vtt_program);
    if (has(Change::rewrite)) rewrite();
    if (zantrel_config_get_is_single_lc_datapath()) {
      if (has(Change::fwd_proto_set)) result_.last_step = publish_fwd_proto(l2intf_, npu_, /*set=*/true);
      if (has(Change::fwd_proto_clear)) result_.last_step = publish_fwd_proto(l2intf_, npu_, /*set=*/false);
    }
    if (has(Change::protection)) change_protection();
    return result_;
  }

 private:
  bool has(Change change) const { return changes(l2intf_, change); }
  bool main_has(Change change) const { return service_.is_main() && has(change); }
  uint32_t gport() const { return service_.gport_of(l2intf_); }

  int traced(int rc) const {
    if (rc != 0) {
      TRACE(VOG_L2INTF_ERROR__, "step of a LIF update failed", l2intf_->trans_id, l2intf_->l2_intf_update_op, gport(),
            npu_, tuk_table_bcm_error_to_gulvatno(rc));
    }
    return rc;
  }

  int program_vtt(uint32_t operation) const {
    return traced(static_cast<int>(srv_l2intf_lif_vtt_program(npu_, l2intf_, gport(), operation)));
  }

  void set_default_lif(bool set) const {
    if (l2intf_->l2_intf_type != default_lif_type) return;
    if (l2intf_->intf_type == on_bundle) {
      traced(srv_l2intf_dflt_lif_update(l2intf_, npu_, set));
    } else {
      const uint32_t lif = set ? gport() : reserved_default_gport();
      traced(dnxsdk_l2_port_dflt_lif_update(l2intf_->trans_id, npu_, l2intf_->l2_port_id, lif, /*enable=*/true));
    }
  }

  void rewrite_ingress() const {
    edit_ingress_tags(l2intf_, npu_);
    srv_l2intf_egress_inlif_add(l2intf_, npu_);
  }

  void rewrite_egress() {
    result_.last_step = edit_egress_tags(l2intf_, npu_, egress_gport(multicast_esem_gport(l2intf_, npu_), gport()));
  }

  void rewrite() {
    if (service_.is_main()) rewrite_ingress();
    rewrite_egress();
  }

  void add_flow_point() {
    if (service_.is_main()) {
      set_default_lif(/*set=*/true);
      rewrite_ingress();
      program_vtt(vtt_program);
    }
    rewrite_egress();
    if (is_multicast_tx(l2intf_)) srv_ipmctxintf_local_lif_all_update(l2intf_);
  }

  void remove_flow_point() {
    set_default_lif(/*set=*/false);
    result_.last_step = program_vtt(vtt_remove);
  }

  void program_subscribers() {
    const bool enable = l2intf_->is_ipsub_enable != 0;
    TRACE(VOG_L2INTF_EVENT__, "IP subscribers", l2intf_->trans_id, npu_, gport(), enable);
    result_.last_step = traced(dnxsdk_l2_intf_ipsub_program(l2intf_->trans_id, npu_, gport(), enable));
  }

  int make_lif(bool from_update) {
    result_.last_step = traced(srv_l2intf_npu_lif_create(l2intf_, npu_, service_, from_update));
    if (result_.lif_create == 0) result_.lif_create = result_.last_step;
    return result_.last_step;
  }

  void create_lif() {
    if (make_lif(/*from_update=*/false) == 0) account_encap(l2intf_, npu_, resource_added, BCM_E_NONE);
  }

  void delete_lif() {
    result_.last_step = traced(srv_l2intf_npu_lif_delete(l2intf_, npu_, service_));
    if (result_.last_step == 0) account_encap(l2intf_, npu_, resource_encap_removed, BCM_E_NONE);
  }

  // Whether the LIF's failover ids are out of date. The main LIF keeps the record for all four.
  bool note_protection() const {
    if (l2intf_->is_protected == 0) {
      reset(l2intf_->is_local_lif_updated, npu_);
      reset(l2intf_->is_remote_lif_created, npu_);
      reset(l2intf_->ing_failover_id, npu_);
      reset(l2intf_->egr_failover_id, npu_);
      return true;
    }
    const bool info_changed = l2intf_->protect_info_changed != 0;
    if (!info_changed && !npus_of(l2intf_->bport_change_npu_mask).contains(npu_)) return false;

    const bool had_failover = l2intf_->is_local_lif_updated[npu_] != 0;
    if (l2intf_->ing_failover_id[npu_] == 0) {
      if (had_failover && service_.is_main()) reset(l2intf_->is_local_lif_updated, npu_);
      return had_failover;
    }
    if (!had_failover && service_.is_main()) l2intf_->is_local_lif_updated.set(npu_, 1);
    return !had_failover || info_changed;
  }

  int tell_cfm(bool deleted) const {
    return traced(static_cast<int>(srv_l2intf_cfmnonoff_update(l2intf_, l2intf_->cfm_mp_bm, deleted)));
  }

  // A LIF takes its failover ids only when it is made.
  void change_protection() {
    if (!note_protection()) {
      result_.last_step = 0;
      return;
    }
    tell_cfm(/*deleted=*/true);
    traced(srv_l2intf_npu_lif_delete(l2intf_, npu_, service_));
    if (make_lif(/*from_update=*/true) == 0) {
      TRACE(VOG_L2INTF_EVENT__, "LIF made again for its protection", l2intf_->trans_id, npu_, gport());
    }
    if (l2intf_->cfm_mp_bm != 0) result_.last_step = tell_cfm(/*deleted=*/false);
  }

  srv_l2intf_t l2intf_;
  uint32_t npu_;
  const Service& service_;
  ServiceResult result_;
};

}  // namespace

ServiceResult srv_l2intf_npu_lif_update(srv_l2intf_t l2intf, uint32_t npu, const Service& service) {
  if (skips(l2intf, npu, service)) return {};
  if (!service.is_main()) (l2intf->*service.gport).set(service_lif_gport(service.gport_of(l2intf)));
  return LifUpdate(l2intf, npu, service).run();
}
