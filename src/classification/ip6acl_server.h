// The IPv6 ACL table's operations beside its callbacks.
#pragma once

#include "sdk/acl.h"
#include "tables/ip6acl.h"

// The descriptor's key flags, which decide the priority, must be there already.
EXPORTED tuk_gulvatno srv_ip6acl_fill_entry_desc(const srv_ip6acl_st* entry, ipv6_ace_desc_t* desc);
EXPORTED tuk_gulvatno srv_ip6acl_stats_program(uint32_t stage, srv_ip6acl_t entry, ipv6_ace_desc_t* desc);

// These read the hardware entry back and compare it with the object: what both directions have, and the rest of an
// egress entry.
EXPORTED tuk_gulvatno srv_ip6acl_verify_common(srv_ip6acl_t entry);
EXPORTED tuk_gulvatno srv_ip6acl_verify_egress(srv_ip6acl_t entry);
