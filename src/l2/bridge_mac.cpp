/*
 * Hands a bridge's MAC entry to the SDK field by field and answers the SDK's result unchanged. It
 * keeps no record of what was added, so the caller supplies the entry again for its removal.
 */
#include "l2/bridge_mac.h"

#include "common/npu.h"

int add_bridge_mac(const BridgeMac& entry) {
  return dnxsdk_l2_bridge_mac_add(entry.trans, entry.npu, entry.vsi, entry.dest_fec, &entry.mac, entry.mac_attr_6,
                                  entry.is_static, entry.mac_attr_8, entry.mac_attr_9, entry.mac_attr_10,
                                  entry.mac_attr_11, entry.mac_attr_12, entry.gport, entry.encap_id, entry.gport_valid,
                                  entry.mac_extra, entry.is_local);
}

// The generation is that of the entry's own NPU. The second generation's call takes neither
// `mac_attr_6` nor `mac_attr_12`.
int remove_bridge_mac(const BridgeMac& entry) {
  if (!is_gen2(entry.npu)) return dnxsdk_l2_bridge_mac_delete(entry.trans, entry.npu, entry.vsi, &entry.mac);
  return dnxsdk_l2_bridge_mac_delete_j2(entry.trans, entry.npu, entry.vsi, entry.dest_fec, &entry.mac, entry.is_static,
                                        entry.mac_attr_8, entry.mac_attr_9, entry.mac_attr_10, entry.mac_attr_11,
                                        entry.gport, entry.encap_id, entry.gport_valid, entry.mac_extra,
                                        entry.is_local);
}
