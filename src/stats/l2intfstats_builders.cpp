// Writes the statistics objects of L2 sub-interfaces.
#include "stats/l2intfstats_builders.h"

#include "common/objects.h"
#include "interfaces/l2intf.h"
#include "sdk/srm.h"
#include "tables/l2intfrxstats.h"
#include "tables/l2intftxstats.h"

namespace {

// Stands in for the lowest NPU when a sub-interface has an empty mask.
constexpr uint32_t no_npu = 255;
// Keeps the low 16 bits of the LIF, so 0x12345 is counted as 0x2345.
constexpr uint32_t counted_lif_mask = 0xFFFF;

// A key object of either table, and the writes that the two have alike.
template <class Stats>
class Builder {
 public:
  // The handle is copied beside the key object, so traces can name the interface even when no
  // object could be made.
  Builder(uint32_t trans, const typename Stats::Key& key, TracePoint event, TracePoint error)
      : stats_(key), trans_(trans), ifhandle_(key.ifhandle), event_(event), error_(error) {}

  // `fill` sets the fields to write.
  tuk_gulvatno write(const char* step, tuk_gulvatno (*operation)(vog_base_t), auto fill,
                     tuk_gulvatno tolerated = result_ok) const {
    // A missing object only skips `fill`; the operation still runs, and its result is judged like
    // any other.
    if (stats_ != nullptr) fill(*stats_);
    const tuk_gulvatno rc = operation(stats_);
    // A tolerated result is traced as an event and returned as `result_ok`. The default tolerates
    // nothing beyond success.
    const bool failed = rc != result_ok && rc != tolerated;
    TRACE(failed ? error_ : event_, "L2 counters", step, trans_, ifhandle_, rc);
    return failed ? rc : result_ok;
  }

  // The result is dropped, so a failure shows in the trace alone.
  void set_npu_bitmap(uint64_t mask) const {
    write("update", vog_obj_update, [&](Stats& stats) {
      stats.npu_bitmap.set(mask);
      set_refresh(stats, /*refresh=*/false);
    });
  }

  tuk_gulvatno attach(uint32_t xid) const { return set_circuit(/*is_ac=*/true, xid, result_ok); }
  tuk_gulvatno detach() const { return set_circuit(/*is_ac=*/false, /*xid=*/0, result_object_not_found); }

  void refuse(uint32_t operation) const { TRACE(error_, "unknown operation", trans_, ifhandle_, operation); }

  // `upd_hw` makes the server read the hardware, and `upd_dpnd_stats` makes it advance the running
  // totals. Writes that only change settings clear both, so that they start neither.
  static void set_refresh(Stats& stats, bool refresh) {
    stats.upd_hw.set(refresh);
    stats.upd_dpnd_stats.set(refresh);
  }

 private:
  tuk_gulvatno set_circuit(bool is_ac, uint32_t xid, tuk_gulvatno tolerated) const {
    const auto fill = [&](Stats& stats) {
      stats.is_ac.set(is_ac);
      // The totals grow only while `is_ac` and `ac_xid` are both nonzero, so a detach, which
      // writes zero to both, stops them.
      stats.ac_xid.set(xid);
      set_refresh(stats, /*refresh=*/false);
    };
    return write(is_ac ? "attach" : "detach", vog_obj_update, fill, tolerated);
  }

