#include "framework/references.h"

#include <algorithm>
#include <cstring>
#include <set>

#include <absl/container/flat_hash_map.h>

#include "framework/table.h"

namespace framework {
namespace {

absl::flat_hash_map<vog_hdl_t, std::set<vog_hdl_t>> targets;     // of each dependant
absl::flat_hash_map<vog_hdl_t, std::set<vog_hdl_t>> dependants;  // of each target

vog_hdl_t handle_in(const Record& record, const FieldSchema& reference, size_t slot) {
  return reference.is_set(record, slot) ? reference.number(record, slot) : 0;
}

// The target that feeds one slot of a mirror, or null.
const Record* source_of(const MirrorSchema& mirror, vog_hdl_t handle) {
  const Object* target = find_object(handle);
  const bool feeds = target != nullptr && std::strcmp(schema_of(*target->record).name, mirror.target) == 0;
  return feeds ? &target->latest() : nullptr;
}

// The elements of a mirror field that one slot of its reference feeds: a row for each slot, or else all.
struct Run {
  size_t first;
  size_t count;
};
Run run_of(const FieldSchema& field, const FieldSchema& reference, size_t slot) {
  if (reference.shape == Shape::single) return {0, field.rows * field.columns};
  return {slot * field.columns, field.columns};
}

void wipe(Record& record, const FieldSchema& field, Run run) {
  const RecordPtr blank = make_record(schema_of(record));
  for (size_t i = run.first; i < std::min(run.first + run.count, field.size(record)); ++i) {
    std::memcpy(field.edit(record, i), field.value(*blank, i), field.type->size);
    field.clear(record, i);
  }
}

void copy(Record& record, const FieldSchema& field, Run run, const Record& target, const FieldSchema& source) {
  const size_t count = std::min(run.count, source.size(target));
  for (size_t i = 0; i < count; ++i) {
    if (field.type->size == source.type->size) {
      std::memcpy(field.edit(record, run.first + i), source.value(target, i), field.type->size);
    } else {
      field.set_number(record, source.number(target, i), run.first + i);
    }
    if (!source.is_set(target, i)) field.clear(record, run.first + i);
  }
  if (count < run.count) wipe(record, field, {run.first + count, run.count - count});
}

// Each object also knows whether others refer to it, which a delete asks without a lookup.
void mark_referenced(vog_hdl_t target, bool referenced) {
  if (Object* object = find_object(target)) object->referenced = referenced;
}

std::vector<vog_hdl_t> replace_targets(vog_hdl_t dependant, std::set<vog_hdl_t> now) {
  std::vector<vog_hdl_t> released;
  if (const auto held = targets.extract(dependant))
    std::ranges::set_difference(held.mapped(), now, std::back_inserter(released));
  for (const vog_hdl_t target : released) {
    dependants[target].erase(dependant);
    if (dependants[target].empty()) {
      dependants.erase(target);
      mark_referenced(target, false);
    }
  }
  for (const vog_hdl_t target : now) {
    std::set<vog_hdl_t>& of_target = dependants[target];
    if (of_target.empty()) mark_referenced(target, true);
    of_target.insert(dependant);
  }
  if (!now.empty()) targets[dependant] = std::move(now);
  return released;
}

}  // namespace

bool references_are_valid(const Record& request) {
  for (const FieldSchema* field : table_of(request).references) {
    if (!field->changed(request)) continue;
    for (size_t slot = 0; slot < field->size(request); ++slot) {
      const vog_hdl_t handle = handle_in(request, *field, slot);
      if (handle == 0) continue;
      const Object* target = find_object(handle);
      if (target == nullptr) return false;
      const std::string_view table = schema_of(*target->record).name;
      if (std::ranges::find(field->targets, table) == field->targets.end()) return false;
    }
  }
  return true;
}

void refresh_mirrors(Record& record) {
  const TableSchema& schema = schema_of(record);
  // The objects that each reference names, looked up once for all the mirrors that it feeds.
  std::vector<std::pair<const FieldSchema*, std::vector<const Object*>>> named;
  const auto objects_named_by = [&](const FieldSchema& reference) -> const std::vector<const Object*>& {
    for (const auto& [field, objects] : named) {
      if (field == &reference) return objects;
    }
    std::vector<const Object*> objects(reference.size(record));
    for (size_t slot = 0; slot < objects.size(); ++slot)
      objects[slot] = find_object(handle_in(record, reference, slot));
    return named.emplace_back(&reference, std::move(objects)).second;
  };
  // Backwards, so that of several references that feed one field the first wins.
  for (auto mirror = schema.mirrors.rbegin(); mirror != schema.mirrors.rend(); ++mirror) {
    const FieldSchema& reference = *schema.field(mirror->reference);
    const FieldSchema& field = *schema.field(mirror->field);
    const FieldSchema* source = nullptr;  // of the target's table, which every slot that feeds the mirror shares
    const TableSchema* fed = nullptr;     // the target's table, once a slot has named it
    const std::vector<const Object*>& objects = objects_named_by(reference);
    for (size_t slot = 0; slot < objects.size(); ++slot) {
      const Object* object = objects[slot];
      if (object == nullptr) continue;
      const TableSchema& table = schema_of(*object->record);
      if (&table != fed) {
        if (fed != nullptr || std::strcmp(table.name, mirror->target) != 0) continue;
        fed = &table;
      }
      const Record& target = object->latest();
      const Run run = run_of(field, reference, slot);
      if (mirror->source == nullptr) {
        field.set_number(record, mirror->number, run.first);
        continue;
      }
      if (source == nullptr) source = schema_of(target).field(mirror->source);
      copy(record, field, run, target, *source);
    }
  }
}

void drop_stale_mirrors(Record& record, const Record& old, const Record& request) {
  const TableSchema& schema = schema_of(record);
  for (const FieldSchema* reference : table_of(record).references) {
    if (!reference->changed(request)) continue;
    // A getter answers the value, set or not, so a reference that was cleared must also stop naming its target.
    for (size_t slot = 0; slot < reference->size(record); ++slot) {
      if (!reference->is_set(record, slot)) wipe(record, *reference, {slot, 1});
    }
  }
  for (const MirrorSchema& mirror : schema.mirrors) {
    const FieldSchema& field = *schema.field(mirror.field);
    const FieldSchema& reference = *schema.field(mirror.reference);
    // A reference that the request leaves alone still names the targets that it named before.
    if (!reference.changed(request) || field.changed(request)) continue;
    for (size_t slot = 0; slot < reference.size(old); ++slot) {
      const vog_hdl_t old_target = handle_in(old, reference, slot);
      if (old_target != handle_in(record, reference, slot) && source_of(mirror, old_target) != nullptr) {
        wipe(record, field, run_of(field, reference, slot));
      }
    }
  }
}

bool must_follow(const Record& record, const Record& target) {
  const TableSchema& schema = schema_of(record);
  const auto copies_a_field = [&](const MirrorSchema& mirror) {
    return mirror.source != nullptr && std::strcmp(mirror.target, schema_of(target).name) == 0;
  };
  if (schema.follows_references && std::ranges::none_of(schema.mirrors, copies_a_field)) return true;

  const RecordPtr refreshed = snapshot(record);
  refresh_mirrors(*refreshed);
  return std::ranges::any_of(schema.fields, [&](const FieldSchema& field) {
    return field.changed(*refreshed) && !field.same_in(record, *refreshed);
  });
}

std::vector<vog_hdl_t> hold_targets(const Record& record) {
  const std::vector<const FieldSchema*>& references = table_of(record).references;
  if (references.empty()) return {};
  std::vector<vog_hdl_t> now;
  for (const FieldSchema* field : references) {
    for (size_t slot = 0; slot < field->size(record); ++slot) {
      const vog_hdl_t target = handle_in(record, *field, slot);
      if (target != record.obj_hdl && find_object(target) != nullptr) now.push_back(target);
    }
  }
  std::sort(now.begin(), now.end());
  now.erase(std::unique(now.begin(), now.end()), now.end());
  // Most writes keep the targets that they had, and then there is nothing to rewire.
  const auto held = targets.find(record.obj_hdl);
  if (held != targets.end() ? std::ranges::equal(held->second, now) : now.empty()) return {};
  return replace_targets(record.obj_hdl, {now.begin(), now.end()});
}

std::vector<vog_hdl_t> release_targets(const Record& record) {
  // An object of a table without references has never held a target.
  if (table_of(record).references.empty()) return {};
  return replace_targets(record.obj_hdl, {});
}

std::vector<vog_hdl_t> dependants_of(vog_hdl_t target) {
  const auto found = dependants.find(target);
  if (found == dependants.end()) return {};
  return {found->second.begin(), found->second.end()};
}

bool is_referenced(vog_hdl_t target) { return dependants.contains(target); }

}  // namespace framework
