// The identifier phases of IPv6 multicast routes run under the adaptation core's lock of FEC ids, which the routes
// give up for their nested writes of compressed groups.

#include "framework/rule.h"
#include "tuk/core.h"

namespace framework {
namespace {

bool is_identifier_phase(Phase phase) { return phase == Phase::reserve_id || phase == Phase::release_id; }

class HoldFecIdLock : public Rule {
  tuk_gulvatno before(Phase phase, Write&) override {
    if (is_identifier_phase(phase)) tuk_core_fec_id_lock();
    return result_ok;
  }
  tuk_gulvatno after(Phase phase, Write&) override {
    if (is_identifier_phase(phase)) tuk_core_fec_id_unlock();
    return result_ok;
  }
};

const Applies<HoldFecIdLock> rule{"ip6mcroute"};

}  // namespace
}  // namespace framework
