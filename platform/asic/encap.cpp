#include "asic/encap.h"

#include <map>
#include <sstream>

#include "asic/call.h"
#include "asic/lif.h"
#include "asic/mpls_encap.h"
#include "asic/pseudowire.h"
#include "asic/recycle.h"
#include "sdk/encap.h"

namespace {

int store_encap(const asic::Call& call, asic::Mode mode, asic::Table& table, uint32_t npu, uint32_t& encap_id) {
  uint32_t id = encap_id & ~asic::lif_encap_type;
  if (const int rc = hw::encap_ids.write_with_id(npu, id, [&] { return call.store(mode, table, npu, {id}); }))
    return rc;
  encap_id = id | asic::lif_encap_type;
  return BCM_E_NONE;
}

// An id of the pool was taken on the NPU with its entry, whether the caller chose it or not; one outside is the
// caller's own. A refused free leaves the entry.
int erase_encap(asic::Table& table, uint32_t npu, uint32_t encap_id) {
  const uint32_t id = encap_id & ~asic::lif_encap_type;
  if (!table.contains(npu, {id})) return asic::is_npu(npu) ? BCM_E_NOT_FOUND : BCM_E_UNIT;
  if (hw::encap_ids.covers(id)) {
    if (const int rc = hw::encap_ids.free(npu, id)) return rc;
  }
  return table.erase(npu, {id});
}

// An encapsulation id names one encapsulation, whichever table holds it: an id in two of them was given to two owners.
const asic::Invariant encapsulations_apart{[](uint32_t npu, std::vector<std::string>& violations) {
  std::map<uint32_t, std::string_view> holders;
  for (const asic::Table* table :
       {&hw::l3_encap, &hw::mpls_encap, &hw::pwe_encap, &hw::flood_encap, &hw::recycle_encap}) {
    for (const asic::Values& entry : table->entries(npu)) {
      const uint32_t id = static_cast<uint32_t>(entry.number("encap_id")) & ~asic::lif_encap_type;
      const auto [holder, first] = holders.emplace(id, table->name());
      if (first) continue;
      std::ostringstream text;
      text << "encapsulation " << std::hex << std::showbase << id << std::dec << " on NPU " << npu << " is in "
           << holder->second << " and in " << table->name();
      violations.push_back(text.str());
    }
  }
}};

}  // namespace

// A replace needs the entry and a create its absence; a replayed call writes whether or not its first run did.
int dnxsdk_l3_encap_create(uint32_t trans, uint32_t npu, uint32_t rif, const mac_addr_t* mac, bool arp,
                           uint32_t* encap_id, bool replace, bool replay, uint32_t encap_attr_1,
                           uint32_t encap_attr_2) {
  return SDK_CALL(trans, npu, rif, *mac, arp, *encap_id, replace, replay, encap_attr_1, encap_attr_2)
      .run([&](const asic::Call& call) {
        const asic::Mode mode = replay ? asic::Mode::put : replace ? asic::Mode::replace : asic::Mode::insert;
        return store_encap(call, mode, hw::l3_encap, npu, *encap_id);
      });
}

// The entry must be there.
int dnxsdk_l3_encap_delete(uint32_t trans, uint32_t npu, uint32_t encap_id) {
  return SDK_CALL(trans, npu, encap_id).run([&](const asic::Call&) {
    return erase_encap(hw::l3_encap, npu, encap_id);
  });
}

// It has no replay flag, so it accepts the entries that a retried create writes again.
int dnxsdk_l2_encap_create(uint32_t trans, uint32_t npu, uint64_t source_mac, uint64_t destination_mac, uint8_t option,
                           uint32_t reserved, uint32_t* encap_id) {
  return SDK_CALL(trans, npu, source_mac, destination_mac, option, reserved, *encap_id)
      .run([&](const asic::Call& call) { return store_encap(call, asic::Mode::put, hw::l2_encap, npu, *encap_id); });
}

int dnxsdk_l2_encap_delete(uint32_t trans, uint32_t npu, uint32_t encap_id) {
  return SDK_CALL(trans, npu, encap_id).run([&](const asic::Call&) {
    return erase_encap(hw::l2_encap, npu, encap_id);
  });
}
