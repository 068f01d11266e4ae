#include "asic/trap.h"

#include "asic/call.h"
#include "sdk/trap.h"
#include "services/settings.h"

namespace {

constexpr uint16_t gen2_first_trap_id = 0x200;
constexpr uint32_t drop_reason = 43;
// A trap's forward strength is of four bits, those of its gport.
constexpr uint32_t max_strength = 0xF;

// The punt reasons behind the entries of the IP trap cache, for IPv4 and for IPv6.
constexpr std::array<std::array<uint32_t, 2>, 4> ip_cache_reasons{
    {{drop_reason, drop_reason}, {4, 16}, {165, 166}, {167, 168}}};

uint32_t last_trap_reason = 0;

// The tag lies above those of the FEC owners.
asic::IdPool::Request request_of_reason(uint32_t reason) {
  return {.tag = uint64_t{1} << 32 | reason, .across_writes = true};
}

constexpr uint32_t trap_gport(uint32_t trap_id, uint32_t strength) {
  return 0x16000000 | (strength & 0xF) << 12 | (trap_id & 0xFFF);
}

void fetch(uint32_t npu, std::optional<uint32_t> reason, uint32_t* cpu_trap_port, uint32_t* fec_id) {
  const std::optional<asic::Values> cached = reason ? hw::trap_cache.find(npu, {*reason}) : std::nullopt;
  *cpu_trap_port = cached ? cached->number("cpu_trap_port") : 0;
  *fec_id = cached ? cached->number("fec_id") : 0;
}

}  // namespace

asic::IdPool::Request hw::trap_fec_request(uint16_t owner) {
  asic::IdPool::Request request = request_of_reason(last_trap_reason);
  request.owner = owner;
  return request;
}

int dnxsdk_trap_create(uint32_t npu, uint32_t code, uint32_t modify_on_create, uint32_t reason, uint32_t strength,
                       uint32_t attr_5, uint32_t attr_2, uint32_t attr_1, uint32_t attr_3, uint32_t attr_4,
                       uint32_t attr_6, uint32_t attr_8, uint32_t attr_7, uint32_t snoop_command,
                       uint32_t snoop_strength, uint32_t* trap_id, uint32_t* cpu_trap_port, uint32_t api,
                       int8_t profile, uint32_t profile_data) {
  return SDK_CALL(npu, code, modify_on_create, reason, strength, attr_5, attr_2, attr_1, attr_3, attr_4, attr_6, attr_8,
                  attr_7, snoop_command, snoop_strength, *trap_id, api, profile, profile_data)
      .run([&](const asic::Call& call) {
        if (strength > max_strength) return BCM_E_PARAM;
        const bool chosen = *trap_id == 0;
        if (const int rc = chosen ? hw::trap_ids.allocate(npu, request_of_reason(reason), *trap_id) : 0) return rc;
        // `modify_on_create` asks a create that finds the trap to modify it, so it also creates: with a chosen id
        // there is none to find. A snoop's trap outlives its sampler, whose delete takes only the snoop, so the next
        // sampler's create finds it there: a snoop's trap is added or modified too. Other creates refuse a trap that
        // is there.
        const bool modifies = modify_on_create != 0 || snoop_strength != 0;
        const asic::Mode mode = modifies ? asic::Mode::put : asic::Mode::insert;
        const int rc = call.store(mode, hw::trap, npu, {*trap_id});
        if (rc < 0 && chosen) hw::trap_ids.free(npu, *trap_id);
        if (rc < 0) return rc;
        hw::trap_ids.hold(npu, *trap_id);
        *cpu_trap_port = trap_gport(*trap_id, strength);
        last_trap_reason = reason;
        return BCM_E_NONE;
      });
}

int dnxsdk_rx_trap_delete(uint32_t npu, uint32_t trap_id) {
  return SDK_CALL(npu, trap_id).run([&](const asic::Call&) {
    if (!hw::trap.contains(npu, {trap_id})) return asic::is_npu(npu) ? BCM_E_NOT_FOUND : BCM_E_UNIT;
    // The create took the trap's id on the NPU, also one that the caller chose. A refused free leaves the trap.
    if (hw::trap_ids.covers(trap_id)) {
      if (const int rc = hw::trap_ids.free(npu, trap_id)) return rc;
    }
    return hw::trap.erase(npu, {trap_id});
  });
}

int dnxsdk_get_trap(uint32_t npu, uint32_t code, uint32_t trap_id) {
  // A trap is read under its id and the code that it was made for.
  return SDK_CALL(npu, code, trap_id).run([&](const asic::Call&) {
    const std::optional<asic::Values> trap = hw::trap.find(npu, {trap_id});
    return trap && trap->number("code") == code ? BCM_E_NONE : BCM_E_NOT_FOUND;
  });
}

int dnxsdk_rx_trap_update(uint32_t npu, uint16_t code, uint32_t attr_6, uint32_t attr_3, uint32_t attr_2) {
  return SDK_CALL(npu, code, attr_6, attr_3, attr_2).run([&](const asic::Call&) {
    return hw::trap.write(asic::Mode::amend, npu, {dnx_trap_code_to_trap_id(code, setting::generation == 2)},
                          {{"attr_6", attr_6}, {"attr_3", attr_3}, {"attr_2", attr_2}});
  });
}

