// An NPU that joins an object's mask gets the object there as a create would have made it, one that leaves keeps
// nothing of it, and its delete then takes it all away again. One case a table: the object is created on both NPUs
// and deleted, then created on NPU 0 alone, widened to both and narrowed to NPU 1.

#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

#include <unistd.h>

#include "asic/id_pool.h"
#include "drivers/drivers.h"
#include "services/inventory.h"

namespace {

using namespace linecard;
using testing::IsEmpty;
using testing::Not;

struct Join {
  const char* table;
  const char* with;                                // the object's fields
  const char* prelude = "";                        // steps that make what the object needs, on both NPUs
  const char* mask_field = "";                     // for a table whose mask is a field of its own
  std::set<std::string, std::less<>> by_npu = {};  // kinds whose ids the object keeps for each NPU: counted only
  std::set<std::string, std::less<>> stays = {};   // kinds that a delete leaves as they are
  // Kinds that NPU 0 keeps after it leaves: the card's, or those of statistics that keep the NPUs they were made for.
  std::set<std::string, std::less<>> outlives_leave = {};
  std::set<std::string, std::less<>> settings =
      {};  // tables of settings that the object writes, which are compared too
  std::set<int> generations = {1, 2};
  bool holds_nothing = false;    // a self-test table, which checks the framework's phases only
  const char* variant = "";      // names a second case of a table
  const char* update_with = "";  // what the writer says of the change of mask, for a table whose mask is a field
};

const char* const mediation_group = R"(
  - {create: ipnh, as: hop$intf, for: {intf: [10, 20]}, with: {intf: $intf, address: 10.0.$intf.1}}
  - create: ipnhgroup
    as: group
    with: {group_key: {id: 1}, num_paths: 2, num_primary_paths: 2, path_port: [11, 12],
           nexthop_next_obj_ipnh_refhdl: [$hop10, $hop20]})";

#define MEDIATION_DEVICE                                                                                        \
  "{limd_id: 1, dst_addr: 192.0.2.9, src_addr: 192.0.2.1, dscp: 46, nh_tunnel_id: 0x101, li_tunnel_id: 0x102, " \
  "resolve_intf: 20, nhgroup_hdl: $group}"

const char* const next_hops = R"(
  - {create: llnh, as: neighbour$i, for: {i: 1..2}, with: {intf: $i, mac_addr: "02:00:00:00:00:0$i"}}
  - {create: ipnh, as: hop$i, for: {i: 1..2}, with: {intf: $i, address: 192.0.2.$i, llnh_refhdl: $neighbour$i}}
  - {create: ip6nh, as: hop6, with: {intf: 1, address: "fe80::1", llnh_refhdl: $neighbour1}})";

const char* const next_hops_group = R"(
  - {create: llnh, as: neighbour, with: {intf: 1, mac_addr: "02:00:00:00:00:01"}}
  - {create: ipnh, as: hop, with: {intf: 1, address: 192.0.2.1, llnh_refhdl: $neighbour}}
  - create: ipnhgroup
    as: group
    with: {group_key: {id: 1}, num_paths: 3, num_primary_paths: 3, path_port: [11, 12, 13],
           nexthop_next_obj_ipnh_refhdl: [$hop, $hop, $hop]})";

const char* const subscriber_interface = R"(
  - {create: extlif, for: {ifh: [0x100, 0x101], npu: 0..1}, with: {ifhandle: $ifh, npu_id: $npu}}
  - create: l2intf
    with: {intf: 0x101, parent_intf: 0x100, port_intf: 0x100, npu_mask: 3, l2_port_id: 7, gport_id_lif: 0x802345,
           vlan_port_gport: 0x44802345, match_criteria: 3, match_encap_list: {count: 1, entries: [{vlan: 10, tpid: 0x8100}]}})";

