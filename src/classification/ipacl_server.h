// The IPv4 ACL table's operations beside its callbacks.
#pragma once

#include "sdk/acl.h"
#include "tables/ipacl.h"

// The descriptor's key flags, which decide the priority, must be there already.
EXPORTED tuk_gulvatno srv_ipacl_fill_entry_desc(const srv_ipacl_st* entry, ipv4_ace_desc_t* desc);
EXPORTED tuk_gulvatno srv_ipacl_stats_program(uint32_t stage, srv_ipacl_t entry, ipv4_ace_desc_t* desc);

// Reads the hardware entry back and compares it with the object, field by field.
EXPORTED tuk_gulvatno srv_ipacl_verify_bcm_entry(srv_ipacl_t entry);
