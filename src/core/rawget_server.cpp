// Raw diagnostics: an update runs an SDK shell command or dumps a multicast group, with the output going to one file.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <unistd.h>

#include "common/callbacks.h"
#include "sdk/diagnostics.h"
#include "tables/rawget.h"

#define OUTPUT_FILE "/tmp/bcmd_diag_op.txt"

namespace {

constexpr uint8_t last_shell_command_type = 25;
constexpr uint8_t multicast_dump_type = 26;
constexpr int max_replications = 512;

// A hyphen in the text stands for a blank.
void run_shell_command(uint32_t npu, const vog::Text<65>& text) {
  std::array<char, sizeof(text)> command{};
  std::replace_copy(text.c_str(), text.c_str() + strnlen(text.c_str(), command.size() - 1), command.begin(), '-', ' ');
  dnxsdk_process_cmd(npu, "log file=" OUTPUT_FILE " on");
  dnxsdk_process_cmd(npu, command.data());
  dnxsdk_process_cmd(npu, "log file=" OUTPUT_FILE " off");
}

void dump_multicast_group(uint32_t npu, uint32_t mcid) {
  // Anybody can write to the directory. An exclusive create follows no link that was planted there.
  const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(OUTPUT_FILE, "wxe"), std::fclose);
  if (file == nullptr) {
    const char* reason = std::strerror(errno);
    TRACE(VOG_RAWGET_ERROR__, "output file not created", reason);
    return;
  }
  std::array<uint32_t, max_replications> ports{};
  std::array<uint32_t, max_replications> encap_ids{};
  int count = 0;
  if (bcm_multicast_egress_get(npu, mcid, max_replications, ports.data(), encap_ids.data(), &count) != BCM_E_NONE)
    return;

  std::fputs("Dummy line\n", file.get());
  for (int i = 0; i < std::min(count, max_replications); ++i) {
    std::fprintf(file.get(), "[%d] [port 0x%x] [encap 0x%x] [MCID %d]\n", i, ports[i], encap_ids[i],
                 static_cast<int>(mcid));
  }
}

}  // namespace

tuk_gulvatno srv_rawget_update(vog_srv_update_context_t* ctx) {
  const srv_rawget_t request = vog_srv_base_to_rawget(ctx->new_obj);
  if (request->npu_id != request->target_npu) return result_ok;

  unlink(OUTPUT_FILE);
  if (request->command_type <= last_shell_command_type) {
    run_shell_command(request->npu_id, request->command);
  } else if (request->command_type == multicast_dump_type) {
    dump_multicast_group(request->npu_id, request->mcid);
  }
  return result_ok;
}

SUCCEEDS(rawget, create, delete)
GETS_SUCCEED(rawget)