// clang-format off
const Join joins[] = {
    {"ipvrf", "{vrf: 1, recycle_rif: 4094, recycle_lif: 0x2101, recycle_encap_id: 0x40002201}"},
    {"iproute", "{vrf: 1, address: 198.51.100.0, mask: /24, nh_fec: $punt43.trap_fec_id}"},
    {"ip6route", "{vrf: 1, address: \"2001:db8::\", mask: /32, nh_fec: $punt43.trap_fec_id}"},
    {"llnh", "{intf: 1, mac_addr: \"02:00:00:00:00:01\"}"},
    {"macnh", "{vsi_npd: 1, mac_addr: \"02:00:00:00:00:03\", encap_id: 0x1234}"},
    {"protectnh", "{intf: 1}"},
    {"nhprotect", "{protect_id: 1, protection_mode: 1}"},
    {"ipnhgroup", "{group_key: {id: 1}, num_paths: 2, num_primary_paths: 2, path_port: [11, 12],\n"
                  "nexthop_next_obj_ipnh_refhdl: [$hop1, $hop2]}", next_hops},
    {"ip6nhgroup", "{group_key: {id: 1}, num_paths: 1, num_primary_paths: 1, path_port: [11], next_obj_ip6nh_refhdl: [$hop6]}", next_hops},
    // Its recycle ids are the card's resource service's.
    {"redirectvrf", "{vrf_id: 1, client_refcount: {0: 1}}", "", "", {}, {},
     {"redirect_encap_ids", "redirect_lifs", "redirect_rifs"}},
    {"l2protect", "{instance_id: 3, instance_state: 1, protect_state: 1}", "", "", {"l2_failover"}},
    {"erpl2protect", "{instance_id: 4, instance_state: 1}", "", "", {"l2_failover"}},
    {"l2brmac", "{vsi: 50, mac_addr: \"02:00:00:00:02:02\", mac_flags: 1, dest_fec: 0xFFFFFFFF, dest_gport: 0x4000007}",
     "  - {create: l2bridge, with: {bridge_id: 5, vsi: 50, flood_mcid: 5000}}"},
    {"srv6sid", "{sid: \"fc00:0:1:1::\", sid_mask: /64, action: 3}"},
    // The update writes the ext-LIF of an NPU that joins, which the client has made.
    {"l3intf", "{ifh: 16, l3a_intf_id: 0x123, l3a_mtu: 1500, ipv4_enable: 1, ipv6_enable: 1}",
     "  - {create: extlif, for: {npu: 0..1}, with: {ifhandle: 16, npu_id: $npu}}", "npu_mask"},
    {"l2bridge", "{bridge_id: 5, vsi: 50, flood_mcid: 5000}"},
    // The first generation reserves its recycle ids on every NPU of the card, and releases them with the object.
    {"srv6_global", "{instance: 1, sip: 2001:db8::1, locator: \"fc00:0:1::\", usid_block: \"fc00::\", prefix_len: 48}",
     "", "", {}, {}, {"encap_ids", "fec_ids", "srv6_recycle_ids", "srv6_recycle_rifs"}},
    // The second generation's first node sets up a recycle path that all share and that outlives them.
    {"mplsmdtbud", "{mdt_id: 1, vrf: 5, tunnel_rif: 4094, lif_grid: 0x6001, encap_id: 0x40003001, encap_stats_count: 1}",
     "  - {create: mplsmdtbud, as: first, with: {mdt_id: 9, vrf: 8, tunnel_rif: 300, lif_grid: 0x6009}}\n"
     "  - delete: $first"},
    {"ipsub", "{intf: 0x101, ipsub_addr: \"2001:db8::9\"}", subscriber_interface},
    {.table = "elif", .with = "{ifhandle: 1, lif: 9, program: 1, stats_id_arr: [5, 6]}", .settings = {"lif_attributes"}},
    {"l2dhcp", "{inlif: 0x44802345, sip_addr: 10.0.0.1, src_mac: 0x020000000001}", subscriber_interface},
    {"urpfintf", "{list_id: 1, next_obj_ipnhgroup_refkey: $group, num_interfaces: 2, interfaces: [0x100, 0x108]}",
     "  - {create: ipnhgroup, as: group, with: {group_key: {id: 1}, num_paths: 2, num_primary_paths: 2,\n"
     "                                        punt_refhdl: [$punt4, $punt165]}}"},
    {"l2bridgeolist", "{bridge_ref: 5, peer: 0x0A000001, label: 24002, fgid: 5000, is_mpls: 1, label2: 24003}",
     "  - {create: l2bridge, with: {bridge_id: 5, vsi: 50, flood_mcid: 5000}}"},
    {"l2macstatic", "{bd_id: 5, mac_addr: \"02:00:00:00:01:01\", l2bridge_refhdl: $bridge, vsi: 50, port: 11, static_flag: 1,"
                    " dest_encap: 0x1234}", R"(
  - {update: $settings$npu, for: {npu: 0..1}, with: {operation: 2, mac_learn_enable: 1, l2fib_role_active: 1}}
  - {create: l2bridge, as: bridge, with: {bridge_id: 5, vsi: 50, flood_mcid: 5000}})"},
    {"spansession", "{session_id: 4, rx_port: 7, is_rx_dst_valid: 1, is_tx_dst_valid: 1}", "", "", {"mirror_destination"}},
    // A sampler's trap stays after it.
    {"sampler", "{sampler_id: 1, pd_sampler_id: 0, snoop_param: 0x77}",
     "  - {create: sampler, with: {sampler_id: 2, pd_sampler_id: 0}}\n  - {delete: sampler, with: {sampler_id: 2}}", "",
     {}, {"trap"}},
    // The target VRF's redirect object is on NPUs of its own.
    {"ippbr", "{rule_id: 1, stats_key: 1, sequence: 1, vrf: 1, is_v4: 1, target_vrf: 10, recycle_encap_id: 0x3001}", "",
     "", {"tcam_entry"}, {}, {"counter", "counter_ids", "fec", "fec_ids", "recycle_decap", "recycle_egress",
                              "recycle_encap", "redirect_encap_ids", "redirect_lifs", "redirect_rifs", "tunnel_rif"}},
    {"limd", MEDIATION_DEVICE, mediation_group, "", {"fec", "fec_ids"}},  // an LI FEC id for each NPU
    {"litap", "{tap_id: 1, entry_count: 8, protocol: 17, src_port_low: 3, src_port_high: 12, dst_port_low: 6, dst_port_high: 9,"
              " priority: 10, li_fec_id: [$device.li_fec_id.0, $device.li_fec_id.1]}",
     "  - {create: ipnh, as: hop$intf, for: {intf: [10, 20]}, with: {intf: $intf, address: 10.0.$intf.1}}\n"
     "  - {create: ipnhgroup, as: group, with: {group_key: {id: 1}, num_paths: 2, num_primary_paths: 2, path_port: [11, 12],"
     " nexthop_next_obj_ipnh_refhdl: [$hop10, $hop20]}}\n"
     "  - {create: limd, as: device, with: " MEDIATION_DEVICE "}",
     "", {"tcam_entry"}},
    {"puntkmrtpolicer", "{domain: 1, index: 5, rate: 64000, burst: 1000}"},
    // Its counter on an NPU that joins is one that its statistics take then, under an id of their own.
    {"puntstormcontrol", "{intf: 0x100, punt_type: 1, intf_kind: 1, sys_port: 0x45, port_in_lif: 0x800123,"
                         " has_port_fields: 1, rate: 1000, burst: 64}", "", "", {"counter", "tcam_entry"}, {},
     {"counter", "counter_ids", "kmrt_dynamic_policers"}},
    // Its receive counter has an id of each NPU, which its entries name, and the NPU that stays rewrites them as an update.
    {"mplslabel", "{in_label: 24001, lsp_label_action: 2, fec_id: $group.ldi_fec_id.0, class_mask: 0x8005,"
                  " rx_stats_enable: 1}", next_hops_group, "npu_mask", {"counter", "mpls_label", "mpls_label_counter"}},
    // Entry ids are the NPU's own. The policies are on the NPUs of their punt NPU mask that their mask holds, and the
    // compression of an address is the card's.
    {"ippuntpolicy", "{protocol: 17, dst_addr: 192.0.2.254, dst_mask: 255.255.255.255, vrf: 1, trap_dest: 0x16003025,"
                     " trap_strength: 2, traffic_class: 5, priority: 10, punt_npu_mask: 3}", "", "", {"tcam_entry"}, {},
     {"counter", "counter_ids", "compressed_address", "dest_compids"}},
    {"ip6puntpolicy", "{protocol: 17, dst_addr: \"2001:db8::fe\", vrf: 1, trap_dest: 0x16003025, trap_strength: 2,"
                      " traffic_class: 5, priority: 10, punt_npu_mask: 3}", "", "", {"tcam_entry"}, {},
     {"counter", "counter_ids"}},
    {"isispuntpolicy", "{punt_code: 105, trap_dest: 0x16003025, traffic_class: 3, policer_id: 0x5010, punt_npu_mask: 3}",
     "", "", {"tcam_entry"}, {}, {"counter", "counter_ids"}},
    {.table = "testda", .with = "{key: 1}", .holds_nothing = true},
    {.table = "testnpurc", .with = "{key: 1}", .holds_nothing = true},
    {.table = "testasyncnhg", .with = "{key: 1}", .holds_nothing = true},
    {.table = "testsyncmctblstats", .with = "{key: 1}", .holds_nothing = true},
    {.table = "testsyncmcastoor", .with = "{key: 1}", .holds_nothing = true},
    {.table = "testasyncoor", .with = "{key: 1, error_inject: 1}", .holds_nothing = true},
    {.table = "testasyncupdate", .with = "{key: 1}", .holds_nothing = true},
    {.table = "test_ddel_q", .with = "{key: 1}", .holds_nothing = true},
    {.table = "testay", .with = "{key_ay: 1}", .holds_nothing = true},
    {.table = "testreliablenotif", .with = "{key: 1}", .holds_nothing = true},
    {.table = "l2bridge", .with = "{bridge_id: 7, vsi: 70, flood_mcid: 7000, is_bvi: 1, bvi_ifh: 0x907, bvi_rif: 17}",
     .variant = "_bvi"},
    // An update without a LIF writes nothing, where a create writes the attributes all the same.
    {.table = "elif", .with = "{ifhandle: 2, lif: 0, program: 1, stats_id_arr: [5, 6]}", .settings = {"lif_attributes"},
     .variant = "_without_lif"},
    // The multicast FEC id is the card's, and so is the egress under it; its receive statistics count on every NPU.
    {.table = "mplslabel", .with = "{in_label: 24002, lsp_label_action: 0, fec_id: 0x4100, lsm_group: 7}",
     .mask_field = "npu_mask", .by_npu = {"mpls_label"}, .outlives_leave = {"counter", "counter_ids", "fec"},
     .variant = "_multicast"},
    {.table = "l2bridgeolist",
     .with = "{bridge_ref: 5, peer: 0x0A000002, fgid: 5000, is_srv6: 1, tunnel_id: 0x5000, tunnel_param: 0x12345,"
             " srv6_sid: \"2001:db8::1\"}",
     .prelude = "  - {create: l2bridge, with: {bridge_id: 5, vsi: 50, flood_mcid: 5000}}", .variant = "_srv6"},
    // The first generation's E-tree root tunnel is named by its LIF, which an update asks for anew.
    {.table = "l2bridgeolist",
     .with = "{bridge_ref: 5, peer: 0x0A000003, label: 24004, fgid: 5000, is_mpls: 1, etree_enabled: 1,"
             " etree_label: 24005}",
     .prelude = "  - {create: l2bridge, with: {bridge_id: 5, vsi: 50, flood_mcid: 5000}}", .generations = {1},
     .variant = "_etree"},
    {.table = "mplsmdtbud",
     .with = "{mdt_id: 2, vrf: 5, tunnel_rif: 4095, lif_grid: 0x6002, encap_id: 0x40003002, mdt_ifh: 0x300}",
     .outlives_leave = {"ingress_mcid_ids"}, .variant = "_mdt_interface"},
    // The writer tells of the port's move among the NPUs. Its learn FEC is on every NPU of the card.
    {.table = "l2bridgeport",
     .with = "{bport_ifh: 0x101, l2intf_refkey: $sub, member_count: 1, vsi: 50, xid: 1, gport_lif: 0x44802341,"
             " pp_port: 13, sys_port: 13, flood_mcid: 5000}",
     .prelude = R"(
  - {create: extlif, for: {ifh: [0x100, 0x101], npu: 0..1}, with: {ifhandle: $ifh, npu_id: $npu}}
  - {create: l2port, with: {intf: 0x100, port_type: 1, npu_mask: 3, pp_port_id: 13}}
  - create: l2intf
    as: sub
    with: {intf: 0x101, parent_intf: 0x100, port_intf: 0x100, npu_mask: 3, l2_port_id: 13, gport_id_lif: 0x802341}
  - {create: l2bridge, with: {bridge_id: 5, vsi: 50, flood_mcid: 5000}})",
     .mask_field = "npu_mask", .outlives_leave = {"fec", "fec_ids"}, .update_with = "bport_update_op: 0x100"},
};
// clang-format on

