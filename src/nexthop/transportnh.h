// A transport next hop is a FEC of its own on top of its parent, an LSP next hop or a group. Or it is a request about
// another transport next hop, the implicit one: a query about that one's parent, or labels to push on top of it.
#pragma once

#include "nexthop/fec_pattern.h"
#include "tables/transportnh.h"

enum class TransportRequest : uint32_t {
  own_group = 1,
  first_encap = 2,
  filtered_encap = 3,
  filtered_fec = 4,
  hfec_label_encap = 5,  // a label on top of each path's own, under FECs of the request's
  label_encap = 6,       // a label alone
};

inline TransportRequest request_of(const srv_transportnh_st& hop) {
  return static_cast<TransportRequest>(hop.transportnh_in_params->request_type);
}

// Values of `next_obj_type`.
inline constexpr uint32_t transport_next_transportnh = 3;

// The parent of the implicit next hop. Its kind is none when there is no implicit next hop.
struct transportnh_parse_ctx_t {
  group_parse_ctx_t parent;
  uint32_t implicit_fec_id = 0;

  // These are false for a parent that could not be parsed.
  bool is_group() const { return parent.kind == FecKind::group && !parent.flags.parse_failed; }
  bool is_lsp() const { return parent.kind == FecKind::lsp && !parent.flags.parse_failed; }
};

// Answers 0 or EINVAL.
tuk_gulvatno transportnh_parse(srv_transportnh_st& hop, transportnh_parse_ctx_t& ctx);

// The queries answer into the object's result record. EAGAIN means that the parent has not the shape that they need.
tuk_gulvatno transportnh_parse_get_first_encap_req(srv_transportnh_st& hop, const transportnh_parse_ctx_t& ctx);
tuk_gulvatno transportnh_parse_get_filtered_encap_req(srv_transportnh_st& hop, const transportnh_parse_ctx_t& ctx);
tuk_gulvatno transportnh_parse_get_filtered_fec_req(srv_transportnh_st& hop, const transportnh_parse_ctx_t& ctx);

// Answers with the implicit next hop's own FEC. No type of request asks this.
EXPORTED tuk_gulvatno transportnh_parse_get_tnh_fec_req(srv_transportnh_st& hop, const transportnh_parse_ctx_t& ctx);
