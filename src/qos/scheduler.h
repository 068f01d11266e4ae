// What scheduler trees and COS schedulers share.
#pragma once

#include "common/objects.h"
#include "tables/tmport.h"

// Every shaper begins with this burst, whatever its object holds.
inline constexpr uint32_t initial_shaper_burst = 32768;

// A descriptor that is blank but for the mode of the TM port that a scheduler refers to.
template <class Descriptor>
Descriptor descriptor_for_port(const vog::Field<vog_hdl_t>& tmport_refhdl) {
  Descriptor desc;
  if (const auto* port = object_behind<srv_tmport_st>(tmport_refhdl.value_or(0))) {
    desc.is_local = port->is_etm != 0 || port->use_l1port_pp != 0;
    desc.is_etm = port->is_etm;
  }
  return desc;
}
