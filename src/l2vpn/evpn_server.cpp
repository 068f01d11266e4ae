// EVPN all-active multihoming and inclusive multicast, each object for the one NPU that it names.
//
// A local split-horizon label gets TCAM entries that map the segment's ESI label to its port, and an egress filter
// that keeps the BUM traffic of the segment's peers off that port. A remote peer's ESI data is, on the first
// generation, an entry for each local port of the circuit (each local member of its bundle), and on the second one
// entry of the peer-id ESI database. The IML range is a setting.
#include "common/callbacks.h"
#include "common/fields.h"
#include "common/gport.h"
#include "common/npu.h"
#include "core/bundle_members.h"
#include "sdk/evpn.h"
#include "sdk/lif.h"
#include "tables/evpn_imlrange.h"
#include "tables/l2evpnactlocalshl.h"
#include "tables/l2evpnactremoteshl.h"

namespace {

constexpr int32_t shl_kind_labels_only = 1;

// Entry i of NPU n is element n * 64 + i; a circuit that is not on a bundle has entry 0.
constexpr uint32_t entries_per_npu = 64;

// The second generation's ESI database names a bundle by a trunk gport of its own form.
constexpr uint32_t esi_trunk_gport_mask = 0x1FFFFFF;
constexpr uint32_t esi_trunk_gport_kind = 0xE000000;

// The objects name their NPU, which indexes their arrays.
bool is_npu_number(int64_t npu) { return npu >= 0 && npu < max_npus; }

bool programs_nothing(srv_l2evpnactlocalshl_t shl) {
  return dnxsdk_l2_fia_is_jer2(shl->shl_npu) && shl->shl_kind == shl_kind_labels_only;
}

void forget_label_entries(srv_l2evpnactlocalshl_t shl, uint32_t npu) {
  forget(shl->esi_to_port_tcam_entry, npu);
  forget(shl->esi_cw_to_port_tcam_entry, npu);
}

int write_label_entries(srv_l2evpnactlocalshl_t shl, bool replace, uint32_t* esi_entry, uint32_t* esi_cw_entry) {
  return dnxsdk_l2_evpn_local_shl_create(shl->trans_id, replace ? 1 : 0, shl->shl_flag, shl->shl_npu, shl->shl_param_a,
                                         shl->shl_param_b, shl->shl_param_c, shl->shl_label, esi_entry, esi_cw_entry,
                                         shl->shl_kind);
}

// The first generation's ESI-to-peer entries.

uint32_t circuit_gport(srv_l2evpnactremoteshl_t rshl) { return vlan_port_gport(rshl->rshl_lif); }

int write_peer_entry(srv_l2evpnactremoteshl_t rshl, bool add, uint32_t member_port, uint32_t* handle) {
  return dnxsdk_l2_evpn_add_or_delete_esi_to_peer_id_data(rshl->trans_id, add ? 1 : 0, rshl->rshl_npu,
                                                          circuit_gport(rshl), rshl->rshl_esi, rshl->rshl_peer,
                                                          member_port, handle);
}

tuk_gulvatno add_port_entry(srv_l2evpnactremoteshl_t rshl) {
  uint32_t handle = rshl->rshl_peer_data[0];
  if (const int rc = write_peer_entry(rshl, /*add=*/true, rshl->rshl_port, &handle); rc < 0) {
    return FAILURE(code_of(rc), VOG_L2EVPNACTREMOTESHL_ERROR__, "ESI entry add failed", rshl->trans_id, rshl->rshl_npu,
                   rshl->rshl_lif);
  }
  rshl->rshl_peer_data.set(0, handle);
  TRACE(VOG_L2EVPNACTREMOTESHL_EVENT__, "ESI entry added", rshl->trans_id, rshl->rshl_npu, rshl->rshl_lif, handle);
  return result_ok;
}

// The handle is no entry once its delete has run, so that it is never deleted twice.
void delete_port_entry(srv_l2evpnactremoteshl_t rshl) {
  uint32_t handle = rshl->rshl_peer_data[0];
  const int rc = write_peer_entry(rshl, /*add=*/false, rshl->rshl_port, &handle);
  if (rc < 0) {
    TRACE(VOG_L2EVPNACTREMOTESHL_ERROR__, "ESI entry delete failed", rshl->trans_id, rshl->rshl_npu, code_of(rc));
  }
  rshl->rshl_peer_data.set(0, no_evpn_entry);
}

void clear_member_entries(srv_l2evpnactremoteshl_t rshl, uint32_t npu) {
  for (uint32_t i = npu * entries_per_npu; i < (npu + 1) * entries_per_npu; ++i) {
    rshl->rshl_peer_data.set(i, no_evpn_entry);
    forget(rshl->rshl_spare, i);
  }
}

// The bundle's member ports on one NPU, as the trunk reports them.
struct BundleMembers {
  std::array<uint32_t, entries_per_npu> ports{};
  std::array<uint32_t, entries_per_npu> members{};
  uint32_t count = entries_per_npu;
};

tuk_gulvatno read_members(srv_l2evpnactremoteshl_t rshl, uint32_t npu, BundleMembers& found) {
  return dnxsdk_trunk_get_np_port_mbrs(rshl->trans_id, rshl->rshl_bundle, npu, found.ports.data(), found.members.data(),
                                       &found.count);
}

tuk_gulvatno add_member_entries(srv_l2evpnactremoteshl_t rshl, uint32_t npu, const BundleMembers& found) {
  for (uint32_t i = 0; i < std::min(found.count, entries_per_npu); ++i) {
    uint32_t handle = no_evpn_entry;
    if (const int rc = write_peer_entry(rshl, /*add=*/true, found.ports[i], &handle); rc < 0) {
      return FAILURE(code_of(rc), VOG_L2EVPNACTREMOTESHL_ERROR__, "ESI member entry add failed", rshl->trans_id, npu,
                     found.ports[i]);
    }
    rshl->rshl_peer_data.set(npu * entries_per_npu + i, handle);
    rshl->rshl_member_port.set(npu * entries_per_npu + i, found.ports[i]);
  }
  return result_ok;
}

// Deletes the entries that `state` holds on the NPU with the object's values; each becomes no entry in the object once
// it is gone, so that none is deleted twice. Answers the first failure, where `stop` asks for it; a delete goes on.
tuk_gulvatno delete_member_entries(srv_l2evpnactremoteshl_t rshl, srv_l2evpnactremoteshl_t state, uint32_t npu,
                                   bool stop) {
  for (uint32_t i = npu * entries_per_npu; i < (npu + 1) * entries_per_npu; ++i) {
    uint32_t handle = state->rshl_peer_data[i];
    if (handle == no_evpn_entry) continue;
    const uint32_t member_port = state->rshl_member_port[i];
    const int rc = write_peer_entry(rshl, /*add=*/false, member_port, &handle);
    if (rc < 0) {
      const tuk_gulvatno code = FAILURE(code_of(rc), VOG_L2EVPNACTREMOTESHL_ERROR__, "ESI member entry delete failed",
                                        rshl->trans_id, npu, member_port);
      if (stop) return code;
    } else {
      TRACE(VOG_L2EVPNACTLOCALSHL_EVENT__, "ESI member entry deleted", rshl->trans_id, npu, handle);
    }
    rshl->rshl_peer_data.set(i, no_evpn_entry);
    rshl->rshl_member_port.set(i, 0);
  }
  return result_ok;
}

// The second generation's database entry names the bundle's trunk or the port.
uint32_t esidb_target(srv_l2evpnactremoteshl_t rshl) {
  if (rshl->rshl_is_bundle == 0) return rshl->rshl_port;
  const uint32_t trunk = (rshl->rshl_trunk & esi_trunk_gport_mask) | esi_trunk_gport_kind;
  TRACE(VOG_L2EVPNACTREMOTESHL_EVENT__, "circuit on a bundle", rshl->trans_id, rshl->rshl_npu, trunk);
  return trunk;
}

tuk_gulvatno refuse_npu(srv_l2evpnactremoteshl_t rshl) {
  return FAILURE(result_invalid_argument, VOG_L2EVPNACTREMOTESHL_ERROR__, "no such NPU", rshl->trans_id,
                 rshl->rshl_npu);
}

}  // namespace

