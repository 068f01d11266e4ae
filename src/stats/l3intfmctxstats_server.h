// The statistics objects of the multicast that interfaces send. Failures are only traced.
#pragma once

#include "records/bundle_mbrs_t.h"
#include "vog/types.h"

struct srv_ipmctxintf_st;
struct srv_l3if_st;
struct srv_lagport_st;

// Statistics types.
inline constexpr uint32_t ipv4_multicast_tx = 14;
inline constexpr uint32_t ipv6_multicast_tx = 16;

EXPORTED void tuk_srv_l3intfmctxstats_cre_del_upd(srv_ipmctxintf_st* intf, int32_t add);
EXPORTED void vog_srv_l3intfmctxstats_cre_del_upd(srv_l3if_st* intf, int32_t remove);

// After a change of members, rewrites the IPv4 objects of the bundle and of its L3 sub-interfaces.
EXPORTED void tuk_srv_bdl_l3intfmctxstats_update(srv_lagport_st* bundle);
EXPORTED void vog_srv_bdl_l3intfmctxstats_update();

// Sums up the members of `bundle`, or without one those of the bundle that `ifhandle` is or is on. `npu_mask`, which
// may be null, gains the NPUs of all local members.
EXPORTED void tuk_srv_l3intfmctxstats_upd_bundle_members(srv_lagport_st* bundle, uint32_t ifhandle,
                                                         bundle_mbrs_t* summary, uint8_t* npu_mask);

// The same over the bundle's own number of slots. All zeros when there is no such bundle.
bundle_mbrs_t summary_of_bundle_under(uint32_t ifh);
