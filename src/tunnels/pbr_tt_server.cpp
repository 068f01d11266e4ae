// Policy-based tunnel terminations: on each NPU, a tunnel RIF in the entry's VRF and a termination entry that a
// policy selects by four values of the outer header. IPv4 and IPv6 entries are twins.
#include <arpa/inet.h>

#include "common/callbacks.h"
#include "common/fault_point.h"
#include "common/npu.h"
#include "common/recycle.h"
#include "sdk/resource_stats.h"
#include "sdk/tunnel_term.h"
#include "tables/pbr_tt_ipv4.h"
#include "tables/pbr_tt_ipv6.h"

namespace {

// settle_rif() stores this all-ones number in an entry that comes without a tunnel RIF.
constexpr uint32_t no_rif = 0xFFFFFFFF;
constexpr uint32_t sdk_mode = 1;  // the one mode value that the entry calls pass on

// account() passes 4 where is_gen2() holds and 7 elsewhere. Each number goes with its own
// statistics function, so the two must change together.
constexpr uint32_t in_lif_kind_gen1 = 7;
constexpr uint32_t in_lif_kind_gen2 = 4;

// Holds what differs between the address families, so that create(), update(), remove() and
// read_back() are written once. The primary template has no body: an entry type without a
// specialisation does not compile.
template <class Entry>
struct Family;

template <>
struct Family<srv_pbr_tt_ipv4_st> {
  static constexpr uint32_t rif_kind = 3;
  static constexpr bool accounts_in_lif = true;
  // With false, remove() goes on to the tunnel RIF after a failed entry delete, and answers
  // result_ok.
  static constexpr bool delete_keeps_rif_on_failure = false;
  static constexpr TracePoint error_point = VOG_PBR_TT_IPV4_ERROR__;

  // Any mode but 1 becomes 0: an entry with mode 2 is written, removed and read with 0.
  static uint32_t mode_of(srv_pbr_tt_ipv4_t entry) { return entry->mode == sdk_mode ? 1 : 0; }

  // The match values are held in network order and the SDK gets them in host order: the bytes 0A
  // 01 00 00 become 0x0A010000. The caller puts the current id into `id` and stores what is there
  // after a success.
  static int write(srv_pbr_tt_ipv4_t entry, uint32_t npu, uint32_t* id, bool replace) {
    const auto create = [&] {
      return dnxsdk_tt_ipv4_create(npu, entry->trans_id, entry->entry_key, ntohl(entry->match_1), ntohl(entry->match_2),
                                   ntohl(entry->match_3), ntohl(entry->match_4), entry->tunnel_rif, entry->vrf,
                                   entry->entry_attr, mode_of(entry), id, replace);
    };
    // Only a create passes through the fault point; a replacement calls the SDK directly.
    return replace ? create() : guarded(FaultPoint::tunnel_term_ipv4_create_pbr_create, create);
  }

  // Must convert the match values and the mode just as write() does, or the SDK would be asked for
  // a different entry.
  static int remove(srv_pbr_tt_ipv4_t entry, uint32_t npu) {
    return dnxsdk_tt_ipv4_delete(npu, entry->trans_id, entry->entry_key, ntohl(entry->match_1), ntohl(entry->match_2),
                                 ntohl(entry->match_3), ntohl(entry->match_4), entry->tunnel_rif, entry->entry_attr,
                                 mode_of(entry));
  }

  static int read(srv_pbr_tt_ipv4_t entry, uint32_t npu) {
    return dnxsdk_tt_ipv4_get(npu, entry->entry_key, ntohl(entry->match_1), ntohl(entry->match_2),
                              ntohl(entry->match_3), ntohl(entry->match_4), entry->tunnel_rif, entry->id,
                              entry->entry_attr, mode_of(entry));
  }
};

// The IPv6 match values go to the SDK as the entry holds them, without a change of byte order, and
// no mode or attribute goes with them.
template <>
struct Family<srv_pbr_tt_ipv6_st> {
  static constexpr uint32_t rif_kind = 4;
  static constexpr bool accounts_in_lif = false;
  // With true, remove() stops at a failed entry delete. The RIF and the accounting then stay as
  // they were, and the caller gets the failure.
  static constexpr bool delete_keeps_rif_on_failure = true;
  static constexpr TracePoint error_point = VOG_PBR_TT_IPV6_ERROR__;

  static int write(srv_pbr_tt_ipv6_t entry, uint32_t npu, uint32_t* id, bool replace) {
    return dnxsdk_tt_ipv6_create(npu, entry->trans_id, entry->entry_key, entry->match_1, entry->match_2, entry->match_3,
                                 entry->match_4, entry->tunnel_rif, entry->vrf, id, replace);
  }

  static int remove(srv_pbr_tt_ipv6_t entry, uint32_t npu) {
    return dnxsdk_tt_ipv6_delete(npu, entry->trans_id, entry->entry_key, entry->match_1, entry->match_2, entry->match_3,
                                 entry->match_4, entry->tunnel_rif);
  }

