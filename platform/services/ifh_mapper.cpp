#include "tuk/ifh_mapper.h"

#include "sdk/error.h"
#include "services/interfaces.h"
#include "services/settings.h"

namespace {

services::Setting ifh_kind{"ifh_kind", ifh_kind_router_interface, services::range::u16};

}  // namespace

// In the stand-in an interface's number is the low half of its handle; the rest is what the host has described.
int tuk_ifh_mapper(uint32_t ifh, tuk_ifh_mapping_t* mapping) {
  *mapping = {};
  if (ifh == 0) return BCM_E_NOT_FOUND;
  const services::Interface& interface = services::interface(ifh);
  *mapping = {.rif = static_cast<uint16_t>(ifh),
              .kind = static_cast<uint16_t>(ifh_kind),
              .destination = interface.destination,
              .encap_id = interface.encap_id,
              .npu = interface.npu,
              .is_local = interface.is_local,
              .port = interface.port};
  return BCM_E_NONE;
}
