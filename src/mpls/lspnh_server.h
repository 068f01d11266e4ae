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

enum class LspLevels : uint32_t { lsp = 1, imp = 2, both = 3 };  // the encapsulations go only with both
EXPORTED tuk_gulvatno srv_lspnh_delete_internal(bool skip_encaps, srv_lspnh_t lsp, LspLevels levels);

EXPORTED tuk_gulvatno srv_delete_lspnh_imp_fec_id(srv_lspnh_t lsp, uint32_t trans);
EXPORTED tuk_gulvatno srv_delete_lspnh_lsp_fec_id(srv_lspnh_t lsp, uint32_t trans);
