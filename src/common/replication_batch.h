// The replications of one egress group on one NPU, written at once: the first generation's way of changing a list.
#pragma once

#include <cstdint>
#include <new>
#include <vector>

#include "sdk/multicast.h"

class ReplicationBatch {
 public:
  // Room for `count` entries; false when there is no memory for them.
  bool make_room(uint32_t count) {
    try {
      entries_.assign(static_cast<size_t>(count) * replication_entry_size, 0);
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  // The entry that the next member fills, or null when the room is used up.
  void* next_entry() {
    const size_t offset = static_cast<size_t>(written_) * replication_entry_size;
    return offset < entries_.size() ? &entries_[offset] : nullptr;
  }
  void keep_entry() { ++written_; }
  uint32_t written() const { return written_; }

  // Replaces the group's replications with the entries kept, also with none.
  int write(uint32_t npu, uint32_t mcid) const {
    return dnx_multicast_repl_batch(npu, mcid, written_, entries_.data());
  }

 private:
  std::vector<char> entries_;
  uint32_t written_ = 0;
};
