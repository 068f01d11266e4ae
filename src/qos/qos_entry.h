// What the QoS classification tables share: each entry is one TCAM entry of its table's field group, described by a
// head and the qualifiers that the object marks valid, and most take the QoS id of their policy.
#pragma once

#include <algorithm>
#include <array>

#include "classification/acl_helper.h"
#include "common/trace.h"
#include "qos/qosid_server.h"
#include "sdk/filter.h"
#include "sdk/qos_entry.h"
#include "services/config.h"

struct FieldGroups {
  uint32_t field;
  uint32_t entry;
};

// Copies a qualifier into its slot, with its valid flag, where the flag is not 0.
template <class Slot, class Field>
void copy_qualifier(Slot& slot, uint32_t& valid_word, const Field& field, const vog::Field<uint8_t>& valid) {
  if (valid == 0) return;
  if constexpr (std::is_array_v<Slot>) {
    for (size_t i = 0; i < std::extent_v<Slot>; ++i) {
      if constexpr (requires { field.get(); }) {
        slot[i] = field.get()[i];
      } else {
        slot[i] = field[i];
      }
    }
  } else {
    slot = field.get();
  }
  valid_word = valid;
}

// An entry's field groups: the second pair where the object asked for it when it was created. An update programs
// nothing, so a later `alt_group` does not move the entry.
template <class Traits, class Object>
FieldGroups groups_of(const Object& entry) {
  if constexpr (requires { entry.added_to_alt_group; }) {
    if (entry.added_to_alt_group != 0) return Traits::alternate_groups;
  }
  return Traits::groups;
}

template <class Object>
void note_groups(Object& entry) {
  if constexpr (requires { entry.added_to_alt_group; }) entry.added_to_alt_group.set(entry.alt_group);
}

template <class Desc>
Desc head_of(uint32_t field_group, uint32_t trans, uint32_t npu) {
  Desc desc;
  desc.field_group = field_group;
  desc.trans = trans;
  desc.npu = npu;
  desc.format = qos_descriptor_format;
  return desc;
}

// The policy's QoS id, taken once however often the create runs.
template <class Traits, class Object>
tuk_gulvatno take_qos_id(Object& entry) {
  if (entry.holds_qos_id != 0) return result_ok;
  uint32_t qos_id = 0;
  if (const tuk_gulvatno rc = srv_qosid_get_qos_id(entry.trans_id, entry.npu_id, entry.policy_name->c_str(), &qos_id)) {
    return FAILURE(tuk_table_bcm_error_to_gulvatno(static_cast<int>(rc)), Traits::qos_id_error, "no QoS id",
                   entry.trans_id, entry.npu_id, rc);
  }
  entry.qos_id.set(qos_id);
  entry.holds_qos_id.set(1);
  return result_ok;
}

template <class Object>
uint32_t qos_id_for_hardware(const Object& entry) {
  return zantrel_config_get_is_platform_centralized() ? entry.qos_id.get() : entry.qos_id_local.get();
}

template <class Object>
void release_qos_id(Object& entry) {
  if (entry.holds_qos_id == 0) return;
  srv_qosid_free_qos_id(entry.trans_id, entry.npu_id, entry.policy_name->c_str(), entry.qos_id);
  entry.holds_qos_id.set(0);
}

// The port ranges of an entry, source first, with the flags that say whether it holds them.
template <class Object>
struct PortRange {
  uint32_t direction;
  vog::Field<tuk_range_t> Object::*bounds;
  vog::Field<uint8_t> Object::*wanted;
  vog::Field<uint8_t> Object::*held;
  vog::Field<uint32_t> Object::*id;
  vog::Field<tuk_range_t> Object::*held_bounds;  // those of the range taken, whatever an update sets
};

template <class Object>
constexpr std::array<PortRange<Object>, 2> port_ranges_of = {{
    {range_of_src_ports, &Object::src_range, &Object::src_range_valid, &Object::holds_src_range, &Object::src_range_id,
     &Object::held_src_range},
    {range_of_dst_ports, &Object::dst_range, &Object::dst_range_valid, &Object::holds_dst_range, &Object::dst_range_id,
     &Object::held_dst_range},
}};

// Takes each range that the entry asks for and does not hold yet. Unlike the ACL entries, these report a lack of range
// checkers as the SDK's ordinary shortage.
template <class Traits, class Object>
tuk_gulvatno take_port_ranges(Object& entry, uint32_t stage) {
  for (const PortRange<Object>& range : port_ranges_of<Object>) {
    if (entry.*range.wanted == 0 || entry.*range.held != 0) continue;
    uint32_t id = 0;
    tuk_gulvatno rc = acl_port_range_request(entry.trans_id, entry.npu_id, stage, &(entry.*range.bounds).get(),
                                             range.direction, &id, Traits::event(), Traits::error());
    if (rc == result_port_range_unavailable) rc = code_of(BCM_E_RESOURCE);
    if (rc != result_ok) return rc;
    (entry.*range.id).set(id);
    (entry.*range.held_bounds).set(entry.*range.bounds);
    (entry.*range.held).set(1);
  }
  return result_ok;
}

