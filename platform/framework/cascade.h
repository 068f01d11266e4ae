// The updates that one write causes in the objects that refer to it, directly or through other objects.
//
// An object reached through several paths (a group nested in two groups that are both nested in a third) is updated
// once a write, after every object it refers to that the write updates, and before any of them releases its old
// state. Where each object is reached by one path only, that is a walk depth first in handle order.
#pragma once

#include <cstddef>
#include <vector>

#include <absl/container/node_hash_map.h>

#include "framework/schema.h"

namespace framework {

class Cascade {
 public:
  // For the write that begins now: the cascade that updates it, or null when it is a write of its own.
  static Cascade* joined();

  // At the dependants step of a write of `changed`, updates those dependants that must follow it, and all that
  // follows from them, before it returns. `cascade` is what `joined` gave that write.
  static void follow(Cascade* cascade, const Record& changed);

  Cascade(const Cascade&) = delete;

 private:
  enum class State : uint8_t { waiting, updating, settled };
  struct Node {
    State state = State::waiting;
    bool has_followed = false;       // its write came as far as its own dependants
    size_t waiting_for = 0;          // the paths into it from objects that have yet to settle
    size_t unsettled = 0;            // of the dependants that its write must see updated before it ends
    std::vector<vog_hdl_t> causes;   // the objects it refers to whose update it has to see
    std::vector<vog_hdl_t> held_by;  // the objects whose writes wait for it to settle
  };

  explicit Cascade(vog_hdl_t root);
  void reach(vog_hdl_t root);
  void followed(vog_hdl_t handle);
  void settle_dependants(vog_hdl_t target, bool changed);
  void drain(const Node* until);
  void update(vog_hdl_t handle);

  absl::node_hash_map<vog_hdl_t, Node> nodes_;
  std::vector<vog_hdl_t> ready_;  // a stack: the dependants that the latest settled object freed are updated first
};

}  // namespace framework
