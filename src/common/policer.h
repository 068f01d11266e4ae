// A policer as tables use it: one on every core of an NPU, under one id.
#pragma once

#include "common/trace.h"
#include "sdk/policer.h"

struct Policer {
  uint32_t trans = 0;
  uint32_t npu = 0;
  uint32_t id = 0;
  uint32_t group = 0;
  uint32_t rate_unit = 0;
  uint32_t burst_unit = 0;
  uint32_t bank = 0;        // of deletes; the other calls find it in the configuration
  bool core_in_id = false;  // updates and deletes on the first generation carry the core in the id too
  TracePoint error = nullptr;
};

// A policer id that names none.
inline constexpr uint32_t no_policer = 0xFFFFFFFF;

enum class AfterFailure : uint8_t { stop, go_on };

// A policer with a committed rate alone, for every core.
constexpr policer_cfg_t single_rate(uint32_t rate, uint32_t burst) {
  return {.cir = rate, .cbs = burst, .core_scope = policer_on_every_core};
}

// The burst of the policers of ACL entries and routing rules.
uint32_t burst_for_rate(uint32_t rate);

// The id of the policer's meter on one core.
uint32_t id_on_core(const Policer& policer, uint32_t core);

// What a create that fails on a later core does with the policers of the cores before it.
enum class MadeCores : uint8_t { taken_back, kept };

// These walk the cores lowest first, trace each failure, and answer the first. A failed create leaves no policer,
// unless the cores that it made keep theirs.
tuk_gulvatno create_on_every_core(const Policer& policer, policer_cfg_t config,
                                  MadeCores made_cores = MadeCores::taken_back);
tuk_gulvatno update_on_every_core(const Policer& policer, policer_cfg_t config);
tuk_gulvatno delete_on_every_core(const Policer& policer, AfterFailure after_failure);
