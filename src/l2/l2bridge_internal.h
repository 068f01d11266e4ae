// The steps that the bridge table's files share.
#pragma once

#include "common/npu.h"
#include "common/trace.h"
#include "core/global_server.h"
#include "sdk/bridge.h"
#include "sdk/global.h"
#include "tables/l2bridge.h"

inline constexpr uint32_t snoop_mode_fmq_removed = 1;
inline constexpr uint32_t snoop_mode_own_group = 2;
inline constexpr uint32_t snoop_group_count = 2;  // the own group and its copy

// Bits of `flood_disable_flags`.
inline constexpr uint32_t flooding_disabled = 0x1;
inline constexpr uint32_t flood_kind_bit = 0x4;

// Bits of `l2bridge_update_op`.
inline constexpr uint32_t rewrite_bvi_mac = 0x1;

// Bits of `made_on`: how far the create of an NPU came when it stopped, so that its retry or the bridge's delete takes
// down only that. A create that finishes leaves none.
inline constexpr uint8_t made_bridge = 0x1;       // the bridge with its groups
inline constexpr uint8_t made_recycle_lif = 0x2;  // the BVI's recycle LIF, and whatever of the BVI followed it
inline constexpr uint8_t made_outlifs = 0x4;      // the BVI's out-LIFs of BVI mode 2 with their counters
inline constexpr uint8_t made_snoop_copy = 0x8;   // the BVI's copy of the snooping group, held after an update only
inline constexpr uint8_t create_stopped = 0x80;   // set while the create runs
inline constexpr uint8_t made_everything = made_bridge | made_recycle_lif | made_outlifs;

// Bits of `unfinished_steps`: the steps of the bridge's structure that an update asked for on the NPU and did not
// finish there, by a failure or by one that stopped it before them. The framework keeps a failed update with what it
// asked for, so its retry and later updates find nothing changed: the next update there finishes these whether they
// change or not.
inline constexpr uint16_t step_snoop_groups = 0x01;   // the own snooping groups, of the bridge's ids, to make
inline constexpr uint16_t step_igmp = 0x02;           // the IGMP-snooping profile to write
inline constexpr uint16_t step_bvi_mac = 0x04;        // the BVI MAC's entries to move from `held_bvi_mac`
inline constexpr uint16_t step_bvi_mac_entry = 0x08;  // the BVI MAC's static entry to add
inline constexpr uint16_t step_snoop_copy = 0x10;     // the BVI's copy of the snooping group to make
inline constexpr uint16_t step_fmq = 0x20;            // the FMQ copy to take from the ingress groups
inline constexpr uint16_t step_snoop_leave = 0x40;    // the held snooping groups of a mode the bridge left to destroy
inline constexpr uint16_t step_egress_group = 0x80;   // the egress group to move from `held_egress_mcid`
inline constexpr uint16_t step_bvi = 0x100;  // the BVI to add or take away, once the pieces in `held_bvi` are gone
inline constexpr uint16_t step_stale_bvi_mac = 0x200;  // an old BVI MAC's static entry (`stale_bvi_mac`) to remove

inline void note_made(srv_l2bridge_t bridge, uint32_t npu, uint8_t made) {
  bridge->made_on.set(npu, bridge->made_on[npu] | made);
}

// The SDK's aging cycles are of 75 seconds.
inline uint16_t aging_time_of(uint16_t cycles) { return static_cast<uint16_t>(cycles * 75U); }

inline bridge_mcids_t groups_of(const srv_l2bridge_st& bridge) {
  return {bridge.flood_mcid, bridge.bd_egress_mcid, bridge.snoop_mcid, bridge.snoop_copy_mcid};
}

// While an L2 FIB learns for the card and this NPU does not, BVI MAC entries wait in the flush database.
inline bool waits_for_learning(uint32_t npu) {
  return npu < max_npus && G_mac_learn_enabled[npu] == 0 && G_is_l2fib_role_active != 0;
}

// The SDK's limit counts one more than the MACs allowed.
inline uint32_t limit_word(uint32_t mac_limit) { return mac_limit == 0 ? 0 : mac_limit + 1; }

// A negative SDK result as a code; other failures as they are.
inline tuk_gulvatno mapped(int rc) { return rc < 0 ? code_of(rc) : static_cast<tuk_gulvatno>(rc); }

inline bool has_mac(const srv_l2bridge_st& bridge) { return bridge.bvi_mac.get() != mac_addr_t{}; }

void record_in_flush_db(uint32_t bridge_id);

// The bridge's multicast groups in the ingress and egress accounts.
void account_groups(srv_l2bridge_t bridge, uint32_t npu, uint32_t operation, uint32_t count);

// What a take-down could not take away, by the bits of `made_on`, and the code of its first failure.
struct Remains {
  void note(uint8_t piece, tuk_gulvatno rc) {
    made |= piece;
    if (code == result_ok) code = rc;
  }

  uint8_t made = 0;
  tuk_gulvatno code = result_ok;
};

tuk_gulvatno add_bvi(srv_l2bridge_t bridge, uint32_t npu, bool snooping_copy_last);
// Takes away the pieces of a BVI that an update could not add or take away whole on the NPU (`held_bvi`).
void take_down_held_bvi(srv_l2bridge_t bridge, uint32_t npu, Remains& remains);
tuk_gulvatno create_on_npu(srv_l2bridge_t bridge, uint32_t npu);
// Takes away the bridge on the NPU: all of it, or what the create made there if it stopped.
void delete_on_npu(srv_l2bridge_t bridge, uint32_t npu);
// Makes the bridge afresh on an NPU where its create stopped, once what that made (recorded in `made`) is taken down.
tuk_gulvatno make_afresh(srv_l2bridge_t bridge, srv_l2bridge_t made, uint32_t npu);
// Takes down the bridge on the NPU as its delete does (`old`), and makes it again as its create does, unless some of it
// stays.
tuk_gulvatno program_afresh(srv_l2bridge_t bridge, srv_l2bridge_t old, uint32_t npu);
tuk_gulvatno program_igmp_snooping(srv_l2bridge_t bridge, uint32_t npu);
tuk_gulvatno program_vsi_profile(srv_l2bridge_t bridge, uint32_t npu);

// The BVI's pieces on one NPU. Each traces its failures and answers the first.
tuk_gulvatno attach_bvi(srv_l2bridge_t bridge, uint32_t npu);
int detach_bvi(srv_l2bridge_t bridge, uint32_t npu);  // answers the recycle LIF's delete
tuk_gulvatno create_proto_outlifs(srv_l2bridge_t bridge, uint32_t npu);
tuk_gulvatno delete_proto_outlifs(srv_l2bridge_t bridge, uint32_t npu);
void create_bvi_txstats(srv_l2bridge_t bridge, uint32_t npu);
void delete_bvi_txstats(srv_l2bridge_t bridge, uint32_t npu);
void account_bvi_encaps(srv_l2bridge_t bridge, uint32_t npu, bool added);
int set_orientation(srv_l2bridge_t bridge, uint32_t npu);
tuk_gulvatno replicate_flooding(srv_l2bridge_t bridge, uint32_t npu, uint32_t mcid, bool enable);
tuk_gulvatno add_mymac_entry(srv_l2bridge_t bridge, uint32_t npu);
tuk_gulvatno remove_mymac_entry(srv_l2bridge_t bridge, uint32_t npu);