// An entry's values, less those that only say how it was written: an update rewrites what it keeps.
std::string values_of(const asic::Table& table, const asic::Values& entry) {
  static const std::regex how_written(" (replace|replay|is_update|with_id|modify|retry)=[^ ]+");
  std::string text = std::regex_replace(entry_text(table, entry), how_written, "");
  if (text.ends_with(" ->")) text.resize(text.size() - 3);  // nothing but how it was written
  return text;
}

// What the card holds beyond the set-up, by kind and by NPU (of the first three): hardware entries with their values,
// ids, and on NPU 0 also what belongs to no NPU, unless that is left out.
constexpr uint32_t npus_seen = 3;
using Holdings = std::map<std::string, std::array<std::multiset<std::string>, npus_seen>, std::less<>>;

Holdings holdings(const std::set<std::string, std::less<>>& settings = {}, bool with_card = true) {
  Holdings found;
  for (const asic::Table* table : asic::Table::all()) {
    // Settings are overwritten and never removed, so they count only where asked for.
    if (table->options().settings && !settings.contains(table->name())) continue;
    for (uint32_t npu = 0; npu < npus_seen; ++npu) {
      for (const asic::Values& entry : table->entries(npu)) {
        found[std::string(table->name())][npu].insert(values_of(*table, entry));
      }
    }
  }
  for (const services::Item& item : services::take_inventory()) {
    if (asic::Table::named(item.kind) != nullptr) continue;
    uint32_t npu = 0;
    std::string detail = item.detail;
    if (detail.starts_with("on NPU ") && detail.size() > 9) {
      npu = detail[7] - '0';
      detail.erase(0, 9);
    } else if (!with_card) {
      continue;
    }
    if (npu < npus_seen) found[item.kind][npu].insert(detail);
  }
  return found;
}

