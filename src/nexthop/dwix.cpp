/*
 * Settles how a group's paths are split into runs by forward class. The FECs of nested groups
 * gather by class in the parse context; after parsing, that collapsed table is squeezed into
 * consecutive runs, or else the group's own table is checked against its path count. The remaining
 * functions read a table: they compare its runs with an old one's, flatten its FECs, or find a run
 * for each class.
 */
#include "nexthop/dwix.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <limits>

#include "services/errmsg.h"

namespace {

constexpr uint32_t num_classes = 8;
constexpr uint32_t fec_list_size = 128;

bool has_classes(const dwix_tcminfo_t& classes) {
  return std::ranges::any_of(classes.entries, [](const dwix_class_t& entry) { return entry.count != 0; });
}

bool fit_paths(const dwix_tcminfo_t& classes, uint32_t paths) {
  return std::ranges::all_of(classes.entries, [&](const dwix_class_t& entry) {
    // Overlapping runs pass. With 8 paths, start 6 and count 2 fit, but count 3 does not.
    return entry.count == 0 || (entry.forward_class < num_classes && entry.count <= fec_list_size &&
                                uint32_t{entry.start} + entry.count <= paths);
  });
}

// Moves the entries that have FECs to the front, and gives each its start in the list of all. False when one does not
// fit.
bool srv_dwix_npd_squeeze(dwix_tcminfo_t& classes) {
  std::array<dwix_class_t, num_classes> squeezed{};
  auto next = squeezed.begin();
  uint32_t start = 0;
  for (const dwix_class_t& entry : classes.entries) {
    if (entry.count == 0) continue;
    // Only the start must fit in 8 bits: counts of 100 give starts 0, 100 and 200, and a fourth
    // run at 300 fails with the table unchanged.
    if (start > std::numeric_limits<uint8_t>::max()) return false;
    *next++ = {.start = static_cast<uint8_t>(start), .count = entry.count, .forward_class = entry.forward_class};
    start += entry.count;
  }
  // The FEC lists stay where they are, as they are indexed by forward class and not by entry
  // position.
  std::ranges::copy(squeezed, classes.entries);
  return true;
}

// Compute stores a collapsed table where the writer's own would be, and an update inherits it from there.
bool has_own_classes(const srv_nhgroup_st& group, const srv_nhgroup_st* old) {
  const bool inherited = old != nullptr && old->ndp_collapsed_app &&
                         std::memcmp(&group.dwix_tcminfo.get(), &old->dwix_tcminfo.get(), sizeof(dwix_tcminfo_t)) == 0;
  return group.dwix_tcminfo.is_set() && !inherited && has_classes(group.dwix_tcminfo);
}

}  // namespace

void srv_dwix_npd_collapse(const srv_nhgroup_st& nested, group_parse_ctx_t& ctx) {
  ctx.collapsed = true;
  // Numbering runs on across entries in table order and ignores their starts: base 100 with counts
  // 2 and 1 gives 100 and 102, then 104.
  uint32_t next_fec = nested.base_fec_id;
  for (const dwix_class_t& entry : nested.dwix_tcminfo->entries) {
    if (entry.count == 0) continue;
    ctx.collapsed_paths += entry.count;
    if (entry.forward_class >= num_classes) {
      ctx.flags.parse_failed = true;
      return;
    }
    dwix_class_t& collected = ctx.classes.entries[entry.forward_class];
    // A class takes at most 127 FECs. Reaching 128 drops what all nested groups have collected so
    // far, but does not fail the parse.
    if (uint32_t{collected.count} + entry.count >= fec_list_size) {
      qv_syslog(severity_emergency, "%s, dwix_num_paths crossed max limit 64,trans_id,%d,", "srv_dwix_npd_collapse",
                ctx.trans);
      ctx.classes = {};
      return;
    }
    collected.forward_class = entry.forward_class;
    // The FECs of a nested group come in pairs.
    for (uint32_t i = 0; i < entry.count; ++i, next_fec += 2)
      ctx.classes.fec_lists[entry.forward_class][collected.count++] = next_fec;
  }
}

void srv_dwix_npd_parse_post_proc(const srv_nhgroup_st& group, const srv_nhgroup_st* old, group_parse_ctx_t& ctx) {
  if (ctx.collapsed) {
    const bool can_be_counted = ctx.collapsed_paths <= std::numeric_limits<uint16_t>::max();
    ctx.flags.parse_failed |= !can_be_counted || !srv_dwix_npd_squeeze(ctx.classes);
  } else if (has_own_classes(group, old)) {
    ctx.forward_class = true;
    ctx.classes = group.dwix_tcminfo;
    ctx.flags.parse_failed |= !fit_paths(ctx.classes, ctx.paths);
  }
}

bool srv_dwix_npd_is_forward_class_resize(const srv_nhgroup_st& group, const srv_nhgroup_st& old) {
  if (!group.is_forward_class.is_set() && !old.is_forward_class.is_set()) return false;
  // Entries are compared by position, and a change of forward class or FECs alone is no resize.
  return !std::ranges::equal(group.dwix_tcminfo->entries, old.dwix_tcminfo->entries,
                             [](const dwix_class_t& one, const dwix_class_t& other) {
                               return one.start == other.start && one.count == other.count;
                             });
}

std::vector<uint32_t> srv_dwix_npd_fec_read(const dwix_tcminfo_t& classes) {
  std::vector<uint32_t> fecs;
  for (const dwix_class_t& entry : classes.entries) {
    // After a squeeze, the FECs of an entry begin in the result at its start.
    if (entry.count != 0) std::copy_n(classes.fec_lists[entry.forward_class], entry.count, std::back_inserter(fecs));
  }
  return fecs;
}

ClassRuns class_runs(const dwix_tcminfo_t& classes) {
  ClassRuns runs;
  std::bitset<num_classes> present;
  for (uint32_t position = 0; position < num_classes; ++position) {
    if (const dwix_class_t& entry = classes.entries[position]; entry.count != 0) {
      if (runs.fallback_entry < 0) runs.fallback_entry = static_cast<int>(position);
      // This replaces a fallback run that an earlier position may have stored for the class.
      runs.by_class.at(entry.forward_class) = entry;
      present.set(entry.forward_class);
    }
    if (present[position]) continue;
    runs.fallback_entry = std::max(runs.fallback_entry, 0);
    // With classes 2 and 5 in entries 0 and 1, the other six classes take the run of entry 0.
    runs.by_class[position] = classes.entries[runs.fallback_entry];
  }
  return runs;
}
