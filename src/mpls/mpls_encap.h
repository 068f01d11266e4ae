// Encapsulations that push MPLS labels, as the tables that own them write them.
#pragma once

#include <span>

#include "sdk/mpls_encap.h"

// Gathers the many arguments of the SDK's label encapsulation calls under names, with defaults for
// the optional ones. A caller fills in one MplsEncap and passes it to write_mpls_encap or
// write_pwe_encap, which unpack it into a single call.
struct MplsEncap {
  uint32_t trans;
  uint32_t npu;
  uint32_t rif = 0;
  // A view, not a copy: the label array must live until the write returns.
  std::span<const mpls_label_entry_t> labels;
  bool replace = false;
  uint32_t usage = 0;
  bool has_dest_cand1 = false;
  bool has_dest_cand5 = false;
  uint32_t opt1 = 0;
  bool l3_encap_allowed = false;
  uint32_t encap_kind = 0;
  uint32_t num_entries = 1;
  bool replay = false;
  uint32_t propagate_ttl = 0;
  uint32_t opt2 = 0;
  void* npu_encap_rec = nullptr;
  uint32_t* npu_encap_state = nullptr;
  uint64_t attr64 = 0;
  uint32_t te_stats_enable = 0;
  uint32_t npu_encap_param = 0;
  uint32_t opt7 = 0;
  uint32_t encap_param = 0;
  uint32_t opt3 = 0;
  uint32_t opt4 = 0;
  uint32_t opt5 = 0;
  uint32_t opt8 = 0;
  uint32_t* encap_phase = nullptr;
};

// Each is one SDK call, and answers its result.
inline int write_mpls_encap(const MplsEncap& encap, uint32_t& destination, uint32_t& encap_id) {
  // The arguments go by position and many share a type, so their order must follow the SDK's
  // declaration; the compiler would not notice a swap.
  return dnxsdk_mpls_encap_create(
      encap.trans, encap.npu, encap.rif, encap.labels.data(), encap.labels.size(), &destination, &encap_id,
      encap.replace, encap.usage, encap.has_dest_cand1, encap.has_dest_cand5, encap.opt1, encap.l3_encap_allowed,
      encap.encap_kind, encap.num_entries, encap.replay, encap.propagate_ttl, encap.opt2, encap.npu_encap_rec,
      encap.npu_encap_state, encap.attr64, encap.te_stats_enable, encap.npu_encap_param, encap.opt7, encap.encap_param,
      encap.opt3, encap.opt4, encap.opt5, encap.opt8, encap.encap_phase);
}

// Uses just part of the struct: rif, num_entries and propagate_ttl, for example, have no effect
// here. The LIF is passed by address, like the destination and the encapsulation id.
inline int write_pwe_encap(const MplsEncap& encap, uint32_t& destination, uint32_t& encap_id, uint32_t& pwe_lif,
                           uint32_t pwe_opt = 0) {
  return dnxsdk_mpls_pwe_encap_create(encap.trans, encap.npu, encap.labels.data(), encap.labels.size(), &destination,
                                      &encap_id, encap.replace, encap.usage, encap.has_dest_cand1, &pwe_lif,
                                      encap.encap_param, encap.replay, pwe_opt);
}
