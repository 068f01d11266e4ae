// References between objects: who refers to whom, and the mirror fields that follow them.
#pragma once

#include <vector>

#include "framework/schema.h"

namespace framework {

// Whether every reference that a request changes names a live object of a table that it may name.
bool references_are_valid(const Record& request);

// Copies the mirror fields of `record` from its targets' latest state.
void refresh_mirrors(Record& record);

// Empties the mirror fields whose target an update has dropped or replaced, unless the request supplies them.
void drop_stale_mirrors(Record& record, const Record& old, const Record& request);

// Whether an update of `target` calls for one of `record`, which refers to it.
bool must_follow(const Record& record, const Record& target);

// Enters `record` as a dependant of its targets, or of none. Returns the objects that it no longer refers to.
std::vector<vog_hdl_t> hold_targets(const Record& record);
std::vector<vog_hdl_t> release_targets(const Record& record);

std::vector<vog_hdl_t> dependants_of(vog_hdl_t target);
bool is_referenced(vog_hdl_t target);

}  // namespace framework
