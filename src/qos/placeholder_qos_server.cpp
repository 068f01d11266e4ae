// QoS tables that have no hardware behind them. The framework keeps their objects all the same.
#include "common/callbacks.h"
#include "tables/meteractionprofile.h"
#include "tables/meterprofile.h"
#include "tables/policergroup.h"
#include "tables/qosgroup.h"
#include "tables/voqrm.h"

SUCCEEDS(qosgroup, create, delete)
UPDATE_ONLY_TRACES(qosgroup, VOG_QOSGROUP_VERBOSE__)
GETS_SUCCEED(qosgroup)

SUCCEEDS(policergroup, create, delete)
UPDATE_ONLY_TRACES(policergroup, VOG_POLICERGROUP_VERBOSE__)
GETS_SUCCEED(policergroup)

SUCCEEDS(meterprofile, create, delete)
UPDATE_ONLY_TRACES(meterprofile, VOG_METERPROFILE_VERBOSE__)
GETS_SUCCEED(meterprofile)

SUCCEEDS(meteractionprofile, create, delete)
UPDATE_ONLY_TRACES(meteractionprofile, VOG_METERACTIONPROFILE_VERBOSE__)
GETS_SUCCEED(meteractionprofile)

SUCCEEDS(voqrm, create, delete)
UPDATE_ONLY_TRACES(voqrm, VOG_VOQRM_VERBOSE__)
GETS_SUCCEED(voqrm)
