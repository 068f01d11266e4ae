// The receive statistics objects of offloaded local MEPs, which the MEP table keeps.
#pragma once

#include <cstdint>

#include "vog/types.h"

EXPORTED void tuk_srv_cfmhwoffrxstats_cre(uint32_t npu, uint32_t intf, uint8_t level, uint8_t dir, uint32_t lmep_id);
EXPORTED void tuk_srv_cfmhwoffrxstats_upd(uint32_t npu, uint32_t intf, uint8_t level, uint8_t dir, uint32_t lmep_id);
EXPORTED void tuk_srv_cfmhwoffrxstats_del(uint32_t intf, uint8_t level, uint8_t dir);
