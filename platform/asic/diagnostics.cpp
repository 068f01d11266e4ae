#include "asic/diagnostics.h"

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "asic/call.h"
#include "sdk/diagnostics.h"

namespace {

std::unique_ptr<FILE, int (*)(FILE*)> shell_log(nullptr, std::fclose);

// The shell knows only its log. Any other command prints itself after a prompt.
int run_shell(uint32_t npu, std::string_view command) {
  constexpr std::string_view log_prefix = "log file=";
  if (!command.starts_with(log_prefix)) {
    if (shell_log != nullptr) std::fprintf(shell_log.get(), "BCM.%u> %s\n", npu, std::string(command).c_str());
    return BCM_E_NONE;
  }
  command.remove_prefix(log_prefix.size());
  shell_log.reset();
  if (command.ends_with(" off")) return BCM_E_NONE;
  if (!command.ends_with(" on")) return BCM_E_PARAM;
  shell_log.reset(std::fopen(std::string(command.substr(0, command.rfind(' '))).c_str(), "wxe"));
  return shell_log != nullptr ? BCM_E_NONE : BCM_E_FAIL;
}

}  // namespace

int dnxsdk_process_cmd(uint32_t npu, const char* command) {
  return SDK_CALL(npu, command).run([&](const asic::Call&) { return run_shell(npu, command); });
}

// A group's egress replications are its flood members, then its IP multicast members, each a port and an
// encapsulation.
int bcm_multicast_egress_get(uint32_t npu, uint32_t mcid, int capacity, uint32_t* ports, uint32_t* encap_ids,
                             int* count) {
  return SDK_CALL(npu, mcid, capacity).run([&](const asic::Call&) {
    if (!asic::is_npu(npu)) return BCM_E_UNIT;
    std::vector<std::pair<int64_t, int64_t>> replications;
    for (const asic::Values& member : hw::flood_member.entries_where(npu, {{"group", mcid}})) {
      const int64_t encap =
          member.find("mc_encap") != nullptr ? member.number("mc_encap") : member.number("member_encap");
      replications.emplace_back(member.number("port"), encap);
    }
    for (const asic::Values& member : hw::egress_member.entries_where(npu, {{"mcid", mcid}}))
      replications.emplace_back(member.number("port"), member.number("encap_id"));
    *count = static_cast<int>(replications.size());
    for (int i = 0; i < *count && i < capacity; ++i) {
      ports[i] = static_cast<uint32_t>(replications[i].first);
      encap_ids[i] = static_cast<uint32_t>(replications[i].second);
    }
    return replications.empty() ? BCM_E_NOT_FOUND : BCM_E_NONE;
  });
}

int fia_brisko_tap_update_db_shmem(uint64_t handle, uint32_t npu) { return SDK_CALL(handle, npu).succeed(); }

int tuk_fwdlib_init() { return SDK_CALL().succeed(); }
