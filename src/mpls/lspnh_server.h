// What the transport next hops and other libraries use of the LSP next hops.
#pragma once

#include "nexthop/fec_pattern.h"
#include "tables/lspnh.h"

// The FECs that the next hop holds for incoming labels, and for IP routes.
FecLevel lsp_level(const srv_lspnh_st& lsp);
FecLevel imp_level(const srv_lspnh_st& lsp);

// False when it has more paths, or a path more labels, than there is room for.
bool counts_fit(const srv_lspnh_st& lsp);

EXPORTED void srv_lspnh_parse(srv_lspnh_t lsp, srv_lspnh_t old, group_parse_ctx_t& ctx);
EXPORTED tuk_gulvatno srv_lspnh_create_pre_hw(srv_lspnh_t lsp, srv_lspnh_t old);
EXPORTED tuk_gulvatno srv_lspnh_create_hw(srv_lspnh_t lsp, srv_lspnh_t old, bool is_update, bool force,
                                          const uint32_t* rewrite);

// The plain label encapsulations that each NPU holds of an object, in a column for each NPU from its first row on. A
// write fills the NPU's column with what it wrote there, and a delete takes out what it deleted there, so that an entry
// that the NPU could not write is created afresh by the next write, not replaced, and one that it could not delete is
// deleted by the next write or the object's delete. A pseudowire's entries are kept by their descriptors instead, but
// for one whose delete failed and whose LIF no descriptor could take: the record keeps it with that LIF.
using HeldEncapRecord = vog::Matrix<held_encap_t>;
std::vector<HeldEncap> encaps_held_on(const HeldEncapRecord& record, uint32_t npu);
void note_written_encaps(HeldEncapRecord& record, uint32_t npu, std::span<const HeldEncap> written,
                         std::span<const HeldEncap> named);
// Deletes the entries that `had` names, or the record holds on the site's NPU, and `named` does not: in the order of
// `had`, then in the record's. Those that the record holds go with the number of entries written. Answers the last
// failed delete's result, unmapped, or 0.
int delete_unnamed_encaps(HeldEncapRecord& record, const FecSite& site, std::span<const HeldEncap> had,
                          std::span<const HeldEncap> named = {});

enum class LspLevels : uint32_t { lsp = 1, imp = 2, both = 3 };  // the encapsulations go only with both
EXPORTED tuk_gulvatno srv_lspnh_delete_internal(bool skip_encaps, srv_lspnh_t lsp, LspLevels levels);

EXPORTED tuk_gulvatno srv_delete_lspnh_imp_fec_id(srv_lspnh_t lsp, uint32_t trans);
EXPORTED tuk_gulvatno srv_delete_lspnh_lsp_fec_id(srv_lspnh_t lsp, uint32_t trans);