tuk_gulvatno srv_l2evpnactlocalshl_create(srv_l2evpnactlocalshl_t shl) {
  const uint32_t npu = shl->shl_npu;
  TRACE(VOG_L2EVPNACTLOCALSHL_EVENT__, "create", shl->shl_label, shl->trans_id, npu, shl->shl_kind);
  if (!is_npu_number(npu)) {
    return FAILURE(result_invalid_argument, VOG_L2EVPNACTLOCALSHL_ERROR__, "no such NPU", shl->shl_label, npu);
  }
  if (programs_nothing(shl)) return result_ok;

  uint32_t esi_entry = no_evpn_entry;
  uint32_t esi_cw_entry = no_evpn_entry;
  if (const int rc = write_label_entries(shl, /*replace=*/false, &esi_entry, &esi_cw_entry); rc < 0) {
    return FAILURE(code_of(rc), VOG_L2EVPNACTLOCALSHL_ERROR__, "label entries create failed", shl->shl_label,
                   shl->trans_id, npu);
  }
  shl->esi_to_port_tcam_entry.set(npu, esi_entry);
  shl->esi_cw_to_port_tcam_entry.set(npu, esi_cw_entry);
  if (shl->shl_kind == shl_kind_labels_only) return result_ok;

  uint32_t filter = no_evpn_entry;
  if (const int rc = dnxsdk_l2_evpn_egress_filter_create(shl->trans_id, shl->shl_flag, npu, shl->shl_param_a,
                                                         shl->shl_param_b, shl->shl_param_c, &filter);
      rc < 0) {
    // Entries whose delete fails stay recorded, for the delete of the object to remove.
    if (dnxsdk_l2_evpn_local_shl_delete(shl->trans_id, npu, esi_entry, esi_cw_entry) >= 0) {
      forget_label_entries(shl, npu);
    }
    return FAILURE(code_of(rc), VOG_L2EVPNACTLOCALSHL_ERROR__, "egress filter create failed", shl->shl_label,
                   shl->trans_id, npu);
  }
  shl->fdb_port_tcam_entry.set(npu, filter);
  TRACE(VOG_L2EVPNACTLOCALSHL_EVENT__, "created", shl->shl_label, shl->trans_id, npu, esi_entry, esi_cw_entry, filter);
  return result_ok;
}

