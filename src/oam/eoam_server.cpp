// Ethernet OAM entities of the OAM engine, on each NPU of the entity's mask: first masters and slaves are made by a
// create, second masters by an update. A slave has a FEC of its own on each NPU.
#include "common/callbacks.h"
#include "common/fec.h"
#include "common/fields.h"
#include "oam/oam.h"
#include "sdk/oam.h"
#include "tables/eoam.h"

namespace {

enum class Role : uint16_t { first_master = 1, second_master = 2, slave = 3 };

constexpr uint32_t no_entity_id = 0xFFFFFFFF;

bool is(uint16_t role, Role expected) { return role == static_cast<uint16_t>(expected); }

void store_ids(srv_eoam_t entity, uint32_t npu, uint32_t id_a, uint32_t id_b) {
  entity->eoam_id_a.set(npu, id_a);
  entity->eoam_id_b.set(npu, id_b);
}

tuk_gulvatno create_first_master(srv_eoam_t entity, uint32_t npu) {
  uint32_t id_a = no_entity_id;
  uint32_t id_b = no_entity_id;
  const int rc = dnxsdk_eoam_create_master1(npu, &id_a, &id_b, entity, entity->eoam_word2, entity->eoam_word1);
  store_ids(entity, npu, id_a, id_b);
  if (rc != 0) return FAILURE(unmapped(rc), VOG_EOAM_ERROR__, "first master not made", npu);
  return result_ok;
}

// A slave keeps the FEC of a create that failed, for the retry.
tuk_gulvatno create_slave(srv_eoam_t entity, uint32_t npu) {
  if (!entity->slave_fec.is_set(npu)) {
    uint32_t fec = 0;
    if (const int rc = reserve_fec_ids({.npu = npu, .general = false, .owner = FecOwner::eoam}, fec); rc < 0) {
      TRACE(VOG_EOAM_ERROR__, "no FEC for a slave", npu);
      return unmapped(rc);
    }
    entity->slave_fec.set(npu, fec);
  }
  uint32_t id_a = no_entity_id;
  uint32_t id_b = no_entity_id;
  const int rc = dnxsdk_eoam_create_slave(npu, &id_a, &id_b, &entity->slave_fec.edit(npu), entity, entity->eoam_word2,
                                          entity->eoam_word1);
  store_ids(entity, npu, id_a, id_b);
  if (rc != 0) return FAILURE(unmapped(rc), VOG_EOAM_ERROR__, "slave not made", npu);
  return result_ok;
}

int delete_entity(srv_eoam_t entity, uint32_t npu) {
  const uint32_t id_a = entity->eoam_id_a[npu];
  const uint32_t id_b = entity->eoam_id_b[npu];
  if (is(entity->del_role, Role::first_master)) return dnxsdk_eoam_delete_master1(npu, id_a, id_b, entity);
  if (is(entity->del_role, Role::second_master)) return dnxsdk_eoam_delete_master2(npu, id_a, id_b, entity);
  if (is(entity->del_role, Role::slave)) {
    return dnxsdk_eoam_delete_slave(npu, id_a, id_b, entity, entity->slave_fec[npu]);
  }
  return BCM_E_NONE;
}

// A slave's FEC goes with its entity, whichever role the delete names.
void free_slave_fec(srv_eoam_t entity, uint32_t npu) {
  if (!entity->slave_fec.is_set(npu)) return;
  if (const int rc = free_fec_ids(npu, entity->slave_fec[npu], 1, FecOwner::eoam); rc < 0) {
    TRACE(VOG_EOAM_ERROR__, "slave FEC not freed", npu, entity->slave_fec[npu], rc);
  }
  forget(entity->slave_fec, npu);
}

// Where the entity still has something in the engine.
uint64_t npus_in_use(const srv_eoam_st& entity) {
  return npus_holding(entity.eoam_id_a) | npus_holding(entity.slave_fec);
}

}  // namespace

// Answers the first NPU that failed; the others are made all the same. The entity stays, marked failed, and its
// retry makes it where it is missing and leaves the NPUs that hold it.
tuk_gulvatno srv_eoam_create(srv_eoam_t entity) {
  const tuk_gulvatno rc = on_each_npu(npus_of(entity->npu_mask & ~entity->made_mask), [&](uint32_t npu) {
    tuk_gulvatno made = result_ok;
    if (is(entity->role, Role::first_master)) {
      made = create_first_master(entity, npu);
    } else if (is(entity->role, Role::slave)) {
      made = create_slave(entity, npu);
    } else {
      return result_ok;
    }
    if (made == result_ok) entity->made_mask.set(entity->made_mask | npu_bit(npu));
    return made;
  });
  entity->programmed_mask.set(entity->npu_mask);
  return rc;
}

// A second master is made, or amended, on the NPUs of its mask and on those that it is leaving. Answers the first NPU
// that failed.
tuk_gulvatno srv_eoam_update(vog_srv_update_context_t* ctx) {
  const srv_eoam_t entity = vog_srv_base_to_eoam(ctx->new_obj);
  if (entity->request_op == vog_request_reprogram) TRACE(VOG_EOAM_VERBOSE__, "asked to reprogram");
  // An NPU keeps a second master that an earlier update made there, also when this one could not amend it.
  uint64_t second_masters = 0;
  const tuk_gulvatno rc = on_each_npu(npus_of(entity->npu_mask | entity->programmed_mask), [&](uint32_t npu) {
    if (!is(entity->role, Role::second_master)) return result_ok;
    if (const int sdk_rc = dnxsdk_eoam_create_master2(npu, entity, entity->eoam_word2, entity->eoam_word1)) {
      second_masters |= entity->programmed_mask & npu_bit(npu);
      return FAILURE(unmapped(sdk_rc), VOG_EOAM_ERROR__, "second master not made", npu);
    }
    second_masters |= npu_bit(npu);
    return result_ok;
  });
  entity->programmed_mask.set(entity->npu_mask | second_masters | npus_in_use(*entity));
  return rc;
}

// An NPU whose entity cannot be deleted keeps its identifiers and stays programmed, so that the repeated delete goes
// back to that NPU alone and names its entity there.
tuk_gulvatno srv_eoam_delete(srv_eoam_t entity) {
  return on_each_npu(npus_of(entity->programmed_mask), [&](uint32_t npu) {
    if (const int rc = delete_entity(entity, npu)) {
      return FAILURE(unmapped(rc), VOG_EOAM_ERROR__, "entity not deleted", npu);
    }
    entity->eoam_id_a.clear(npu);
    entity->eoam_id_b.clear(npu);
    free_slave_fec(entity, npu);
    entity->programmed_mask.set(entity->programmed_mask & ~npu_bit(npu));
    entity->made_mask.set(entity->made_mask & ~npu_bit(npu));
    return result_ok;
  });
}

GETS_SUCCEED(eoam)
