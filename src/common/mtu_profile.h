// Transmit MTU profiles, which only the second generation has: callers ask for the generation first.
//
// Ports, bundles, L3 interfaces and tunnels own profiles. Those of one kind and MTU share one through a descriptor,
// which an owner holds from `allocate` to `release`. In between it takes a reference on each NPU that it is on, and an
// NPU's hardware has the profile while there is a reference there. Next hops only bind their out-LIFs to it.
#pragma once

#include "common/trace.h"
#include "sdk/mtu.h"

enum class MtuKind : uint32_t {
  lif = mtu_kind_lif,
  port = mtu_kind_port,
};

// The profile of one state of an owning object. While that holds no descriptor, only `allocate` does anything.
struct MtuProfile {
  MtuKind kind;
  vog::Field<uint32_t>& descriptor;
  uint32_t mtu;
  uint32_t trans;
  TracePoint error_point;

  // Without this the owner follows another's profile: it finds the descriptor instead of holding it, and writes the
  // hardware by the other's references instead of counting its own.
  bool is_holder = true;

  // Stores the descriptor for the MTU. A failure leaves the field as it was.
  tuk_gulvatno allocate() const;
  void release() const;

  // These answer the SDK's result, or 0 when they write nothing. A reference is counted even when its write fails.
  int take_reference(uint32_t npu) const;
  int drop_reference(uint32_t npu) const;
  uint32_t references(uint32_t npu) const;
};

// The number by which the hardware knows a descriptor's profile; 0, which is no profile, for descriptor 0.
uint32_t mtu_profile_number(uint32_t descriptor);

// Each is one SDK call, and answers its result. `out_lif_gport` gives the gport of an encapsulation id.
int bind_out_lif_mtu(uint32_t trans, uint32_t npu, uint32_t lif_gport, uint32_t profile_number);
int bind_port_mtu(uint32_t trans, uint32_t npu, uint32_t port_gport, uint32_t profile_number);
