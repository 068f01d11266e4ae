// Encapsulations that push MPLS labels.
#pragma once

#include <cstdint>

inline constexpr uint32_t max_pushed_labels = 9;

struct mpls_label_entry_t {
  uint32_t label = 0;
  uint16_t ttl = 0;
  uint16_t reserved = 0;
};

extern "C" {

// Writes `num_entries` entries from `encap_id` on, which lead on to the encapsulation or port in `destination`. An
// `encap_id` of 0 is allocated. The record, state and phase are outputs, and may be null: the record is what the
// delete needs of the NPU's entries, the state is non-zero when the NPU holds entries of its own, and the phase is
// the encapsulation stage that the entries take.
int dnxsdk_mpls_encap_create(uint32_t trans, uint32_t npu, uint32_t rif, const mpls_label_entry_t* labels,
                             uint32_t num_labels, uint32_t* destination, uint32_t* encap_id, bool replace,
                             uint32_t usage, bool has_dest_cand1, bool has_dest_cand5, uint32_t opt1,
                             bool l3_encap_allowed, uint32_t encap_kind, uint32_t num_entries, bool replay,
                             uint32_t opt6, uint32_t opt2, void* npu_encap_rec, uint32_t* npu_encap_state,
                             uint64_t attr64, uint32_t te_stats_enable, uint32_t npu_encap_param, uint32_t opt7,
                             uint32_t encap_param, uint32_t opt3, uint32_t opt4, uint32_t opt5, uint32_t opt8,
                             uint32_t* encap_phase);
int dnxsdk_mpls_encap_delete(uint32_t trans, uint32_t npu, uint32_t encap_id, uint32_t num_entries, bool replay,
                             void* npu_encap_rec);

// The state and phase that a create with these arguments would give; answers 0.
int dnxsdk_mpls_get_encap_phase(uint32_t num_labels, uint32_t opt7, bool has_dest_cand1, const uint32_t* destination,
                                uint32_t num_entries, bool has_dest_cand5, uint32_t encap_kind, uint32_t opt3,
                                uint32_t opt5, uint32_t* npu_encap_state, uint32_t* encap_phase);

// Text from malloc, describing the encapsulation on the unit, which the caller frees.
int dnxsdk_mpls_tunnel_get_sdk_state(uint32_t unit, uint32_t encap_id, uint64_t options, char** text);

// A pseudowire's encapsulation also has a LIF, which is allocated when `pwe_lif` is 0. The delete takes either id.
int dnxsdk_mpls_pwe_encap_create(uint32_t trans, uint32_t npu, const mpls_label_entry_t* labels, uint32_t num_labels,
                                 uint32_t* destination, uint32_t* encap_id, bool replace, uint32_t usage,
                                 bool has_dest_cand1, uint32_t* pwe_lif, uint32_t encap_param, bool replay,
                                 uint32_t pwe_opt);
int dnxsdk_mpls_pwe_encap_delete(uint32_t npu, uint32_t lif_or_encap_id, bool replay);

// The same on the second generation, where the pseudowire's `pwe_info` is in and out as its LIF is on the first.
int dnxsdk_mpls_pwe_encap_create_j2(uint32_t trans, uint32_t npu, const mpls_label_entry_t* labels, uint32_t num_labels,
                                    uint32_t* destination, uint32_t* encap_id, bool replace, uint32_t usage,
                                    bool has_dest_cand1, uint32_t* pwe_info, uint32_t encap_param, uint32_t pwe_opt,
                                    uint32_t reserved);
int dnxsdk_mpls_pwe_encap_delete_j2(uint32_t trans, uint32_t npu, uint32_t encap_id);

// Whether a label that all paths of a host route share goes into the route's own entry.
bool dnxsdk_running_mpls_push_label_lsr_optimized_mode();
}
