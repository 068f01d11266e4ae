// The cache of bundle members. The table itself does no hardware work.
#include "core/aggport_server.h"

#include <cerrno>
#include <cstdlib>

#include "common/callbacks.h"
#include "core/bundle_members.h"
#include "tables/aggport.h"

// A bundle's block is allocated by its first store and freed by a clear, so a pointer taken from
// here is invalid once the bundle is cleared.
CachedMembers* srv_bundle_mem_local_cache[num_cached_bundles];

namespace {

bool is_slot(int index) { return index >= 0 && index < num_cached_members; }

// Null stands both for a number beyond the array and for a bundle with nothing stored, so callers
// need a single check.
const CachedMembers* members_of(uint32_t bundle) {
  return bundle < num_cached_bundles ? srv_bundle_mem_local_cache[bundle] : nullptr;
}

// Does the bounds checks for the single-value getters, which only name their column. T is deduced
// from the column and from `if_absent`, so the two types must match exactly: a plain 255 for the
// uint8_t `npu` column would not compile.
template <class T>
T cached(T (CachedMembers::*column)[num_cached_members], uint32_t bundle, int index, T if_absent = 0) {
  const CachedMembers* members = members_of(bundle);
  return members != nullptr && is_slot(index) ? (members->*column)[index] : if_absent;
}

// Zero means missing in the handle, system port and PP port, but NPU 0 is a real place, so only
// `no_cached_place` rules an NPU out. A slot that was never stored fails at `is_local`.
bool is_complete_local_member(const CachedMembers& members, int index) {
  return members.is_local[index] != 0 && members.mifh[index] != 0 && members.sysport[index] != 0 &&
         members.pp_port[index] != 0 && members.npu[index] != no_cached_place;
}

}  // namespace

int srv_aggport_store_local_cache(uint32_t bundle, int index, uint16_t pp_port, uint8_t npu, uint8_t core,
                                  uint32_t mifh, uint16_t sysport, uint8_t is_local) {
  if (bundle >= num_cached_bundles) {
    TRACE(VOG_AGGPORT_ERROR__, "bundle number beyond the cache");
    return EINVAL;
  }
  if (!is_slot(index)) {
    TRACE(VOG_AGGPORT_ERROR__, "member index beyond the cache", index, EINVAL, EINVAL);
    return EINVAL;
  }
  // A reference to the array's element, so that the allocation below lands in the shared cache and
  // not in a local copy.
  CachedMembers*& members = srv_bundle_mem_local_cache[bundle];
  // calloc matters here: the slots not yet stored must read as zero, which marks them unused. If
  // it fails, the pointer stays null and a later store tries again.
  if (members == nullptr) members = static_cast<CachedMembers*>(std::calloc(1, sizeof(CachedMembers)));
  if (members == nullptr) return ENOMEM;

  members->pp_port[index] = pp_port;
  members->npu[index] = npu;
  members->core[index] = core;
  members->mifh[index] = mifh;
  members->sysport[index] = sysport;
  members->is_local[index] = is_local;
  return 0;
}

int srv_aggport_clear_local_cache(uint32_t bundle) {
  if (bundle >= num_cached_bundles) {
    TRACE(VOG_AGGPORT_ERROR__, "no such bundle to clear", bundle, ENOENT, ENOENT);
    return ENOENT;
  }
  // Clearing a bundle that has no block also succeeds, since free accepts null.
  std::free(srv_bundle_mem_local_cache[bundle]);
  // Without this, readers would follow a freed block and a second clear would free it twice.
  srv_bundle_mem_local_cache[bundle] = nullptr;
  return 0;
}

uint32_t srv_aggport_get_mifh_from_cache(uint32_t bundle, int index) {
  return cached(&CachedMembers::mifh, bundle, index);
}

uint16_t srv_aggport_get_pp_port_from_cache(uint32_t bundle, int index) {
  return cached(&CachedMembers::pp_port, bundle, index);
}

uint16_t srv_aggport_get_pp_port_id(uint32_t bundle, int index) {
  return cached(&CachedMembers::pp_port, bundle, index);
}

uint8_t srv_aggport_get_npu_from_cache(uint32_t bundle, int index) {
  return cached(&CachedMembers::npu, bundle, index);
}

uint8_t srv_aggport_get_core_from_cache(uint32_t bundle, int index) {
  return cached(&CachedMembers::core, bundle, index);
}

uint16_t srv_aggport_get_sysport_from_cache(uint32_t bundle, int index) {
  return cached(&CachedMembers::sysport, bundle, index);
}

uint8_t srv_aggport_get_is_local_from_cache(uint32_t bundle, int index) {
  return cached(&CachedMembers::is_local, bundle, index);
}

// Tells a missing slot from NPU 0, which srv_aggport_get_npu_from_cache cannot. A slot never
// stored in a bundle that has a block still reads 0, as calloc left it.
uint8_t srv_aggport_get_npu(uint32_t bundle, int index) {
  return cached(&CachedMembers::npu, bundle, index, no_cached_place);
}

uint8_t srv_aggport_get_core(uint32_t bundle, int index) {
  return cached(&CachedMembers::core, bundle, index, no_cached_place);
}

bool srv_aggport_get_mbr_data_from_cache(uint32_t bundle, int index, uint16_t* pp_port, uint8_t* npu, uint8_t* core) {
  const CachedMembers* members = members_of(bundle);
  // This tests the bundle and the index, not whether the slot is in use: an unused slot in an
  // existing block answers true with zeros.
  if (members == nullptr || !is_slot(index)) return false;
  *pp_port = members->pp_port[index];
  *npu = members->npu[index];
  *core = members->core[index];
  return true;
}

int srv_aggport_get_mbr_data() { return 0; }

int srv_aggport_get_np_port_mbrs(uint32_t trans, uint32_t bundle, uint32_t npu, uint32_t* pp_out, uint32_t* mifh_out,
                                 uint32_t* count) {
  const CachedMembers* members = members_of(bundle);
  uint32_t taken = 0;
  // A bundle without a block skips the loop and ends as success with a count of 0. The walk also
  // stops, without an error, once the outputs are full.
  for (int index = 0; members != nullptr && index < num_cached_members && taken < *count; ++index) {
    if (!is_complete_local_member(*members, index)) continue;
    TRACE(VOG_AGGPORT_EVENT__, "local bundle member", trans, bundle, npu, members->pp_port[index]);
    // Checked after the trace, so complete local members on other NPUs are traced too but take no
    // room in the outputs.
    if (members->npu[index] != static_cast<uint16_t>(npu)) continue;
    pp_out[taken] = members->pp_port[index];
    mifh_out[taken++] = members->mifh[index];
  }
  *count = taken;
  return 0;
}

int srv_aggport_l2_member_eth_policer_reset(uint32_t trans, uint32_t npu, uint32_t pp_port) {
  return reset_eth_policers(trans, npu, pp_port, VOG_AGGPORT_ERROR__);
}

SUCCEEDS(aggport, create, update, delete, delete_action_select)
GETS_SUCCEED(aggport)
RDESC_PHASES_SUCCEED(aggport)