Holdings beyond(const Holdings& now, const Holdings& before) {
  Holdings added;
  for (const auto& [kind, on_npus] : now) {
    for (uint32_t npu = 0; npu < npus_seen; ++npu) {
      std::multiset<std::string> left = on_npus[npu];
      if (const auto earlier = before.find(kind); earlier != before.end()) {
        for (const std::string& item : earlier->second[npu]) {
          if (const auto same = left.find(item); same != left.end()) left.erase(same);
        }
      }
      if (!left.empty()) added[kind][npu] = std::move(left);
    }
  }
  return added;
}

std::string listed(const std::multiset<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += "\n    " + item;
  return text.empty() ? " nothing" : text;
}

// Ids that an NPU takes for itself: an NPU that joins takes its own, and only FEC and ECMP ids are the card's.
bool is_by_npu(const std::string& kind) {
  const asic::IdPool* pool = asic::IdPool::named(kind);
  return pool != nullptr && kind != "fec_ids" && kind != "ecmp_ids";
}

// Where the object made on both NPUs is alike on both, the widened one is too; and it holds as much on each.
void expect_alike(const Join& join, const Holdings& both, const Holdings& widened) {
  std::set<std::string, std::less<>> kinds;
  for (const auto& [kind, on_npus] : both) kinds.insert(kind);
  for (const auto& [kind, on_npus] : widened) kinds.insert(kind);
  const std::array<std::multiset<std::string>, npus_seen> none;
  for (const std::string& kind : kinds) {
    const auto& made = both.contains(kind) ? both.at(kind) : none;
    const auto& grown = widened.contains(kind) ? widened.at(kind) : none;
    for (uint32_t npu = 0; npu < 2; ++npu) {
      EXPECT_EQ(grown[npu].size(), made[npu].size())
          << kind << " on NPU " << npu << ", made on both:" << listed(made[npu])
          << "\n  widened:" << listed(grown[npu]);
    }
    // Settings hold no ids, so each NPU's are those of the object made on both.
    if (join.settings.contains(kind)) {
      for (uint32_t npu = 0; npu < 2; ++npu) {
        EXPECT_EQ(grown[npu], made[npu]) << kind << " on NPU " << npu << ", made on both:" << listed(made[npu])
                                         << "\n  widened:" << listed(grown[npu]);
      }
    }
    if (made[0] == made[1] && !join.by_npu.contains(kind) && !is_by_npu(kind)) {
      EXPECT_EQ(grown[1], grown[0]) << kind << " of the widened object, on NPU 0:" << listed(grown[0])
                                    << "\n  on NPU 1:" << listed(grown[1]);
    }
  }
}

