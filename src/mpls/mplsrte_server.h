// An MPLS route and its next object, flattened into one record.
#pragma once

#include "tables/mplsrte.h"

// A parse for a delete leaves out what depends on the next object.
enum class MplsRouteParseMode : uint32_t { create = 2, update = 3, remove = 4 };

enum class MplsRouteNextObject : uint32_t { none = 0, lsp = 1, vrf = 2 };

struct mplsrte_parse_rec_t {
  uint32_t trans_id;
  uint32_t next_trans_id;
  uint32_t npu;
  uint32_t in_label;
  uint32_t lsp_out_label;
  uint32_t label_action;
  uint32_t tun_lif;  // not filled by the parse
  uint32_t tun_lif_rdesc_id;
  uint32_t tun_rif;
  uint32_t rif_vrf;
  uint32_t label_index;
  uint32_t unfilled[2];  // left 0 by the parse
  uint32_t tun_esi_lif;
  uint8_t is_evpn;
  uint8_t is_iml;
  uint8_t grid_alloc;
  uint32_t lspnh_fec_id;
  MplsRouteNextObject next_type;
  uint8_t tail[44];  // left 0 by the parse
};
static_assert(sizeof(mplsrte_parse_rec_t) == 112);

// Answers EINVAL when the next object is of an unknown type or has no FEC yet.
EXPORTED tuk_gulvatno mplsrte_parse(const srv_mplsrte_st* route, mplsrte_parse_rec_t* record, MplsRouteParseMode mode);

// Fills in the tunnel LIF of `record` from its descriptor, and that of `old_record` too if there is an `old`.
EXPORTED tuk_gulvatno srv_mplsrte_add_modify(const void* context, const srv_mplsrte_st* route,
                                             const srv_mplsrte_st* old, mplsrte_parse_rec_t* record,
                                             mplsrte_parse_rec_t* old_record);

// Keeps the record's tunnel LIF in the route's descriptor.
EXPORTED tuk_gulvatno srv_mplsrte_set_rdesc_info(const srv_mplsrte_st* route, const mplsrte_parse_rec_t* record);