// The label entries are written again in place; the egress filter stays.
tuk_gulvatno srv_l2evpnactlocalshl_update(vog_srv_update_context_t* ctx) {
  const srv_l2evpnactlocalshl_t shl = vog_srv_base_to_l2evpnactlocalshl(ctx->new_obj);
  const uint32_t npu = shl->shl_npu;
  if (!is_npu_number(npu)) {
    return FAILURE(result_invalid_argument, VOG_L2EVPNACTLOCALSHL_ERROR__, "no such NPU", shl->shl_label, npu);
  }
  if (programs_nothing(shl)) return result_ok;
  const int rc = write_label_entries(shl, /*replace=*/true, &shl->esi_to_port_tcam_entry.edit(npu),
                                     &shl->esi_cw_to_port_tcam_entry.edit(npu));
  if (rc < 0) {
    return FAILURE(code_of(rc), VOG_L2EVPNACTLOCALSHL_ERROR__, "label entries update failed", shl->shl_label,
                   shl->trans_id, npu);
  }
  TRACE(VOG_L2EVPNACTLOCALSHL_EVENT__, "updated", shl->shl_label, shl->trans_id, npu);
  return result_ok;
}

tuk_gulvatno srv_l2evpnactlocalshl_delete(srv_l2evpnactlocalshl_t shl) {
  const uint32_t npu = shl->shl_npu;
  if (!is_npu_number(npu) || programs_nothing(shl)) return result_ok;
  if (const int rc = dnxsdk_l2_evpn_local_shl_delete(shl->trans_id, npu, shl->esi_to_port_tcam_entry[npu],
                                                     shl->esi_cw_to_port_tcam_entry[npu]);
      rc < 0) {
    TRACE(VOG_L2EVPNACTLOCALSHL_ERROR__, "label entries delete failed", shl->shl_label, shl->trans_id, npu,
          code_of(rc));
  }
  forget_label_entries(shl, npu);
  if (shl->shl_kind == shl_kind_labels_only) return result_ok;

  if (shl->fdb_port_tcam_entry.is_set(npu)) {
    if (const int rc = dnxsdk_l2_evpn_egress_filter_delete(shl->trans_id, npu, shl->fdb_port_tcam_entry[npu]); rc < 0) {
      TRACE(VOG_L2EVPNACTLOCALSHL_ERROR__, "egress filter delete failed", shl->shl_label, shl->trans_id, npu,
            code_of(rc));
    }
  }
  forget(shl->fdb_port_tcam_entry, npu);
  TRACE(VOG_L2EVPNACTLOCALSHL_EVENT__, "deleted", shl->shl_label, shl->trans_id, npu);
  return result_ok;
}

