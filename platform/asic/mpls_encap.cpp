// A create writes a new entry, or with its replace flag an entry that is there, as the hardware's calls do. A delete
// names the entries that it removes by their first id and their number, which must be as many as the create wrote;
// one of an encapsulation that is not there is refused.

#include "asic/mpls_encap.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "asic/call.h"
#include "sdk/mpls_encap.h"
#include "services/config.h"

namespace {

// The labels of a stack, and the TTL of each.
struct Stack {
  std::vector<uint32_t> labels;
  std::vector<uint32_t> ttls;
};

Stack stack_of(const mpls_label_entry_t* entries, uint32_t count) {
  Stack stack;
  for (const mpls_label_entry_t& entry : std::span(entries, std::min(count, max_pushed_labels))) {
    stack.labels.push_back(entry.label);
    stack.ttls.push_back(entry.ttl);
  }
  return stack;
}

// The second generation puts up to two labels into an entry.
struct EncapLayout {
  uint32_t state;
  uint32_t phase;
};

EncapLayout layout_of(uint32_t num_labels, uint32_t num_entries) {
  constexpr uint32_t labels_in_first_phase = 2;
  return {.state = num_entries > 1 ? 1U : 0U, .phase = num_labels > labels_in_first_phase ? 2U : 1U};
}

// The entries that a create writes: as many as it is asked for, each at an id of its own. On the second generation an
// encapsulation whose layout the caller keeps in a record packs its labels two to an entry, so it holds no more entries
// than its labels fill.
uint32_t entries_written(uint32_t npu, uint32_t num_labels, uint32_t num_entries, bool has_layout_record) {
  if (!platform_lib_is_asic_family_gen2(npu) || !has_layout_record) return num_entries;
  return std::min(num_entries, (num_labels + 1) / 2);
}

// An entry keeps the LIF that it has; an encapsulation id of 0 is allocated.
// A create that names a LIF takes it for a new entry, and so cannot name one that another entry has.
int write_pwe(const asic::Call& call, uint32_t npu, bool replace, bool replay, uint32_t& encap_id, uint32_t& pwe_lif) {
  uint32_t id = encap_id;
  const asic::Mode mode = asic::replace_if(replace && encap_id != 0, replay);
  if (mode == asic::Mode::insert && pwe_lif != 0 && asic::is_npu(npu) &&
      !hw::pwe_encap.entries_where(npu, {{"pwe_lif", pwe_lif}}).empty())
    return BCM_E_EXISTS;
  uint32_t lif = 0;
  const int rc = hw::mpls_tunnel_ids.write_with_id(npu, id, [&] {
    lif = hw::pwe_encap.find(npu, {id}).value_or(asic::Values()).number("pwe_lif", pwe_lif);
    return hw::pwe_lifs.write_with_id(npu, lif, [&] {
      asic::Values entry = call.arguments();
      entry.set("encap_id", id);
      entry.set("pwe_lif", lif);
      return hw::pwe_encap.write(mode, npu, {id}, entry);
    });
  });
  if (rc != BCM_E_NONE) return rc;
  encap_id = id;
  pwe_lif = lif;
  return BCM_E_NONE;
}

int erase_pwe(uint32_t npu, uint32_t lif_or_encap_id) {
  const char* id_name = hw::pwe_lifs.covers(lif_or_encap_id) ? "pwe_lif" : "encap_id";
  const std::vector<asic::Values> found = hw::pwe_encap.entries_where(npu, {{id_name, lif_or_encap_id}});
  if (found.empty()) return asic::is_npu(npu) ? BCM_E_NOT_FOUND : BCM_E_UNIT;
  for (const asic::Values& entry : found) {
    const uint32_t encap_id = entry.number("encap_id");
    hw::pwe_lifs.free_if_held(npu, entry.number("pwe_lif"));  // a caller may have named a LIF of its own
    hw::mpls_tunnel_ids.free_if_held(npu, encap_id);
    hw::pwe_encap.erase(npu, {encap_id});
  }
  return BCM_E_NONE;
}

}  // namespace

int dnxsdk_mpls_encap_create(uint32_t trans, uint32_t npu, uint32_t rif, const mpls_label_entry_t* labels,
                             uint32_t num_labels, uint32_t* destination, uint32_t* encap_id, bool replace,
                             uint32_t usage, bool has_dest_cand1, bool has_dest_cand5, uint32_t opt1,
                             bool l3_encap_allowed, uint32_t encap_kind, uint32_t num_entries, bool replay,
                             uint32_t opt6, uint32_t opt2, void* npu_encap_rec, uint32_t* npu_encap_state,
                             uint64_t attr64, uint32_t te_stats_enable, uint32_t npu_encap_param, uint32_t opt7,
                             uint32_t encap_param, uint32_t opt3, uint32_t opt4, uint32_t opt5, uint32_t opt8,
                             uint32_t* encap_phase) {
  const Stack labels_in = stack_of(labels, num_labels);
  const std::vector<uint32_t>& stack = labels_in.labels;
  const std::vector<uint32_t>& ttls = labels_in.ttls;
  return SDK_CALL(trans, npu, rif, stack, ttls, *destination, *encap_id, replace, usage, has_dest_cand1, has_dest_cand5,
                  opt1, l3_encap_allowed, encap_kind, num_entries, replay, opt6, opt2, attr64, te_stats_enable,
                  npu_encap_param, opt7, encap_param, opt3, opt4, opt5, opt8)
      .run([&](const asic::Call& call) {
        uint32_t id = *encap_id;
        const asic::Mode mode = asic::replace_if(replace && id != 0, replay);
        const uint32_t written = entries_written(npu, num_labels, num_entries, npu_encap_rec != nullptr);
        const int rc = hw::mpls_tunnel_ids.write_with_id(npu, id, [&] {
          asic::Values entry = call.arguments();
          entry.set("encap_id", id);
          entry.set("entries", written);
          return hw::mpls_encap.write(mode, npu, {id}, entry);
        });
        if (rc != BCM_E_NONE) return rc;
        *encap_id = id;
        const EncapLayout layout = layout_of(num_labels, num_entries);
        if (npu_encap_state != nullptr) *npu_encap_state = layout.state;
        if (encap_phase != nullptr) *encap_phase = layout.phase;
        if (npu_encap_rec != nullptr) {
          const std::array<uint32_t, 4> record{id, written, layout.phase, 0};
          std::memcpy(npu_encap_rec, record.data(), sizeof(record));
        }
        return BCM_E_NONE;
      });
}

