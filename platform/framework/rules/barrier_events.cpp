// The barrier self-tests expect an event of their own on each NPU once every NPU has been updated.

#include "framework/rule.h"
#include "framework/write.h"

namespace framework {
namespace {

constexpr uint32_t event_updated = 1;

class RaiseEventAfterUpdate : public Rule {
  tuk_gulvatno after(Phase phase, Write& write) override {
    if (phase != Phase::post_update_action) return result_ok;
    return write.raise(write.record(), write.record().table_id, event_updated);
  }
};

const Applies<RaiseEventAfterUpdate> rule{"testasyncbarrier", "testasyncbarrierlegacy"};

}  // namespace
}  // namespace framework
