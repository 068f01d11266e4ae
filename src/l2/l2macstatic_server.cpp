// Static MAC addresses of bridge domains.
#include "l2/l2macstatic_server.h"

#include "common/address.h"
#include "common/objects.h"
#include "common/trace.h"
#include "sdk/global.h"
#include "tables/l2macstatic.h"

void srv_program_l2macstatic() {
  if (G_mac_learn_enabled[0] == 0) return;

  const KeyObject<srv_l2macstatic_st> mac(tuk_l2macstatic_key_t{});
  for (tuk_gulvatno rc = tuk_srv_l2macstatic_get_first(mac); rc == result_ok; rc = tuk_srv_l2macstatic_get_next(mac)) {
    if (mac->l2bridge_refhdl == 0) {
      TRACE(VOG_L2MACSTATIC_ERROR__, "static MAC has no bridge", mac_head(mac->mac_addr), mac_tail(mac->mac_addr),
            mac->bd_id);
    } else if (mac->mac_limit != 0) {
      tuk_srv_l2macstatic_update(KeyObject<srv_l2macstatic_st>(mac->get_key()));
    }
  }
}
