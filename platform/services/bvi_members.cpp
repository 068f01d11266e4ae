#include <vector>

#include "asic/call.h"
#include "tables/l2bridgeport.h"
#include "tables/l2port.h"
#include "tuk/bridge.h"
#include "vog/result.h"

// The ports of the BVI's bridge that are on the NPU, also one that is being deleted. Which ports they are does not
// depend on the RIF or the walk attributes; the call is journaled so that what it was asked shows. A fault fails the
// walk before it calls back, with the result's code.
tuk_gulvatno tuk_bridge_bvi_member_walk(uint32_t bvi_ifh, uint32_t rif, uint32_t npu, tuk_bvi_member_cb_t callback,
                                        void* context, uint32_t walk_attr_1, uint32_t walk_attr_2) {
  if (const int rc = SDK_CALL(bvi_ifh, rif, npu, walk_attr_1, walk_attr_2).succeed())
    return tuk_table_bcm_error_to_gulvatno(rc);
  struct Search {
    uint32_t bvi_ifh;
    uint32_t npu;
    std::vector<uint32_t> members = {};
  } search{bvi_ifh, npu};
  const vog_iterator_cb_t collect = [](vog_base_t object, void* argument) -> tuk_gulvatno {
    const srv_l2bridgeport_st& port = *vog_srv_base_to_l2bridgeport(object);
    auto& found = *static_cast<Search*>(argument);
    const bool on_npu = found.npu < 64 && (port.npu_mask >> found.npu & 1) != 0;
    if (port.bvi_if_configured != 0 && port.bvi_ifh == found.bvi_ifh && on_npu) found.members.push_back(port.bport_ifh);
    return result_ok;
  };
  tuk_core_l2bridgeport_iterator(collect, &search);

  tuk_gulvatno first_failure = result_ok;
  for (const uint32_t member : search.members) {
    const tuk_gulvatno rc = callback(context, member);
    if (first_failure == result_ok) first_failure = rc;
  }
  return first_failure;
}

// Every L2 port, whatever the flags; the call is journaled so that what it was asked shows. A fault fails the walk
// before it calls back, with the result's code.
tuk_gulvatno tuk_l2port_walk(uint32_t flags, tuk_l2port_walk_cb_t callback, void* context, uint32_t* out) {
  if (const int rc = SDK_CALL(flags).succeed()) {
    const tuk_gulvatno code = tuk_table_bcm_error_to_gulvatno(rc);
    if (out != nullptr) *out = code;
    return code;
  }
  struct Walk {
    tuk_l2port_walk_cb_t callback;
    void* context;
  } walk{callback, context};
  const tuk_gulvatno rc = tuk_core_l2port_iterator(
      [](vog_base_t object, void* argument) -> tuk_gulvatno {
        const auto& visit = *static_cast<Walk*>(argument);
        return visit.callback(vog_srv_base_to_l2port(object), visit.context);
      },
      &walk);
  if (out != nullptr) *out = rc;
  return rc;
}