// Puts the ranges that the entry holds into its descriptor.
template <class Desc, class Object>
void describe_port_ranges(Desc& desc, const Object& entry) {
  if (entry.holds_src_range != 0) {
    desc.src_range_id = entry.src_range_id;
    desc.src_range_valid = entry.src_range_valid;
  }
  if (entry.holds_dst_range != 0) {
    desc.dst_range_id = entry.dst_range_id;
    desc.dst_range_valid = entry.dst_range_valid;
  }
}

#define COPY_QUALIFIER(n) copy_qualifier(desc.qual##n, desc.qual##n##_valid, entry.qual##n, entry.qual##n##_valid)

// The IP and MPLS descriptors name their qualifiers as the objects do, from 1 to as many as they have.
template <class Desc, class Object>
Desc describe_numbered_qualifiers(const Object& entry, uint32_t field_group) {
  Desc desc = head_of<Desc>(field_group, entry.trans_id, entry.npu_id);
  desc.qos_id = qos_id_for_hardware(entry);
  desc.qos_word = entry.qos_word;
  COPY_QUALIFIER(1);
  COPY_QUALIFIER(2);
  COPY_QUALIFIER(3);
  COPY_QUALIFIER(4);
  COPY_QUALIFIER(5);
  COPY_QUALIFIER(6);
  COPY_QUALIFIER(7);
  if constexpr (requires { desc.qual13_valid; }) {
    COPY_QUALIFIER(8);
    COPY_QUALIFIER(9);
    COPY_QUALIFIER(10);
    COPY_QUALIFIER(11);
    COPY_QUALIFIER(12);
    COPY_QUALIFIER(13);
  }
  if constexpr (requires { desc.qual14_valid; }) COPY_QUALIFIER(14);
  return desc;
}

#undef COPY_QUALIFIER

template <class Traits, class Object>
void release_port_ranges(Object& entry, uint32_t stage) {
  for (const PortRange<Object>& range : port_ranges_of<Object>) {
    if (entry.*range.held == 0) continue;
    acl_port_range_delete(entry.trans_id, entry.npu_id, stage, &(entry.*range.held_bounds).get(), range.direction,
                          Traits::event(), Traits::error());
    (entry.*range.held).set(0);
  }
}

// Create: the QoS id, the ranges, then the entry. What an earlier, failed create took is kept for the retry, and
// released by the delete.
template <class Traits>
tuk_gulvatno create_qos_entry(typename Traits::Object* entry) {
  if (entry == nullptr) return result_ok;
  TRACE(Traits::event, "creating QoS entry", entry->trans_id, entry->npu_id, entry->entry_index);
  note_groups(*entry);
  const FieldGroups groups = groups_of<Traits>(*entry);
  if constexpr (Traits::takes_qos_id) {
    if (const tuk_gulvatno rc = take_qos_id<Traits>(*entry)) return rc;
  }
  if constexpr (Traits::has_port_ranges) {
    if (const tuk_gulvatno rc = take_port_ranges<Traits>(*entry, groups.entry)) return rc;
  }
  typename Traits::Desc desc = Traits::describe(*entry, groups.field);
  if constexpr (Traits::has_port_ranges) describe_port_ranges(desc, *entry);

  uint32_t entry_id = 0;
  uint32_t entry_aux = 0;
  if (const int rc = Traits::add(entry->npu_id, desc, entry_id, entry_aux, entry->entry_block.edit(), groups.entry);
      rc < 0) {
    return FAILURE(code_of(rc), Traits::error, "QoS entry add failed", entry->trans_id, entry->npu_id,
                   entry->entry_index, rc);
  }
  entry->entry_id.set(entry_id);
  entry->entry_aux.set(entry_aux);
  TRACE(Traits::event, "QoS entry added", entry->trans_id, entry->npu_id, entry_id, entry_aux);
  return result_ok;
}

// Delete: the entry, then each thing that it holds, once. An entry that stays keeps its QoS id and ranges for the
// repeat, so that no other entry is given them while the hardware still names them. Answers the mapped result of the
// entry's delete.
template <class Traits>
tuk_gulvatno delete_qos_entry(typename Traits::Object* entry) {
  if (entry == nullptr) return result_ok;
  const FieldGroups groups = groups_of<Traits>(*entry);
  int rc = BCM_E_NONE;
  if (entry->entry_id.is_set()) {
    typename Traits::Desc desc;
    desc.field_group = groups.field;
    desc.npu = entry->npu_id;
    desc.entry_id = entry->entry_id;
    rc = Traits::remove(entry->npu_id, desc, groups);
    TRACE(rc < 0 ? Traits::error : Traits::event, "QoS entry delete", entry->trans_id, entry->npu_id, entry->entry_id,
          rc);
    // An entry that the hardware no longer has is gone too, and so is the object.
    if (rc < 0 && rc != BCM_E_NOT_FOUND) return code_of(rc);
    entry->entry_id.clear();
  }
  if constexpr (Traits::takes_qos_id) release_qos_id(*entry);
  if constexpr (Traits::has_port_ranges) release_port_ranges<Traits>(*entry, groups.entry);
  return code_of(rc);
}
