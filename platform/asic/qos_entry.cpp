/*
 * Turns QoS entry descriptors of several shapes into rows of one table, keyed by field group and
 * entry id. An add checks the descriptor's NPU, draws an id, collects the qualifiers that are
 * marked valid and writes the row; a delete checks the groups, erases the row and then frees the
 * id. The families share one id pool per NPU, so an id is not reused between them while it is
 * held. The public calls differ in their descriptor type and in whether they have an entry group.
 */
#include "asic/qos_entry.h"

#include <array>
#include <iomanip>
#include <optional>
#include <sstream>

#include "asic/call.h"
#include "sdk/qos_entry.h"

namespace {

// Qualifier numbers start at 1, so qualifier n has its name at index n - 1.
constexpr std::array<std::string_view, 14> qualifier_names = {"qual1",  "qual2",  "qual3",  "qual4", "qual5",
                                                              "qual6",  "qual7",  "qual8",  "qual9", "qual10",
                                                              "qual11", "qual12", "qual13", "qual14"};

template <class T>
requires std::is_integral_v<T> int64_t packed(T value) { return value; }
template <class T>
int64_t packed(const T (&pair)[2]) {
  // The first element goes above the second: a pair of 16-bit values 0x0800 and 0xFFFF becomes
  // 0x0800FFFF. The cast comes before the shift because shifting a 32-bit element by 32 would be
  // undefined. Elements wider than 32 bits would not fit.
  return static_cast<int64_t>(static_cast<uint64_t>(pair[0]) << (8 * sizeof(T)) | pair[1]);
}
std::string packed(const uint8_t (&bytes)[32]) {
  std::ostringstream text;
  // The width holds for one output only, so it is set again for each byte. The int makes the byte
  // print as a number and not as a character: 10 becomes "0a", and the whole text has 64 digits.
  for (const uint8_t byte : bytes) text << std::hex << std::setw(2) << std::setfill('0') << int{byte};
  return text.str();
}

// Adds a qualifier under its number, if its valid word says that it counts.
class Qualifiers {
 public:
  explicit Qualifiers(asic::Values& values) : values_(values) {}

  template <class Slot>
  void add(int number, const Slot& slot, uint32_t valid) {
    // An invalid qualifier leaves no trace in the row, which keeps it distinct from a valid one
    // whose value is 0.
    if (valid == 0) return;
    // A number outside 1 to 14 throws here instead of reading past the names.
    values_.set(qualifier_names.at(number - 1), asic::Value(packed(slot)));
  }

