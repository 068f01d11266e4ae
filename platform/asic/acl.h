// What ACLs have beside their TCAM entries.
#pragma once

#include "asic/filter.h"

namespace hw {

inline asic::IdPool acl_exem_ids{"acl_exem_ids", 1, 0x8000};
inline asic::Table acl_exem{"acl_exem", {"exem_id"}};
inline asic::Table acl_recycle_entry{"acl_recycle_entry", {"acl_id", "egress_match"}};
inline asic::Table acl_static_setup{"acl_static_setup", {"key_flags"}, {.settings = true}};

}  // namespace hw

namespace setting {

inline Setting ipv4_acls_external{"ipv4_acls_external", 0, range::flag};
inline Setting ipv6_acls_external{"ipv6_acls_external", 0, range::flag};
inline Setting acl_user_keys{"acl_user_keys", 0, {0, 3}};  // of the families: 1 IPv4, 2 IPv6

}  // namespace setting
