#include "common/fec.h"

#include <algorithm>
#include <array>

#include "sdk/error.h"
#include "services/config.h"

bool is_early_revision() {
  constexpr std::array<uint16_t, 5> early_versions{1, 2, 4, 6, 7};
  return std::ranges::find(early_versions, asic_type_ver) != early_versions.end();
}

int reserve_fec_ids(const FecIdRequest& request, uint32_t& first_id) {
  return dnxsdk_fec_id_allocate(request.npu, request.pair, request.count, request.space, &first_id, request.general,
                                request.level, owner_id(request.owner));
}

int take_fec_ids(const FecIdRequest& request, uint32_t first_id) {
  FecIdRequest chosen = request;
  chosen.general = false;  // a general allocation takes ids from anywhere
  const int rc = reserve_fec_ids(chosen, first_id);
  return rc == BCM_E_EXISTS ? BCM_E_NONE : rc;
}

int free_fec_ids(uint32_t npu, uint32_t first_id, uint32_t count, FecOwner owner) {
  return dnxsdk_fec_id_delete(npu, fec_id_space, first_id, count, owner_id(owner));
}

int free_ecmp_ids(uint32_t npu, uint32_t first_id, uint32_t count, FecOwner owner) {
  return dnxsdk_fec_id_delete(npu, ecmp_id_space, first_id, count, owner_id(owner));
}

int write_fec(const Fec& fec, uint32_t& fec_id) {
  return dnxsdk_l3_fec_create(fec.trans, fec.npu, fec.destination, fec.encap, &fec_id, fec.replace, fec.protecting,
                              fec.failover_id, fec.cascaded, fec.first_extra, fec.label, fec.second_label,
                              fec.label_valid, fec.write_flag, fec.replay, fec.path_fec, fec.group_attr, fec.fec_mode,
                              owner_id(fec.owner), fec.level, fec.ecmp_attr);
}
