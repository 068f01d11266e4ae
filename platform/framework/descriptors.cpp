#include "framework/descriptors.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <string>

#include "framework/schema.h"
#include "rdesc/hw_prog_status_rdesc.h"
#include "services/faults.h"
#include "services/inventory.h"
#include "tuk/core.h"

namespace framework {
namespace {

// A descriptor id is its kind in the top byte, and its node id plus 1 below.
constexpr uint32_t node_bits = 24;
constexpr uint32_t no_node = 0xFFFFFFFF;

// The descriptors of one kind. Each is a row of bytes: for every element of every attribute, its value and an is-set
// byte.
class DescriptorKind : public services::Stock {
 public:
  DescriptorKind(const DescriptorSchema& kind_schema, uint8_t number)
      : schema(kind_schema), capacity(schema.capacity), number_(number) {
    for (const AttributeSchema& attribute : schema.attributes) {
      layouts_.push_back({.offset = row_size_, .size = attribute.size, .count = attribute.count});
      row_size_ += attribute.count * (attribute.size + 1);
    }
  }

  const DescriptorSchema& schema;
  uint32_t capacity;

  size_t count() const { return holders_.size() - free_nodes_.size(); }
  uint32_t holders(uint32_t id) const {
    const uint32_t node = node_of(id);
    return id >> node_bits == number_ && node < holders_.size() ? holders_[node] : 0;
  }

  uint32_t find(uint32_t key) const { return ids_by_key_.contains(key) ? ids_by_key_.at(key) : 0; }

  // 0 when the kind is used up.
  uint32_t take(const uint32_t* key) {
    uint32_t id = key != nullptr ? find(*key) : 0;
    if (id == 0 && count() >= capacity) return 0;
    if (id == 0) id = number_ << node_bits | (new_node() + 1);
    if (key != nullptr) ids_by_key_[*key] = id;
    ++holders_[node_of(id)];
    return id;
  }

  bool give_back(uint32_t id) {
    if (holders(id) == 0) return false;
    const uint32_t node = node_of(id);
    if (--holders_[node] == 0) {
      std::erase_if(ids_by_key_, [&](const auto& entry) { return entry.second == id; });
      std::fill_n(rows_.begin() + node * row_size_, row_size_, 0);
      free_nodes_.push_back(node);
    }
    return true;
  }

  // The element's value, followed by its is-set byte. Null when there is no such descriptor or element. Status
  // descriptors are read and written a few times in every write of a route, so this is kept to a few instructions.
  uint8_t* element(uint32_t id, uint8_t attribute, uint32_t index) {
    const Layout& layout = layouts_[attribute];
    if (holders(id) == 0 || index >= layout.count) return nullptr;
    return &rows_[node_of(id) * row_size_ + layout.offset + index * (layout.size + 1)];
  }

  size_t value_size(uint8_t attribute) const { return layouts_[attribute].size; }

  void list(std::vector<services::Item>& items) const override {
    for (size_t node = 0; node < holders_.size(); ++node) {
      if (holders_[node] != 0) items.push_back({std::string("rdesc_") + schema.name, "node " + std::to_string(node)});
    }
  }

 private:
  uint32_t new_node() {
    if (free_nodes_.empty()) {
      holders_.push_back(0);
      rows_.resize(holders_.size() * row_size_);
      // Room for every node to be given back, taken as the nodes are: a list that grew while a table was emptied
      // would allocate again and again at the deletes.
      if (free_nodes_.capacity() < holders_.capacity()) free_nodes_.reserve(holders_.capacity());
      return holders_.size() - 1;
    }
    const uint32_t node = free_nodes_.back();
    free_nodes_.pop_back();
    return node;
  }

  static uint32_t node_of(uint32_t id) { return id == 0 ? no_node : (id & ((1 << node_bits) - 1)) - 1; }

  // Where an attribute's elements lie in a row.
  struct Layout {
    size_t offset;
    size_t size;
    size_t count;
  };

