/*
 * Keeps the members of bundles and the mcid entries in three tables for each NPU. A member owns
 * two consecutive ids from the NPU's pool and is stored under the lower one, so create reserves
 * the pair before it inserts, while update and delete take both ids back from the caller and check
 * them against each other and the stored entry. The mcid calls work on two separate tables, and
 * none of them looks at the members.
 */
#include "asic/swoff.h"

#include <array>

#include "asic/call.h"
#include "sdk/swoff.h"

namespace {

// Create and delete must use the same count, or part of a pair would stay reserved after its
// member is gone.
constexpr uint32_t ids_per_member = 2;

}  // namespace

int dnxsdk_bundle_swoff_up_down_create(uint32_t npu, uint8_t core, uint16_t* entry_id_1, uint16_t* entry_id_2,
                                       uint16_t pp_port, uint32_t key_word_1, uint32_t key_word_2, uint32_t word_1,
                                       uint8_t byte_3, uint8_t byte_1, uint32_t word_2, uint8_t byte_4, uint8_t byte_2,
                                       bool first) {
  return SDK_CALL(npu, core, pp_port, key_word_1, key_word_2, word_1, byte_3, byte_1, word_2, byte_4, byte_2, first)
      .run([&](const asic::Call& call) -> int {
        uint32_t id = 0;
        if (const int rc = hw::swoff_entry_ids.allocate(npu, {.count = ids_per_member}, id)) return rc;
        // The pair is already reserved here, so a failed insert has to give both ids back before
        // it returns. The caller's two outputs are then left as they were.
        if (const int rc = call.store(asic::Mode::insert, hw::swoff_member, npu, {id})) {
          hw::swoff_entry_ids.free(npu, id, ids_per_member);
          return rc;
        }
        *entry_id_1 = id;
        *entry_id_2 = id + 1;
        return BCM_E_NONE;
      });
}

int dnxsdk_bundle_swoff_up_down_update(uint16_t npu, uint8_t core, uint16_t entry_id_1, uint16_t entry_id_2,
                                       uint16_t pp_port, uint8_t old_byte_3, uint8_t old_byte_4, uint8_t byte_3,
                                       uint8_t byte_4, uint8_t old_byte_1, uint8_t old_byte_2, uint8_t byte_1,
                                       uint8_t byte_2, uint32_t word_1, uint32_t word_2) {
  // Nothing is written until the checks have passed, so a mismatch leaves the member as it was.
  // The core is not compared; the new one simply takes the old one's place.
  return SDK_CALL(npu, core, entry_id_1, entry_id_2, pp_port, old_byte_3, old_byte_4, byte_3, byte_4, old_byte_1,
                  old_byte_2, byte_1, byte_2, word_1, word_2)
      .run([&](const asic::Call& call) {
        // The member is found by its id pair, its PP port and the bytes that it holds now.
        if (entry_id_2 != entry_id_1 + 1) return BCM_E_NOT_FOUND;
        if (const int rc = call.find_selected(hw::swoff_member, npu, {entry_id_1}, {"pp_port"})) return rc;
        // A copy of the entry, taken while it still holds the old values: the comparison below and
        // the fields carried over into the new entry both read from it.
        const asic::Values held = *hw::swoff_member.find(npu, {entry_id_1});
        const std::array<std::pair<const char*, uint8_t>, 4> old_bytes{
            {{"byte_1", old_byte_1}, {"byte_2", old_byte_2}, {"byte_3", old_byte_3}, {"byte_4", old_byte_4}}};
        for (const auto& [name, old] : old_bytes) {
          if (held.number(name) != old) return BCM_E_NOT_FOUND;
        }
        // A replace drops whatever it does not name. The key words and the first flag are not
        // among this call's arguments, so they are copied from the held entry to survive the
        // update.
        return hw::swoff_member.write(asic::Mode::replace, npu, {entry_id_1},
                                      {{"core", core},
                                       {"pp_port", pp_port},
                                       {"word_1", word_1},
                                       {"byte_3", byte_3},
                                       {"byte_1", byte_1},
                                       {"word_2", word_2},
                                       {"byte_4", byte_4},
                                       {"byte_2", byte_2},
                                       {"key_word_1", held.number("key_word_1")},
                                       {"key_word_2", held.number("key_word_2")},
                                       {"first", held.number("first")}});
      });
}

int dnxsdk_bundle_swoff_up_down_delete(uint32_t npu, uint8_t core, uint32_t word_1, uint8_t byte_3, uint8_t byte_1,
                                       uint32_t word_2, uint8_t byte_4, uint8_t byte_2, uint16_t entry_id_1,
                                       uint16_t entry_id_2, uint16_t pp_port, bool last) {
  return SDK_CALL(npu, core, word_1, byte_3, byte_1, word_2, byte_4, byte_2, entry_id_1, entry_id_2, pp_port, last)
      .run([&](const asic::Call& call) {
        // The two ids are one member's, which is that of its PP port.
        if (entry_id_2 != entry_id_1 + 1) return BCM_E_NOT_FOUND;
        // Only the PP port is compared with the stored member; the words and bytes passed in do
        // not decide whether the delete goes ahead.
        if (const int rc = call.find_selected(hw::swoff_member, npu, {entry_id_1}, {"pp_port"})) return rc;
        hw::swoff_member.erase(npu, {entry_id_1});
        return hw::swoff_entry_ids.free(npu, entry_id_1, ids_per_member);
      });
}

int dnxsdk_mcidswoff_create(uint32_t npu, uint32_t mcid) {
  return SDK_CALL(npu, mcid).insert(hw::swoff_mcid, npu, {mcid});
}

int dnxsdk_mcidswoff_delete(uint32_t npu, uint32_t mcid) {
  return SDK_CALL(npu, mcid).erase(hw::swoff_mcid, npu, {mcid});
}

int dnxsdk_mcidswoff_encap_attach(uint32_t npu, uint32_t word_1, uint8_t byte_1, uint32_t word_2, uint8_t byte_2,
                                  uint32_t mcid) {
  // The mcid alone is the key, so an mcid has room for one encapsulation here, whatever the words
  // and bytes are.
  return SDK_CALL(npu, word_1, byte_1, word_2, byte_2, mcid).insert(hw::swoff_mcid_encap, npu, {mcid});
}

int dnxsdk_mcidswoff_encap_detach(uint32_t npu, uint32_t word_1, uint8_t byte_1, uint32_t word_2, uint8_t byte_2,
                                  uint32_t mcid) {
  return SDK_CALL(npu, word_1, byte_1, word_2, byte_2, mcid)
      .erase_selected(hw::swoff_mcid_encap, npu, {mcid}, {"word_1", "byte_1", "word_2", "byte_2"});
}