 private:
  asic::Values& values_;
};

// The entry group is stored with the values because it is not part of the key, and delete_entry
// has to compare it.
template <class Desc>
asic::Values head_of(const Desc& desc, uint32_t entry_group) {
  return {{"entry_group", entry_group}, {"qos_id", desc.qos_id}, {"qos_word", desc.qos_word}, {"format", desc.format}};
}

template <class Desc>
void add_ranges(asic::Values& values, const Desc& desc) {
  if (desc.src_range_valid != 0) values.set("src_range_id", desc.src_range_id);
  if (desc.dst_range_valid != 0) values.set("dst_range_id", desc.dst_range_id);
}

#define ADD_QUALIFIER(n) qualifiers.add(n, desc.qual##n, desc.qual##n##_valid)

// The IP and MPLS descriptors: qualifier n is `qualn`, valid at `qualn_valid`.
template <class Desc>
asic::Values values_of(const Desc& desc, uint32_t entry_group) {
  asic::Values values = head_of(desc, entry_group);
  Qualifiers qualifiers(values);
  ADD_QUALIFIER(1);
  ADD_QUALIFIER(2);
  ADD_QUALIFIER(3);
  ADD_QUALIFIER(4);
  ADD_QUALIFIER(5);
  ADD_QUALIFIER(6);
  ADD_QUALIFIER(7);
  // Tested at compile time, so a descriptor without these fields still builds and stops at
  // qualifier 7. The presence of `qual13_valid` stands for the whole block: a type that has it
  // must have qualifiers 8 to 12 and both ranges as well.
  if constexpr (requires { desc.qual13_valid; }) {
    ADD_QUALIFIER(8);
    ADD_QUALIFIER(9);
    ADD_QUALIFIER(10);
    ADD_QUALIFIER(11);
    ADD_QUALIFIER(12);
    ADD_QUALIFIER(13);
    add_ranges(values, desc);
  }
  if constexpr (requires { desc.qual14_valid; }) ADD_QUALIFIER(14);
  return values;
}

#undef ADD_QUALIFIER

// Qualifiers 1 to 7 are the seven pairs, 8 and up the other slots by their L2 numbers, and the port pair is 13.
asic::Values values_of(const l2_qos_entry_desc_t& desc, uint32_t entry_group) {
  // As a plain function, this overload is preferred to the template for L2 descriptors, whose
  // fields have other names.
  asic::Values values = head_of(desc, entry_group);
  Qualifiers qualifiers(values);
  for (int pair = 0; pair < 7; ++pair) qualifiers.add(pair + 1, desc.pairs[pair], desc.pairs_valid[pair]);
  qualifiers.add(8, desc.qual8, desc.qual8_valid);
  qualifiers.add(9, desc.qual9, desc.qual9_valid);
  qualifiers.add(10, desc.qual10, desc.qual10_valid);
  qualifiers.add(11, desc.qual11, desc.qual11_valid);
  qualifiers.add(12, desc.qual12, desc.qual12_valid);
  qualifiers.add(13, desc.port_pair, desc.port_pair_valid);
  // The extras have no valid word of their own and count only along with their qualifier.
  if (desc.qual8_valid != 0) values.set("qual8_extra", desc.qual8_extra);
  if (desc.qual9_valid != 0) values.set("qual9_extra", desc.qual9_extra);
  return values;
}

// A descriptor names the NPU that it is for, which must be the NPU of the call.
template <class Desc>
int add_entry(uint32_t npu, const Desc& desc, uint32_t entry_group, uint32_t& entry_id, uint32_t& entry_aux) {
  // Refused before an id is drawn, so there is nothing to undo.
  if (desc.npu != npu) return BCM_E_PARAM;
  uint32_t id = 0;
  if (const int rc = hw::qos_entry_ids.allocate(npu, id); rc < 0) return rc;
  if (const int rc = hw::qos_entry.write(asic::Mode::insert, npu, {desc.field_group, id}, values_of(desc, entry_group));
      rc < 0) {
    // Gives the id back, since no row will hold it. The caller's outputs are set only after the
    // write has succeeded.
    hw::qos_entry_ids.free(npu, id);
    return rc;
  }
  entry_id = id;
  entry_aux = entry_group;  // the bank of the entry's group
  return BCM_E_NONE;
}

// An entry is deleted only from the field group and the entry group that it was added to, which the calls of the
// tables that have entry groups name besides the descriptor.
struct Groups {
  uint32_t entry_group;
  uint32_t field_group;
};

template <class Desc>
int delete_entry(uint32_t npu, const Desc& desc, std::optional<Groups> groups = std::nullopt) {
  if (desc.npu != npu) return BCM_E_PARAM;
  const std::optional<asic::Values> entry = hw::qos_entry.find(npu, {desc.field_group, desc.entry_id});
  // Groups are compared only if the row exists and the caller named them. A wrong group is
  // reported like a missing entry and leaves the row in place; with no row, the erase below
  // supplies the result.
  if (entry && groups &&
      (groups->field_group != desc.field_group || entry->number("entry_group") != groups->entry_group)) {
    return BCM_E_NOT_FOUND;
  }
  if (const int rc = hw::qos_entry.erase(npu, {desc.field_group, desc.entry_id}); rc < 0) return rc;
  // Last, so that the id cannot be drawn again while its row still stands. Each id came from the
  // pool in add_entry, so a plain free fits.
  return hw::qos_entry_ids.free(npu, desc.entry_id);
}

}  // namespace

int dnxsdk_ipv4_qos_field_group_entry_add(uint32_t npu, ipv4_qos_entry_desc_t* desc, uint32_t* entry_id,
                                          uint32_t* entry_aux, qos_entry_block_t* /*block*/, uint32_t entry_group) {
  return SDK_CALL(npu, desc->field_group, entry_group).run([&](const asic::Call&) {
    return add_entry(npu, *desc, entry_group, *entry_id, *entry_aux);
  });
}

