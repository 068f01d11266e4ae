// The ingress multicast group of a multicast tunnel head, whose one member sends each packet round the recycle path
// into the tunnel's encapsulation.
#pragma once

#include <cstdint>

#include "vog/field.h"

inline constexpr uint32_t recycle_ingress_member_port = 0x243C0030;

struct RecycleIngressGroup {
  uint32_t trans;
  uint32_t npu;
  uint32_t mcid;
  uint32_t kind;  // of the feature that owns the group
};

// These answer the SDK's result. A create that fails leaves no group.
int create_recycle_ingress_group(const RecycleIngressGroup& group, uint32_t encap_id);
int add_recycle_ingress_member(const RecycleIngressGroup& group, uint32_t encap_id);  // to a group just created
int delete_recycle_ingress_group(const RecycleIngressGroup& group);

// An ingress MCID of the card, into `mcid` when the SDK has one; these answer the SDK's result. The release gives back
// only an MCID that is set.
int reserve_ingress_mcid(uint32_t trans, vog::Field<uint32_t>& mcid);
int release_ingress_mcid(uint32_t trans, const vog::Field<uint32_t>& mcid);
