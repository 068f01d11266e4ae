#include "asic/scheduler.h"

#include <numeric>

#include "asic/call.h"
#include "asic/tm.h"
#include "sdk/scheduler.h"

// The call for an operation on a tree or a COS scheduler, with its descriptor's members.
#define TREE_CALL() \
  SDK_CALL(trans, npu, key2, key3, tree->is_local, tree->is_etm, words.ids, words.shaper1, words.shaper2)
#define COS_CALL(...)                                                                                                \
  SDK_CALL(trans, npu, key2, key3, __VA_ARGS__, cos->gport, cos->sched_id, cos->connector, cos->etm_word,            \
           cos->is_local, cos->is_etm, cos->has_p1, cos->has_p4, cos->has_p5, cos->has_p6, cos->has_p7, cos->has_p8, \
           cos->has_p10, cos->has_burst, cos->p1, cos->p2, cos->p3, cos->p4, cos->p5, cos->p6, cos->p7, cos->p8,     \
           cos->p9, cos->p10, cos->burst)

namespace {

constexpr uint32_t ids_per_tree = 7;

// A tree's ids and shapers, each as its words lie in the descriptor.
struct TreeWords {
  explicit TreeWords(const tm_sched_tree_desc_t& tree)
      : ids(std::begin(tree.lower_ids), std::end(tree.lower_ids)),
        shaper1{tree.shaper1.f1, tree.shaper1.f3, tree.shaper1.f2, tree.shaper1.a, tree.shaper1.burst, tree.shaper1.b},
        shaper2{tree.shaper2.f1, tree.shaper2.f2, tree.shaper2.f3, tree.shaper2.a, tree.shaper2.burst, tree.shaper2.b} {
    ids.insert(ids.end(), std::begin(tree.upper_ids), std::end(tree.upper_ids));
  }

  std::vector<uint32_t> ids;
  std::vector<uint32_t> shaper1;
  std::vector<uint32_t> shaper2;
};

template <class Shaper>
Shaper shaper_of(const asic::Value& words) {
  const auto word = [&](size_t index) { return static_cast<uint32_t>(words.list()[index]); };
  return {word(0), word(1), word(2), word(3), word(4), word(5)};
}

// Adds an entry that holds `count` consecutive ids, and remembers the first.
int add_scheduler(const asic::Call& call, asic::Table& table, uint32_t npu, asic::Key key, uint32_t count,
                  uint32_t& first_id) {
  if (const int rc = call.store(asic::Mode::insert, table, npu, key)) return rc;
  if (const int rc = hw::scheduler_ids.allocate(npu, {.count = count}, first_id)) {
    table.erase(npu, key);
    return rc;
  }
  return table.write(asic::Mode::amend, npu, key, {{"first_id", first_id}});
}

int remove_scheduler(asic::Table& table, uint32_t npu, asic::Key key, uint32_t count) {
  if (const std::optional<asic::Values> entry = table.find(npu, key)) {
    hw::scheduler_ids.free(npu, entry->number("first_id"), count);
  }
  return table.erase(npu, key);
}

constexpr uint32_t connector_gport(uint32_t connector) { return 0xC4000000 | connector; }

int create_cos(asic::Call&& call, uint32_t npu, asic::Key key, tm_cos_desc_t& cos) {
  return call.run([&](const asic::Call& made) {
    cos.gport = connector_gport(cos.connector);
    return add_scheduler(made, hw::cos_scheduler, npu, key, /*count=*/1, cos.sched_id);
  });
}

int delete_cos(asic::Call&& call, uint32_t npu, asic::Key key) {
  return call.run([&](const asic::Call&) { return remove_scheduler(hw::cos_scheduler, npu, key, /*count=*/1); });
}

// A parameter reads as valid when it is not 0.
int get_cos(asic::Call&& call, uint32_t npu, asic::Key key, tm_cos_desc_t& cos) {
  return call.run([&](const asic::Call&) {
    const std::optional<asic::Values> entry = hw::cos_scheduler.find(npu, key);
    if (!entry) return BCM_E_NOT_FOUND;
    const auto read = [&](const char* name, uint32_t& value, uint32_t& is_valid) {
      value = entry->number(name);
      is_valid = value != 0 ? 1 : 0;
    };
    read("p5", cos.p5, cos.has_p5);
    read("p6", cos.p6, cos.has_p6);
    read("p8", cos.p8, cos.has_p8);
    read("p10", cos.p10, cos.has_p10);
    read("burst", cos.burst, cos.has_burst);
    cos.p9 = entry->number("p9");
    if (cos.connector == 0) cos.connector = entry->number("connector");
    return BCM_E_NONE;
  });
}

}  // namespace

bool dnxsdk_is_physical_hqos_enabled() { return setting::physical_hqos != 0; }

int dnxsdk_tm_scheduler_tree_create(uint32_t trans, uint32_t npu, uint32_t key2, uint32_t key3,
                                    tm_sched_tree_desc_t* tree) {
  const TreeWords words(*tree);
  return TREE_CALL().run([&](const asic::Call& call) {
    uint32_t id = 0;
    if (const int rc = add_scheduler(call, hw::scheduler_tree, npu, {key2, key3}, ids_per_tree, id)) return rc;
    std::iota(std::begin(tree->lower_ids), std::end(tree->lower_ids), id);
    std::iota(std::begin(tree->upper_ids), std::end(tree->upper_ids), id + std::size(tree->lower_ids));
    return BCM_E_NONE;
  });
}