std::string scenario_text(const Join& join) {
  const std::string mask_field = join.mask_field;
  const auto create = [&](const char* name, int mask) {
    std::string with = join.with;
    if (!mask_field.empty()) with = "{" + mask_field + ": " + std::to_string(mask) + ", " + with.substr(1);
    return "  - {create: " + std::string(join.table) + ", as: " + name +
           (mask_field.empty() ? ", npu_mask: " + std::to_string(mask) : "") + ", with: " + with + "}\n";
  };
  const auto narrow = [&](int mask) {
    const std::string told = *join.update_with != 0 ? ", " + std::string(join.update_with) : "";
    return mask_field.empty()
               ? "  - {update: $widened, npu_mask: " + std::to_string(mask) + "}\n"
               : "  - {update: $widened, with: {" + mask_field + ": " + std::to_string(mask) + told + "}}\n";
  };
  const std::string widen = narrow(3);
  return "title: " + std::string(join.table) + " gains an NPU\n" +
         "include: " + (scenario_directory / "common/base.yaml").string() + "\n" + "steps:\n" + join.prelude +
         "\n  - baseline\n" + create("both", 3) + "  - end_batch\n  - delete: $both\n  - end_batch\n" +
         create("widened", 1) + widen + "  - end_batch\n" + narrow(2) + "  - end_batch\n";
}

struct Case {
  const Join* join;
  int generation;
};

void PrintTo(const Case& subject, std::ostream* out) {
  *out << subject.join->table << ", generation " << subject.generation;
}

std::vector<Case> cases() {
  std::vector<Case> found;
  for (const Join& join : joins) {
    for (const int generation : join.generations) found.push_back({&join, generation});
  }
  return found;
}

class JoiningNpus : public testing::TestWithParam<Case> {
 protected:
  ~JoiningNpus() override { std::filesystem::remove(file_); }

  Scenario read(const Join& join) {
    std::ofstream(file_) << scenario_text(join);
    return read_scenario(file_);
  }

 private:
  std::string file_ = testing::TempDir() + "joining-" + std::to_string(getpid()) + ".yaml";
};

TEST_P(JoiningNpus, GetTheObjectAsACreateMakesItAndItsDeleteTakesItAway) {
  Scenario scenario = read(*GetParam().join);
  Holdings before;
  Holdings both;
  // The last ten steps: baseline, create and end, delete and end, create, widen and end, narrow and end.
  const size_t first = scenario.steps.size() - 10;
  const auto at = [&](size_t index, Action action) {
    scenario.steps.insert(scenario.steps.begin() + static_cast<ptrdiff_t>(first + index),
                          {.place = "here", .action = std::move(action)});
  };
  const Join& join = *GetParam().join;
  // NPU 0 then leaves, and keeps nothing of the object.
  at(10, [&](Player&) {
    for (const auto& [kind, on_npus] : beyond(holdings({}, /*with_card=*/false), before)) {
      if (!join.stays.contains(kind) && !join.outlives_leave.contains(kind)) {
        EXPECT_THAT(on_npus[0], IsEmpty()) << kind << " on NPU 0, which has left";
      }
    }
  });
  at(8, [&](Player&) { expect_alike(join, both, beyond(holdings(join.settings), before)); });
  at(5, [&](Player&) {
    Holdings left = beyond(holdings(), before);
    for (const std::string& kind : join.stays) left.erase(kind);
    EXPECT_THAT(left, IsEmpty()) << "the object made on both NPUs left something";
  });
  at(3, [&](Player&) { both = beyond(holdings(join.settings), before); });
  at(1, [&](Player&) { before = holdings(join.settings); });

  std::ostringstream out;
  EXPECT_TRUE(play(scenario, {.generation = GetParam().generation}, out).passed()) << out.str();
  if (!GetParam().join->holds_nothing) {
    EXPECT_THAT(both, Not(IsEmpty())) << "the object made nothing";
  }
  for (const asic::IdPool* pool : asic::IdPool::all()) {
    EXPECT_EQ(pool->bad_frees(), 0) << pool->name() << " was asked to free ids that were not held\n" << out.str();
  }
}

