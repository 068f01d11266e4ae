// The references that features hold on redirect VRFs. They are counted in the object, through the framework, whose
// writes then reach the hardware.

#include <algorithm>

#include "common/objects.h"
#include "common/trace.h"
#include "routing/redirectvrf_server.h"
#include "services/config.h"

namespace {

using Redirect = KeyObject<srv_redirectvrf_st>;

tuk_gulvatno update_references(const Redirect& request, uint32_t client, uint32_t count, uint8_t flags) {
  request->client_refcount.set(client, count);
  request->flags.set(flags);
  return tuk_srv_redirectvrf_update(request);
}

tuk_gulvatno create_for(uint32_t client, uint8_t flags, const Redirect& redirect, redirectvrf_info_t* info) {
  redirect->flags.set(flags);
  for (uint32_t i = 0; i < redirectvrf_clients; ++i) redirect->client_refcount.set(i, i == client ? 1 : 0);
  if (const tuk_gulvatno code = tuk_srv_redirectvrf_create(redirect)) {
    return FAILURE(code, VOG_REDIRECTVRF_ERROR__, "create for a client failed", client, redirect->vrf_id);
  }

  const tuk_gulvatno code = tuk_srv_redirectvrf_get(redirect);
  if (code != result_ok) TRACE(VOG_REDIRECTVRF_ERROR__, "new object not found", client, redirect->vrf_id, code);
  if (info != nullptr) *info = *redirect;
  return code;
}

tuk_gulvatno add_reference(uint32_t client, uint32_t held, uint8_t flags, const Redirect& request) {
  const tuk_gulvatno code = update_references(request, client, held + 1, flags);
  if (code == result_ok) return result_ok;

  // A failed update is stored all the same. The NPUs on which it failed have no FEC, so a drop reaches exactly those
  // that counted a reference.
  update_references(request, client, held, (flags & redirectvrf_take_fec) != 0 ? redirectvrf_drop_fec : 0);
  return FAILURE(code, VOG_REDIRECTVRF_ERROR__, "reference could not be taken", client, request->vrf_id);
}

bool is_last_reference(const Redirect& stored, uint32_t client) {
  for (uint32_t i = 0; i < redirectvrf_clients; ++i) {
    if (stored->client_refcount[i] != (i == client ? 1 : 0)) return false;
  }
  return true;
}

// One FEC reference may be the leaving client's own. More mean that somebody still points at the FEC.
bool fec_is_shared(const Redirect& stored) {
  return std::ranges::any_of(stored->fec_refcount.slice(0, zantrel_config_get_max_num_npus()),
                             [](uint32_t references) { return references > 1; });
}

}  // namespace

tuk_gulvatno tuk_server_redirectvrf_create(uint32_t client, int32_t vrf, uint8_t flags, redirectvrf_info_t* info) {
  if (client >= redirectvrf_clients || (flags & redirectvrf_drop_fec) != 0) {
    return FAILURE(result_invalid_argument, VOG_REDIRECTVRF_ERROR__, "bad client or flags in a create", client, vrf,
                   flags);
  }
  const Redirect stored({.vrf_id = static_cast<uint32_t>(vrf)});
  const Redirect request({.vrf_id = static_cast<uint32_t>(vrf)});
  if (stored == nullptr || request == nullptr) return result_no_memory;

  const tuk_gulvatno lookup = tuk_srv_redirectvrf_get(stored);
  if (lookup == result_object_not_found) return create_for(client, flags, stored, info);
  if (lookup != result_ok) return FAILURE(lookup, VOG_REDIRECTVRF_ERROR__, "lookup for a create failed", client, vrf);

  const tuk_gulvatno code = add_reference(client, stored->client_refcount[client], flags, request);
  if (info != nullptr) *info = *request;
  return code;
}

tuk_gulvatno tuk_server_redirectvrf_delete(uint32_t client, int32_t vrf, uint8_t flags) {
  if (client >= redirectvrf_clients || (flags & redirectvrf_take_fec) != 0) {
    return FAILURE(result_invalid_argument, VOG_REDIRECTVRF_ERROR__, "bad client or flags in a delete", client, vrf,
                   flags);
  }
  const Redirect stored({.vrf_id = static_cast<uint32_t>(vrf)});
  const Redirect request({.vrf_id = static_cast<uint32_t>(vrf)});
  if (stored == nullptr || request == nullptr) return result_no_memory;

  if (const tuk_gulvatno code = tuk_srv_redirectvrf_get(stored)) {
    return FAILURE(code, VOG_REDIRECTVRF_ERROR__, "lookup for a delete failed", client, vrf);
  }
  const uint32_t held = stored->client_refcount[client];
  if (held == 0)
    return FAILURE(result_invalid_argument, VOG_REDIRECTVRF_ERROR__, "client holds no reference", client, vrf);

  const bool last = is_last_reference(stored, client);
  if (last && fec_is_shared(stored)) {
    return FAILURE(result_invalid_argument, VOG_REDIRECTVRF_ERROR__, "FEC is still referenced", client, vrf);
  }
  request->client_refcount.set(client, held - 1);
  if (!last) request->flags.set(flags);
  const tuk_gulvatno code = last ? tuk_srv_redirectvrf_delete(request) : tuk_srv_redirectvrf_update(request);
  if (code != result_ok) return FAILURE(code, VOG_REDIRECTVRF_ERROR__, "reference could not be dropped", client, vrf);
  return result_ok;
}

tuk_gulvatno tuk_server_redirectvrf_get(uint32_t vrf, redirectvrf_info_t* info) {
  const Redirect stored({.vrf_id = vrf});
  if (stored == nullptr) return result_no_memory;

  const tuk_gulvatno code = tuk_srv_redirectvrf_get(stored);
  if (code == result_entry_not_found) return FAILURE(code, VOG_REDIRECTVRF_ERROR__, "VRF has no entry", vrf);
  if (code != result_ok) return FAILURE(code, VOG_REDIRECTVRF_ERROR__, "lookup failed", vrf);
  if (info != nullptr) *info = *stored;
  return result_ok;
}
