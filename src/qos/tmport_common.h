// What the callbacks of the TM ports share.
#pragma once

#include "common/trace.h"
#include "qos/voq.h"

inline uint32_t voq_of(srv_tmport_t port) { return first_voq(port->voq_base); }

inline uint32_t effective_pp_port(srv_tmport_t port) {
  return port->remote_pp_port != 0 ? port->remote_pp_port : port->pp_port;
}

inline bool is_on_own_npu(srv_tmport_t port) { return port->unit == port->npu_id; }

// An ETM port exists only on the NPU that owns it.
inline bool is_remote_etm(srv_tmport_t port) { return port->is_etm != 0 && !is_on_own_npu(port); }

// Whether an ETM recycle entry leads to the port's VOQ.
inline bool is_steered(srv_tmport_t port) {
  return port->is_port != 0 && port->is_etm != 0 && port->has_parent != 0 && port->key_id == 0;
}

// The core arguments that reach the port's VOQs.
std::vector<int32_t> cores_of(srv_tmport_t port);

// Makes an SDK call with each core argument, tracing each failure, and answers the first failure, mapped: a core
// that took the change does not make up for one that did not.
template <class Write>
tuk_gulvatno on_each_core(const std::vector<int32_t>& cores, srv_tmport_t port, const char* what, Write write) {
  FirstFailure failed;
  for (const int32_t core : cores) {
    const int rc = write(core);
    if (rc < 0) {
      TRACE(VOG_TMPORT_ERROR__, "VOQ write failed", what, port->trans_id, port->npu_id, core, voq_of(port), rc);
      failed.note(code_of(rc));
    }
  }
  return failed;
}

// The members that every descriptor of the port has.
tm_port_desc_t describe_location(srv_tmport_t port);

// Writes the ingress profile on each core, and answers the first write that failed.
tuk_gulvatno write_ingress_profile(srv_tmport_t port, uint8_t old_tc_bitmap);

// Hands the port's ETM recycle entry back to its physical port's VOQ, and answers the SDK's result.
int steer_to_physical_port(srv_tmport_t port);
