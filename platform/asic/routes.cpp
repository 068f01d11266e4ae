#include "asic/routes.h"

#include <algorithm>

#include <arpa/inet.h>

#include "asic/call.h"
#include "sdk/routes.h"
#include "services/config.h"

namespace {

asic::Value address_value(const void* address, uint32_t family) {
  if (family == compid_family_ipv4) return ntohl(*static_cast<const uint32_t*>(address));
  return *static_cast<const ipv6_addr_t*>(address);
}

// An IPv6 user may name its address as the key made from it or as it is: the reference routes take their id under
// the one and give it back under the other. Either order finds the same entry.
asic::Value compid_key(const void* address, uint32_t family) {
  if (family == compid_family_ipv4) return address_value(address, family);
  const ipv6_addr_t& given = *static_cast<const ipv6_addr_t*>(address);
  ipv6_addr_t swapped;
  dnxsdk_swap_v6_route(&swapped, &given);
  return std::min(given, swapped);
}

int take_compid(uint16_t vrf, const asic::Value& address, uint16_t& compid) {
  const asic::Values entry = hw::compressed_address.find(0, {vrf, address}).value_or(asic::Values());
  uint32_t id = entry.number("compid");
  const int rc = hw::dest_compids.write_with_id(/*npu=*/0, id, [&] {
    return hw::compressed_address.write(asic::Mode::put, 0, {vrf, address},
                                        {{"compid", id}, {"users", entry.number("users") + 1}});
  });
  if (rc == BCM_E_NONE) compid = id;
  return rc;
}

int drop_compid(uint16_t vrf, const asic::Value& address) {
  const std::optional<asic::Values> entry = hw::compressed_address.find(0, {vrf, address});
  if (!entry) return BCM_E_NOT_FOUND;
  if (const int64_t users = entry->number("users") - 1; users > 0) {
    return hw::compressed_address.write(asic::Mode::amend, 0, {vrf, address}, {{"users", users}});
  }
  hw::dest_compids.free(0, entry->number("compid"));
  return hw::compressed_address.erase(0, {vrf, address});
}

// Without the population-count instruction, std::popcount is a call into the compiler's support library, and a
// route's write asks for its length once or twice.
uint32_t bits_in(uint32_t word) {
  word -= word >> 1 & 0x55555555;
  word = (word & 0x33333333) + (word >> 2 & 0x33333333);
  return ((word + (word >> 4)) & 0x0F0F0F0F) * 0x01010101 >> 24;
}

// A prefix's mask is its leading bits: past the first clear bit every bit is clear. An IPv6 mask's words come
// first to last, each in host order.
bool is_prefix_mask(uint32_t mask) { return ((~mask + 1) & ~mask) == 0; }
bool is_prefix_mask(const ipv6_addr_t& mask) {
  const auto partial = std::ranges::find_if(mask, [](uint32_t word) { return word != 0xFFFFFFFF; });
  if (partial == mask.end()) return true;
  return is_prefix_mask(*partial) && std::all_of(partial + 1, mask.end(), [](uint32_t word) { return word == 0; });
}

}  // namespace

// A mask that is no prefix is refused, as by the IPv6 create below.
int dnxsdk_l3_ipv4_leaf_create(uint32_t trans, uint32_t npu, uint32_t address, uint32_t mask, uint32_t vrf,
                               int destination, uint32_t trap_code, bool replace, uint8_t forward_class, uint32_t flags,
                               uint32_t out_label, uint8_t route_class, uint16_t dest_compid, uint8_t attr_1,
                               uint8_t attr_2) {
  return SDK_CALL(trans, npu, address, mask, vrf, destination, trap_code, replace, forward_class, flags, out_label,
                  route_class, dest_compid, attr_1, attr_2)
      .run([&](const asic::Call& call) {
        if (!is_prefix_mask(mask)) return BCM_E_PARAM;
        return call.store(asic::replace_if(replace), hw::ipv4_route, npu, {vrf, address, mask});
      });
}