  static int read(srv_pbr_tt_ipv6_t entry, uint32_t npu) {
    return dnxsdk_tt_ipv6_get(npu, entry->entry_key, entry->match_1, entry->match_2, entry->match_3, entry->match_4,
                              entry->tunnel_rif);
  }
};

// Reports one entry added or removed, with the SDK result. Only IPv4 entries are also counted as
// in-LIFs.
template <class Entry>
void account(Entry* entry, uint32_t npu, uint32_t operation, int rc) {
  jericho_rif_resource_stats_update(npu, operation, rc, entry, Family<Entry>::rif_kind, /*count=*/1);
  if constexpr (Family<Entry>::accounts_in_lif) {
    if (is_gen2(npu)) {
      jericho_inlif2_resource_stats_update(npu, operation, rc, entry, in_lif_kind_gen2, /*count=*/1);
    } else {
      jericho_inlif_resource_stats_update(npu, operation, rc, entry, in_lif_kind_gen1, /*count=*/1);
    }
  }
}

// An entry without a tunnel RIF names none.
template <class Entry>
void settle_rif(Entry* entry) {
  if (!entry->tunnel_rif.is_set()) entry->tunnel_rif.set(no_rif);
}

// An entry without a tunnel RIF makes RIF -1, which its update and delete name too.
template <class Entry>
tuk_gulvatno create(Entry* entry) {
  const uint32_t npu = entry->npu_id;
  settle_rif(entry);
  const uint32_t rif = entry->tunnel_rif;
  const mac_addr_t mac = rif_mac(rif);
  // The RIF is made before the entry that names it, so a failure here leaves nothing to undo.
  if (const int rc = dnxsdk_tunnel_rif_create(npu, rif, entry->vrf, /*mtu=*/0, &mac, /*replace=*/false); rc < 0) {
    return FAILURE(code_of(rc), Family<Entry>::error_point, "tunnel RIF create failed", entry->trans_id, npu, rif);
  }
  uint32_t id = entry->id;
  const int rc = Family<Entry>::write(entry, npu, &id, /*replace=*/false);
  if (rc < 0) {
    // Takes back the RIF made above. Its own result is dropped, so that the caller sees why the
    // entry failed.
    dnxsdk_tunnel_rif_delete(npu, rif);
    return FAILURE(code_of(rc), Family<Entry>::error_point, "entry create failed", entry->trans_id, npu,
                   entry->entry_key);
  }
  account(entry, npu, resource_added, rc);
  // Stored only after success: a failed create leaves the entry's id as it was.
  entry->id.set(id);
  return result_ok;
}

// The tunnel RIF stays as it is.
template <class Entry>
tuk_gulvatno update(Entry* entry) {
  const uint32_t npu = entry->npu_id;
  settle_rif(entry);
  uint32_t id = entry->id;
  // A replacement adds no entry, so nothing is accounted here.
  if (const int rc = Family<Entry>::write(entry, npu, &id, /*replace=*/true); rc < 0) {
    return FAILURE(code_of(rc), Family<Entry>::error_point, "entry update failed", entry->trans_id, npu,
                   entry->entry_key);
  }
  entry->id.set(id);
  return result_ok;
}

// Deletes in the reverse order of create(): first the entry, then the RIF that it names.
template <class Entry>
tuk_gulvatno remove(Entry* entry) {
  const uint32_t npu = entry->npu_id;
  if constexpr (Family<Entry>::delete_keeps_rif_on_failure) settle_rif(entry);
  if (const int rc = Family<Entry>::remove(entry, npu); rc < 0) {
    const tuk_gulvatno code =
        FAILURE(code_of(rc), Family<Entry>::error_point, "entry delete failed", entry->trans_id, npu, entry->entry_key);
    if constexpr (Family<Entry>::delete_keeps_rif_on_failure) return code;
  }
  const int rc = dnxsdk_tunnel_rif_delete(npu, entry->tunnel_rif);
  if (rc < 0) {
    // A failed RIF delete is only traced. The accounting below receives its result, and the caller
    // still gets result_ok.
    TRACE(Family<Entry>::error_point, "tunnel RIF delete failed", entry->trans_id, npu, entry->tunnel_rif, code_of(rc));
  }
  account(entry, npu, resource_removed, rc);
  return result_ok;
}

// Asks for the entry first and for its RIF only if that succeeded, so the code answered is that of
// the first failure.
template <class Entry>
tuk_gulvatno read_back(Entry* entry) {
  const uint32_t npu = entry->npu_id;
  int rc = Family<Entry>::read(entry, npu);
  if (rc >= 0) rc = dnxsdk_tunnel_rif_get(npu, entry->tunnel_rif);
  if (rc < 0) {
    return FAILURE(code_of(rc), Family<Entry>::error_point, "read back failed", entry->trans_id, npu, entry->entry_key);
  }
  return result_ok;
}

tuk_gulvatno ipv4_get_internal(srv_pbr_tt_ipv4_t entry) { return read_back(entry); }
tuk_gulvatno ipv6_get_internal(srv_pbr_tt_ipv6_t entry) { return read_back(entry); }

}  // namespace

tuk_gulvatno srv_pbr_tt_ipv4_create(srv_pbr_tt_ipv4_t entry) { return create(entry); }
tuk_gulvatno srv_pbr_tt_ipv6_create(srv_pbr_tt_ipv6_t entry) { return create(entry); }

// Only the new object is used; the old one is not compared with it.
tuk_gulvatno srv_pbr_tt_ipv4_update(vog_srv_update_context_t* ctx) {
  return update(vog_srv_base_to_pbr_tt_ipv4(ctx->new_obj));
}
tuk_gulvatno srv_pbr_tt_ipv6_update(vog_srv_update_context_t* ctx) {
  return update(vog_srv_base_to_pbr_tt_ipv6(ctx->new_obj));
}

tuk_gulvatno srv_pbr_tt_ipv4_delete(srv_pbr_tt_ipv4_t entry) { return remove(entry); }
tuk_gulvatno srv_pbr_tt_ipv6_delete(srv_pbr_tt_ipv6_t entry) { return remove(entry); }

GETS_CALL(pbr_tt_ipv4, ipv4_get_internal)
GETS_CALL(pbr_tt_ipv6, ipv6_get_internal)
