// Statistics tables that have no hardware behind them. The framework keeps their objects all the same.
#include "common/callbacks.h"
#include "tables/ip6mcrtestats.h"
#include "tables/ipmcrtestats.h"
#include "tables/mplsstats.h"
#include "tables/qosmatchstats.h"
#include "tables/statsagg.h"

// Gives five statistics tables callbacks that do no counter work, so nothing here allocates, reads
// or releases a counter; `qosmatchstats` leaves update out of its success list because the tracing
// macro supplies it, and naming it in both would define that callback twice.
SUCCEEDS(statsagg, create, update, delete)
GETS_SUCCEED(statsagg)

SUCCEEDS(mplsstats, create, update, delete, update_rdesc_from_hw, update_vog_db_stats_from_rdesc)
GETS_SUCCEED(mplsstats)

SUCCEEDS(qosmatchstats, create, delete, update_rdesc_from_hw, update_vog_db_stats_from_rdesc)
UPDATE_ONLY_TRACES(qosmatchstats, VOG_QOSMATCHSTATS_VERBOSE__)
RDESC_PHASES_SUCCEED(qosmatchstats)
GETS_SUCCEED(qosmatchstats)

SUCCEEDS(ipmcrtestats, create, update, delete)
RDESC_PHASES_SUCCEED(ipmcrtestats)
GETS_SUCCEED(ipmcrtestats)

SUCCEEDS(ip6mcrtestats, create, update, delete)
RDESC_PHASES_SUCCEED(ip6mcrtestats)
GETS_SUCCEED(ip6mcrtestats)
