// The creates accept an entry that exists and the deletes one that does not: the two FECs of an unprotected pair write
// the same encapsulation, and a path that was never complete is deleted like any other.

#include "asic/mpls_encap.h"

#include "asic/call.h"
#include "sdk/mpls_encap.h"

namespace {

std::vector<uint32_t> label_values(const mpls_label_entry_t* entries, uint32_t count) {
  std::vector<uint32_t> labels;
  for (const mpls_label_entry_t& entry : std::span(entries, std::min(count, max_pushed_labels)))
    labels.push_back(entry.label);
  return labels;
}

}  // namespace

int dnxsdk_mpls_encap_create(uint32_t trans, uint32_t npu, uint32_t rif, const mpls_label_entry_t* labels,
                             uint32_t num_labels, uint32_t* destination, uint32_t* encap_id, bool replace,
                             uint32_t usage, bool has_dest_cand1, bool has_dest_cand5, uint32_t opt1,
                             bool l3_encap_allowed, uint32_t encap_kind, uint32_t num_entries, bool replay,
                             uint32_t opt6, uint32_t opt2, void* /*npu_encap_rec*/, uint32_t* /*npu_encap_state*/,
                             uint64_t attr64, uint32_t te_stats_enable, uint32_t npu_encap_param, uint32_t opt7,
                             uint32_t encap_param, uint32_t opt3, uint32_t opt4, uint32_t opt5, uint32_t opt8,
                             uint32_t* /*encap_phase*/) {
  const std::vector<uint32_t> stack = label_values(labels, num_labels);
  return SDK_CALL(trans, npu, rif, stack, *destination, *encap_id, replace, usage, has_dest_cand1, has_dest_cand5, opt1,
                  l3_encap_allowed, encap_kind, num_entries, replay, opt6, opt2, attr64, te_stats_enable,
                  npu_encap_param, opt7, encap_param, opt3, opt4, opt5, opt8)
      .put(hw::mpls_encap, npu, {*encap_id});
}

int dnxsdk_mpls_encap_delete(uint32_t trans, uint32_t npu, uint32_t encap_id, uint32_t num_entries, bool replay,
                             void* /*npu_encap_rec*/) {
  return SDK_CALL(trans, npu, encap_id, num_entries, replay).erase_if_present(hw::mpls_encap, npu, {encap_id});
}

int dnxsdk_mpls_pwe_encap_create(uint32_t trans, uint32_t npu, const mpls_label_entry_t* labels, uint32_t num_labels,
                                 uint32_t* destination, uint32_t* encap_id, bool replace, uint32_t usage,
                                 bool has_dest_cand1, uint32_t* pwe_lif, uint32_t encap_param, bool replay,
                                 uint32_t pwe_opt) {
  const std::vector<uint32_t> stack = label_values(labels, num_labels);
  return SDK_CALL(trans, npu, stack, *destination, *encap_id, replace, usage, has_dest_cand1, *pwe_lif, encap_param,
                  replay, pwe_opt)
      .run([&](const asic::Call& call) {
        // An entry keeps the LIF that it has.
        uint32_t lif = hw::pwe_encap.find(npu, {*encap_id}).value_or(asic::Values()).number("pwe_lif", *pwe_lif);
        const bool allocated = lif == 0;
        if (const int rc = allocated ? hw::pwe_lifs.allocate(npu, lif) : BCM_E_NONE) return rc;
        asic::Values entry = call.arguments();
        entry.set("pwe_lif", lif);
        if (const int rc = hw::pwe_encap.write(asic::Mode::put, npu, {*encap_id}, entry)) {
          if (allocated) hw::pwe_lifs.free(npu, lif);
          return rc;
        }
        hw::pwe_lifs.hold(npu, lif);
        *pwe_lif = lif;
        return BCM_E_NONE;
      });
}

int dnxsdk_mpls_pwe_encap_delete(uint32_t npu, uint32_t lif_or_encap_id, bool replay) {
  return SDK_CALL(npu, lif_or_encap_id, replay).run([&](const asic::Call&) {
    const char* id_name = hw::pwe_lifs.covers(lif_or_encap_id) ? "pwe_lif" : "encap_id";
    for (const asic::Values& entry : hw::pwe_encap.entries_where(npu, {{id_name, lif_or_encap_id}})) {
      hw::pwe_lifs.free(npu, entry.number("pwe_lif"));
      hw::pwe_encap.erase(npu, {entry["encap_id"]});
    }
    return BCM_E_NONE;
  });
}

bool dnxsdk_running_mpls_push_label_lsr_optimized_mode() { return setting::lsr_optimized_push != 0; }
