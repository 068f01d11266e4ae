#include "tuk/ifh_mapper.h"

#include "services/settings.h"

namespace {

services::Setting ifh_kind{"ifh_kind", ifh_kind_router_interface};

}  // namespace

// In the stand-in an interface's number is the low half of its handle.
void tuk_ifh_mapper(uint32_t ifh, tuk_ifh_mapping_t* mapping) {
  *mapping = {.rif = static_cast<uint16_t>(ifh), .kind = static_cast<uint16_t>(ifh_kind)};
}
