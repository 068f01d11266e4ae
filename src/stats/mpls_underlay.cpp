/*
 * Fetches the next hop below an MPLS next hop by its object handle and copies out the interface,
 * protocols and MAC address.
 */
#include "stats/mpls_underlay.h"

#include "common/objects.h"
#include "tables/ip6nh.h"
#include "tables/ipnh.h"

namespace {

template <class NextHop>
tuk_gulvatno find(vog_hdl_t handle, MplsUnderlay& underlay) {
  KeyObject<NextHop> next_hop;
  if (next_hop != nullptr) next_hop->obj_hdl = handle;
  if (const tuk_gulvatno rc = vog_obj_get(next_hop)) return rc;
  underlay.intf = next_hop->intf;
  underlay.proto = next_hop->proto;
  underlay.mpls_proto = next_hop->mpls_proto;
  underlay.mac = next_hop->l3a_mac_addr;
  return result_ok;
}

}  // namespace

tuk_gulvatno find_mpls_underlay(const srv_mplsnh_st& next_hop, bool is_ipv6, MplsUnderlay& underlay) {
  // Reset first, so that after a failed lookup only the address family is set.
  underlay = {.is_ipv6 = is_ipv6};
  return is_ipv6 ? find<srv_ip6nh_st>(next_hop.nexthop_next_obj_ip6nh_refhdl, underlay)
                 : find<srv_ipnh_st>(next_hop.nexthop_next_obj_ipnh_refhdl, underlay);
}
