// How an L2 port finds its bundle, and the PP ports of members. Each lookup traces its failure.
#pragma once

#include <vector>

#include "common/objects.h"
#include "common/trace.h"
#include "core/bundle_members.h"
#include "sdk/trunk.h"
#include "tables/l2port.h"
#include "tables/lagport.h"

namespace l2port {

using Bundle = KeyObject<srv_lagport_st>;

inline tuk_gulvatno look_up(const Bundle& bundle, uint32_t trans) {
  const tuk_gulvatno rc = tuk_srv_lagport_get(bundle);
  if (rc != result_ok) TRACE(VOG_L2PORT_ERROR__, "no bundle", trans, bundle != nullptr ? bundle->intf.get() : 0, rc);
  return rc;
}

// The slots that hold a member.
inline std::vector<uint32_t> occupied_slots(const srv_lagport_st& bundle) {
  std::vector<uint32_t> slots;
  for (uint32_t slot = 0; slot < member_slots(bundle); ++slot) {
    if (bundle.mifh[slot] != 0) slots.push_back(slot);
  }
  return slots;
}

inline tuk_gulvatno find_pp_port(uint32_t trans, uint32_t intf, PortPlace& found) {
  const tuk_gulvatno rc = find_port(intf, found);
  if (rc != result_ok) TRACE(VOG_L2PORT_ERROR__, "no PP port", trans, intf, rc);
  return rc;
}

// Those of a bundle's members on one NPU.
inline tuk_gulvatno find_member_pp_ports(uint32_t trans, uint32_t bundle, uint32_t npu, std::vector<uint32_t>& found) {
  const tuk_gulvatno rc = find_member_ports(trans, bundle, npu, found);
  if (rc != result_ok) TRACE(VOG_L2PORT_ERROR__, "members not found", trans, npu, bundle, rc);
  return rc;
}

}  // namespace l2port
