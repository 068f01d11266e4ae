// The entries that steer an L2 port's recycled packets to its egress queues, on each PP port that can carry them.
#include "interfaces/l2port.h"
#include "interfaces/l2port_members.h"
#include "interfaces/pwhe_server.h"
#include "sdk/etm.h"
#include "tables/l2intf.h"

using namespace l2port;

namespace {

struct Recycle {
  uint32_t trans;
  uint32_t lif;
  bool add;

  int write(uint32_t npu, uint32_t core, uint32_t pp_port, uint32_t intf) const {
    const etm_flp_entry_t entry{.pp_port = pp_port, .ifhandle = intf, .lif = lif};
    const int rc = dnxsdk_recycle_etm_flp_entry_add_del(trans, npu, core, &entry, add);
    if (rc != 0) TRACE(VOG_L2PORT_ERROR__, "recycle entry not written", trans, npu, intf, rc);
    return rc;
  }

  // Only a port that cannot be found is a failure.
  tuk_gulvatno write_on(uint32_t intf) const {
    // The entry goes to the unit and core where the port itself sits, which need not be the NPU
    // that the caller works on. A failed write is traced and not passed on.
    PortPlace port;
    if (const tuk_gulvatno rc = find_pp_port(trans, intf, port)) return rc;
    write(port.unit, port.core, port.pp_port, intf);
    return result_ok;
  }
};

tuk_gulvatno write_on_members(const Recycle& recycle, uint32_t bundle_intf) {
  const Bundle bundle({.intf = bundle_intf});
  if (const tuk_gulvatno rc = look_up(bundle, recycle.trans)) return rc;
  FirstFailure failure;
  // A member that cannot be found does not keep the others from being written.
  for (const uint32_t slot : occupied_slots(*bundle)) failure.note(recycle.write_on(bundle->mifh[slot]));
  return failure;
}

// The field pointer lets one lookup read the LIF from either table; on failure `lif` keeps its
// value.
template <class Object>
tuk_gulvatno find_lif(uint32_t intf, vog::Field<uint32_t> Object::*field, uint32_t& lif) {
  const KeyObject<Object> object({.intf = intf});
  const tuk_gulvatno rc = vog_obj_get(object);
  if (rc == result_ok) lif = (*object).*field;
  return rc;
}

}  // namespace

int srv_l2port_etm_recycle_update(uint32_t npu, srv_l2port_t port, bool add) {
  if (port->port_type == l2port_without_lif) return 0;
  Recycle recycle{.trans = port->trans_id, .lif = port->lif, .add = add};
  if (port->port_type == l2port_pwhe) {
    return update_pwhe_recycle_entries(port->trans_id, port->intf, port->lif, add, MissingBundle::ends_walk);
  }
  // A bundle adds its members' entries as they join.
  if (is_on_bundle(*port)) return add ? 0 : write_on_members(recycle, port->intf);

  // A physical port has two entries on the same PP port: with LIF 0x50, say, one is written for
  // 0x50 and then one for 0. If the first fails, the second is not tried.
  if (const int rc = recycle.write(npu, /*core=*/0, port->pp_port_id, port->intf)) return rc;
  recycle.lif = 0;
  return recycle.write(npu, /*core=*/0, port->pp_port_id, port->intf);
}

// Combines two interfaces: the LIF is the head-end's, read from its L2 interface or its L2 port,
// while the PP port, unit and core are those of `port` itself. Nothing is written unless the
// head-end's row is found.
tuk_gulvatno srv_l2port_pwhe_recycle_update(srv_l2port_t port, bool from_l2intf, bool add) {
  Recycle recycle{.trans = port->trans_id, .lif = 0, .add = add};
  const uint32_t pwhe = port->current_pwhe_intf;
  const tuk_gulvatno rc =
      from_l2intf ? find_lif(pwhe, &srv_l2intf_st::gport_id_lif, recycle.lif) : find_lif(pwhe, &Port::lif, recycle.lif);
  if (rc != result_ok) return FAILURE(rc, VOG_L2PORT_ERROR__, "head-end has no LIF", port->trans_id, pwhe);
  return recycle.write_on(port->intf);
}
