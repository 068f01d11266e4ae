#include "nexthop/mac_encap.h"

#include "common/gport.h"
#include "common/mtu_profile.h"
#include "sdk/encap.h"

int write_mac_encap(const MacEncap& encap, uint32_t& encap_id) {
  return dnxsdk_l3_encap_create(encap.trans, encap.npu, encap.rif, &encap.mac, encap.arp, &encap_id, encap.replace,
                                encap.replay, encap.attr_1, encap.attr_2);
}

void bind_encap_mtu(uint32_t trans, uint32_t npu, uint32_t out_lif, uint32_t mtu_descriptor, TracePoint event,
                    TracePoint error) {
  const uint32_t profile = mtu_profile_number(mtu_descriptor);
  if (const int rc = bind_out_lif_mtu(trans, npu, out_lif_gport(out_lif), profile); rc < 0) {
    TRACE(error, "MTU profile not bound", trans, npu, out_lif, code_of(rc));
  } else {
    TRACE(event, "MTU profile bound", trans, npu, out_lif, profile);
  }
}
