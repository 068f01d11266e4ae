// SRv6 next hops: on each NPU of the mask, the encapsulation that pushes the segment list, keyed by the next hop's
// tunnel id. It takes one of four forms: a binding SID's recycle encapsulation, the first generation's pair of EVPN
// encapsulations, the first generation's micro-SID form in one or two levels, or the plain segment list. On an NPU's
// worker a callback handles that NPU alone.

#include "mpls/srv6nh_server.h"

#include <algorithm>
#include <array>
#include <string>

#include "common/callbacks.h"
#include "common/fault_point.h"
#include "common/fields.h"
#include "common/gport.h"
#include "mpls/programmed_object.h"
#include "sdk/l2_port.h"
#include "sdk/srm.h"
#include "sdk/srv6.h"
#include "services/errmsg.h"
#include "services/scale.h"
#include "stats/srv6nhstats_server.h"

namespace {

using NextHop = srv_srv6nh_st;
using SegmentList = std::array<ipv6_bytes_t, max_srv6_sids>;

constexpr uint32_t evpn_type = 1;
constexpr uint32_t usid_type_plain = 0;
constexpr uint32_t usid_type_2 = 2;
constexpr uint32_t usid_type_18 = 18;
constexpr uint32_t usid_type_43 = 43;
constexpr uint32_t two_levels = 2;
constexpr uint32_t counted_by_blocks = 2;  // carrier modes from here on count micro-SIDs by the SIDs' blocks
constexpr uint32_t counter_kind = 46;
constexpr uint32_t no_fec_id = 0xFFFFFFFF;
constexpr EncapKinds srv6_encap_kinds{.tunnel = 5, .encap = 10};

// The first generation's header, which it does not take from the next hop.
constexpr uint32_t first_generation_traffic_class = 223;
constexpr uint32_t first_generation_hop_limit = 60;

// The EVPN encapsulations.
constexpr uint32_t default_evpn_attr = 2;
constexpr uint32_t evpn_vlan = 4095;
constexpr uint32_t evpn_port_class = 10;
constexpr uint32_t evpn_port_class_value = 2;

// The micro-SID encapsulations.
constexpr uint32_t outer_level = 2;
constexpr uint32_t inner_level = 1;
constexpr uint32_t base_width = 4;
constexpr uint32_t kind_with_next_encap = 1;
constexpr uint32_t kind_alone = 2;
constexpr uint32_t kind_of_outer_level = 1;
constexpr uint32_t most_counted_usids = 3;

// An SDK-like answer of a second-generation segment list too short for its type.
constexpr int list_too_short = -4;

enum class Form { recycle, evpn, usid, plain };

TracePoint event_point(const NextHop& next_hop) {
  return unless_retry(&next_hop, VOG_SRV6NH_EVENT__, VOG_SRV6NH_RETRY__);
}
TracePoint error_point(const NextHop& next_hop) {
  return unless_retry(&next_hop, VOG_SRV6NH_ERROR__, VOG_SRV6NH_RETRY__);
}

bool wants_recycle(const NextHop& next_hop) { return next_hop.recycle_mode.value_or(0) != 0; }
uint32_t levels_asked(const NextHop& next_hop) { return next_hop.reps.value_or(1); }

bool may_be_usid(uint32_t srv6_type) {
  return srv6_type == usid_type_plain || srv6_type == usid_type_2 || srv6_type == usid_type_18 ||
         srv6_type == usid_type_43;
}

Form form_of(const NextHop& next_hop, uint32_t npu) {
  if (wants_recycle(next_hop)) return Form::recycle;
  if (is_gen2(npu)) return Form::plain;
  if (next_hop.srv6_type == evpn_type) return Form::evpn;
  if (may_be_usid(next_hop.srv6_type) && levels_asked(next_hop) == two_levels) return Form::usid;
  return Form::plain;
}

uint64_t mask_of(const NextHop& next_hop) {
  return next_hop.all_npus != 0 ? zantrel_config_get_avail_npu_mask() : next_hop.npu_mask.get();
}

SegmentList segments_of(const NextHop& next_hop) {
  SegmentList list{};
  for (size_t i = 0; i < list.size(); ++i) list[i] = next_hop.sids[i];
  return list;
}

// The encapsulation's source: only types 0 and 1 have one.
ipv6_bytes_t source_of(const NextHop& next_hop) {
  return next_hop.srv6_type <= evpn_type ? next_hop.src.get() : ipv6_bytes_t{};
}

struct Header {
  uint32_t traffic_class;
  uint32_t hop_limit;
  uint32_t propagate_ttl;
  uint32_t propagate_cos;
};

Header header_of(const NextHop& next_hop) {
  if (!is_gen2(0)) return {first_generation_traffic_class, first_generation_hop_limit, 0, 0};
  return {next_hop.traffic_class, next_hop.hop_limit, next_hop.propagate_ttl, next_hop.propagate_cos};
}

// The leading 16-bit blocks of a SID, from the third on, that are not zero: the micro-SIDs that it carries.
uint32_t usids_in(const ipv6_bytes_t& sid) {
  uint32_t count = 0;
  for (size_t block = 2; block < sid.size() / 2 && (sid[2 * block] | sid[2 * block + 1]) != 0; ++block) ++count;
  return count;
}

std::string segment_text(const SegmentList& list) {
  std::string text;
  for (const ipv6_bytes_t& sid : list) {
    if (sid == ipv6_bytes_t{}) break;
    std::array<char, 46> address{};
    qv_inet_ntop(qv_af_inet6, sid.data(), address.data(), address.size());
    text += (text.empty() ? "" : ",") + std::string(address.data());
  }
  return text;
}

// What one NPU's create needs beyond the next hop.
struct Write {
  uint32_t npu;
  bool was_programmed;  // the NPU has the encapsulation already, which the create then modifies
  uint32_t next_encap;
  const SegmentList& list;
  ipv6_bytes_t source;
  Header header;
};

// Combinations that cannot be programmed, refused before anything is written on the NPU.
tuk_gulvatno refusal(const NextHop& next_hop, uint32_t npu) {
  const Form form = form_of(next_hop, npu);
  if (form == Form::recycle && next_hop.recycle_allowed == 0) {
    return FAILURE(result_invalid_argument, error_point(next_hop), "recycle encapsulation not allowed",
                   next_hop.trans_id, npu);
  }
  if (form == Form::usid && (next_hop.usid_ok == 0 || next_hop.usid_levels > two_levels)) {
    return FAILURE(result_invalid_argument, error_point(next_hop), "micro-SID form not allowed", next_hop.trans_id, npu,
                   next_hop.usid_levels);
  }
  return result_ok;
}

int create_recycle(const NextHop& next_hop, const Write& write) {
  return guarded(FaultPoint::srv6_recycle_encap_create_srv6nh_create_internal, [&] {
    return dnxsdk_srv6_recycle_encap_create(next_hop.trans_id, write.npu, zantrel_grid_get_rif_reserved_for_tpa() + 1,
                                            next_hop.tunnel_id, next_hop.recycle_param, write.was_programmed,
                                            is_retry(&next_hop));
  });
}

// The SRv6 encapsulation one above the tunnel id, and the MPLS one that carries the service label over it; a failure
// on an NPU that had neither takes back what this call made there.
int create_evpn(const NextHop& next_hop, const Write& write) {
  const uint32_t trans = next_hop.trans_id;
  const bool retry = is_retry(&next_hop);
  const uint32_t attr = next_hop.encap_arg1.value_or(default_evpn_attr);
  const bool multi_level = levels_asked(next_hop) != 1;
  uint32_t srv6_encap = 0;
  int rc = guarded(FaultPoint::srv6_evpn_encap_create_srv6nh_create_internal, [&] {
    return dnxsdk_srv6_evpn_encap_create(trans, write.npu, write.list.data(), attr, next_hop.tunnel_id + 1, &srv6_encap,
                                         write.next_encap, first_generation_traffic_class, /*flow_label=*/0,
                                         first_generation_hop_limit, multi_level, write.was_programmed, retry,
                                         next_hop.stats_enable != 0);
  });
  if (rc < 0) return rc;
  rc = guarded(FaultPoint::srv6_evpn_encap_create_srv6nh_create_internal, [&] {
    return dnxsdk_mpls_srv6_evpn_encap_create(trans, write.npu, write.list.data(), attr, next_hop.tunnel_id, srv6_encap,
                                              evpn_vlan, multi_level, write.was_programmed);
  });
  if (rc < 0) {
    if (!write.was_programmed) dnxsdk_srv6_evpn_encap_delete(trans, write.npu, next_hop.tunnel_id + 1, retry);
    return rc;
  }
  rc = bcm_port_class_set(write.npu, tunnel_gport(next_hop.tunnel_id), evpn_port_class, evpn_port_class_value);
  if (rc < 0 && !write.was_programmed) {
    dnxsdk_mpls_srv6_evpn_encap_delete(trans, write.npu, next_hop.tunnel_id, retry);
    dnxsdk_srv6_evpn_encap_delete(trans, write.npu, next_hop.tunnel_id + 1, retry);
  }
  return rc;
}

// One level of a micro-SID encapsulation.
struct UsidLevel {
  const ipv6_bytes_t* list;
  uint32_t next_sid;
  uint32_t level;
  uint32_t count;
  uint32_t width;
  uint32_t tunnel_id;
  uint32_t* encap_out;
  uint32_t next_encap;
  uint32_t kind;
};

int create_usid_level(const NextHop& next_hop, const Write& write, const UsidLevel& level, FaultPoint point) {
  return guarded(point, [&] {
    return dnxsdk_srv6_usid_encap_create(
        next_hop.trans_id, write.npu, &write.source, level.list, next_hop.srv6_type, level.next_sid, level.level,
        level.count, level.width, next_hop.encap_arg2.value_or(0), level.tunnel_id, level.encap_out, level.next_encap,
        level.kind, write.was_programmed, is_retry(&next_hop), next_hop.stats_enable != 0);
  });
}

uint32_t single_level_kind(const NextHop& next_hop, uint32_t next_encap) {
  if (next_hop.srv6_type == usid_type_plain) return kind_alone;
  if (next_hop.srv6_type == usid_type_43) {
    return next_hop.ll_ipv6_encap_id.is_set() && next_encap != 0 ? kind_with_next_encap : kind_alone;
  }
  return next_encap != 0 ? kind_with_next_encap : kind_alone;
}

int create_usid(const NextHop& next_hop, const Write& write) {
  const uint32_t base_count = next_hop.encap_arg1.value_or(0);
  const bool by_arguments = next_hop.carrier_mode < counted_by_blocks;
  UsidLevel inner{.list = write.list.data(),
                  .level = inner_level,
                  .count = base_count,
                  .width = base_width,
                  .tunnel_id = next_hop.tunnel_id,
                  .next_encap = write.next_encap,
                  .kind = single_level_kind(next_hop, write.next_encap)};

  const bool has_outer = next_hop.usid_levels == two_levels;
  // Counted by blocks, the outer level carries the second SID alone; the SDK reads a whole list from where it starts.
  const SegmentList second_sid{write.list[1]};
  if (has_outer) {
    uint32_t outer_encap = 0;
    UsidLevel outer{.level = outer_level,
                    .width = base_width,
                    .tunnel_id = next_hop.tunnel_id + 1,
                    .encap_out = &outer_encap,
                    .next_encap = write.next_encap,
                    .kind = kind_of_outer_level};
    if (by_arguments) {
      outer.count = next_hop.srv6_type != usid_type_plain ? std::min(base_count, most_counted_usids)
                                                          : std::max(base_count, most_counted_usids) - 3;
      outer.list = write.list.data();
      outer.next_sid = 0;
    } else {
      outer.count = usids_in(write.list[1]);
      outer.list = second_sid.data();
      outer.next_sid = 1;
    }
    if (const int rc = create_usid_level(next_hop, write, outer, FaultPoint::srv6_usid_encap_create_srv6nh_internal_2);
        rc < 0) {
      return rc;
    }
    inner.count = by_arguments ? base_count - outer.count : usids_in(write.list[0]);
    inner.width = by_arguments ? 2 * outer.count + base_width : base_width;
    inner.kind = kind_alone;
    inner.next_sid = outer.next_sid;
    inner.next_encap = 0;
  }
  const int rc = create_usid_level(next_hop, write, inner, FaultPoint::srv6_usid_encap_create_srv6nh_internal_1);
  if (rc < 0 && has_outer && !write.was_programmed) {
    dnxsdk_srv6_usid_encap_delete(next_hop.trans_id, write.npu, next_hop.tunnel_id + 1, is_retry(&next_hop));
  }
  return rc;
}

// The second generation needs enough SIDs for the type.
bool list_fits_type(const NextHop& next_hop, uint32_t npu) {
  if (!is_gen2(npu)) return true;
  if (next_hop.srv6_type <= evpn_type) return next_hop.usid_levels > 0;
  if (next_hop.srv6_type == usid_type_2) return next_hop.usid_levels > next_hop.carrier_mode;
  return true;
}

int create_plain(const NextHop& next_hop, const Write& write) {
  if (!list_fits_type(next_hop, write.npu)) {
    TRACE(error_point(next_hop), "segment list too short for its type", next_hop.trans_id, write.npu, next_hop.num_sids,
          next_hop.alloc_sz);
    return list_too_short;
  }
  return guarded(FaultPoint::srv6_encap_create_srv6nh_create_internal, [&] {
    return dnxsdk_srv6_encap_create(next_hop.trans_id, write.npu, &write.source, write.list.data(), next_hop.num_sids,
                                    next_hop.srv6_type, next_hop.tunnel_id, write.next_encap,
                                    write.header.traffic_class, /*flow_label=*/0, write.header.hop_limit,
                                    write.header.propagate_ttl, write.header.propagate_cos, write.was_programmed,
                                    is_retry(&next_hop), next_hop.stats_enable != 0);
  });
}

int create_encap(const NextHop& next_hop, const Write& write) {
  switch (form_of(next_hop, write.npu)) {
    case Form::recycle:
      return create_recycle(next_hop, write);
    case Form::evpn:
      return create_evpn(next_hop, write);
    case Form::usid:
      return create_usid(next_hop, write);
    case Form::plain:
      return create_plain(next_hop, write);
  }
  return BCM_E_INTERNAL;
}

// The counter ids of an NPU follow its encapsulation; what the resource manager gives is kept in the stored copy.
void follow_counter_ids(NextHop& next_hop, uint32_t npu, bool had_counter, bool release) {
  if (next_hop.stats_enable == 0) return;
  if (const tuk_gulvatno rc = srm_dnx_cmn_srv6nhstats_id_cre(counter_kind, npu, &next_hop, had_counter, release)) {
    TRACE(error_point(next_hop), "counter ids not followed", next_hop.trans_id, npu, release, rc);
    return;
  }
  if (release || !next_hop.stats_ids.is_set()) return;
  write_back_counter_ids(next_hop, &NextHop::stats_ids, npu);
  NextHop* const stored = stored_copy_of(next_hop);
  if (stored != nullptr && stored != &next_hop && next_hop.stats_valid.is_set()) {
    stored->stats_valid.set(next_hop.stats_valid);
  }
}

// A failure ends the walk: the NPUs after it are left as they were.
tuk_gulvatno create_internal(NextHop& next_hop, NpuSet npus, bool modify) {
  const SegmentList list = segments_of(next_hop);
  const Write common{.npu = 0,
                     .was_programmed = false,
                     .next_encap = srv6nh_get_encap_id(&next_hop),
                     .list = list,
                     .source = source_of(next_hop),
                     .header = header_of(next_hop)};
  TRACE(event_point(next_hop), "segment list", segment_text(list).c_str(), next_hop.trans_id, next_hop.tunnel_id,
        levels_asked(next_hop), wants_recycle(next_hop));
  for (const uint32_t npu : npus) {
    const HwStatus status(next_hop, npu);
    const uint8_t state = status.state();
    Write write = common;
    write.npu = npu;
    write.was_programmed = modify && (state & npu_cfg_programmed) != 0;

    if (const tuk_gulvatno refused = refusal(next_hop, npu)) return refused;
    const int rc = create_encap(next_hop, write);
    if (!write.was_programmed)
      account_encap(npu, resource_added, rc, &next_hop, next_hop.usid_levels, srv6_encap_kinds);
    status.record_write(rc, state);
    if (rc < 0) {
      return FAILURE(code_of(rc), error_point(next_hop), "encapsulation not programmed", next_hop.trans_id, npu,
                     next_hop.tunnel_id);
    }
    follow_counter_ids(next_hop, npu, write.was_programmed, /*release=*/false);
  }
  return result_ok;
}

int delete_encap(const NextHop& next_hop, uint32_t npu) {
  const uint32_t trans = next_hop.trans_id;
  const bool retry = is_retry(&next_hop);
  switch (form_of(next_hop, npu)) {
    case Form::recycle:
      return guarded(FaultPoint::srv6_recycle_encap_delete_srv6nh_delete_internal, [&] {
        return dnxsdk_srv6_recycle_encap_delete(trans, npu, next_hop.tunnel_id, no_fec_id, retry);
      });
    case Form::evpn: {
      const int rc = dnxsdk_mpls_srv6_evpn_encap_delete(trans, npu, next_hop.tunnel_id, retry);
      guarded(FaultPoint::srv6_evpn_encap_delete_srv6nh_delete_internal,
              [&] { return dnxsdk_srv6_evpn_encap_delete(trans, npu, next_hop.tunnel_id + 1, retry); });
      return rc;
    }
    case Form::usid:
      if (next_hop.usid_levels == two_levels) {
        const int rc = guarded(FaultPoint::srv6_usid_encap_delete_srv6nh_internal_2, [&] {
          return dnxsdk_srv6_usid_encap_delete(trans, npu, next_hop.tunnel_id + 1, retry);
        });
        if (rc < 0) return rc;
      }
      return guarded(FaultPoint::srv6_usid_encap_delete_srv6nh_internal_1,
                     [&] { return dnxsdk_srv6_usid_encap_delete(trans, npu, next_hop.tunnel_id, retry); });
    case Form::plain:
      return guarded(FaultPoint::srv6_encap_delete_srv6nh_delete_internal, [&] {
        return dnxsdk_srv6_encap_delete(trans, npu, next_hop.srv6_type, next_hop.tunnel_id, next_hop.num_sids, retry);
      });
  }
  return BCM_E_INTERNAL;
}

// The encapsulations are those of `programmed`; the counter ids and the status are `next_hop`'s, which may be the
// same object.
tuk_gulvatno delete_internal(const NextHop& programmed, NextHop& next_hop, NpuSet npus) {
  for (const uint32_t npu : npus) {
    follow_counter_ids(next_hop, npu, /*had_counter=*/true, /*release=*/true);
    const int rc = delete_encap(programmed, npu);
    const HwStatus status(next_hop, npu);
    if (status.may_be_programmed()) {
      account_encap(npu, resource_encap_removed, rc, &next_hop, programmed.usid_levels, srv6_encap_kinds);
    }
    status.record_delete(rc);
    if (rc < 0) {
      return FAILURE(code_of(rc), error_point(next_hop), "encapsulation not deleted", next_hop.trans_id, npu,
                     programmed.tunnel_id);
    }
  }
  return result_ok;
}

// Whether the NPUs that stay must have their encapsulations deleted and made afresh rather than modified where they
// are: only the second generation's, and only for another segment list.
bool must_remake(const NextHop& old_hop, const NextHop& next_hop) {
  return is_gen2(0) && (old_hop.num_sids != next_hop.num_sids || segments_of(old_hop) != segments_of(next_hop));
}

// The NPUs whose encapsulation a modify changes where it is, rather than making it afresh.
uint64_t modified_of(const NextHop& next_hop, NpuSet npus) {
  uint64_t modified = 0;
  for (const uint32_t npu : npus) {
    if ((HwStatus(next_hop, npu).state() & npu_cfg_programmed) != 0) modified |= npu_bit(npu);
  }
  return modified;
}

// A first-generation micro-SID encapsulation modified from two levels to one keeps its outer level, which nothing would
// delete later: it goes once the inner level is modified.
tuk_gulvatno delete_dropped_outer_levels(const NextHop& old_hop, NextHop& next_hop, NpuSet modified) {
  for (const uint32_t npu : modified) {
    const bool both_usid = form_of(old_hop, npu) == Form::usid && form_of(next_hop, npu) == Form::usid;
    if (!both_usid || old_hop.usid_levels != two_levels || next_hop.usid_levels == two_levels) continue;
    const int rc = guarded(FaultPoint::srv6_usid_encap_delete_srv6nh_internal_2, [&] {
      return dnxsdk_srv6_usid_encap_delete(next_hop.trans_id, npu, old_hop.tunnel_id + 1, is_retry(&next_hop));
    });
    account_encap(npu, resource_encap_removed, rc, &next_hop, /*entries=*/1, srv6_encap_kinds);
    if (rc < 0) {
      return FAILURE(code_of(rc), error_point(next_hop), "encapsulation not deleted", next_hop.trans_id, npu,
                     old_hop.tunnel_id + 1);
    }
  }
  return result_ok;
}

tuk_gulvatno update_internal(NextHop& old_hop, NextHop& next_hop) {
  const NpuChange change(mask_of(old_hop), mask_of(next_hop));
  const uint64_t own = thread_npus_of(~uint64_t{0}).mask();
  if (const tuk_gulvatno rc = create_internal(next_hop, npus_of(change.joined.mask() & own), /*modify=*/false)) {
    return rc;
  }
  if (const tuk_gulvatno rc = delete_internal(old_hop, next_hop, npus_of(change.left.mask() & own))) return rc;
  const NpuSet staying = npus_of(change.staying.mask() & own);
  if (staying.empty()) return result_ok;
  if (!must_remake(old_hop, next_hop)) {
    const NpuSet modified = npus_of(modified_of(next_hop, staying));
    if (const tuk_gulvatno rc = create_internal(next_hop, staying, /*modify=*/true)) return rc;
    return delete_dropped_outer_levels(old_hop, next_hop, modified);
  }
  // Every staying NPU loses its old encapsulation before any is made again.
  if (const tuk_gulvatno rc = delete_internal(old_hop, next_hop, staying)) return rc;
  return create_internal(next_hop, staying, /*modify=*/false);
}

// The SDK reads the SIDs by address: there are no more than four.
tuk_gulvatno check_segment_count(const NextHop& next_hop) {
  if (next_hop.num_sids <= max_srv6_sids) return result_ok;
  return FAILURE(result_invalid_argument, error_point(next_hop), "too many SIDs", next_hop.trans_id, next_hop.num_sids);
}

// The statistics object is keyed by the encapsulation that the next hop counts on, which for EVPN follows its tunnel's.
bool counts_on_same_encap(const NextHop& one, const NextHop& other) {
  return one.tunnel_id == other.tunnel_id && (one.srv6_type == evpn_type) == (other.srv6_type == evpn_type);
}

// When an update stops the statistics or changes their key, the old statistics object goes, and the ids that it
// counted on are given back rather than kept for the new one.
void drop_old_stats(NextHop& old_hop, NextHop& next_hop) {
  if (old_hop.stats_enable == 0) return;
  if (next_hop.stats_enable != 0 && counts_on_same_encap(old_hop, next_hop)) return;
  tuk_srv6_nh_stats_delete(&old_hop);
  for (const uint32_t npu : npus_of(mask_of(old_hop))) {
    follow_counter_ids(old_hop, npu, /*had_counter=*/true, /*release=*/true);
  }
  next_hop.stats_ids.set({});
  if (NextHop* const stored = stored_copy_of(next_hop); stored != nullptr && stored != &next_hop) {
    stored->stats_ids.set({});
  }
  for (const uint32_t npu : npus_of(mask_of(next_hop))) {
    follow_counter_ids(next_hop, npu, /*had_counter=*/false, /*release=*/false);
  }
}

}  // namespace

