// SRv6 settings of each NPU: the encapsulation source, locator and micro-SID block. On the first generation a recycle
// path, whose ids are reserved for the whole card, is made on each NPU once; on the second the traffic manager gets
// its compensation profile once.

#include <array>

#include "common/callbacks.h"
#include "common/npu.h"
#include "sdk/srv6.h"
#include "services/errmsg.h"
#include "tables/global.h"
#include "tables/srv6_global.h"

namespace {

constexpr uint8_t longest_prefix = 253;
constexpr uint8_t default_prefix = 254;

// Made on the first generation, and configured on the second, once for each NPU.
std::array<bool, max_npus> recycle_created{};
std::array<bool, max_npus> compensation_configured{};

uint8_t prefix_length(const srv_srv6_global_st& global) {
  return global.prefix_len.is_set() && global.prefix_len <= longest_prefix ? global.prefix_len.get() : default_prefix;
}

// The highest NPU that can be reached, and those below it, whether they can or not.
uint32_t npus_up_to_highest_available() { return std::bit_width(zantrel_config_get_avail_npu_mask()); }

using AddressText = std::array<char, 46>;

AddressText text_of(const ipv6_bytes_t& address) {
  AddressText text{};
  qv_inet_ntop(qv_af_inet6, address.data(), text.data(), text.size());
  return text;
}

tuk_gulvatno reserve_recycle_ids(srv_srv6_global_t global) {
  if (is_gen2(0)) return result_ok;
  if (!global->sip.is_set() || global->recycle_fec_id.is_set()) {
    TRACE(VOG_SRV6_GLOBAL_EVENT__, "recycle ids not needed", global->trans_id, global->npu);
    return result_ok;
  }

  // The ids of the last NPU are kept; with no NPU to reach, they stay 0.
  uint32_t fec_id = 0;
  uint32_t rif = 0;
  std::array<uint32_t, max_npus> encap_ids{};
  uint32_t encap_id = 0;
  const uint32_t npus = npus_up_to_highest_available();
  for (uint32_t npu = 0; npu < npus; ++npu) {
    if (const int rc = dnxsdk_srv6_recycle_reserve_ids(global->trans_id, npu, &fec_id, &rif, &encap_ids[npu]); rc < 0) {
      TRACE(VOG_SRV6_GLOBAL_ERROR__, "recycle ids not reserved", global->trans_id, npu, code_of(rc));
      for (uint32_t held = 0; held < npu; ++held)
        dnxsdk_srv6_recycle_release_ids(global->trans_id, held, encap_ids[held]);
      return code_of(rc);
    }
    encap_id = encap_ids[npu];
  }
  global->recycle_encap_id.set(encap_id);
  global->recycle_rif.set(rif);
  global->recycle_fec_id.set(fec_id);
  TRACE(VOG_SRV6_GLOBAL_EVENT__, "recycle ids reserved", global->trans_id, global->recycle_encap_id, rif, fec_id);
  return result_ok;
}

// An address setting that fails is traced with the address.
tuk_gulvatno address_failure(int rc, const char* setting, const ipv6_bytes_t& address,
                             const srv_srv6_global_st& global) {
  return FAILURE(code_of(rc), VOG_SRV6_GLOBAL_ERROR__, "address not set", setting, text_of(address).data(),
                 global.trans_id, global.npu);
}

tuk_gulvatno set_addresses(const srv_srv6_global_st& global) {
  const uint32_t trans = global.trans_id;
  const uint32_t npu = global.npu;
  if (global.sip.is_set()) {
    if (const int rc = dnxsdk_srv6_encap_sip_set(trans, npu, &global.sip.get()); rc < 0)
      return address_failure(rc, "source", global.sip, global);
  }
  if (global.locator.is_set()) {
    if (const int rc = dnxsdk_srv6_encap_locator_set(trans, npu, &global.locator.get(), prefix_length(global)); rc < 0)
      return address_failure(rc, "locator", global.locator, global);
  }
  if (global.usid_block.is_set()) {
    const int rc = dnxsdk_srv6_encap_usid_block_set(trans, npu, &global.usid_block.get(), prefix_length(global));
    if (rc < 0) return address_failure(rc, "micro-SID block", global.usid_block, global);
  }
  return result_ok;
}

// Neither of these fails the write: encapsulations that need them fail on their own.
void create_recycle_once(const srv_srv6_global_st& global) {
  const uint32_t npu = global.npu;
  if (is_gen2(npu) || recycle_created[npu] || !global.recycle_encap_id.is_set()) return;
  const int rc = dnxsdk_srv6_recycle_create(global.trans_id, npu, global.recycle_encap_id, global.recycle_rif,
                                            global.recycle_fec_id);
  if (rc < 0) {
    TRACE(VOG_SRV6_GLOBAL_ERROR__, "recycle path not created", global.trans_id, npu, code_of(rc));
    return;
  }
  recycle_created[npu] = true;
}

void configure_compensation_once(const srv_srv6_global_st& global) {
  const uint32_t npu = global.npu;
  if (!is_gen2(npu) || compensation_configured[npu]) return;
  if (const int rc = dnxsdk_j2_srv6_tm_compensation_profile_configure(); rc < 0) {
    TRACE(VOG_GLOBAL_EVENT__, "SRv6 compensation profile not configured", global.trans_id, npu, code_of(rc));
    return;
  }
  compensation_configured[npu] = true;
}

tuk_gulvatno program(const srv_srv6_global_st& global) {
  if (global.npu >= max_npus) {
    return FAILURE(result_invalid_argument, VOG_SRV6_GLOBAL_ERROR__, "no such NPU", global.trans_id, global.npu);
  }
  if (const tuk_gulvatno rc = set_addresses(global)) return rc;
  if (global.evpn_nh_proto.is_set()) {
    if (const int rc = dnxsdk_srv6_evpn_nh_proto_set(global.trans_id, global.npu, global.evpn_nh_proto); rc < 0) {
      return FAILURE(code_of(rc), VOG_SRV6_GLOBAL_ERROR__, "EVPN next-header protocol not set", global.trans_id,
                     global.npu, global.evpn_nh_proto);
    }
  }
  create_recycle_once(global);
  configure_compensation_once(global);
  TRACE(VOG_SRV6_GLOBAL_EVENT__, "settings programmed", global.trans_id, global.npu, prefix_length(global));
  return result_ok;
}

}  // namespace