int dnxsdk_ipv6_qos_field_group_entry_add(uint32_t npu, ipv6_qos_entry_desc_t* desc, uint32_t* entry_id,
                                          uint32_t* entry_aux, qos_entry_block_t* /*block*/, uint32_t entry_group) {
  return SDK_CALL(npu, desc->field_group, entry_group).run([&](const asic::Call&) {
    return add_entry(npu, *desc, entry_group, *entry_id, *entry_aux);
  });
}

int dnxsdk_mpls_qos_field_group_entry_add(uint32_t npu, mpls_qos_entry_desc_t* desc, uint32_t* entry_id,
                                          uint32_t* entry_aux, qos_entry_block_t* /*block*/, uint32_t entry_group) {
  return SDK_CALL(npu, desc->field_group, entry_group).run([&](const asic::Call&) {
    return add_entry(npu, *desc, entry_group, *entry_id, *entry_aux);
  });
}

int dnxsdk_l2_qos_field_group_entry_add(uint32_t npu, l2_qos_entry_desc_t* desc, uint32_t* entry_id,
                                        uint32_t* entry_aux, qos_entry_block_t* /*block*/, uint32_t entry_group) {
  return SDK_CALL(npu, desc->field_group, entry_group).run([&](const asic::Call&) {
    return add_entry(npu, *desc, entry_group, *entry_id, *entry_aux);
  });
}

int dnxsdk_peer_qos_field_group_entry_add(uint32_t npu, l2_qos_entry_desc_t* desc, uint32_t* entry_id,
                                          uint32_t* entry_aux, qos_entry_block_t* /*block*/) {
  return SDK_CALL(npu, desc->field_group).run([&](const asic::Call&) {
    // Peer entries have no group of their own and are filed under 0, which is also what
    // `entry_aux` receives.
    return add_entry(npu, *desc, /*entry_group=*/0, *entry_id, *entry_aux);
  });
}

int dnxsdk_ipv4_qos_field_group_entry_delete(uint32_t npu, ipv4_qos_entry_desc_t* desc, uint32_t entry_group,
                                             uint32_t field_group) {
  return SDK_CALL(npu, desc->entry_id, entry_group, field_group).run([&](const asic::Call&) {
    // The field group of the call is passed besides the one in the descriptor, so that
    // delete_entry can refuse when they differ.
    return delete_entry(npu, *desc, Groups{entry_group, field_group});
  });
}

int dnxsdk_ipv6_qos_field_group_entry_delete(uint32_t npu, ipv6_qos_entry_desc_t* desc, uint32_t entry_group,
                                             uint32_t field_group) {
  return SDK_CALL(npu, desc->entry_id, entry_group, field_group).run([&](const asic::Call&) {
    return delete_entry(npu, *desc, Groups{entry_group, field_group});
  });
}

int dnxsdk_mpls_qos_field_group_entry_delete(uint32_t npu, mpls_qos_entry_desc_t* desc, uint32_t entry_group,
                                             uint32_t field_group) {
  return SDK_CALL(npu, desc->entry_id, entry_group, field_group).run([&](const asic::Call&) {
    return delete_entry(npu, *desc, Groups{entry_group, field_group});
  });
}

int dnxsdk_l2_qos_field_group_entry_delete(uint32_t npu, l2_qos_entry_desc_t* desc, uint32_t entry_group,
                                           uint32_t field_group) {
  return SDK_CALL(npu, desc->entry_id, entry_group, field_group).run([&](const asic::Call&) {
    return delete_entry(npu, *desc, Groups{entry_group, field_group});
  });
}

int dnxsdk_peer_qos_field_group_entry_delete(uint32_t npu, l2_qos_entry_desc_t* desc) {
  return SDK_CALL(npu, desc->field_group, desc->entry_id).run([&](const asic::Call&) {
    // Names no groups, so the descriptor's field group and entry id alone decide which row goes.
    return delete_entry(npu, *desc);
  });
}
