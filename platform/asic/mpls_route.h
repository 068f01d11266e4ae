// The label lookup.
#pragma once

#include "asic/fec.h"
#include "asic/id_pool.h"
#include "asic/table.h"
#include "services/settings.h"

namespace hw {

// `per_class` 1 keys an entry by its class, 0 by whether it expects the bottom of the stack.
inline asic::Table mpls_label{"mpls_label", {"label", "per_class", "class_or_bos"}};
inline const asic::Invariant mpls_labels_resolve{points_at_fecs(mpls_label, "fec")};
inline asic::Table mpls_label_counter{"mpls_label_counter", {"label"}};
inline asic::IdPool mpls_tunnel_lifs{"mpls_tunnel_lifs", 0x70000, 0x8000};

}  // namespace hw

namespace setting {

inline Setting sr_label_base{"sr_label_base", 16000, {0, 0xFFFFF}};
inline Setting sr_label_count{"sr_label_count", 8000, {0, 0x100000}};
inline Setting evpn_iml_bos{"evpn_iml_bos", 1, range::flag};  // whether the inclusive-multicast label may be the last

}  // namespace setting