uint32_t srv6nh_get_encap_id(const srv_srv6nh_st* next_hop) {
  if (next_hop->all_npus != 0) return 0;
  for (const vog::Field<uint32_t>* candidate :
       {&next_hop->srv6nh_encap_id, &next_hop->ll_ipv6_encap_id, &next_hop->bsid_recycle_encap_id}) {
    if (candidate->is_set()) return *candidate;
  }
  return 0;
}

uint32_t srv_srv6nh_set_tunnel_id(srv_srv6nh_t next_hop, const uint32_t* value) {
  next_hop->tunnel_id.set(*value);
  return *value;
}

tuk_gulvatno srv_srv6nh_pre_create_rdesc(rdesc_ctx_t* ctx) {
  return take_hw_status_of<NextHop>(ctx != nullptr ? ctx->new_obj : nullptr, VOG_SRV6NH_ERROR__);
}

tuk_gulvatno srv_srv6nh_post_delete_rdesc(rdesc_ctx_t* ctx) {
  return free_hw_status_of<NextHop>(ctx != nullptr ? ctx->old_obj : nullptr, VOG_SRV6NH_ERROR__);
}

tuk_gulvatno srv_srv6nh_create(srv_srv6nh_t next_hop) {
  const NpuSet npus = thread_npus_of(mask_of(*next_hop));
  TRACE(event_point(*next_hop), "create", next_hop->trans_id, next_hop->srv6nh_id, mask_of(*next_hop),
        next_hop->srv6_type, next_hop->tunnel_id);
  if (npus.empty()) return result_ok;
  if (const tuk_gulvatno rc = check_segment_count(*next_hop)) return rc;
  return create_internal(*next_hop, npus, /*modify=*/false);
}

