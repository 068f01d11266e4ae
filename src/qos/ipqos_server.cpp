// IPv4, IPv6 and MPLS QoS classification entries: a TCAM entry of the family's QoS field group that gives matching
// packets the policy's QoS id. IPv4 and IPv6 entries match L4 ports through shared range checkers.
#include "common/callbacks.h"
#include "qos/qos_entry.h"
#include "tables/ip6qos.h"
#include "tables/ipqos.h"
#include "tables/mplsqos.h"

namespace {

struct Ipv4 {
  using Object = srv_ipqos_st;
  using Desc = ipv4_qos_entry_desc_t;
  static constexpr FieldGroups groups{40, 6};
  static constexpr FieldGroups alternate_groups{114, 52};
  static constexpr bool takes_qos_id = true;
  static constexpr bool has_port_ranges = true;
  static constexpr TracePoint event = VOG_IPQOS_EVENT__;
  static constexpr TracePoint error = VOG_IPQOS_ERROR__;
  static constexpr TracePoint qos_id_error = VOG_IPQOS_ERROR__;

  static Desc describe(const Object& entry, uint32_t field_group) {
    return describe_numbered_qualifiers<Desc>(entry, field_group);
  }
  static int add(uint32_t npu, Desc& desc, uint32_t& id, uint32_t& aux, qos_entry_block_t& block, uint32_t group) {
    return dnxsdk_ipv4_qos_field_group_entry_add(npu, &desc, &id, &aux, &block, group);
  }
  static int remove(uint32_t npu, Desc& desc, const FieldGroups& groups) {
    return dnxsdk_ipv4_qos_field_group_entry_delete(npu, &desc, groups.entry, groups.field);
  }
};

struct Ipv6 {
  using Object = srv_ip6qos_st;
  using Desc = ipv6_qos_entry_desc_t;
  static constexpr FieldGroups groups{41, 7};
  static constexpr FieldGroups alternate_groups{115, 53};
  static constexpr bool takes_qos_id = true;
  static constexpr bool has_port_ranges = true;
  static constexpr TracePoint event = VOG_IP6QOS_EVENT__;
  static constexpr TracePoint error = VOG_IP6QOS_ERROR__;
  static constexpr TracePoint qos_id_error = VOG_IPQOS_ERROR__;  // the IPv4 table's, as the platform reports it

  static Desc describe(const Object& entry, uint32_t field_group) {
    return describe_numbered_qualifiers<Desc>(entry, field_group);
  }
  static int add(uint32_t npu, Desc& desc, uint32_t& id, uint32_t& aux, qos_entry_block_t& block, uint32_t group) {
    return dnxsdk_ipv6_qos_field_group_entry_add(npu, &desc, &id, &aux, &block, group);
  }
  static int remove(uint32_t npu, Desc& desc, const FieldGroups& groups) {
    return dnxsdk_ipv6_qos_field_group_entry_delete(npu, &desc, groups.entry, groups.field);
  }
};

struct Mpls {
  using Object = srv_mplsqos_st;
  using Desc = mpls_qos_entry_desc_t;
  static constexpr FieldGroups groups{42, 11};
  static constexpr FieldGroups alternate_groups{116, 54};
  static constexpr bool takes_qos_id = true;
  static constexpr bool has_port_ranges = false;
  static constexpr TracePoint event = VOG_MPLSQOS_EVENT__;
  static constexpr TracePoint error = VOG_MPLSQOS_ERROR__;
  static constexpr TracePoint qos_id_error = VOG_MPLSQOS_ERROR__;

  static Desc describe(const Object& entry, uint32_t field_group) {
    return describe_numbered_qualifiers<Desc>(entry, field_group);
  }
  static int add(uint32_t npu, Desc& desc, uint32_t& id, uint32_t& aux, qos_entry_block_t& block, uint32_t group) {
    return dnxsdk_mpls_qos_field_group_entry_add(npu, &desc, &id, &aux, &block, group);
  }
  static int remove(uint32_t npu, Desc& desc, const FieldGroups& groups) {
    return dnxsdk_mpls_qos_field_group_entry_delete(npu, &desc, groups.entry, groups.field);
  }
};

}  // namespace

tuk_gulvatno srv_ipqos_create(srv_ipqos_t entry) { return create_qos_entry<Ipv4>(entry); }
tuk_gulvatno srv_ip6qos_create(srv_ip6qos_t entry) { return create_qos_entry<Ipv6>(entry); }
tuk_gulvatno srv_mplsqos_create(srv_mplsqos_t entry) { return create_qos_entry<Mpls>(entry); }

// Each table reports a failed delete, so that the entry left in the hardware keeps its object for the repeat.
tuk_gulvatno srv_ipqos_delete(srv_ipqos_t entry) { return delete_qos_entry<Ipv4>(entry); }
tuk_gulvatno srv_ip6qos_delete(srv_ip6qos_t entry) { return delete_qos_entry<Ipv6>(entry); }
tuk_gulvatno srv_mplsqos_delete(srv_mplsqos_t entry) { return delete_qos_entry<Mpls>(entry); }

SUCCEEDS(ipqos, update)
SUCCEEDS(ip6qos, update)
SUCCEEDS(mplsqos, update)
GETS_SUCCEED(ipqos)
GETS_SUCCEED(ip6qos)
GETS_SUCCEED(mplsqos)
