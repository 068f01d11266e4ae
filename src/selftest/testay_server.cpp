// Self-test of the client's queues, of the calling thread, of descriptor attributes and of reading attributes back.

#include <tuple>

#include "common/undo.h"
#include "rdesc/test_dynamic.h"
#include "rdesc/test_dynamic1.h"
#include "selftest/selftest.h"
#include "selftest/testay_queues.h"
#include "tables/testay.h"
#include "vog/core.h"

namespace {

constexpr tuk_gulvatno result_descriptor_check_failed = 0xCF908A16;
constexpr uint32_t dummy_readback = 1;
constexpr uint32_t npd_readback = 100;

// The elements of the static array that the test writes, what each holds above the key, and two that it leaves alone.
constexpr std::array<uint32_t, 4> written_elements{0, 1, 2, 31};
constexpr std::array<uint32_t, 4> element_offsets{0, 2, 3, 32};
constexpr std::array<uint32_t, 2> untouched_elements{3, 30};

template <class Value, size_t Count>
bool expect(const std::array<Value, Count>& read, const std::array<Value, Count>& expected) {
  if (read == expected) return true;
  std::apply([](auto... values) { TRACE(VOG_TESTAY_ERROR__, "unexpected descriptor attributes", values...); }, read);
  return false;
}

template <class Value, size_t Count>
std::array<Value, Count> read_elements(Value (*read)(uint32_t, uint32_t), uint32_t id,
                                       const std::array<uint32_t, Count>& elements) {
  std::array<Value, Count> values{};
  for (size_t i = 0; i < Count; ++i) values[i] = read(id, elements[i]);
  return values;
}

// Writes attributes of every shape, and then reads and clears them shape by shape.
class AttributeTest {
 public:
  explicit AttributeTest(const srv_testay_st* test)
      : shared_(test->rdesc_test_dynamic),
        own_(test->rdesc_test_dynamic1),
        npu_(tuk_core_get_npu_id(test)),
        value_(test->key_ay + 1) {
    for (size_t i = 0; i < elements_.size(); ++i) elements_[i] = test->key_ay + element_offsets[i];
  }

  bool passes() const {
    write();
    return check_static_array() && check_singulars() && check_npu_sized();
  }

 private:
  void write() const {
    for (size_t i = 0; i < elements_.size(); ++i)
      rdesc_test_dynamic_set_static_array(shared_, written_elements[i], elements_[i]);
    rdesc_test_dynamic_set_npu_sized(shared_, npu_, value_);
    rdesc_test_dynamic_set_singular(shared_, value_);
    rdesc_test_dynamic1_set_singular(own_, value_);
  }

  bool check_static_array() const {
    const auto are_set = [&](const auto& elements) {
      return read_elements(rdesc_test_dynamic_is_set_static_array, shared_, elements);
    };
    if (!expect(read_elements(rdesc_test_dynamic_get_static_array, shared_, written_elements), elements_)) return false;
    if (!expect(are_set(untouched_elements), {false, false})) return false;
    if (!expect(are_set(written_elements), {true, true, true, true})) return false;
    for (const uint32_t element : written_elements) rdesc_test_dynamic_clear_static_array(shared_, element);
    return expect(are_set(written_elements), {false, false, false, false});
  }

  bool check_singulars() const {
    const auto are_set = [&] {
      return std::array{rdesc_test_dynamic_is_set_singular(shared_), rdesc_test_dynamic1_is_set_singular(own_)};
    };
    const std::array values{rdesc_test_dynamic_get_singular(shared_), rdesc_test_dynamic1_get_singular(own_)};
    if (!expect(values, {value_, value_}) || !expect(are_set(), {true, true})) return false;
    rdesc_test_dynamic_clear_singular(shared_);
    rdesc_test_dynamic1_clear_singular(own_);
    return expect(are_set(), {false, false});
  }

  bool check_npu_sized() const {
    const auto is_set = [&] { return std::array{rdesc_test_dynamic_is_set_npu_sized(shared_, npu_)}; };
    if (!expect(std::array{rdesc_test_dynamic_get_npu_sized(shared_, npu_)}, {value_})) return false;
    if (!expect(is_set(), {true})) return false;
    rdesc_test_dynamic_clear_npu_sized(shared_, npu_);
    return expect(is_set(), {false});
  }

  uint32_t shared_;
  uint32_t own_;
  uint32_t npu_;
  uint32_t value_;
  std::array<uint32_t, written_elements.size()> elements_{};
};

}  // namespace

tuk_gulvatno srv_testay_resolve(srv_testay_t test) {
  return test->sim_custom_ref_err ? result_simulated_error : result_ok;
}

tuk_gulvatno srv_testay_pre_create_rdesc(rdesc_ctx_t* ctx) {
  const srv_testay_t test = vog_srv_base_to_testay(ctx->new_obj);
  if (!test->test_rdesc) return result_ok;

  uint32_t shared = 0;
  if (const tuk_gulvatno rc = rdesc_test_dynamic_shared_key_alloc(&shared, &test->key_ay.get(), test->trans_id);
      rc != result_ok || shared == 0) {
    TRACE(VOG_TESTAY_ERROR__, "no shared descriptor", test->trans_id, rc);
    return result_descriptor_check_failed;
  }
  // The framework frees nothing after a failed descriptor phase, and a retry would take a second hold.
  auto undo_shared = undo([&] { rdesc_test_dynamic_shared_key_free(shared, test->trans_id); });

  uint32_t own = 0;
  if (const tuk_gulvatno rc = rdesc_test_dynamic1_alloc(&own, test->trans_id)) {
    TRACE(VOG_TESTAY_ERROR__, "no descriptor", test->trans_id, rc);
    return result_descriptor_check_failed;
  }
  undo_shared.dismiss();
  test->rdesc_test_dynamic.set(shared);
  test->rdesc_test_dynamic1.set(own);
  return result_ok;
}

tuk_gulvatno srv_testay_post_delete_rdesc(rdesc_ctx_t* ctx) {
  const srv_testay_t test = vog_srv_base_to_testay(ctx->old_obj);
  if (test->test_rdesc) {
    rdesc_test_dynamic_shared_key_free(test->rdesc_test_dynamic, test->trans_id);
    rdesc_test_dynamic1_free(test->rdesc_test_dynamic1, test->trans_id);
  }
  return result_ok;
}

tuk_gulvatno srv_testay_create(srv_testay_t test) {
  if (test->client_shmem_validity_check && tuk_core_get_npu_id(test) == 0) check_client_queues(test);
  const bool descriptors_pass = !test->test_rdesc || AttributeTest(test).passes();
  if (test->test_readback) {
    test->dummy_readback_attrib.set(dummy_readback);
    test->npd_readback_attrib.set(npd_readback);
  }
  if (const tuk_gulvatno rc = injected_npu_error(test)) return rc;
  return descriptors_pass ? result_ok : result_descriptor_check_failed;
}

tuk_gulvatno srv_testay_update(vog_srv_update_context_t* ctx) {
  const srv_testay_t test = vog_srv_base_to_testay(ctx->new_obj);
  const bool on_wrong_thread = vog_core_is_frr_thread() ? test->is_non_frr : test->is_force_frr;
  if (on_wrong_thread) return result_simulated_error;
  if (test->is_force_frr || test->is_non_frr) {
    TRACE(VOG_TESTAY_EVENT__, "update came on the right thread", test->is_force_frr ? "is_force_frr" : "is_non_frr",
          tuk_core_get_npu_id(test));
  }
  return injected_npu_error(test);
}

SUCCEEDS(testay, pre_update_rdesc, post_update_rdesc, pre_delete_rdesc)
