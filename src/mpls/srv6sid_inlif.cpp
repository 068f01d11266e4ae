// The identifier side of local SRv6 SIDs: each SID's decapsulation in-LIF comes from a bitmap of the SRv6 in-LIF
// range. On the second generation the last 16 in-LIFs of that range belong to locators, which the SIDs under them
// share by reference count.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/npu.h"
#include "common/trace.h"
#include "mpls/srv6sid_server.h"
#include "services/bitmask.h"
#include "services/scale.h"

uint32_t* G_srv6sid_inlif = nullptr;
srv6_locator_t tuk_locator_created_list[max_srv6_locators] = {};

namespace {

// The first generation searches this many bits, however few in-LIFs the range has.
constexpr uint32_t first_generation_search = 8000;

constexpr uint32_t ua_action = 33;
constexpr uint32_t six_byte_locator = 2;
constexpr uint32_t no_tunnel_id = 0xFFFFFFFF;

// Slot s of the locator table owns in-LIF base + max - 16 + s, and its bit here says that it is taken.
uint16_t locator_slots = 0;

uint32_t inlif_base() { return zantrel_grid_get_inlif_res_pool_bank_20_min(); }
uint32_t srv6_inlifs() { return zantrel_scale_get_max_inlif_srv6(); }
uint32_t sid_inlifs() { return srv6_inlifs() - std::min(srv6_inlifs(), max_srv6_locators); }
uint32_t bitmap_bits() { return std::max(first_generation_search, srv6_inlifs()); }

void clear_inlif(uint32_t inlif) {
  const uint32_t bit = inlif - inlif_base();
  if (G_srv6sid_inlif == nullptr || bit >= bitmap_bits()) return;
  G_srv6sid_inlif[bit / 32] &= ~(1U << bit % 32);
}

// The lowest clear in-LIF among the first `bits`, if it is at most `limit`; the bit is then set. In-LIFs are added in
// 64 bits, since the platform may answer a range that reaches past the last 32-bit id, where none is to be had.
tuk_gulvatno take_inlif(uint32_t trans, uint32_t bits, uint64_t limit, uint32_t& inlif) {
  uint32_t bit = 0;
  if (G_srv6sid_inlif == nullptr || !bitmask_find_first_clear_hint(G_srv6sid_inlif, bits, /*hint=*/0, &bit)) {
    return FAILURE(result_no_free_id, VOG_SRV6SID_ERROR__, "no free in-LIF", trans, bits);
  }
  if (uint64_t{inlif_base()} + bit > std::min<uint64_t>(limit, UINT32_MAX)) {
    return FAILURE(result_no_free_id, VOG_SRV6SID_ERROR__, "free in-LIF beyond the pool", trans, inlif_base() + bit,
                   static_cast<uint32_t>(limit));
  }
  G_srv6sid_inlif[bit / 32] |= 1U << bit % 32;
  inlif = inlif_base() + bit;
  return result_ok;
}

uint64_t mask_word(const ipv6_bytes_t& mask) {
  uint64_t word = 0;
  std::memcpy(&word, mask.data(), sizeof(word));
  return word;
}

bool is_local_ua(const srv_srv6sid_st& sid) {
  return is_ua_local_only(sid.action, mask_word(sid.sid_mask), /*reserved=*/0, sid.sid_format);
}

uint32_t locator_length(const srv_srv6sid_st& sid) { return sid.sid_format == six_byte_locator ? 6 : 8; }

srv6_locator_t locator_of(const srv_srv6sid_st& sid, uint32_t length) {
  srv6_locator_t locator{};
  std::copy_n(sid.sid->begin(), length, locator.key.begin());
  return locator;
}

srv6_locator_t* find_locator(const srv6_locator_t& key, uint32_t len) {
  const uint32_t compared = std::min<uint32_t>(len, sizeof(key.key));
  for (srv6_locator_t& entry : tuk_locator_created_list) {
    if (entry.ref_count > 0 && std::equal(key.key.begin(), key.key.begin() + compared, entry.key.begin())) {
      return &entry;
    }
  }
  return nullptr;
}

// A locator that no SID has used yet takes the lowest free slot and its in-LIF.
tuk_gulvatno add_locator(const srv_srv6sid_st& sid, srv6_locator_t& locator) {
  const uint32_t trans = sid.trans_id;
  const int slot = std::countr_one(locator_slots);
  if (slot >= static_cast<int>(max_srv6_locators)) {
    return FAILURE(result_no_free_id, VOG_SRV6SID_ERROR__, "no free locator slot", trans);
  }
  const uint64_t inlif = uint64_t{inlif_base()} + sid_inlifs() + slot;
  if (inlif > zantrel_grid_get_inlif_res_pool_bank_20_max()) {
    return FAILURE(result_no_free_id, VOG_SRV6SID_ERROR__, "locator in-LIF beyond the pool", trans,
                   static_cast<uint32_t>(inlif));
  }
  locator.inlif = static_cast<uint32_t>(inlif);
  if (srv_srv6sid_locator_ref(&locator, locator_length(sid)) != 0) {
    return FAILURE(result_no_free_id, VOG_SRV6SID_ERROR__, "locator table full", trans);
  }
  locator_slots |= 1U << slot;
  TRACE(VOG_SRV6SID_EVENT__, "locator created", trans, slot, locator.inlif);
  return result_ok;
}

tuk_gulvatno reference_locator(const srv_srv6sid_st& sid) {
  srv6_locator_t locator = locator_of(sid, locator_length(sid));
  if (find_locator(locator, locator_length(sid)) == nullptr) return add_locator(sid, locator);
  srv_srv6sid_locator_ref(&locator, locator_length(sid));
  TRACE(VOG_SRV6SID_EVENT__, "locator shared", sid.trans_id, locator.ref_count, locator.inlif);
  return result_ok;
}

tuk_gulvatno reserve_local_ua(srv_srv6sid_t sid) {
  const uint32_t npu = tuk_core_get_npu_id(sid);
  uint32_t first = 0;
  if (const tuk_gulvatno rc = srv_srv6sid_inlif_alloc(sid->trans_id, &first, npu)) return rc;
  uint32_t second = 0;
  if (const tuk_gulvatno rc = srv_srv6sid_inlif_alloc(sid->trans_id, &second, npu)) {
    clear_inlif(first);
    return rc;
  }
  sid->decap_locator_tunnel_id.set(first);
  sid->decap_tunnel_id.set(second);
  return result_ok;
}

// The locator's length is kept, since an update may change the format that gave it.
tuk_gulvatno reserve_under_locator(srv_srv6sid_t sid) {
  if (const tuk_gulvatno rc = reference_locator(*sid)) return rc;
  sid->locator_key_length.set(locator_length(*sid));
  uint32_t inlif = 0;
  if (const tuk_gulvatno rc =
          take_inlif(sid->trans_id, sid_inlifs(), zantrel_grid_get_inlif_res_pool_bank_20_max(), inlif)) {
    srv_srv6sid_locator_release(sid);
    return rc;
  }
  sid->decap_tunnel_id.set(inlif);
  return result_ok;
}

}  // namespace

