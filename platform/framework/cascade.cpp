#include "framework/cascade.h"

#include <algorithm>
#include <utility>

#include <absl/container/flat_hash_set.h>

#include "framework/database.h"
#include "framework/references.h"
#include "framework/table.h"

namespace framework {
namespace {

// Handed by the cascade that starts an update to the write of that update.
Cascade* joining = nullptr;

// An object under a write of its own (the one whose callback made this write, say) is not updated from within it.
bool can_follow(vog_hdl_t handle) {
  const Object* object = find_object(handle);
  return object != nullptr && object->writes == 0;
}

}  // namespace

Cascade* Cascade::joined() { return std::exchange(joining, nullptr); }

void Cascade::follow(Cascade* cascade, const Record& changed) {
  if (cascade != nullptr) return cascade->followed(changed.obj_hdl);
  if (!is_referenced(changed.obj_hdl)) return;

  Cascade own(changed.obj_hdl);
  own.followed(changed.obj_hdl);
  for (;;) {
    // What is left was freed by objects that did not change, which their dependants need not see.
    own.drain(nullptr);
    // A dependant still waiting for a target that stopped referring to it during the write is updated all the same.
    vog_hdl_t stuck = 0;
    for (const auto& [handle, node] : own.nodes_) {
      if (node.state == State::waiting && !node.causes.empty() && (stuck == 0 || handle < stuck)) stuck = handle;
    }
    if (stuck == 0) return;
    own.nodes_.at(stuck).waiting_for = 0;
    own.ready_.push_back(stuck);
  }
}

Cascade::Cascade(vog_hdl_t root) {
  nodes_[root].state = State::updating;
  reach(root);
}

// Counts, for each object that the root's change can reach, the paths into it. Depth first, leaving out a path back to
// an object still being walked: references are meant to form no cycle, but one that a writer made must not hang.
void Cascade::reach(vog_hdl_t root) {
  struct Step {
    vog_hdl_t handle;
    std::vector<vog_hdl_t> dependants;
    size_t next = 0;
  };
  absl::flat_hash_set<vog_hdl_t> on_path{root};
  std::vector<Step> path;
  path.push_back({root, dependants_of(root)});
  while (!path.empty()) {
    Step& step = path.back();
    if (step.next == step.dependants.size()) {
      on_path.erase(step.handle);
      path.pop_back();
      continue;
    }
    const vog_hdl_t dependant = step.dependants[step.next++];
    if (on_path.contains(dependant) || !can_follow(dependant)) continue;
    const auto [found, fresh] = nodes_.try_emplace(dependant);
    ++found->second.waiting_for;
    if (!fresh) continue;
    on_path.insert(dependant);
    path.push_back({dependant, dependants_of(dependant)});
  }
}

void Cascade::followed(vog_hdl_t handle) {
  Node& node = nodes_.at(handle);
  node.has_followed = true;
  settle_dependants(handle, /*changed=*/true);
  drain(&node);
}

// `target` has settled for its dependants: updated, when it `changed`, or left as it was.
void Cascade::settle_dependants(vog_hdl_t target, bool changed) {
  Node& holder = nodes_.at(target);
  const size_t first_ready = ready_.size();
  for (const vog_hdl_t dependant : dependants_of(target)) {
    if (!can_follow(dependant)) continue;
    auto found = nodes_.find(dependant);
    if (found == nodes_.end()) {
      if (!changed) continue;
      // It came to refer to the target during this write.
      found = nodes_.try_emplace(dependant, Node{.waiting_for = 1}).first;
    }
    Node& node = found->second;
    if (node.state != State::waiting) continue;  // on a path back, or updated already
    if (changed) {
      node.causes.push_back(target);
      node.held_by.push_back(target);
      ++holder.unsettled;
    }
    if (node.waiting_for > 0 && --node.waiting_for == 0) ready_.push_back(dependant);
  }
  // The first in handle order comes off the stack first.
  std::reverse(ready_.begin() + static_cast<std::ptrdiff_t>(first_ready), ready_.end());
}

// Updates the ready dependants until the write of `until` has seen its own dependants settle, or until none is left.
void Cascade::drain(const Node* until) {
  while ((until == nullptr || until->unsettled > 0) && !ready_.empty()) {
    const vog_hdl_t next = ready_.back();
    ready_.pop_back();
    update(next);
  }
}

void Cascade::update(vog_hdl_t handle) {
  Node& node = nodes_.at(handle);
  node.state = State::updating;
  std::vector<vog_event_t> causes;
  if (can_follow(handle)) {
    const Record& record = *find_object(handle)->record;
    for (const vog_hdl_t target : node.causes) {
      const Object* cause = find_object(target);
      if (cause == nullptr || !must_follow(record, cause->latest())) continue;
      causes.push_back({.mask = 0, .target = &cause->latest(), .table_id = cause->record->table_id});
    }
  }
  if (!causes.empty()) {
    joining = this;
    update_unchanged(handle, causes);
    joining = nullptr;
  }
  // An update that did not come as far as its dependants (discarded, or none was needed) changed nothing for them.
  if (!node.has_followed) settle_dependants(handle, /*changed=*/false);
  node.state = State::settled;
  for (const vog_hdl_t holder : node.held_by) --nodes_.at(holder).unsettled;
}

}  // namespace framework
