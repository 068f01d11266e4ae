// Whether an update changes what an object is configured with.
#pragma once

#include <cstdint>

#include "vog/object.h"

extern "C" {

// True when any field of the two states differs, in value or in being set. The transaction id is not compared.
// `changed` receives the number of the first field that differs, and is left alone when none does.
bool vog_bfdhwoff_is_attrib_changed(const vog_table_base_st_* new_obj, const vog_table_base_st_* old_obj,
                                    uint32_t trans, uint32_t* changed);
}