tuk_gulvatno srv_l2evpnactremoteshl_create(srv_l2evpnactremoteshl_t rshl) {
  const int32_t npu = rshl->rshl_npu;
  if (!is_npu_number(npu)) return refuse_npu(rshl);
  if (dnxsdk_l2_fia_is_jer2(npu)) {
    const int rc = dnxsdk_l2_evpn_add_peer_id_esidb_j2(npu, rshl->rshl_peer, rshl->rshl_esi, esidb_target(rshl));
    TRACE(rc < 0 ? VOG_L2EVPNACTREMOTESHL_ERROR__ : VOG_L2EVPNACTREMOTESHL_EVENT__, "ESI database entry added",
          rshl->trans_id, npu, rshl->rshl_peer, rshl->rshl_esi, rc);
    return rc < 0 ? code_of(rc) : static_cast<tuk_gulvatno>(rc);
  }
  if (rshl->rshl_is_bundle == 0) return add_port_entry(rshl);
  clear_member_entries(rshl, npu);
  BundleMembers found;
  if (const tuk_gulvatno code = read_members(rshl, npu, found)) {
    TRACE(VOG_L2EVPNACTREMOTESHL_EVENT__, "bundle has no members here", rshl->trans_id, npu, rshl->rshl_bundle, code);
    return code;
  }
  return add_member_entries(rshl, npu, found);
}

// The previous state names the entries that the update replaces.
tuk_gulvatno srv_l2evpnactremoteshl_update(vog_srv_update_context_t* ctx) {
  const srv_l2evpnactremoteshl_t rshl = vog_srv_base_to_l2evpnactremoteshl(ctx->new_obj);
  const srv_l2evpnactremoteshl_t previous = vog_srv_base_to_l2evpnactremoteshl(ctx->previous_obj);
  const int32_t npu = rshl->rshl_npu;
  if (!is_npu_number(npu)) return refuse_npu(rshl);
  if (dnxsdk_l2_fia_is_jer2(npu)) return result_ok;

  if (rshl->rshl_is_bundle == 0) {
    // A replacement whose add failed left no entry: deleting it would fail every later update.
    uint32_t handle = rshl->rshl_peer_data[0];
    if (handle != no_evpn_entry) {
      if (const int rc = write_peer_entry(rshl, /*add=*/false, rshl->rshl_port, &handle); rc < 0) {
        return FAILURE(code_of(rc), VOG_L2EVPNACTREMOTESHL_ERROR__, "ESI entry delete failed", rshl->trans_id, npu,
                       rshl->rshl_lif);
      }
      rshl->rshl_peer_data.set(0, no_evpn_entry);
    }
    return add_port_entry(rshl);
  }

  // The old entries stay unless the bundle's members can be read.
  BundleMembers found;
  if (const tuk_gulvatno code = read_members(rshl, npu, found)) return code;
  if (const tuk_gulvatno code = delete_member_entries(rshl, previous, npu, /*stop=*/true)) return code;
  clear_member_entries(rshl, npu);
  return add_member_entries(rshl, npu, found);
}

tuk_gulvatno srv_l2evpnactremoteshl_delete(uint8_t /*unread*/, srv_l2evpnactremoteshl_t rshl) {
  const int32_t npu = rshl->rshl_npu;
  if (!is_npu_number(npu)) return refuse_npu(rshl);
  if (dnxsdk_l2_fia_is_jer2(npu)) {
    const int rc = dnxsdk_l2_evpn_delete_peer_id_esidb_j2(npu, rshl->rshl_peer, rshl->rshl_esi, esidb_target(rshl));
    if (rc == BCM_E_NOT_FOUND) return result_ok;
    if (rc < 0) {
      return FAILURE(code_of(rc), VOG_L2EVPNACTREMOTESHL_ERROR__, "ESI database entry delete failed", rshl->trans_id,
                     npu, rshl->rshl_peer);
    }
    return static_cast<tuk_gulvatno>(rc);
  }
  if (rshl->rshl_is_bundle == 0) {
    delete_port_entry(rshl);
  } else {
    delete_member_entries(rshl, rshl, npu, /*stop=*/false);
  }
  return result_ok;
}

tuk_gulvatno srv_evpn_imlrange_create(srv_evpn_imlrange_t range) {
  if (const int rc =
          dnxsdk_l2_iml_range_set(range->iml_npu, range->iml_range_start, range->iml_range_end, /*enable=*/1);
      rc < 0) {
    return FAILURE(code_of(rc), VOG_EVPN_IMLRANGE_ERROR__, "IML range set failed", range->trans_id, range->iml_npu);
  }
  return result_ok;
}

tuk_gulvatno srv_evpn_imlrange_delete(srv_evpn_imlrange_t range) {
  if (const int rc =
          dnxsdk_l2_iml_range_set(range->iml_npu, range->iml_range_start, range->iml_range_end, /*enable=*/0);
      rc < 0) {
    TRACE(VOG_EVPN_IMLRANGE_ERROR__, "IML range clear failed", range->trans_id, range->iml_npu, code_of(rc));
  }
  return result_ok;
}

SUCCEEDS(evpn_imlrange, update)
GETS_SUCCEED(evpn_imlrange)
GETS_SUCCEED(l2evpnactlocalshl)
GETS_SUCCEED(l2evpnactremoteshl)
