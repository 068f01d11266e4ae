// Mirroring of an L2 sub-interface: by port and VLAN on the first generation, by LIF attributes on the second.
#include "core/bundle_members.h"
#include "interfaces/l2intf.h"
#include "sdk/extlif.h"
#include "sdk/l2_access.h"

using namespace l2;

namespace {

constexpr uint32_t both_directions = mirror_ingress | mirror_egress;

uint32_t direction_of(srv_l2intf_t l2intf) { return l2intf->span_direction <= 3 ? 2 * l2intf->span_direction : 0; }

// The change of a sub-interface's mirror on one NPU. Steps that answer a bool say whether to go on.
class MirrorChange {
 public:
  MirrorChange(srv_l2intf_t old_l2intf, srv_l2intf_t l2intf, uint32_t npu)
      : old_(old_l2intf), new_(l2intf), npu_(npu) {}

  // Only the port of one member is mirrored.
  void on_bundle_member() const {
    std::vector<uint32_t> traced_only;
    find_member_ports(new_->trans_id, new_->parent_intf, npu_, traced_only);
    if (!new_->span_mbr_intf.is_set()) return;
    PortPlace member;
    const tuk_gulvatno rc = find_port(new_->span_mbr_intf, member);
    TRACE(rc == result_ok ? VOG_L2INTF_EVENT__ : VOG_L2INTF_ERROR__, "mirrored member", new_->trans_id,
          new_->span_mbr_intf, member.pp_port, member.unit, rc);
    if (rc != result_ok) return;
    if (member.unit != npu_) {
      TRACE(VOG_L2INTF_EVENT__, "mirrored member is on another NPU", new_->trans_id, npu_, member.unit);
      return;
    }
    const std::vector<uint16_t> vlans = customer_vlans(new_);
    if (changes(new_, Change::mirror_remove) && !vlans.empty()) {
      remove(vlans.front(), member.pp_port, had_mirror() ? direction_of(old_) : both_directions);
    } else if (changes(new_, Change::mirror_set)) {
      for (const uint16_t vlan : vlans) {
        if (had_mirror()) disable(vlan, member.pp_port, both_directions);
        if (!enable(vlan, member.pp_port)) return;
      }
    }
  }

  bool set_on_port() const {
    return std::ranges::all_of(customer_vlans(new_), [&](uint16_t vlan) {
      return (!had_mirror() || disable(vlan, old_->l2_port_id, direction_of(old_))) && enable(vlan, new_->l2_port_id);
    });
  }

  void remove_from_port() const {
    for (const uint16_t vlan : customer_vlans(new_)) {
      if (!had_mirror()) {
        TRACE(VOG_L2INTF_EVENT__, "no mirror to remove", new_->trans_id, npu_, new_->intf, vlan);
      } else if (!remove(vlan, old_->l2_port_id, direction_of(old_))) {
        return;
      }
    }
  }

  int set_on_lif() const {
    extlif_info_t none;
    none.span_id_rx_set = none.span_id_tx_set = 1;
    program(none, old_->gport_id_lif);

    const uint32_t direction = direction_of(new_);
    extlif_info_t info = selecting(direction);
    if ((direction & mirror_ingress) != 0) {
      info.span_id_rx = new_->span_id_rx;
      info.span_acl = new_->span_acl == 1;
    }
    if ((direction & mirror_egress) != 0) {
      TRACE(VOG_L2INTF_EVENT__, "egress mirror", new_->trans_id, npu_, new_->intf, new_->span_id_tx);
      info.span_id_tx = new_->span_id_tx;
    }
    return program(info, new_->gport_id_lif);
  }

  void remove_from_lif() const {
    if (had_mirror()) program(selecting(direction_of(old_)), old_->gport_id_lif);
  }

 private:
  bool had_mirror() const { return old_->span_direction != 0; }

  bool went_well(int rc, uint16_t vlan, uint32_t port) const {
    if (rc < 0) TRACE(VOG_L2INTF_ERROR__, "mirroring failed", new_->trans_id, npu_, port, vlan, code_of(rc));
    return rc >= 0;
  }

  bool disable(uint16_t vlan, uint32_t port, uint32_t direction) const {
    return went_well(dnxsdk_disable_mirroring_on_port(npu_, new_->trans_id, vlan, port, direction, old_->span_acl,
                                                      old_->span_id_rx, old_->span_id_tx),
                     vlan, port);
  }

  bool remove(uint16_t vlan, uint32_t port, uint32_t direction) const {
    return disable(vlan, port, direction) && went_well(dnxsdk_spansession_acl(npu_, port, /*by_acl=*/0), vlan, port);
  }

  bool enable(uint16_t vlan, uint32_t port) const {
    return went_well(dnxsdk_spansession_acl(npu_, port, new_->span_acl), vlan, port) &&
           went_well(dnxsdk_enable_mirroring_on_port(npu_, new_->trans_id, vlan, port, direction_of(new_),
                                                     new_->span_acl, new_->span_id_rx, new_->span_id_tx,
                                                     /*mirror_attr=*/0),
                     vlan, port);
  }

  // A LIF mirrors what it sends only in ETM mode.
  extlif_info_t selecting(uint32_t direction) const {
    return {.span_id_rx_set = (direction & mirror_ingress) != 0,
            .span_id_tx_set = (direction & mirror_egress) != 0 && is_in_etm_mode(new_)};
  }

  int program(const extlif_info_t& info, uint32_t gport) const {
    const int rc = dnxsdk_prog_extlif_info(new_->trans_id, npu_, &info, gport, new_->intf, new_->intf_type);
    TRACE(rc == BCM_E_NONE ? VOG_L2INTF_EVENT__ : VOG_L2INTF_ERROR__, "LIF's mirror written", new_->trans_id, npu_,
          gport, info.span_id_rx, info.span_id_tx, rc);
    return rc;
  }

  srv_l2intf_t old_;
  srv_l2intf_t new_;
  uint32_t npu_;
};

}  // namespace

void l2::update_mirror(srv_l2intf_t old_l2intf, srv_l2intf_t l2intf, uint32_t npu, int& rc) {
  TRACE(VOG_L2INTF_EVENT__, "mirror changes", l2intf->trans_id, npu, l2intf->intf, l2intf->l2_intf_update_op,
        old_l2intf->span_direction, l2intf->span_direction);
  const MirrorChange change(old_l2intf, l2intf, npu);
  const bool sets = changes(l2intf, Change::mirror_set);
  const bool removes = changes(l2intf, Change::mirror_remove);
  if (is_gen2(npu)) {
    if (sets) rc = change.set_on_lif();
    if (removes) change.remove_from_lif();
  } else if (l2intf->lagport_gport != 0) {
    change.on_bundle_member();
  } else if ((!sets || change.set_on_port()) && removes) {
    change.remove_from_port();
  }
}
