// The fields of table objects: values that know whether they are set.
//
// Beside its is-set flag, a value remembers whether it was set or cleared since the object was looked up. A write
// sends only those changes, and an update commits only those. So change a field with set(), edit() or clear():
// assigning one field to another copies its history as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vog {

struct FieldState {
  bool is_set : 1 = false;
  bool changed : 1 = false;
};

// How the framework reaches the flags of any field.
struct FieldAccess;

template <class T>
class Field {
 public:
  constexpr Field() = default;
  constexpr explicit Field(T default_value) : value_(default_value) {}

  // The value, set or not.
  const T& get() const { return value_; }
  operator const T&() const { return value_; }
  const T* operator->() const { return &value_; }
  bool is_set() const { return state_.is_set; }
  T value_or(T otherwise) const { return is_set() ? value_ : otherwise; }

  void set(const T& value) { edit() = value; }

  // Marks the field set and hands out its value, to be changed in place or passed as an output.
  T& edit() {
    state_ = {.is_set = true, .changed = true};
    return value_;
  }

  // Drops the is-set flag and keeps the value.
  void clear() { state_ = {.is_set = false, .changed = true}; }

  // Changes the value and keeps the is-set flag as it is, set or not.
  void overwrite(const T& value) {
    value_ = value;
    state_.changed = true;
  }

 private:
  friend FieldAccess;
  T value_{};
  FieldState state_;
};

// What a write that changes some elements of a field does to the others.
enum class Merge : uint8_t {
  by_element,  // keeps them: arrays, such as those with an element an NPU
  whole,       // drops them: member lists
};

// An array or list of up to `capacity` values, each with its own is-set flag. It grows as elements are set. Any other
// index reads as the default value and unset, and writes past the capacity are lost, so no index is unsafe.
template <class T>
class Elements {
 public:
  Elements(uint32_t capacity, Merge merge, T default_value = {})
      : default_(default_value), capacity_(capacity), merge_(merge) {}

  const T& operator[](size_t index) const { return index < size() ? values_[index] : default_; }
  bool is_set(size_t index) const { return index < size() && states_[index].is_set; }
  T value_or(size_t index, T otherwise) const { return is_set(index) ? values_[index] : otherwise; }

  // One more than the highest index ever written.
  size_t size() const { return states_.size(); }
  size_t capacity() const { return capacity_; }

  // A copy of `count` elements from `first` on, but of none past the capacity.
  std::vector<T> slice(size_t first, size_t count) const {
    std::vector<T> values;
    for (size_t i = first; i - first < count && i < capacity_; ++i) values.push_back((*this)[i]);
    return values;
  }

  void set(size_t index, T value) { edit(index) = value; }

  // Marks the element set and hands it out. Elements of a small field never move, so that several can be outputs of
  // one call; in a large field the reference lasts until the field grows.
  T& edit(size_t index) {
    if (index >= capacity_) return lost_write();
    if (index >= size()) grow(index + 1);
    states_[index] = {.is_set = true, .changed = true};
    changed_ = true;
    return values_[index];
  }

  // Marks every element set and hands out all `capacity()` of them.
  T* edit_all() {
    for (size_t i = capacity_; i-- > 0;) edit(i);
    return values_.data();
  }

  // Drops the element's is-set flag and keeps its value.
  void clear(size_t index) {
    edit(index);
    if (index < size()) states_[index].is_set = false;
  }

  // Empties the field. A write then replaces it whole, even if it is an array.
  void clear_all() {
    values_.clear();
    states_.clear();
    changed_ = emptied_ = true;
  }

  // Replaces a list.
  void assign(const std::vector<T>& values) {
    clear_all();
    for (const T& value : values) set(size(), value);
  }

 private:
  friend FieldAccess;

  static constexpr size_t small_field_bytes = 1024;

  void grow(size_t count) {
    values_.resize(capacity_ * sizeof(T) <= small_field_bytes ? capacity_ : count, default_);
    states_.resize(count);
  }

  T& lost_write() const {
    static thread_local T nowhere;
    return nowhere = default_;
  }

  std::vector<T> values_;
  std::vector<FieldState> states_;
  T default_;
  uint32_t capacity_;
  Merge merge_;
  bool changed_ = false;
  bool emptied_ = false;
};

// Elements in rows and columns, such as NPU by core or path by label.
template <class T>
class Matrix {
 public:
  Matrix(uint32_t rows, uint32_t columns, Merge merge, T default_value = {})
      : cells_(rows * columns, merge, default_value), rows_(rows), columns_(columns) {}

  const T& operator()(size_t row, size_t column) const { return cells_[cell(row, column)]; }
  bool is_set(size_t row, size_t column) const { return cells_.is_set(cell(row, column)); }
  size_t columns() const { return columns_; }
  std::vector<T> row(size_t row) const { return row < rows_ ? cells_.slice(cell(row, 0), columns_) : blank_row(); }

  void set(size_t row, size_t column, T value) { edit(row, column) = value; }
  T& edit(size_t row, size_t column) { return cells_.edit(cell(row, column)); }
  void clear(size_t row, size_t column) { cells_.clear(cell(row, column)); }

 private:
  size_t cell(size_t row, size_t column) const {
    return row < rows_ && column < columns_ ? row * columns_ + column : cells_.capacity();
  }
  std::vector<T> blank_row() const { return std::vector<T>(columns_, cells_[cells_.capacity()]); }

  Elements<T> cells_;  // first, so that the framework can treat a matrix as its cells
  uint32_t rows_;
  uint32_t columns_;
};

}  // namespace vog