tuk_gulvatno srv_srv6nh_update(vog_srv_update_context_t* ctx) {
  NextHop& next_hop = *vog_srv_base_to_srv6nh(ctx->new_obj);
  NextHop& old_hop = *vog_srv_base_to_srv6nh(ctx->old_obj);
  TRACE(event_point(next_hop), "update", next_hop.trans_id, next_hop.srv6nh_id, mask_of(old_hop), mask_of(next_hop));
  if (thread_npus_of(mask_of(old_hop) | mask_of(next_hop)).empty()) return result_ok;
  if (const tuk_gulvatno rc = check_segment_count(next_hop)) return rc;
  if (const tuk_gulvatno rc = update_internal(old_hop, next_hop)) {
    return FAILURE(rc, error_point(next_hop), "next hop not updated", next_hop.trans_id, next_hop.srv6nh_id);
  }
  return result_ok;
}

tuk_gulvatno srv_srv6nh_delete(srv_srv6nh_t next_hop) {
  TRACE(event_point(*next_hop), "delete", next_hop->trans_id, next_hop->srv6nh_id, mask_of(*next_hop));
  return delete_internal(*next_hop, *next_hop, thread_npus_of(mask_of(*next_hop)));
}

tuk_gulvatno srv_srv6nh_post_create_action(srv_srv6nh_t next_hop) {
  if (next_hop->stats_enable != 0 && next_hop->npu_mask != 0) tuk_srv6_nh_stats_cre_upd(next_hop, /*create=*/1);
  return result_ok;
}

tuk_gulvatno srv_srv6nh_post_update_action(srv_srv6nh_t next_hop, srv_srv6nh_t old_hop) {
  drop_old_stats(*old_hop, *next_hop);
  if (next_hop->stats_enable != 0) tuk_srv6_nh_stats_cre_upd(next_hop, /*create=*/0);
  return result_ok;
}

tuk_gulvatno srv_srv6nh_post_delete_action(srv_srv6nh_t next_hop) {
  if (next_hop->stats_enable != 0) tuk_srv6_nh_stats_delete(next_hop);
  return result_ok;
}

SUCCEEDS(srv6nh, resolve)
NOTIFIES_WITH_OBJECT_ID(srv6nh)
GETS_SUCCEED(srv6nh)
