// What other components ask about physical ports.
#pragma once

#include "tables/l1port.h"

// The interface of the port last created at each core and TM port. Entries outlive their ports.
EXPORTED uint32_t srv_l1port_qos_ifh_map[2][256];

EXPORTED uint32_t srv_l1port_is_asic_j2(uint32_t npu);

// Has the SDK check the hardware of every active port.
EXPORTED tuk_gulvatno srv_l1port_monitor_sdk();

// 1 for a CPRI port, else 0. The lookups leave `is_cpri` alone for a fabric port and for one that they do not find.
EXPORTED uint32_t dnxsdk_l1port_get_port_type(srv_l1port_t port);
EXPORTED tuk_gulvatno dnxsdk_l1port_get_port_type_using_ifh(uint32_t ifh, uint32_t* is_cpri);
EXPORTED tuk_gulvatno dnxsdk_l1port_get_port_type_using_pp_port(uint8_t device, uint32_t pp_port, uint32_t* is_cpri);
