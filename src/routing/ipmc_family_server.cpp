// Tables of multicast routes and groups that the framework keeps, with nothing to program.

#include "common/callbacks.h"
#include "tables/ip6mcole.h"
#include "tables/ip6mcrte.h"
#include "tables/ipmcole.h"
#include "tables/ipmcrte.h"
#include "tables/mc_gid.h"
#include "tables/mcid.h"

// Answers the framework's callbacks for these tables with success and programs no hardware. Most
// are generated by macros, one group for each table; updates of three route and id tables also
// leave a trace.
ID_PHASES_SUCCEED(ipmcrte)
SUCCEEDS(ipmcrte, create, delete)
GETS_SUCCEED(ipmcrte)
RDESC_PHASES_SUCCEED(ipmcrte)
UPDATE_ONLY_TRACES(ipmcrte, VOG_IPMCRTE_VERBOSE__)
ID_PHASES_SUCCEED(mcid)
SUCCEEDS(mcid, create, delete)
GETS_SUCCEED(mcid)
RDESC_PHASES_SUCCEED(mcid)
UPDATE_ONLY_TRACES(mcid, VOG_MCID_VERBOSE__)
SUCCEEDS(mc_gid, reserve_id, release_id, create, delete)
GETS_SUCCEED(mc_gid)
SUCCEEDS(ipmcole, create, delete, update)
GETS_SUCCEED(ipmcole)

tuk_gulvatno srv_mc_gid_update(vog_srv_update_context_t* ctx) {
  (void)vog_srv_base_to_mc_gid(ctx->new_obj);
  // The object is converted and then dropped, so an update changes nothing here.
  return result_ok;
}

// The IPv6 tables repeat the pattern of their IPv4 counterparts.
ID_PHASES_SUCCEED(ip6mcrte)
SUCCEEDS(ip6mcrte, create, delete)
GETS_SUCCEED(ip6mcrte)
RDESC_PHASES_SUCCEED(ip6mcrte)
UPDATE_ONLY_TRACES(ip6mcrte, VOG_IP6MCRTE_VERBOSE__)
SUCCEEDS(ip6mcole, create, delete, update)
GETS_SUCCEED(ip6mcole)