std::string case_name(const testing::TestParamInfo<Case>& info) {
  return std::string(info.param.join->table) + info.param.join->variant + "_gen" +
         std::to_string(info.param.generation);
}

INSTANTIATE_TEST_SUITE_P(Tables, JoiningNpus, testing::ValuesIn(cases()), case_name);

// On a card of three NPUs, an update that two NPUs join and one of them cannot take the ids that the object holds for
// the card is given up, as a create that cannot take its ids there programs nothing: the other joining NPU gives back
// what it took, and a later widening finds the ids free to take. A table whose create programs the NPUs that have
// their ids when another has not instead joins the NPU that could take them, and the other stays out of its mask until
// the widening.
struct GivenUp {
  const char* table;
  const char* with;
  const char* prelude = "";
  const char* mask_field = "";
  int generation = 2;
  bool joins_where_it_can = false;
};

// clang-format off
const GivenUp given_up[] = {
    {"l2protect", "{instance_id: 3, instance_state: 1, protect_state: 1}"},
    {"erpl2protect", "{instance_id: 4, instance_state: 1}"},
    {"limd", MEDIATION_DEVICE, mediation_group},
    {"mplsmdtbud", "{mdt_id: 2, vrf: 5, tunnel_rif: 4095, lif_grid: 0x6002, encap_id: 0x40003002, mdt_ifh: 0x300}"},
    {"mplsmdtbud", "{mdt_id: 1, vrf: 5, tunnel_rif: 4094, lif_grid: 0x6001, encap_id: 0x40003001}", "", "", 1},
    {"mplslabel", "{in_label: 24002, lsp_label_action: 0, fec_id: 0x4100, lsm_group: 7}", "", "npu_mask"},
    {"mplslabel", "{in_label: 24002, lsp_label_action: 0, fec_id: 0x4100, lsm_group: 7}", "", "npu_mask", 1},
    {"ipvrf", "{vrf: 1, recycle_rif: 4094, recycle_lif: 0x2101, recycle_encap_id: 0x40002201}", "", "", 2, true},
    {"ipvrf", "{vrf: 1, recycle_rif: 4094, recycle_lif: 0x2101, recycle_encap_id: 0x40002201}", "", "", 1, true},
    {"ipnhgroup", "{group_key: {id: 1}, num_paths: 2, num_primary_paths: 2, path_port: [11, 12],\n"
                  "nexthop_next_obj_ipnh_refhdl: [$hop1, $hop2]}", next_hops, "", 2, true},
    {"ipnhgroup", "{group_key: {id: 1}, num_paths: 2, num_primary_paths: 2, path_port: [11, 12],\n"
                  "nexthop_next_obj_ipnh_refhdl: [$hop1, $hop2]}", next_hops, "", 1, true},
    {"ip6nhgroup", "{group_key: {id: 1}, num_paths: 1, num_primary_paths: 1, path_port: [11], next_obj_ip6nh_refhdl: [$hop6]}",
     next_hops, "", 2, true},
    {"ip6nhgroup", "{group_key: {id: 1}, num_paths: 1, num_primary_paths: 1, path_port: [11], next_obj_ip6nh_refhdl: [$hop6]}",
     next_hops, "", 1, true},
};
// clang-format on

void PrintTo(const GivenUp& join, std::ostream* out) { *out << join.table << ", generation " << join.generation; }

std::string given_up_text(const GivenUp& join) {
  const std::string mask_field = join.mask_field;
  const auto write = [&](const std::string& verb, int mask, const std::string& rest) {
    std::string with = verb == "create" ? std::string(join.with) : "{}";
    if (!mask_field.empty()) {
      with = "{" + mask_field + ": " + std::to_string(mask) + (with == "{}" ? "}" : ", " + with.substr(1));
    }
    const std::string subject = verb == "create" ? std::string(join.table) + ", as: object" : "$object";
    return "  - {" + verb + ": " + subject + (mask_field.empty() ? ", npu_mask: " + std::to_string(mask) : "") +
           ", with: " + with + rest + "}\n";
  };
  return "title: " + std::string(join.table) + " cannot be had on one of two joining NPUs\n" +
         "include: " + (scenario_directory / "common/base.yaml").string() + "\n" + "card: {npus: 3}\n" + "steps:\n" +
         join.prelude + "\n  - baseline\n" + write("create", 1, "") +
         "  - {inject: dnxsdk_fec_id_allocate, npu: 2, result: -14}\n" +
         write("update", 7, ", result: out_of_resource") + "  - lift_faults\n  - end_batch\n" + write("update", 7, "") +
         "  - end_batch\n";
}

class GivenUpJoins : public testing::TestWithParam<GivenUp> {
 protected:
  ~GivenUpJoins() override { std::filesystem::remove(file_); }
  std::string file_ = testing::TempDir() + "given-up-" + std::to_string(getpid()) + ".yaml";
};

