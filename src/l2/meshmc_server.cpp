// Mesh multicast groups: each NPU replicates a group to its own members and, when other NPUs have members, to them.

#include "common/callbacks.h"
#include "common/identity.h"
#include "common/npu.h"
#include "sdk/multicast.h"
#include "tables/meshmc.h"

namespace {

struct MeshRole {
  uint32_t local;
  uint32_t others;
};

// Only NPUs 0 to 7 have bits in the mask.
MeshRole role_of(uint8_t members, uint32_t npu) {
  const uint8_t own = npu < 8 ? static_cast<uint8_t>(1U << npu) : 0;
  return {.local = (members & own) != 0 ? 1U : 0U, .others = (members & ~own) != 0 ? 1U : 0U};
}

tuk_gulvatno set_up(const srv_meshmc_st& group, uint32_t npu, MeshRole role) {
  const int rc = dnx_meshmc_setup_mesh(npu, /*reserved=*/0, group.mcid, role.local, role.others);
  if (const tuk_gulvatno code = code_of(rc)) {
    return FAILURE(code, VOG_MESHMC_ERROR__, "mesh not set up", npu, group.mcid, group.npu_member_mask, group.trans_id,
                   code);
  }
  return result_ok;
}

}  // namespace

tuk_gulvatno srv_meshmc_create(srv_meshmc_t group) {
  const uint32_t npu = tuk_core_get_npu_id(group);
  return set_up(*group, npu, role_of(group->npu_member_mask, npu));
}

tuk_gulvatno srv_meshmc_update(vog_srv_update_context_t* ctx) {
  const srv_meshmc_t group = vog_srv_base_to_meshmc(ctx->new_obj);
  const srv_meshmc_t old = vog_srv_base_to_meshmc(ctx->old_obj);
  const uint32_t npu = tuk_core_get_npu_id(group);
  if (changes_identity_unasked(old, *group)) {
    TRACE(VOG_MESHMC_ERROR__, "group identity changed", npu, group->mcid, group->identity.get(), group->trans_id);
    return result_object_exists;
  }
  return set_up(*group, npu, role_of(group->npu_member_mask, npu));
}

// A mesh that cannot be taken down is only traced.
tuk_gulvatno srv_meshmc_delete(srv_meshmc_t group) {
  set_up(*group, tuk_core_get_npu_id(group), {.local = 0, .others = 0});
  return result_ok;
}

SUCCEEDS(meshmc, reserve_id, release_id)
GETS_SUCCEED(meshmc)
