// Forward classes: a group whose traffic is split by class, with a run of its paths and an ECMP group for each of
// eight.
//
// The classes are the group's own, or else those of its nested groups, collapsed into one list of FECs for each class.
#pragma once

#include "nexthop/fec_pattern.h"
#include "tables/nhgroup.h"

// Adds the classes of a nested group to those of the context.
void srv_dwix_npd_collapse(const srv_nhgroup_st& nested, group_parse_ctx_t& ctx);

// Settles the classes once all paths are parsed. Classes that make no sense fail the parse.
void srv_dwix_npd_parse_post_proc(const srv_nhgroup_st& group, const srv_nhgroup_st* old, group_parse_ctx_t& ctx);

bool srv_dwix_npd_is_forward_class_resize(const srv_nhgroup_st& group, const srv_nhgroup_st& old);

// The FECs of all classes, one class after the other.
std::vector<uint32_t> srv_dwix_npd_fec_read(const dwix_tcminfo_t& classes);

// The run of paths of each class. A class without any takes that of another.
struct ClassRuns {
  std::array<dwix_class_t, 8> by_class{};
  int fallback_entry = -1;
};
ClassRuns class_runs(const dwix_tcminfo_t& classes);