// A leaf is that of (VRF, prefix) on one NPU: a rewrite finds it and a delete removes it whatever table flags the call
// passes. The route tables pass their flags through as the wrapper's business, and a /20 route's update clears two of
// them in the old object as well as the new, so a delete need not name the flags its leaf was written with.
int dnxsdk_l3_ipv4_leaf_delete(uint32_t trans, uint32_t npu, uint32_t address, uint32_t mask, uint32_t vrf,
                               int destination, int reserved, uint32_t flags) {
  return SDK_CALL(trans, npu, address, mask, vrf, destination, reserved, flags)
      .erase(hw::ipv4_route, npu, {vrf, address, mask});
}

int dnxsdk_l3_ipv6_leaf_create(uint32_t trans, uint32_t npu, const ipv6_addr_t* address, const ipv6_addr_t* mask,
                               uint32_t vrf, int destination, uint32_t trap_code, bool replace, uint8_t forward_class,
                               uint8_t route_class, uint16_t dest_compid, uint32_t out_label, uint8_t attr_1,
                               uint8_t attr_2) {
  return SDK_CALL(trans, npu, *address, *mask, vrf, destination, trap_code, replace, forward_class, route_class,
                  dest_compid, out_label, attr_1, attr_2)
      .run([&](const asic::Call& call) {
        if (!is_prefix_mask(*mask)) return BCM_E_PARAM;
        return call.store(asic::replace_if(replace), hw::ipv6_route, npu, {vrf, *address, *mask});
      });
}

int dnxsdk_l3_ipv6_leaf_delete(uint32_t trans, uint32_t npu, const ipv6_addr_t* address, const ipv6_addr_t* mask,
                               uint32_t vrf, int destination, int reserved) {
  return SDK_CALL(trans, npu, *address, *mask, vrf, destination, reserved)
      .erase(hw::ipv6_route, npu, {vrf, *address, *mask});
}

int dnxsdk_l3_route_flush(uint32_t npu) { return SDK_CALL(npu).succeed(); }

tuk_gulvatno dnx_dest_compid_alloc_compid(const void* address, uint16_t vrf, uint32_t family, uint16_t* compid) {
  const asic::Value destination = address_value(address, family);
  return tuk_table_bcm_error_to_gulvatno(SDK_CALL(destination, vrf, family).run([&](const asic::Call&) {
    return take_compid(vrf, compid_key(address, family), *compid);
  }));
}

tuk_gulvatno dnx_dest_compid_delete_compid(const void* address, uint16_t vrf, uint32_t family) {
  const asic::Value destination = address_value(address, family);
  return tuk_table_bcm_error_to_gulvatno(SDK_CALL(destination, vrf, family).run([&](const asic::Call&) {
    return drop_compid(vrf, compid_key(address, family));
  }));
}

// The service keys an IPv6 address as four words in host order; this turns each word round, as between that order
// and the network's.
void dnxsdk_swap_v6_route(ipv6_addr_t* key, const ipv6_addr_t* address) {
  for (size_t word = 0; word < key->size(); ++word) (*key)[word] = ntohl((*address)[word]);
}

uint32_t bcm_ip_mask_length(uint32_t mask) { return bits_in(mask); }

uint32_t bcm_ip6_mask_length(const ipv6_addr_t& mask) {
  uint32_t length = 0;
  for (const uint32_t word : mask) length += bits_in(word);
  return length;
}

bool dnxsdk_running_with_external_tcam() { return setting::external_tcam != 0; }
bool is_platform_tcam_enabled() { return setting::external_tcam != 0; }
uint32_t fia_hal_get_tcam_type(uint32_t /*npu*/) { return setting::tcam_type; }

void dnxsdk_get_tcam_profile(uint32_t /*npu*/, uint32_t* holds_ipv4, uint32_t* holds_ipv6) {
  *holds_ipv4 = 1;
  *holds_ipv6 = setting::tcam_holds_ipv6;
}

bool dnxsdk_running_lem_scale_mode() { return setting::lem_scale_mode != 0; }
bool dnxsdk_ipv6_prefix_length_scale(const ipv6_addr_t* mask) {
  return bcm_ip6_mask_length(*mask) == setting::ipv6_host_prefix_length;
}
bool dnxsdk_running_internet_optimized_mode() { return setting::internet_optimized_mode != 0; }
bool tuk_is_mac_learn_war_enable(uint32_t /*npu*/) { return setting::mac_learn_workaround != 0; }
int is_asic_type_jericho() { return setting::generation == 1 && setting::first_asic != 0; }
