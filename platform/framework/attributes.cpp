/*
 * Compares two objects field by field in schema order and reports the index of the first
 * difference.
 */
#include "vog/attributes.h"

#include "framework/schema.h"

bool vog_bfdhwoff_is_attrib_changed(const vog_table_base_st_* new_obj, const vog_table_base_st_* old_obj,
                                    uint32_t /*trans*/, uint32_t* changed) {
  // Two nulls count as unchanged; with one null, no index is written.
  if (new_obj == nullptr || old_obj == nullptr) return new_obj != old_obj;
  const framework::TableSchema& schema = framework::schema_of(*new_obj);
  for (uint32_t i = 0; i < schema.fields.size(); ++i) {
    if (schema.fields[i].same_in(*new_obj, *old_obj)) continue;
    if (changed != nullptr) *changed = i;
    return true;
  }
  return false;
}