int dnxsdk_mpls_encap_delete(uint32_t trans, uint32_t npu, uint32_t encap_id, uint32_t num_entries, bool replay,
                             void* /*npu_encap_rec*/) {
  return SDK_CALL(trans, npu, encap_id, num_entries, replay).run([&](const asic::Call&) {
    if (!asic::is_npu(npu)) return BCM_E_UNIT;
    const std::optional<asic::Values> entry = hw::mpls_encap.find(npu, {encap_id});
    if (!entry) return BCM_E_NOT_FOUND;
    // A delete of another number than the create wrote names other entries.
    if (entry->number("entries") != num_entries) return BCM_E_NOT_FOUND;
    hw::mpls_encap.erase(npu, {encap_id});
    hw::mpls_tunnel_ids.free_if_held(npu, encap_id);
    return BCM_E_NONE;
  });
}

int dnxsdk_mpls_get_encap_phase(uint32_t num_labels, uint32_t opt7, bool has_dest_cand1, const uint32_t* destination,
                                uint32_t num_entries, bool has_dest_cand5, uint32_t encap_kind, uint32_t opt3,
                                uint32_t opt5, uint32_t* npu_encap_state, uint32_t* encap_phase) {
  return SDK_CALL(num_labels, opt7, has_dest_cand1, *destination, num_entries, has_dest_cand5, encap_kind, opt3, opt5)
      .run([&](const asic::Call&) {
        const EncapLayout layout = layout_of(num_labels, num_entries);
        *npu_encap_state = layout.state;
        *encap_phase = layout.phase;
        return BCM_E_NONE;
      });
}

int dnxsdk_mpls_tunnel_get_sdk_state(uint32_t unit, uint32_t encap_id, uint64_t options, char** text) {
  return SDK_CALL(unit, encap_id, options).run([&](const asic::Call&) {
    const std::optional<asic::Values> entry = hw::mpls_encap.find(unit, {encap_id});
    if (!entry) return BCM_E_NOT_FOUND;
    const std::string description = "mpls_encap encap_id=" + std::to_string(encap_id) +
                                    " num_entries=" + std::to_string(entry->number("num_entries"));
    *text = strdup(description.c_str());
    return *text != nullptr ? BCM_E_NONE : BCM_E_MEMORY;
  });
}

int dnxsdk_mpls_pwe_encap_create(uint32_t trans, uint32_t npu, const mpls_label_entry_t* labels, uint32_t num_labels,
                                 uint32_t* destination, uint32_t* encap_id, bool replace, uint32_t usage,
                                 bool has_dest_cand1, uint32_t* pwe_lif, uint32_t encap_param, bool replay,
                                 uint32_t pwe_opt) {
  const Stack labels_in = stack_of(labels, num_labels);
  const std::vector<uint32_t>& stack = labels_in.labels;
  const std::vector<uint32_t>& ttls = labels_in.ttls;
  return SDK_CALL(trans, npu, stack, ttls, *destination, *encap_id, replace, usage, has_dest_cand1, *pwe_lif,
                  encap_param, replay, pwe_opt)
      .run([&](const asic::Call& call) { return write_pwe(call, npu, replace, replay, *encap_id, *pwe_lif); });
}

int dnxsdk_mpls_pwe_encap_create_j2(uint32_t trans, uint32_t npu, const mpls_label_entry_t* labels, uint32_t num_labels,
                                    uint32_t* destination, uint32_t* encap_id, bool replace, uint32_t usage,
                                    bool has_dest_cand1, uint32_t* pwe_info, uint32_t encap_param, uint32_t pwe_opt,
                                    uint32_t reserved) {
  const Stack labels_in = stack_of(labels, num_labels);
  const std::vector<uint32_t>& stack = labels_in.labels;
  const std::vector<uint32_t>& ttls = labels_in.ttls;
  return SDK_CALL(trans, npu, stack, ttls, *destination, *encap_id, replace, usage, has_dest_cand1, *pwe_info,
                  encap_param, pwe_opt, reserved)
      .run([&](const asic::Call& call) {
        return write_pwe(call, npu, replace, /*replay=*/false, *encap_id, *pwe_info);
      });
}

// The entry, named by its LIF or its id, must be there.
int dnxsdk_mpls_pwe_encap_delete(uint32_t npu, uint32_t lif_or_encap_id, bool replay) {
  return SDK_CALL(npu, lif_or_encap_id, replay).run([&](const asic::Call&) { return erase_pwe(npu, lif_or_encap_id); });
}

int dnxsdk_mpls_pwe_encap_delete_j2(uint32_t trans, uint32_t npu, uint32_t encap_id) {
  return SDK_CALL(trans, npu, encap_id).run([&](const asic::Call&) { return erase_pwe(npu, encap_id); });
}

bool dnxsdk_running_mpls_push_label_lsr_optimized_mode() { return setting::lsr_optimized_push != 0; }