TEST_P(GivenUpJoins, LeaveNothingOnTheNpuThatCouldJoin) {
  std::ofstream(file_) << given_up_text(GetParam());
  Scenario scenario = read_scenario(file_);
  Holdings made;
  // The last eight steps: baseline, create, inject, update, lift, end; then the widening and its end.
  const size_t first = scenario.steps.size() - 8;
  const auto at = [&](size_t index, Action action) {
    scenario.steps.insert(scenario.steps.begin() + static_cast<ptrdiff_t>(first + index),
                          {.place = "here", .action = std::move(action)});
  };
  const GivenUp& join = GetParam();
  // The NPU that the widening programs, which the given-up update left as it was.
  const uint32_t left_out = join.joins_where_it_can ? 2 : 1;
  const auto holds_on = [](const Holdings& found, uint32_t npu) {
    return std::ranges::any_of(found, [&](const auto& kind) { return !kind.second[npu].empty(); });
  };
  at(8, [&](Player&) {
    EXPECT_TRUE(holds_on(beyond(holdings(), made), left_out)) << "the widening made nothing on NPU " << left_out;
  });
  at(6, [&](Player&) {
    const Holdings added = beyond(holdings(), made);
    for (const auto& [kind, on_npus] : added) {
      EXPECT_THAT(on_npus[left_out], IsEmpty()) << kind << " on NPU " << left_out << " after the update";
    }
    if (join.joins_where_it_can) {
      EXPECT_TRUE(holds_on(added, 1)) << "NPU 1, which could join, has nothing";
    }
  });
  at(2, [&](Player&) { made = holdings(); });

  std::ostringstream out;
  EXPECT_TRUE(play(scenario, {.generation = join.generation}, out).passed()) << out.str();
  for (const asic::IdPool* pool : asic::IdPool::all()) {
    EXPECT_EQ(pool->bad_frees(), 0) << pool->name() << " was asked to free ids that were not held\n" << out.str();
  }
}

std::string given_up_name(const testing::TestParamInfo<GivenUp>& info) {
  return std::string(info.param.table) + "_gen" + std::to_string(info.param.generation);
}

INSTANTIATE_TEST_SUITE_P(Tables, GivenUpJoins, testing::ValuesIn(given_up), given_up_name);

// An NPU that an object leaves, whose delete there fails, stays in the object's mask with what it holds there, as a
// delete that fails keeps the object: the delete then takes it all away, and frees nothing twice.
struct Stuck {
  const char* table;
  const char* with;
  const char* prelude;
  const char* mask_field;
  const char* fails;  // the SDK function whose call on NPU 1 fails
  int generation;
};

