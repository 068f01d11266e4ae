// SRv6, pseudowire and MPLS-over-Ethernet tables that program nothing. The framework keeps their objects all the same.
#include "common/callbacks.h"
#include "tables/mplsole.h"
#include "tables/pwenh.h"
#include "tables/pwenhgroup.h"
#include "tables/sr6nh.h"
#include "tables/sr6sid.h"

SUCCEEDS(sr6sid, create, delete)
UPDATE_ONLY_TRACES(sr6sid, VOG_SR6SID_VERBOSE__)
RDESC_PHASES_SUCCEED(sr6sid)
GETS_SUCCEED(sr6sid)

SUCCEEDS(sr6nh, create, delete, event)
UPDATE_ONLY_TRACES(sr6nh, VOG_SR6NH_VERBOSE__)
RDESC_PHASES_SUCCEED(sr6nh)
GETS_SUCCEED(sr6nh)

SUCCEEDS(pwenh, create, delete)
UPDATE_ONLY_TRACES(pwenh, VOG_PWENH_VERBOSE__)
GETS_SUCCEED(pwenh)

SUCCEEDS(pwenhgroup, create, delete)
UPDATE_ONLY_TRACES(pwenhgroup, VOG_PWENHGROUP_VERBOSE__)
GETS_SUCCEED(pwenhgroup)

SUCCEEDS(mplsole, create, update, delete)
GETS_SUCCEED(mplsole)
