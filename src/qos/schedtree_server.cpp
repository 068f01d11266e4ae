// Scheduler trees: the egress scheduling elements of a TM port, with two shapers.
#include "qos/schedtree_server.h"

#include <type_traits>

#include "common/callbacks.h"
#include "common/npu.h"
#include "qos/scheduler.h"
#include "sdk/scheduler.h"

namespace {

using Tree = srv_schedtree_st;

// Member pointers name one shaper's fields, so the same pair of helpers can copy either shaper
// between object and descriptor.
struct ShaperFields {
  vog::Field<uint8_t> Tree::*f1, Tree::*f2, Tree::*f3;
  vog::Field<uint32_t> Tree::*a, Tree::*b, Tree::*burst;
};

constexpr ShaperFields first_shaper{&Tree::shaper1_f1, &Tree::shaper1_f2, &Tree::shaper1_f3,
                                    &Tree::shaper1_a,  &Tree::shaper1_b,  &Tree::shaper1_burst};
constexpr ShaperFields second_shaper{&Tree::shaper2_f1, &Tree::shaper2_f2, &Tree::shaper2_f3,
                                     &Tree::shaper2_a,  &Tree::shaper2_b,  &Tree::shaper2_burst};

template <class Shaper>
void describe_shaper(srv_schedtree_t tree, const ShaperFields& fields, Shaper& shaper) {
  shaper.f1 = tree->*fields.f1;
  shaper.f2 = tree->*fields.f2;
  shaper.f3 = tree->*fields.f3;
  shaper.a = tree->*fields.a;
  shaper.b = tree->*fields.b;
  shaper.burst = tree->*fields.burst;
}

// The reverse of `describe_shaper`. Only the get calls it, so what create sends in place of the
// object's values does not reach the object this way.
template <class Shaper>
void store_shaper(srv_schedtree_t tree, const ShaperFields& fields, const Shaper& shaper) {
  (tree->*fields.f1).set(shaper.f1);
  (tree->*fields.f2).set(shaper.f2);
  (tree->*fields.f3).set(shaper.f3);
  (tree->*fields.a).set(shaper.a);
  (tree->*fields.b).set(shaper.b);
  (tree->*fields.burst).set(shaper.burst);
}

// Treats the descriptor's two id arrays as one, the lower first: were there four lower ids, index
// 5 would be `upper_ids[1]`. Callers bound the index by the capacity of `tree_ids`, which must
// therefore not exceed both arrays together. The reference serves writing ids as well as reading
// them.
uint32_t& id_in(tm_sched_tree_desc_t& desc, size_t index) {
  constexpr size_t lower = std::extent_v<decltype(desc.lower_ids)>;
  return index < lower ? desc.lower_ids[index] : desc.upper_ids[index - lower];
}

tm_sched_tree_desc_t describe_ids(srv_schedtree_t tree) {
  auto desc = descriptor_for_port<tm_sched_tree_desc_t>(tree->tmport_refhdl);
  for (size_t i = 0; i < tree->tree_ids.capacity(); ++i) id_in(desc, i) = tree->tree_ids[i];
  return desc;
}

tm_sched_tree_desc_t describe(srv_schedtree_t tree) {
  tm_sched_tree_desc_t desc = describe_ids(tree);
  describe_shaper(tree, first_shaper, desc.shaper1);
  describe_shaper(tree, second_shaper, desc.shaper2);
  return desc;
}

// Answers the SDK's result.
int run(decltype(dnxsdk_tm_scheduler_tree_create) operation, const char* name, srv_schedtree_t tree,
        tm_sched_tree_desc_t& desc) {
  // All four operations pass through here, so their signatures must match that of create. The
  // descriptor goes by pointer, which is how new ids and shaper readings come back.
  const int rc = operation(tree->trans_id, tree->tree_key1, tree->tree_key2, tree->tree_key3, &desc);
  if (rc < 0) {
    TRACE(VOG_TMCOS_ERROR__, "scheduler tree operation failed", name, tree->trans_id, tree->tree_key1, tree->tree_key2,
          tree->tree_key3, rc);
  }
  return rc;
}

}  // namespace

tuk_gulvatno srv_schedtree_create(srv_schedtree_t tree) {
  tm_sched_tree_desc_t desc = describe(tree);
  // These must follow `describe`, which has just filled in the object's own values. The object
  // itself stays unchanged, so a later update sends its `f3` and burst instead.
  desc.shaper1.f3 = desc.shaper2.f3 = 1;
  desc.shaper1.burst = desc.shaper2.burst = initial_shaper_burst;
  if (const int rc = run(dnxsdk_tm_scheduler_tree_create, "create", tree, desc); rc < 0) return rc;

  // Update, get and delete send these ids back to name the tree. A failed create has returned
  // before this point and leaves the object's ids as they were.
  for (size_t i = 0; i < tree->tree_ids.capacity(); ++i) tree->tree_ids.set(i, id_in(desc, i));
  TRACE(VOG_TMCOS_EVENT__, "scheduler tree created", tree->tree_ids[0], tree->tree_ids[3]);
  return result_ok;
}

// A tree that the SDK did not change or delete is answered with the failure, so that the framework keeps the object
// as the hardware has it and the delete can be repeated.
tuk_gulvatno srv_schedtree_update(vog_srv_update_context_t* ctx) {
  const srv_schedtree_t tree = vog_srv_base_to_schedtree(ctx->new_obj);
  // Both shapers are sent whole, without a comparison with the old object.
  tm_sched_tree_desc_t desc = describe(tree);
  return code_of(run(dnxsdk_tm_scheduler_tree_update, "update", tree, desc));
}

tuk_gulvatno srv_schedtree_delete(srv_schedtree_t tree) {
  tm_sched_tree_desc_t desc = describe_ids(tree);
  return code_of(run(dnxsdk_tm_scheduler_tree_delete, "delete", tree, desc));
}

tuk_gulvatno srv_schedtree_get_internal(srv_schedtree_t tree) {
  // With no active NPU the SDK is not asked, and the get succeeds with the shapers that the object
  // already holds.
  if (active_npus_of(tree->obj_npu_mask).empty()) return result_ok;
  tm_sched_tree_desc_t desc = describe(tree);
  // The descriptor starts from the object's values, so a shaper member that the SDK does not fill
  // is stored back unchanged.
  if (const int rc = run(dnxsdk_tm_scheduler_tree_get, "get", tree, desc); rc < 0) return code_of(rc);
  store_shaper(tree, first_shaper, desc.shaper1);
  store_shaper(tree, second_shaper, desc.shaper2);
  return result_ok;
}

tuk_gulvatno srv_schedtree_get(srv_schedtree_t tree) { return srv_schedtree_get_internal(tree); }

SUCCEEDS(schedtree, get_first, get_gt_eq, get_next)
