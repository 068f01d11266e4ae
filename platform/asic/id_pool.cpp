/*
 * Hands out runs of consecutive ids and tracks with one bit per NPU who holds each, so that NPUs
 * making the same request in turn share one id. allocate first looks for an earlier grant that the
 * NPU can join and searches for free ids only when there is none. hold and free change the bits
 * and the count of ids in use, which an id enters with its first holder and leaves with its last.
 * The vectors for holders, owners and owner frees grow together in hold, so an offset valid in one
 * is valid in all three.
 */
#include "asic/id_pool.h"

#include <sstream>
#include <utility>

#include "asic/table.h"
#include "services/transaction.h"

namespace asic {

IdPool::IdPool(const char* name, uint32_t first, uint32_t size)
    : Registered<IdPool>(this), name_(name), first_(first), size_(size), capacity_(size) {}

uint8_t IdPool::holders(uint32_t id) const {
  // Ids past the end of the vector have not been held yet. covers has to come first, since id -
  // first_ would wrap for an id below the range.
  return covers(id) && id - first_ < holders_.size() ? holders_[id - first_] : 0;
}

bool IdPool::is_held(uint32_t npu, uint32_t id) const { return is_npu(npu) && (holders(id) >> npu & 1) != 0; }

uint16_t IdPool::owner_of(uint32_t id) const {
  // A free does not clear the owner, so this still names the last taker of an id that nobody
  // holds.
  return covers(id) && id - first_ < owners_.size() ? owners_[id - first_] : no_owner;
}

bool IdPool::freed_by_owner(uint32_t npu, uint32_t id) const {
  return is_npu(npu) && covers(id) && id - first_ < freed_by_owner_.size() &&
         (freed_by_owner_[id - first_] >> npu & 1) != 0;
}

int IdPool::check_held(uint32_t npu, uint32_t id) {
  if (is_held(npu, id)) return BCM_E_NONE;
  ++bad_uses_;
  return BCM_E_NOT_FOUND;
}

bool IdPool::holds_any(uint32_t npu, uint32_t first_id, uint32_t count) const {
  for (uint32_t i = 0; i < std::min(count, size_); ++i) {
    if (is_held(npu, first_id + i)) return true;
  }
  return false;
}

IdPool::Grant* IdPool::earlier_grant(uint32_t npu, const Request& request) {
  // A new outermost transaction ends the earlier write, so its grants are dropped unless they were
  // asked to last across writes.
  if (std::exchange(grants_outermost_trans_, services::outermost_transaction()) != services::outermost_transaction()) {
    std::erase_if(grants_, [](const Grant& grant) { return !grant.request.across_writes; });
  }
  for (Grant& grant : grants_) {
    const bool same_write = grant.trans == services::current_transaction() && grant.trans != 0;
    const bool same_request = grant.request.tag == request.tag && grant.request.count == request.count &&
                              grant.request.across_writes == request.across_writes;
    // Skipping grants this NPU already joined pairs up n-th requests: if NPU 0 got A and then B,
    // NPU 1's first request joins A, and its second passes over A and joins B.
    if (!same_request || !(same_write || request.across_writes) || (grant.npus >> npu & 1) != 0) continue;
    // An NPU that took one of these ids by choice cannot be given it again.
    if (!holds_any(npu, grant.first_id, grant.request.count)) return &grant;
  }
  return nullptr;
}

std::optional<uint32_t> IdPool::find_free(const Request& request) {
  if (in_use_ + request.count > capacity_) return std::nullopt;
  uint32_t run = 0;
  // The extra request.count steps find a run that starts just before the cursor and reaches past
  // it. A run cannot wrap from the last id to the first, as it restarts at offset 0.
  for (uint64_t step = 0; step < uint64_t{size_} + request.count; ++step) {
    const uint32_t offset = (cursor_ + step) % size_;
    const uint32_t id = first_ + offset;
    if (offset == 0) run = 0;
    // Only the first id of a run must be aligned. With ids from 1 and a count and alignment of 2,
    // id 1 is passed over, 2 and 3 make the run, and 3 + 1 - 2 returns 2.
    run = holders(id) == 0 && (run > 0 || id % request.alignment == 0) ? run + 1 : 0;
    if (run < request.count) continue;
    cursor_ = offset + 1;
    return id + 1 - run;
  }
  return std::nullopt;
}

int IdPool::allocate(uint32_t npu, const Request& request, uint32_t& first_id) {
  if (!is_npu(npu)) return BCM_E_UNIT;
  if (request.count == 0) return BCM_E_PARAM;
  Grant* grant = earlier_grant(npu, request);
  if (grant == nullptr) {
    const std::optional<uint32_t> found = find_free(request);
    if (!found) return BCM_E_RESOURCE;
    grant = &grants_.emplace_back(Grant{services::current_transaction(), request, *found, 0});
  }
  grant->npus |= 1 << npu;
  first_id = grant->first_id;
  for (uint32_t i = 0; i < request.count; ++i) hold(npu, first_id + i, request.owner);
  // Outside a transaction no later request can match this grant. It was appended just now, so it
  // is the last one.
  if (services::current_transaction() == 0 && !request.across_writes) grants_.pop_back();
  return BCM_E_NONE;
}

void IdPool::hold(uint32_t npu, uint32_t id, uint16_t owner) {
  if (!is_npu(npu) || !covers(id)) return;
  if (id - first_ >= holders_.size()) {
    holders_.resize(id - first_ + 1);
    owners_.resize(id - first_ + 1);
    freed_by_owner_.resize(id - first_ + 1);
  }
  if (holders(id) == 0) {
    ++in_use_;
    owners_[id - first_] = owner;
  }
  holders_[id - first_] |= 1 << npu;
  freed_by_owner_[id - first_] &= ~(1 << npu);
}

int IdPool::reserve(uint32_t npu, uint32_t first_id, uint32_t count, uint16_t owner) {
  if (!is_npu(npu)) return BCM_E_UNIT;
  // The sum is made in 64 bits so that a run near the top of the 32-bit range cannot wrap round
  // into the pool.
  if (count == 0 || !covers(first_id) || !covers(int64_t{first_id} + count - 1)) return BCM_E_PARAM;
  if (holds_any(npu, first_id, count)) return BCM_E_EXISTS;
  uint32_t fresh = 0;
  // Ids that other NPUs hold already count as in use, so only the rest need room under the
  // capacity.
  for (uint32_t i = 0; i < count; ++i) fresh += holders(first_id + i) == 0 ? 1 : 0;
  if (in_use_ + fresh > capacity_) return BCM_E_RESOURCE;
  for (uint32_t i = 0; i < count; ++i) hold(npu, first_id + i, owner);
  return BCM_E_NONE;
}

int IdPool::free(uint32_t npu, uint32_t first_id, uint32_t count, uint16_t owner) {
  int result = BCM_E_NONE;
  for (uint32_t i = 0; i < std::min(count, size_); ++i) {
    const uint32_t id = first_id + i;
    // A refused id does not stop the loop: the others are still freed, and the result is
    // BCM_E_NOT_FOUND.
    if (!is_held(npu, id) || (owner != no_owner && owner_of(id) != owner)) {
      ++bad_frees_;
      result = BCM_E_NOT_FOUND;
    } else {
      if (owner != no_owner) freed_by_owner_[id - first_] |= 1 << npu;
      if ((holders_[id - first_] &= ~(1 << npu)) == 0) {
        --in_use_;
        // With its last holder gone, the id must not reach another NPU through an old grant. The
        // unsigned difference also rules out ids below the grant, as it wraps to a large number.
        std::erase_if(grants_, [&](const Grant& grant) { return id - grant.first_id < grant.request.count; });
      }
    }
  }
  return result;
}

void IdPool::list(std::vector<services::Item>& items) const {
  for (uint32_t offset = 0; offset < holders_.size(); ++offset) {
    for (uint32_t npu = 0; holders_[offset] >> npu != 0; ++npu) {
      if (!is_held(npu, first_ + offset)) continue;
      std::ostringstream detail;
      detail << "on NPU " << npu << ": " << Value(first_ + offset);
      items.push_back({name_, detail.str()});
    }
  }
}

}  // namespace asic