// clang-format off
const Stuck stuck[] = {
    {"ip6nhgroup", "{group_key: {id: 1}, num_paths: 1, num_primary_paths: 1, path_port: [11], next_obj_ip6nh_refhdl: [$hop6]}",
     next_hops, "", "dnxsdk_l3_fec_delete", 1},
    {"ip6nhgroup", "{group_key: {id: 1}, num_paths: 1, num_primary_paths: 1, path_port: [11], next_obj_ip6nh_refhdl: [$hop6]}",
     next_hops, "", "dnxsdk_l3_fec_delete", 2},
    {"nhprotect", "{protect_id: 1, protection_mode: 1}", "", "", "dnxsdk_protection_id_delete", 1},
    {"nhprotect", "{protect_id: 1, protection_mode: 1}", "", "", "dnxsdk_protection_id_delete", 2},
    {"protectnh", "{intf: 1}", "", "", "dnxsdk_protection_id_delete", 1},
    {"protectnh", "{intf: 1}", "", "", "dnxsdk_protection_id_delete", 2},
    {"ipsub", "{intf: 0x101, ipsub_addr: \"2001:db8::9\"}", subscriber_interface, "", "dnxsdk_ipsub_delete", 1},
    {"ipsub", "{intf: 0x101, ipsub_addr: \"2001:db8::9\"}", subscriber_interface, "", "dnxsdk_ipsub_delete", 2},
    {"srv6sid", "{sid: \"fc00:0:1:1::\", sid_mask: /64, action: 3}", "", "", "dnxsdk_srv6_term_delete", 1},
    {"srv6sid", "{sid: \"fc00:0:1:1::\", sid_mask: /64, action: 3}", "", "", "dnxsdk_j2_srv6_term_delete", 2},
    {"iproute", "{vrf: 1, address: 198.51.100.0, mask: /24, nh_fec: $punt43.trap_fec_id}", "", "",
     "dnxsdk_l3_ipv4_leaf_delete", 1},
    {"iproute", "{vrf: 1, address: 198.51.100.0, mask: /24, nh_fec: $punt43.trap_fec_id}", "", "",
     "dnxsdk_l3_ipv4_leaf_delete", 2},
    {"ipvrf", "{vrf: 1, recycle_rif: 4094, recycle_lif: 0x2101, recycle_encap_id: 0x40002201}", "", "",
     "dnxsdk_recycle_encap_delete", 1},
    {"ipvrf", "{vrf: 1, recycle_rif: 4094, recycle_lif: 0x2101, recycle_encap_id: 0x40002201}", "", "",
     "dnxsdk_recycle_encap_delete_j2", 2},
    {"llnh", "{intf: 1, mac_addr: \"02:00:00:00:00:01\"}", "", "", "dnxsdk_l3_encap_delete", 1},
    {"llnh", "{intf: 1, mac_addr: \"02:00:00:00:00:01\"}", "", "", "dnxsdk_l3_encap_delete", 2},
    {"macnh", "{vsi_npd: 1, mac_addr: \"02:00:00:00:00:03\", encap_id: 0x1234}", "", "", "dnxsdk_l3_encap_delete", 1},
    {"macnh", "{vsi_npd: 1, mac_addr: \"02:00:00:00:00:03\", encap_id: 0x1234}", "", "", "dnxsdk_l3_encap_delete", 2},
    {"l3intf", "{ifh: 16, l3a_intf_id: 0x123, l3a_mtu: 1500, ipv4_enable: 1, ipv6_enable: 1}",
     "  - {create: extlif, for: {npu: 0..1}, with: {ifhandle: 16, npu_id: $npu}}", "npu_mask", "dnxsdk_l3_intf_delete", 1},
    {"l3intf", "{ifh: 16, l3a_intf_id: 0x123, l3a_mtu: 1500, ipv4_enable: 1, ipv6_enable: 1}",
     "  - {create: extlif, for: {npu: 0..1}, with: {ifhandle: 16, npu_id: $npu}}", "npu_mask", "dnxsdk_l3_intf_delete", 2},
    {"spansession", "{session_id: 4, is_rx_dst_valid: 1, rx_port: 12, is_tx_dst_valid: 1, tx_port: 13}", "", "",
     "dnxsdk_spansession_destination_delete", 1},
    {"spansession", "{session_id: 4, is_rx_dst_valid: 1, rx_port: 12, is_tx_dst_valid: 1, tx_port: 13}", "", "",
     "dnxsdk_spansession_destination_delete", 2},
    {"litap", "{tap_id: 1, entry_count: 1, protocol: 6}", "", "", "dnx_filter_field_entry_delete", 1},
    {"litap", "{tap_id: 1, entry_count: 1, protocol: 6}", "", "", "dnx_filter_field_entry_delete", 2},
    {"limd", "{limd_id: 1, nh_tunnel_id: 0x101, li_tunnel_id: 0x102}", "", "", "dnxsdk_tunnel_initiator_delete", 1},
    {"limd", "{limd_id: 1, nh_tunnel_id: 0x101, li_tunnel_id: 0x102}", "", "", "dnxsdk_l3_fec_delete", 2},
};
// clang-format on

void PrintTo(const Stuck& join, std::ostream* out) { *out << join.table << ", generation " << join.generation; }

std::string stuck_text(const Stuck& join) {
  const std::string mask_field = join.mask_field;
  const auto write = [&](const std::string& verb, int mask, const std::string& rest) {
    std::string with = verb == "create" ? std::string(join.with) : "{}";
    if (!mask_field.empty()) {
      with = "{" + mask_field + ": " + std::to_string(mask) + (with == "{}" ? "}" : ", " + with.substr(1));
    }
    const std::string subject = verb == "create" ? std::string(join.table) + ", as: object" : "$object";
    return "  - {" + verb + ": " + subject + (mask_field.empty() ? ", npu_mask: " + std::to_string(mask) : "") +
           ", with: " + with + rest + "}\n";
  };
  return "title: " + std::string(join.table) + " cannot be deleted on the NPU that it leaves\n" +
         "include: " + (scenario_directory / "common/base.yaml").string() + "\n" + "steps:\n" + join.prelude +
         "\n  - baseline\n" + write("create", 3, "") + "  - end_batch\n" + "  - {inject: " + join.fails +
         ", npu: 1}\n" + write("update", 1, ", result: any") + "  - lift_faults\n  - end_batch\n" +
         "  - delete: $object\n  - end_batch\n";
}

class StuckLeaves : public testing::TestWithParam<Stuck> {
 protected:
  ~StuckLeaves() override { std::filesystem::remove(file_); }
  std::string file_ = testing::TempDir() + "stuck-" + std::to_string(getpid()) + ".yaml";
};

TEST_P(StuckLeaves, KeepTheNpuForTheDelete) {
  std::ofstream(file_) << stuck_text(GetParam());
  std::ostringstream out;
  EXPECT_TRUE(play(read_scenario(file_), {.generation = GetParam().generation}, out).passed()) << out.str();
  for (const asic::IdPool* pool : asic::IdPool::all()) {
    EXPECT_EQ(pool->bad_frees(), 0) << pool->name() << " was asked to free ids that were not held\n" << out.str();
  }
}

std::string stuck_name(const testing::TestParamInfo<Stuck>& info) {
  return std::string(info.param.table) + "_gen" + std::to_string(info.param.generation);
}

INSTANTIATE_TEST_SUITE_P(Tables, StuckLeaves, testing::ValuesIn(stuck), stuck_name);

}  // namespace
