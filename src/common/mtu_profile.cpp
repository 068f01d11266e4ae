/*
 * Shares MTU profiles through descriptors and keeps each NPU's hardware in step with a count of
 * references there. An owner allocates first, then takes references, and drops them before it
 * releases. The first reference on an NPU writes the MTU, and dropping the last writes 0 under the
 * same profile number. The counts live in the descriptor service, and a table of its functions is
 * chosen by the profile's kind.
 */
#include "common/mtu_profile.h"

#include "rdesc/lifmtuprofile.h"
#include "rdesc/portmtuprofile.h"

namespace {

// The descriptor service has one set of functions for each kind.
struct DescriptorService {
  tuk_gulvatno (*allocate)(uint32_t* id, const uint32_t* mtu, uint32_t trans);
  tuk_gulvatno (*free)(uint32_t id, uint32_t trans);
  tuk_gulvatno (*find)(const uint32_t* mtu, uint32_t* id);
  uint32_t (*references)(uint32_t id, uint32_t npu);
  void (*set_references)(uint32_t id, uint32_t npu, uint32_t count);
};

constexpr DescriptorService lif_service{.allocate = rdesc_lifmtuprofile_shared_key_alloc,
                                        .free = rdesc_lifmtuprofile_shared_key_free,
                                        .find = rdesc_lifmtuprofile_get_rdesc_id,
                                        .references = rdesc_lifmtuprofile_get_npu_refcount,
                                        .set_references = rdesc_lifmtuprofile_set_npu_refcount};

constexpr DescriptorService port_service{.allocate = rdesc_portmtuprofile_shared_key_alloc,
                                         .free = rdesc_portmtuprofile_shared_key_free,
                                         .find = rdesc_portmtuprofile_get_rdesc_id,
                                         .references = rdesc_portmtuprofile_get_npu_refcount,
                                         .set_references = rdesc_portmtuprofile_set_npu_refcount};

const DescriptorService& service_of(MtuKind kind) { return kind == MtuKind::lif ? lif_service : port_service; }

int write_profile(const MtuProfile& profile, uint32_t npu, uint32_t mtu) {
  return dnxsdk_set_tx_fwd_mtu_profile_j2(profile.trans, npu, mtu_profile_number(profile.descriptor), mtu,
                                          static_cast<uint32_t>(profile.kind));
}

}  // namespace

tuk_gulvatno MtuProfile::allocate() const {
  const DescriptorService& service = service_of(kind);
  uint32_t id = 0;
  // Both calls answer non-zero on failure, which returns before the field is touched.
  if (const tuk_gulvatno rc = is_holder ? service.allocate(&id, &mtu, trans) : service.find(&mtu, &id)) {
    return FAILURE(rc, error_point, "no MTU profile to be had", trans);
  }
  descriptor.set(id);
  return result_ok;
}

void MtuProfile::release() const {
  // A follower only found its descriptor, so a free from it would give up a hold that belongs to
  // another owner.
  if (descriptor != 0 && is_holder) service_of(kind).free(descriptor, trans);
}

uint32_t MtuProfile::references(uint32_t npu) const { return service_of(kind).references(descriptor, npu); }

int MtuProfile::take_reference(uint32_t npu) const {
  if (descriptor == 0) return BCM_E_NONE;
  if (is_holder) service_of(kind).set_references(descriptor, npu, references(npu) + 1);
  // Read after the holder's own increment, so the first holder sees 0 + 1 = 1 and writes, while a
  // second sees 2 and leaves the hardware alone. A follower adds nothing: it writes only if it
  // finds the count at 1, and so relies on the holder having counted first.
  const uint32_t count = references(npu);
  if (count != 1) return BCM_E_NONE;

  const int rc = write_profile(*this, npu, mtu);
  if (rc != BCM_E_NONE) {
    TRACE(error_point, "MTU profile write failed", trans, npu, count, mtu_profile_number(descriptor), mtu, rc);
  }
  return rc;
}

int MtuProfile::drop_reference(uint32_t npu) const {
  if (descriptor == 0) return BCM_E_NONE;
  // The test for zero keeps the unsigned count from wrapping round. Going from 2 to 1 writes
  // nothing, from 1 to 0 clears the profile, and a drop at 0 just clears it again.
  if (is_holder && references(npu) != 0) service_of(kind).set_references(descriptor, npu, references(npu) - 1);
  const uint32_t count = references(npu);
  if (count != 0) return BCM_E_NONE;

  constexpr uint32_t no_mtu = 0;
  const int rc = write_profile(*this, npu, no_mtu);
  if (rc != BCM_E_NONE) TRACE(error_point, "MTU profile clear failed", trans, npu, count, descriptor, no_mtu, rc);
  return rc;
}

// Adding 1 keeps number 0 free to mean no profile: node id 0 gives profile 1.
uint32_t mtu_profile_number(uint32_t descriptor) { return descriptor != 0 ? rdesc_get_node_id(descriptor) + 1 : 0; }

// The LIF and the port have separate arguments in the same SDK call. The one not bound is 0, and
// the kind at the end must match the one that is filled.
int bind_out_lif_mtu(uint32_t trans, uint32_t npu, uint32_t lif_gport, uint32_t profile_number) {
  return dnxsdk_set_tx_fwd_mtu_j2(trans, npu, /*port_gport=*/0, /*reserved=*/0, lif_gport, profile_number,
                                  mtu_kind_lif);
}

int bind_port_mtu(uint32_t trans, uint32_t npu, uint32_t port_gport, uint32_t profile_number) {
  return dnxsdk_set_tx_fwd_mtu_j2(trans, npu, port_gport, /*reserved=*/0, /*lif_gport=*/0, profile_number,
                                  mtu_kind_port);
}
