// What other tables tell the multicast TX counters of interfaces.
#pragma once

#include "records/bundle_mbrs_t.h"
#include "vog/types.h"

struct srv_lagport_st;

// Passes a bundle's members on to the counters of the bundle and of its L3 sub-interfaces. Only traces failures.
EXPORTED void tuk_srv_bdl_l3intfmctxstats_update(srv_lagport_st* bundle);

// Sums up the members of `bundle` or, when that is null, of the bundle under the interface. `npu_mask`, which may be
// null, gains the NPUs that have a local member. A failed lookup writes nothing.
EXPORTED void tuk_srv_l3intfmctxstats_upd_bundle_members(srv_lagport_st* bundle, uint32_t ifh, bundle_mbrs_t* summary,
                                                         uint8_t* npu_mask);
