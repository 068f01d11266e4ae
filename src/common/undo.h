// Takes back half-done work when a function leaves early.
#pragma once

#include <utility>

template <class Action>
class [[nodiscard]] Undo {
 public:
  explicit Undo(Action action) : action_(std::move(action)) {}
  Undo(const Undo&) = delete;
  ~Undo() {
    if (armed_) action_();
  }

  // The work is to stay.
  void dismiss() { armed_ = false; }

 private:
  Action action_;
  bool armed_ = true;
};

// Runs `action` at the end of the scope unless it is dismissed. Several run in reverse order.
template <class Action>
Undo<Action> undo(Action action) {
  return Undo<Action>(std::move(action));
}

template <class... Undos>
void dismiss(Undos&... undos) {
  (..., undos.dismiss());
}