int dnxsdk_tm_scheduler_tree_update(uint32_t trans, uint32_t npu, uint32_t key2, uint32_t key3,
                                    tm_sched_tree_desc_t* tree) {
  const TreeWords words(*tree);
  return TREE_CALL().write(asic::Mode::amend, hw::scheduler_tree, npu, {key2, key3});
}

int dnxsdk_tm_scheduler_tree_delete(uint32_t trans, uint32_t npu, uint32_t key2, uint32_t key3,
                                    tm_sched_tree_desc_t* tree) {
  const TreeWords words(*tree);
  return TREE_CALL().run([&](const asic::Call&) {
    return remove_scheduler(hw::scheduler_tree, npu, {key2, key3}, ids_per_tree);
  });
}

int dnxsdk_tm_scheduler_tree_get(uint32_t trans, uint32_t npu, uint32_t key2, uint32_t key3,
                                 tm_sched_tree_desc_t* tree) {
  const TreeWords words(*tree);
  return TREE_CALL().run([&](const asic::Call&) {
    const std::optional<asic::Values> entry = hw::scheduler_tree.find(npu, {key2, key3});
    if (!entry) return BCM_E_NOT_FOUND;
    tree->shaper1 = shaper_of<tm_first_shaper_t>((*entry)["shaper1"]);
    tree->shaper2 = shaper_of<tm_second_shaper_t>((*entry)["shaper2"]);
    return BCM_E_NONE;
  });
}

int dnxsdk_tm_cos_scheduler_create(uint32_t trans, uint32_t npu, uint32_t key2, uint32_t voq, uint32_t key3,
                                   uint32_t key4, tm_cos_desc_t* cos) {
  return create_cos(COS_CALL(key4, voq), npu, {key2, key3, key4}, *cos);
}

int dnxsdk_tm_cos_scheduler_create_v2(uint32_t trans, uint32_t npu, uint32_t key2, uint32_t voq, uint32_t key3,
                                      uint32_t key4, tm_cos_desc_t* cos) {
  const std::span hqos_words(cos->create_hqos_words);
  return create_cos(COS_CALL(key4, voq, hqos_words), npu, {key2, key3, key4}, *cos);
}

int dnxsdk_tm_cos_scheduler_delete(uint32_t trans, uint32_t npu, uint32_t key2, uint32_t voq, uint32_t key3,
                                   uint32_t key4, tm_cos_desc_t* cos) {
  return delete_cos(COS_CALL(key4, voq), npu, {key2, key3, key4});
}

int dnxsdk_tm_cos_scheduler_delete_v2(uint32_t trans, uint32_t npu, uint32_t key2, uint32_t voq, uint32_t key3,
                                      uint32_t key4, tm_cos_desc_t* cos) {
  return delete_cos(COS_CALL(key4, voq), npu, {key2, key3, key4});
}

int dnxsdk_tm_cos_scheduler_update(uint32_t trans, uint32_t npu, uint32_t key2, uint32_t key3, uint32_t key4,
                                   tm_cos_desc_t* cos) {
  return COS_CALL(key4, cos->voq).write(asic::Mode::amend, hw::cos_scheduler, npu, {key2, key3, key4});
}

int dnxsdk_tm_cos_scheduler_update_v2(uint32_t trans, uint32_t npu, uint32_t key2, uint32_t key3, uint32_t key4,
                                      tm_cos_desc_t* cos) {
  const std::span hqos_words(cos->update_hqos_words);
  return COS_CALL(key4, cos->voq, hqos_words).write(asic::Mode::amend, hw::cos_scheduler, npu, {key2, key3, key4});
}

int dnxsdk_tm_cos_scheduler_get(uint32_t trans, uint32_t npu, uint32_t key2, uint32_t key3, uint32_t key4,
                                tm_cos_desc_t* cos) {
  return get_cos(COS_CALL(key4), npu, {key2, key3, key4}, *cos);
}

int dnxsdk_tm_cos_scheduler_get_v2(uint32_t trans, uint32_t npu, uint32_t key2, uint32_t key3, uint32_t key4,
                                   tm_cos_desc_t* cos) {
  return get_cos(COS_CALL(key4), npu, {key2, key3, key4}, *cos);
}

int dnxsdk_tm_low_rate_processing(uint32_t trans, uint32_t npu, uint32_t key2, uint32_t voq, uint32_t key3,
                                  tm_cos_desc_t* cos) {
  return COS_CALL(voq).run([&](const asic::Call&) {
    if (cos->is_etm == 0 || cos->has_p5 == 0 || cos->p5 >= setting::low_rate_limit) return BCM_E_NONE;
    if (!hw::connector_ids.is_held(0, cos->connector)) return BCM_E_NOT_FOUND;
    const uint32_t former = cos->connector;
    if (const int rc = hw::connector_ids.allocate(0, cos->connector)) return rc;
    cos->gport = connector_gport(cos->connector);
    return hw::connector_ids.free(0, former);
  });
}