uint16_t dnx_trap_id_to_trap_code(uint16_t trap_id, bool is_gen2) {
  return is_gen2 ? trap_id - gen2_first_trap_id : trap_id;
}

uint16_t dnx_trap_code_to_trap_id(uint16_t code, bool is_gen2) { return is_gen2 ? code + gen2_first_trap_id : code; }

int dnxsdk_fec_id_alloc_with_trap_id(uint32_t npu, uint32_t cpu_trap_port, uint32_t* fec_id, uint16_t owner) {
  return SDK_CALL(npu, cpu_trap_port, owner).run([&](const asic::Call&) {
    return hw::fec_ids.allocate(npu, hw::trap_fec_request(owner), *fec_id);
  });
}

int dnxsdk_bfd_receive_fec_set(uint8_t npu, uint32_t fec_id) {
  return SDK_CALL(npu, fec_id).put(hw::bfd_receive_fec, npu, {});
}

void dnxsdk_trap_cache_fill(uint32_t npu, uint32_t reason, uint32_t cpu_trap_port, uint32_t fec_id) {
  SDK_CALL(npu, reason, cpu_trap_port, fec_id).put(hw::trap_cache, npu, {reason});
}

void dnxsdk_trap_ip_cache_fetch(uint32_t npu, uint32_t entry, bool is_ipv6, uint32_t* cpu_trap_port, uint32_t* fec_id) {
  const bool known = entry < ip_cache_reasons.size();
  fetch(npu, known ? std::optional(ip_cache_reasons[entry][is_ipv6]) : std::nullopt, cpu_trap_port, fec_id);
}

uint32_t dnxsdk_trap_ip_cache_trap_fec_fetch(uint32_t npu, uint32_t entry, bool is_ipv6) {
  uint32_t cpu_trap_port = 0;
  uint32_t fec_id = 0;
  dnxsdk_trap_ip_cache_fetch(npu, entry, is_ipv6, &cpu_trap_port, &fec_id);
  return fec_id;
}

void dnxsdk_trap_misc_cache_fetch(uint32_t npu, uint32_t entry, uint32_t* cpu_trap_port, uint32_t* fec_id) {
  fetch(npu, entry == misc_trap_drop ? std::optional(drop_reason) : std::nullopt, cpu_trap_port, fec_id);
}

uint32_t tuk_punt_code_to_trap_id(uint32_t npu, uint32_t reason) {
  const auto traps = hw::trap.entries_where(npu, {{"reason", reason}});
  return traps.empty() ? 0 : traps.front().number("trap_id");
}

bool dnxsdk_kmrt_internal_enabled(uint32_t /*npu*/) { return setting::internal_kmrt != 0; }

int dnxsdk_rx_snoop_create(uint32_t npu, uint32_t mode, uint32_t snoop_param, uint32_t encap, uint32_t size,
                           uint32_t* snoop_command, uint32_t flags, uint32_t probability) {
  // An entry holds what it was written with, and not how its command was chosen.
  const bool with_id = (flags & rx_snoop_with_id) != 0;
  const uint32_t entry_flags = flags & ~rx_snoop_with_id;
  return SDK_CALL(npu, mode, snoop_param, encap, size, entry_flags, probability, with_id)
      .run([&](const asic::Call& call) {
        uint32_t id = with_id ? *snoop_command : 0;
        if (const int rc = id != 0 ? hw::snoop_commands.reserve(npu, id) : hw::snoop_commands.allocate(npu, id))
          return rc;
        if (const int rc = call.store(asic::Mode::insert, hw::snoop, npu, {id}); rc < 0) {
          hw::snoop_commands.free(npu, id);
          return rc;
        }
        *snoop_command = id;
        return BCM_E_NONE;
      });
}

int dnxsdk_rx_snoop_update(uint32_t npu, uint32_t mode, uint32_t snoop_param, uint32_t encap, uint32_t size,
                           uint32_t snoop_command, uint32_t probability) {
  return SDK_CALL(npu, mode, snoop_param, encap, size, snoop_command, probability).run([&](const asic::Call& call) {
    return call.store(asic::Mode::replace, hw::snoop, npu, {snoop_command});
  });
}

int dnxsdk_rx_snoop_delete(uint32_t npu, uint32_t snoop_command) {
  return SDK_CALL(npu, snoop_command).run([&](const asic::Call&) {
    if (const int rc = hw::snoop.erase(npu, {snoop_command})) return rc;
    return hw::snoop_commands.free(npu, snoop_command);
  });
}

int dnxsdk_rx_snoop_get(uint32_t npu, uint32_t snoop_command) {
  return SDK_CALL(npu, snoop_command).run([&](const asic::Call&) {
    return hw::snoop.contains(npu, {snoop_command}) ? BCM_E_NONE : BCM_E_NOT_FOUND;
  });
}

uint32_t zantrel_features_get_acl_nf_snoop_size_supported(uint8_t /*npu*/) { return setting::nf_snoop_size; }
