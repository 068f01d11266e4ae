// L2 and peering QoS classification entries: a TCAM entry of the L2 or peering QoS field group. L2 entries give
// matching frames the policy's QoS id; peering entries carry two words of their own instead.
#include "common/callbacks.h"
#include "qos/qos_entry.h"
#include "tables/l2qos.h"
#include "tables/peerqos.h"

namespace {

constexpr uint16_t peer_port_mask = 0x1FF;

struct L2 {
  using Object = srv_l2qos_st;
  using Desc = l2_qos_entry_desc_t;
  static constexpr FieldGroups groups{43, 12};
  static constexpr FieldGroups alternate_groups{117, 55};
  static constexpr bool takes_qos_id = true;
  static constexpr bool has_port_ranges = false;
  static constexpr TracePoint event = VOG_L2QOS_EVENT__;
  static constexpr TracePoint error = VOG_L2QOS_ERROR__;
  static constexpr TracePoint qos_id_error = VOG_L2QOS_ERROR__;

  static Desc describe(const Object& entry, uint32_t field_group) {
    Desc desc = head_of<Desc>(field_group, entry.trans_id, entry.npu_id);
    desc.qos_id = qos_id_for_hardware(entry);
    desc.qos_word = entry.qos_word;
    copy_qualifier(desc.pairs[0], desc.pairs_valid[0], entry.qual1, entry.qual1_valid);
    copy_qualifier(desc.pairs[1], desc.pairs_valid[1], entry.qual2, entry.qual2_valid);
    copy_qualifier(desc.pairs[2], desc.pairs_valid[2], entry.qual3, entry.qual3_valid);
    copy_qualifier(desc.pairs[3], desc.pairs_valid[3], entry.qual4, entry.qual4_valid);
    copy_qualifier(desc.pairs[4], desc.pairs_valid[4], entry.qual5, entry.qual5_valid);
    copy_qualifier(desc.pairs[5], desc.pairs_valid[5], entry.qual6, entry.qual6_valid);
    copy_qualifier(desc.pairs[6], desc.pairs_valid[6], entry.qual7, entry.qual7_valid);
    copy_qualifier(desc.qual8, desc.qual8_valid, entry.qual8, entry.qual8_valid);
    copy_qualifier(desc.qual9, desc.qual9_valid, entry.qual9, entry.qual9_valid);
    copy_qualifier(desc.qual10, desc.qual10_valid, entry.qual10, entry.qual10_valid);
    copy_qualifier(desc.qual11, desc.qual11_valid, entry.qual11, entry.qual11_valid);
    copy_qualifier(desc.qual12, desc.qual12_valid, entry.qual12, entry.qual12_valid);
    if (entry.qual8_valid != 0) desc.qual8_extra = entry.qual8_extra;
    if (entry.qual9_valid != 0) desc.qual9_extra = entry.qual9_extra;
    return desc;
  }
  static int add(uint32_t npu, Desc& desc, uint32_t& id, uint32_t& aux, qos_entry_block_t& block, uint32_t group) {
    return dnxsdk_l2_qos_field_group_entry_add(npu, &desc, &id, &aux, &block, group);
  }
  static int remove(uint32_t npu, Desc& desc, const FieldGroups& groups) {
    return dnxsdk_l2_qos_field_group_entry_delete(npu, &desc, groups.entry, groups.field);
  }
};

// The peering entries put their fifth to seventh pairs in the L2 entries' seventh, fifth and sixth places.
struct Peer {
  using Object = srv_peerqos_st;
  using Desc = l2_qos_entry_desc_t;
  static constexpr FieldGroups groups{39, 0};
  static constexpr bool takes_qos_id = false;
  static constexpr bool has_port_ranges = false;
  static constexpr TracePoint event = VOG_PEERQOS_EVENT__;
  static constexpr TracePoint error = VOG_PEERQOS_ERROR__;

  static Desc describe(const Object& entry, uint32_t field_group) {
    Desc desc = head_of<Desc>(field_group, entry.trans_id, entry.npu_id);
    desc.qos_id = entry.peer_word1;
    desc.qos_word = entry.peer_word2;
    copy_qualifier(desc.pairs[0], desc.pairs_valid[0], entry.qual1, entry.qual1_valid);
    copy_qualifier(desc.pairs[1], desc.pairs_valid[1], entry.qual2, entry.qual2_valid);
    copy_qualifier(desc.pairs[2], desc.pairs_valid[2], entry.qual3, entry.qual3_valid);
    copy_qualifier(desc.pairs[3], desc.pairs_valid[3], entry.qual4, entry.qual4_valid);
    copy_qualifier(desc.pairs[6], desc.pairs_valid[6], entry.qual5, entry.qual5_valid);
    copy_qualifier(desc.pairs[4], desc.pairs_valid[4], entry.qual6, entry.qual6_valid);
    copy_qualifier(desc.pairs[5], desc.pairs_valid[5], entry.qual7, entry.qual7_valid);
    copy_qualifier(desc.port_pair, desc.port_pair_valid, entry.qual8, entry.qual8_valid);
    for (uint16_t& port : desc.port_pair) port &= peer_port_mask;
    return desc;
  }
  static int add(uint32_t npu, Desc& desc, uint32_t& id, uint32_t& aux, qos_entry_block_t& block, uint32_t /*group*/) {
    return dnxsdk_peer_qos_field_group_entry_add(npu, &desc, &id, &aux, &block);
  }
  static int remove(uint32_t npu, Desc& desc, const FieldGroups& /*groups*/) {
    return dnxsdk_peer_qos_field_group_entry_delete(npu, &desc);
  }
};

}  // namespace

tuk_gulvatno srv_l2qos_create(srv_l2qos_t entry) { return create_qos_entry<L2>(entry); }
tuk_gulvatno srv_peerqos_create(srv_peerqos_t entry) { return create_qos_entry<Peer>(entry); }

tuk_gulvatno srv_l2qos_delete(srv_l2qos_t entry) { return delete_qos_entry<L2>(entry); }
tuk_gulvatno srv_peerqos_delete(srv_peerqos_t entry) { return delete_qos_entry<Peer>(entry); }

SUCCEEDS(l2qos, update)
SUCCEEDS(peerqos, update)
GETS_SUCCEED(l2qos)
GETS_SUCCEED(peerqos)