// The first generation searches 8000 bits whatever the range, so the bitmap holds at least those. The word count is
// reckoned in 64 bits, since a range of nearly 2^32 in-LIFs wraps in 32. Without the bitmap every allocation finds no
// free in-LIF.
void dnx_j2_srv6sid_inlif_bitmask_init() {
  if (G_srv6sid_inlif != nullptr) return;
  const uint64_t words = (uint64_t{bitmap_bits()} + 31) / 32;
  G_srv6sid_inlif = static_cast<uint32_t*>(std::calloc(words, sizeof(uint32_t)));
}

bool is_ua_local_only(uint32_t action, uint64_t mask_word, uint32_t /*reserved*/, uint32_t sid_format) {
  return action == ua_action && sid_format == six_byte_locator && (mask_word >> 48 & 0xFF) == 0;
}

tuk_gulvatno srv_srv6sid_inlif_alloc(uint32_t trans, uint32_t* inlif, uint32_t npu) {
  if (is_gen2(npu)) return take_inlif(trans, sid_inlifs(), uint64_t{inlif_base()} + sid_inlifs(), *inlif);
  return take_inlif(trans, first_generation_search, zantrel_grid_get_inlif_res_pool_bank_20_max(), *inlif);
}

int srv_srv6sid_locator_ref(srv6_locator_t* key, uint32_t len) {
  if (srv6_locator_t* entry = find_locator(*key, len)) {
    key->ref_count = ++entry->ref_count;
    return 0;
  }
  const uint32_t copied = std::min<uint32_t>(len, sizeof(key->key));
  for (srv6_locator_t& entry : tuk_locator_created_list) {
    if (entry.ref_count != 0) continue;
    entry = {.ref_count = 1, .inlif = key->inlif};
    std::copy_n(key->key.begin(), copied, entry.key.begin());
    return 0;
  }
  return locator_table_full;
}