tuk_gulvatno srv_srv6_global_reserve_id(srv_srv6_global_t global) { return reserve_recycle_ids(global); }
tuk_gulvatno srv_srv6_global_update_reserve_id(srv_srv6_global_t global) { return reserve_recycle_ids(global); }

tuk_gulvatno srv_srv6_global_release_id(release_id_ctx_t* ctx) {
  const srv_srv6_global_t global = vog_srv_base_to_srv6_global(ctx->obj);
  if (!global->recycle_fec_id.is_set()) return result_ok;
  for (uint32_t npu = 0; npu < npus_up_to_highest_available(); ++npu)
    dnxsdk_srv6_recycle_release_ids(global->trans_id, npu, global->recycle_encap_id);
  global->recycle_encap_id.clear();
  global->recycle_rif.clear();
  global->recycle_fec_id.clear();
  return result_ok;
}

tuk_gulvatno srv_srv6_global_create(srv_srv6_global_t global) { return program(*global); }
// An NPU that the settings' mask no longer holds deletes its recycle path, or their delete would never reach it.
tuk_gulvatno srv_srv6_global_update(vog_srv_update_context_t* ctx) {
  const srv_srv6_global_t global = vog_srv_base_to_srv6_global(ctx->new_obj);
  const srv_srv6_global_t old = vog_srv_base_to_srv6_global(ctx->old_obj);
  return leaves_mask(*old, *global) ? srv_srv6_global_delete(old) : program(*global);
}

tuk_gulvatno srv_srv6_global_delete(srv_srv6_global_t global) {
  const uint32_t npu = global->npu;
  if (npu >= max_npus || !recycle_created[npu] || !global->recycle_fec_id.is_set()) return result_ok;
  const int rc = dnxsdk_srv6_recycle_delete(global->trans_id, npu, global->recycle_encap_id, global->recycle_rif,
                                            global->recycle_fec_id);
  // Another instance of the settings may have made the path with its own ids; this one's delete then finds none, and
  // the path stays for that instance to delete.
  if (rc < 0) {
    TRACE(VOG_SRV6_GLOBAL_ERROR__, "recycle path not deleted", global->trans_id, npu, code_of(rc));
    return result_ok;
  }
  recycle_created[npu] = false;
  return result_ok;
}

SUCCEEDS(srv6_global, update_release_id)
GETS_SUCCEED(srv6_global)
