// Which trap each punt reason has on each ASIC generation, and how a trap is created.
#pragma once

#include "vog/types.h"

// What the lookups answer for a reason without a trap. Any higher code means the same.
inline constexpr uint32_t no_trap_code = 416;
inline constexpr uint32_t no_trap_api = 0xFFFFFFFF;
inline constexpr int8_t no_trap_profile = -1;
inline constexpr uint32_t no_trap_profile_data = 0xFFFFFFFF;

uint32_t tuk_trap_code_get(int reason, int npu);
EXPORTED uint32_t tuk_trap_api_get(int reason, int npu);
EXPORTED int8_t tuk_trap_profile_get(uint32_t reason, int npu);
EXPORTED uint32_t tuk_trap_profile_data_get(uint32_t reason, int npu);

struct TrapSettings {
  uint32_t npu;
  uint32_t code;
  uint32_t modify_on_create = 0;
  uint32_t reason = 0;
  uint32_t strength = 0;
  uint32_t attr_1 = 0;
  uint32_t attr_2 = 0;
  uint32_t attr_3 = 0;
  uint32_t attr_4 = 0;
  uint32_t attr_5 = 0;
  uint32_t attr_6 = 0;
  uint32_t attr_7 = 0;
  uint32_t attr_8 = 0;
  uint32_t snoop_command = 0;
  uint32_t snoop_strength = 0;
  uint32_t api = 0;
  int8_t profile = 0;
  uint32_t profile_data = 0;
};

struct Trap {
  uint32_t id;            // the one asked for, and then the one created
  uint32_t cpu_port = 0;  // the gport that leads into the trap
};

// One SDK call; answers its result.
int create_trap(const TrapSettings& settings, Trap& trap);
