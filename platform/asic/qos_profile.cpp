#include "asic/qos_profile.h"

#include <string>

#include "asic/call.h"
#include "sdk/qos_profile.h"

namespace {

asic::IdPool& map_ids_of(uint32_t kind) { return kind == 4 ? hw::qos_map_ids_4 : hw::qos_map_ids_3; }

bool is_map_kind(uint32_t kind) { return kind == 3 || kind == 4; }

const asic::Names& rate_profile_names() {
  static const asic::Names names = [] {
    static std::vector<std::string> texts;
    for (int i = 0; i < 4; ++i) texts.push_back("rate_word_" + std::to_string(i));
    texts.emplace_back("rate_value");
    texts.emplace_back("rate_byte");
    for (int i = 0; i < 12; ++i) texts.push_back("rate_table_" + std::to_string(i));
    return asic::Names(texts.begin(), texts.end());
  }();
  return names;
}

std::vector<asic::Value> rate_profile_values(const tm_rate_profile_t& profile) {
  std::vector<asic::Value> values(std::begin(profile.rate_words), std::end(profile.rate_words));
  values.emplace_back(profile.rate_value);
  values.emplace_back(profile.rate_byte);
  values.insert(values.end(), std::begin(profile.rate_table), std::end(profile.rate_table));
  return values;
}

}  // namespace

int dnx_pmf_is_peering() { return setting::peering_profile != 0 ? 1 : 0; }
bool tuk_qosea_is_tcam_based_npu(uint32_t /*npu*/) { return setting::tcam_based_qos != 0; }
// Direction 1 is the ingress side.
uint32_t tuk_qosea_get_max_classmaps_per_policy(uint32_t direction) {
  return direction == 1 ? setting::classmaps_per_policy : setting::egress_classmaps_per_policy;
}

int dnxsdk_qos_map_profile_req(uint32_t trans, uint32_t npu, uint32_t* map_id, uint8_t map_word, uint32_t kind) {
  return SDK_CALL(trans, npu, map_word, kind).run([&](const asic::Call&) {
    return is_map_kind(kind) ? map_ids_of(kind).allocate(npu, *map_id) : BCM_E_PARAM;
  });
}

int dnxsdk_qos_map_profile_free(uint32_t trans, uint32_t npu, uint8_t map_id, uint8_t map_word, uint32_t kind) {
  return SDK_CALL(trans, npu, map_id, map_word, kind).run([&](const asic::Call&) {
    return is_map_kind(kind) ? map_ids_of(kind).free(npu, map_id) : BCM_E_PARAM;
  });
}

// Profiles are known by their type and ids; the first generation's type-3 profiles, which have no ids, share one.
int dnxsdk_qos_profile_create(uint32_t npu, uint32_t trans, uint32_t type, uint32_t* map_id_3, uint32_t* map_id_4,
                              qos_profile_body_t* body) {
  return SDK_CALL(npu, trans, type, *map_id_3, *map_id_4, body->words[0])
      .put(hw::qos_profile, npu, {type, *map_id_3, *map_id_4});
}

int dnxsdk_qos_profile_delete(uint32_t npu, uint32_t trans, uint32_t type, uint32_t map_id_3, uint32_t map_id_4,
                              qos_profile_body_t* /*body*/) {
  return SDK_CALL(npu, trans, type, map_id_3, map_id_4).erase(hw::qos_profile, npu, {type, map_id_3, map_id_4});
}

int dnxsdk_qos_id_req(uint32_t trans, uint8_t npu, const char* policy_name, uint32_t* qos_id) {
  return SDK_CALL(trans, npu, policy_name).run([&](const asic::Call&) { return hw::qos_ids.allocate(npu, *qos_id); });
}

int dnxsdk_qos_id_free(uint32_t trans, uint8_t npu, const char* policy_name, uint32_t qos_id) {
  return SDK_CALL(trans, npu, policy_name, qos_id).run([&](const asic::Call&) {
    return hw::qos_ids.free(npu, qos_id);
  });
}

int dnxsdk_tm_rate_class_id_alloc(uint32_t rate_class_id, uint32_t flags) {
  return SDK_CALL(rate_class_id, flags).run([&](const asic::Call&) {
    if (rate_class_id == 0) {
      uint32_t id = 0;
      const int rc = hw::tm_rate_class_ids.allocate(0, id);
      return rc < 0 ? rc : static_cast<int>(id);
    }
    if (hw::tm_rate_class_ids.is_held(0, rate_class_id)) return BCM_E_EXISTS;
    hw::tm_rate_class_ids.hold(0, rate_class_id);
    return static_cast<int>(rate_class_id);
  });
}

int dnxsdk_tm_rate_class_id_free(uint32_t rate_class_id) {
  return SDK_CALL(rate_class_id).run([&](const asic::Call&) { return hw::tm_rate_class_ids.free(0, rate_class_id); });
}

int dnxsdk_tm_rate_profile_program(uint32_t trans, uint32_t npu, uint32_t rate_class_id,
                                   const tm_rate_profile_t* profile) {
  return SDK_CALL(trans, npu, rate_class_id).run([&](const asic::Call&) {
    // A class of the card's range is programmed only while it is allocated; one beyond it is the caller's own.
    if (hw::tm_rate_class_ids.covers(rate_class_id)) {
      if (const int rc = hw::tm_rate_class_ids.check_held(0, rate_class_id)) return rc;
    }
    const std::vector<asic::Value> values = rate_profile_values(*profile);
    return hw::tm_rate_profile.write(asic::Mode::put, npu, {rate_class_id}, rate_profile_names(), values);
  });
}

int dnxsdk_tm_rate_profile_get(uint32_t trans, uint32_t npu, uint8_t rate_byte, uint32_t rate_class_id,
                               tm_rate_profile_t* profile) {
  return SDK_CALL(trans, npu, rate_byte, rate_class_id).run([&](const asic::Call&) {
    if (hw::tm_rate_class_ids.covers(rate_class_id)) {
      if (const int rc = hw::tm_rate_class_ids.check_held(0, rate_class_id)) return rc;
    }
    const std::optional<asic::Values> found = hw::tm_rate_profile.find(npu, {rate_class_id});
    if (!found) return BCM_E_NOT_FOUND;
    const auto word = [&](const std::string& name) { return static_cast<uint32_t>(found->number(name)); };
    for (int i = 0; i < 4; ++i) profile->rate_words[i] = word("rate_word_" + std::to_string(i));
    profile->rate_value = word("rate_value");
    profile->rate_byte = word("rate_byte");
    for (int i = 0; i < 12; ++i) profile->rate_table[i] = word("rate_table_" + std::to_string(i));
    return BCM_E_NONE;
  });
}