  KeyObject<Stats> stats_;
  uint32_t trans_;
  uint32_t ifhandle_;
  TracePoint event_;
  TracePoint error_;
};

using RxBuilder = Builder<srv_l2intfrxstats_st>;
using TxBuilder = Builder<srv_l2intftxstats_st>;

// The key names no NPU, so all NPUs of a sub-interface share one receive object.
RxBuilder rx_builder(uint32_t trans, uint32_t ifhandle) {
  return {trans,
          {.stats_type = l2_rx_stats_type, .ifhandle = ifhandle},
          VOG_L2INTFRXSTATS_EVENT__,
          VOG_L2INTFRXSTATS_ERROR__};
}

// The key names the NPU, so each one has its own transmit object. The defaults select the main
// service without a BVI, which is the object that the circuit handlers below write.
TxBuilder tx_builder(uint32_t trans, uint32_t ifhandle, uint32_t npu, uint32_t type = l2::main_service.number,
                     uint32_t bvi = 0) {
  return {trans,
          {.key_bvi_intf = bvi, .stats_type = type, .ifhandle = ifhandle, .npu_id = npu},
          VOG_L2INTFTXSTATS_EVENT__,
          VOG_L2INTFTXSTATS_ERROR__};
}

// A sub-interface of a bundle has no port, and so no core, of its own.
bool is_pseudo_interface(srv_l2intf_t l2intf) { return l2intf->intf_type == l2::on_bundle; }

stats_ids_t unallocated_ids(srv_l2intf_t l2intf, uint32_t npu) {
  return {.core = is_pseudo_interface(l2intf)
                      ? zantrel_stats_get_pseudo_intfs_stats_core(vog_get_global_ctx()->slot, npu)
                      : l2intf->core.get()};
}

// Every NPU's main LIF asks for it, and all but the first find it there.
void create_rx(srv_l2intf_t l2intf) {
  const auto low_npus = static_cast<uint32_t>(l2intf->npu_mask);
  // `countr_zero` of zero would give 32, hence the separate value. A mask of 0b1100 gives NPU 2.
  const uint32_t lowest = low_npus != 0 ? std::countr_zero(low_npus) : no_npu;
  const auto fill = [&](srv_l2intfrxstats_st& stats) {
    stats.gport_id_lif.set(l2intf->gport_id_lif & counted_lif_mask);
    // With a mask of 0b1100, a bundle's sub-interface counts on NPUs 2 and 3, any other on NPU 2
    // alone.
    stats.npu_id.set(is_pseudo_interface(l2intf) ? l2_rx_on_all_npus : lowest);
    stats.stats_ids.set(unallocated_ids(l2intf, lowest));
    stats.npu_mask.set(l2intf->npu_mask);
  };
  const tuk_gulvatno rc =
      rx_builder(l2intf->trans_id, l2intf->intf).write("create", vog_obj_create, fill, result_object_exists);
  // An object that already existed also comes back as `result_ok`, so a bundle's NPU that joins
  // later still gets its bit written below.
  if (rc != result_ok || !is_pseudo_interface(l2intf)) return;
  rx_builder(l2intf->trans_id, l2intf->intf).write("update", vog_obj_update, [&](srv_l2intfrxstats_st& stats) {
    stats.npu_bitmap.set(l2intf->npu_mask);
  });
}

// The main and FRR services are keyed with BVI 0; the other types need the sub-interface's BVI to
// find their object.
bool belongs_to_bvi(uint32_t type) { return type != l2::main_service.number && type != l2::frr_service.number; }

void create_tx(const TxBuilder& builder, srv_l2intf_t l2intf, uint32_t npu, uint32_t type) {
  const auto* service = std::ranges::find(l2::services, type, &l2::Service::number);
  // A number that no service has ends here, since there would be no outgoing LIF to look up.
  if (service == l2::services.end()) {
    TRACE(VOG_L2INTFTXSTATS_EVENT__, "not a type of an L2 LIF", l2intf->trans_id, l2intf->intf, type);
    return;
  }
  builder.write("create", vog_obj_create, [&](srv_l2intftxstats_st& stats) {
    if (belongs_to_bvi(type)) stats.bvi_intf.set(l2intf->bvi_intf);
    stats.stats_ids.set(unallocated_ids(l2intf, npu));
    stats.out_lif.set(service->gport_of(l2intf));
    stats.npu_mask.set(l2intf->npu_mask);
  });
}

}  // namespace

void tuk_srv_l2intfrxstats_cre_del_upd(srv_l2intf_t l2intf, uint32_t operation) {
  // Creation makes its own builders, one for each write, so the bitmap update does not carry the
  // fields of the create.
  if (operation == l2_stats_create) return create_rx(l2intf);
  const RxBuilder builder = rx_builder(l2intf->trans_id, l2intf->intf);
  if (operation == l2_stats_update) {
    builder.set_npu_bitmap(l2intf->npu_mask);
  } else if (operation == l2_stats_delete) {
    builder.write("delete", vog_obj_delete, [&](srv_l2intfrxstats_st& stats) { stats.npu_id.set(l2intf->npu_id); });
  } else {
    builder.refuse(operation);
  }
}

void tuk_srv_l2intftxstats_cre_del_upd(srv_l2intf_t l2intf, uint32_t npu, int32_t type, uint32_t operation) {
  // Create, update and delete must form the same key, so the BVI is worked out once for all three.
  const TxBuilder builder =
      tx_builder(l2intf->trans_id, l2intf->intf, npu, type, belongs_to_bvi(type) ? l2intf->bvi_intf.get() : 0);
  if (operation == l2_stats_create) {
    create_tx(builder, l2intf, npu, type);
  } else if (operation == l2_stats_update) {
    builder.set_npu_bitmap(l2intf->npu_mask);
  } else if (operation == l2_stats_delete) {
    // The final readings must reach the totals while the counters still exist, so this comes
    // before the delete. If it fails, the delete is tried all the same.
    builder.write("last refresh", vog_obj_update, [](auto& stats) { TxBuilder::set_refresh(stats, /*refresh=*/true); });
    builder.write("delete", vog_obj_delete, [](auto& /*stats*/) {});
  } else {
    builder.refuse(operation);
  }
}

tuk_gulvatno tuk_srv_l2intfrxstats_handle_ac_create(uint32_t trans, uint32_t ifhandle, uint32_t xid) {
  return rx_builder(trans, ifhandle).attach(xid);
}

tuk_gulvatno tuk_srv_l2intfrxstats_handle_ac_delete(uint32_t trans, uint32_t ifhandle) {
  return rx_builder(trans, ifhandle).detach();
}

tuk_gulvatno tuk_srv_l2intftxstats_handle_ac_create(uint32_t trans, uint32_t ifhandle, uint32_t xid, uint32_t npu) {
  return tx_builder(trans, ifhandle, npu).attach(xid);
}

tuk_gulvatno tuk_srv_l2intftxstats_handle_ac_delete(uint32_t trans, uint32_t ifhandle, uint32_t npu) {
  return tx_builder(trans, ifhandle, npu).detach();
}