  uint32_t number_;
  std::vector<Layout> layouts_;
  size_t row_size_ = 0;
  std::vector<uint8_t> rows_;
  std::vector<uint32_t> holders_;
  std::vector<uint32_t> free_nodes_;
  std::map<uint32_t, uint32_t> ids_by_key_;
};

std::deque<DescriptorKind> kinds = [] {
  std::deque<DescriptorKind> all;
  for (const DescriptorSchema& schema : descriptor_schemas()) all.emplace_back(schema, all.size());
  return all;
}();

// Values of one to eight bytes, as the platform's descriptor calls carry them, in the machine's order. A copy of a
// size known here is a move or two; one of any size is a call.
template <size_t Size>
uint64_t load_of(const uint8_t* element) {
  uint64_t value = 0;
  std::memcpy(&value, element, Size);
  return value;
}

uint64_t load(const uint8_t* element, size_t size) {
  switch (size) {
    case 1:
      return load_of<1>(element);
    case 2:
      return load_of<2>(element);
    case 4:
      return load_of<4>(element);
    case 8:
      return load_of<8>(element);
    default:
      uint64_t value = 0;
      std::memcpy(&value, element, std::min(size, sizeof(value)));
      return value;
  }
}

template <size_t Size>
void store_of(uint8_t* element, uint64_t value) {
  std::memcpy(element, &value, Size);
}

void store(uint8_t* element, size_t size, uint64_t value) {
  switch (size) {
    case 1:
      store_of<1>(element, value);
      break;
    case 2:
      store_of<2>(element, value);
      break;
    case 4:
      store_of<4>(element, value);
      break;
    case 8:
      store_of<8>(element, value);
      break;
    default:
      std::memcpy(element, &value, std::min(size, sizeof(value)));
  }
}

}  // namespace

size_t count_descriptors() {
  size_t count = 0;
  for (const DescriptorKind& kind : kinds) count += kind.count();
  return count;
}

bool set_descriptor_capacity(std::string_view kind_name, uint32_t capacity) {
  for (DescriptorKind& kind : kinds) {
    if (kind.schema.name != kind_name) continue;
    kind.capacity = std::min(capacity, kind.schema.capacity);
    return true;
  }
  return false;
}

}  // namespace framework

using namespace framework;

uint32_t rdesc_get_node_id(uint32_t id) { return id == 0 ? no_node : (id & ((1 << node_bits) - 1)) - 1; }

tuk_gulvatno vog_rdesc_alloc(uint8_t kind, const uint32_t* key, uint32_t* id) {
  *id = ALLOCATION_FAILS("vog_rdesc_alloc") ? 0 : kinds[kind].take(key);
  return *id != 0 ? result_ok : result_no_memory;
}

tuk_gulvatno vog_rdesc_free(uint8_t kind, uint32_t id) {
  return kinds[kind].give_back(id) ? result_ok : result_entry_not_found;
}

tuk_gulvatno vog_rdesc_find(uint8_t kind, uint32_t key, uint32_t* id) {
  *id = kinds[kind].find(key);
  return *id != 0 ? result_ok : result_entry_not_found;
}

uint16_t vog_rdesc_holders(uint8_t kind, uint32_t id) { return kinds[kind].holders(id); }

uint64_t vog_rdesc_get(uint8_t kind, uint32_t id, uint8_t attribute, uint32_t index) {
  DescriptorKind& descriptors = kinds[kind];
  const uint8_t* element = descriptors.element(id, attribute, index);
  return element != nullptr ? load(element, descriptors.value_size(attribute)) : 0;
}

bool vog_rdesc_is_set(uint8_t kind, uint32_t id, uint8_t attribute, uint32_t index) {
  DescriptorKind& descriptors = kinds[kind];
  const uint8_t* element = descriptors.element(id, attribute, index);
  return element != nullptr && element[descriptors.value_size(attribute)] != 0;
}

void vog_rdesc_set(uint8_t kind, uint32_t id, uint8_t attribute, uint32_t index, uint64_t value) {
  DescriptorKind& descriptors = kinds[kind];
  if (uint8_t* element = descriptors.element(id, attribute, index)) {
    const size_t size = descriptors.value_size(attribute);
    store(element, size, value);
    element[size] = 1;
  }
}

void vog_rdesc_clear(uint8_t kind, uint32_t id, uint8_t attribute, uint32_t index) {
  DescriptorKind& descriptors = kinds[kind];
  if (uint8_t* element = descriptors.element(id, attribute, index)) {
    std::memset(element, 0, descriptors.value_size(attribute) + 1);
  }
}

uint8_t bcmtuk_obj_npu_cfg_state_set(int sdk_result, int /*reserved*/, bool is_delete, uint8_t previous_state) {
  if (sdk_result < 0) return previous_state;
  return is_delete ? previous_state & ~npu_cfg_programmed : previous_state | npu_cfg_programmed;
}

void bcmtuk_obj_hw_cfg_state_update(uint32_t descriptor, int sdk_result, uint32_t npu, uint8_t previous_state,
                                    int reserved, uint32_t /*trans*/, bool is_delete) {
  rdesc_hw_prog_status_rdesc_set_npu_cfg_state(
      descriptor, npu, bcmtuk_obj_npu_cfg_state_set(sdk_result, reserved, is_delete, previous_state));
}
