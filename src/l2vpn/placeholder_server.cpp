// L2VPN and EVPN tables that program nothing: cross-connects, pseudowire ports and remote peer ids whose objects
// other tables or the control plane consume.
#include "common/callbacks.h"
#include "tables/l2evpnactremotepeerid.h"
#include "tables/pweport.h"
#include "tables/vogl2xc.h"
#include "tables/vogmplspweport.h"

SUCCEEDS(vogl2xc, create, delete, update)
GETS_SUCCEED(vogl2xc)

SUCCEEDS(vogmplspweport, create, delete)
UPDATE_ONLY_TRACES(vogmplspweport, VOG_VOGMPLSPWEPORT_VERBOSE__)
GETS_SUCCEED(vogmplspweport)

RDESC_PHASES_SUCCEED(pweport)
SUCCEEDS(pweport, create, delete, update, event)
GETS_SUCCEED(pweport)

SUCCEEDS(l2evpnactremotepeerid, create, delete, update)
GETS_SUCCEED(l2evpnactremotepeerid)