int srv_srv6sid_get_locator(srv6_locator_t* key, uint32_t len) {
  const srv6_locator_t* entry = find_locator(*key, len);
  if (entry == nullptr) return locator_not_found;
  key->ref_count = entry->ref_count;
  key->inlif = entry->inlif;
  return 0;
}

// What was reserved decides, not the action, which an update may have changed since.
void srv_srv6sid_locator_release(srv_srv6sid_t sid) {
  if (sid->decap_locator_tunnel_id != no_tunnel_id) {
    clear_inlif(sid->decap_locator_tunnel_id);
    return;
  }
  const uint32_t length = sid->locator_key_length;
  srv6_locator_t* entry = length == 0 ? nullptr : find_locator(locator_of(*sid, length), length);
  sid->locator_key_length.set(0);
  if (entry == nullptr) {
    TRACE(VOG_SRV6SID_ERROR__, "locator not found", sid->trans_id, sid->decap_tunnel_id);
    return;
  }
  if (entry->ref_count >= 2) {
    --entry->ref_count;
    TRACE(VOG_SRV6SID_EVENT__, "locator released", sid->trans_id, entry->ref_count, entry->inlif);
    return;
  }
  const uint32_t inlif = entry->inlif;
  *entry = {};
  if (const uint32_t slot = inlif - inlif_base() - sid_inlifs(); inlif >= 1 && slot < max_srv6_locators) {
    locator_slots &= ~(1U << slot);
  }
  TRACE(VOG_SRV6SID_EVENT__, "locator deleted", sid->trans_id, inlif);
}

tuk_gulvatno srv_srv6sid_reserve_id(srv_srv6sid_t sid) {
  const uint32_t npu = tuk_core_get_npu_id(sid);
  tuk_gulvatno rc = result_ok;
  if (!is_gen2(npu)) {
    uint32_t inlif = 0;
    rc = srv_srv6sid_inlif_alloc(sid->trans_id, &inlif, npu);
    if (rc == result_ok) sid->decap_tunnel_id.set(inlif);
  } else {
    rc = is_local_ua(*sid) ? reserve_local_ua(sid) : reserve_under_locator(sid);
  }
  if (rc == result_ok) TRACE(VOG_SRV6SID_EVENT__, "in-LIF reserved", sid->trans_id, sid->decap_tunnel_id);
  return rc;
}

tuk_gulvatno srv_srv6sid_release_id(release_id_ctx_t* ctx) {
  const srv_srv6sid_t sid = vog_srv_base_to_srv6sid(ctx->obj);
  if (sid->table_op == vog_table_op_update) return result_ok;
  TRACE(VOG_SRV6SID_EVENT__, "in-LIF released", sid->trans_id, sid->decap_tunnel_id);
  if (sid->decap_tunnel_id == no_tunnel_id) return result_ok;
  clear_inlif(sid->decap_tunnel_id);
  if (is_gen2(tuk_core_get_npu_id(sid))) srv_srv6sid_locator_release(sid);
  return result_ok;
}
