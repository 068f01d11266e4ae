// A range of hardware identifiers.
//
// Many tables allocate on each NPU in turn and keep the answer in one field, so one request must get the same id on
// every NPU. The pool therefore has one id space for the whole card, and remembers which NPUs hold each id.
#pragma once

#include <optional>
#include <vector>

#include "sdk/error.h"
#include "services/inventory.h"

namespace asic {

class IdPool : public services::Registered<IdPool>, services::Stock {
 public:
  // Of pools whose SDK functions name no owner. A free without an owner frees an id of any owner.
  static constexpr uint16_t no_owner = 0;

  // Within one write, an NPU's n-th request of a tag and count gets what the first NPU to make it got.
  struct Request {
    uint32_t count = 1;  // of consecutive ids
    uint32_t alignment = 1;
    uint64_t tag = 0;
    bool across_writes = false;  // also match requests of earlier writes, while their ids are held
    uint16_t owner = no_owner;   // who alone may free the ids
  };

  // `first` must not be 0.
  IdPool(const char* name, uint32_t first, uint32_t size);

  using Registered<IdPool>::all;
  using Registered<IdPool>::named;
  std::string_view name() const { return name_; }

  // These answer as SDK functions do: BCM_E_RESOURCE when the pool is empty, BCM_E_NOT_FOUND for an id that the NPU
  // does not hold or that another owner took. Such an id stays as it is, and is counted.
  int allocate(uint32_t npu, uint32_t& first_id) { return allocate(npu, Request{}, first_id); }
  int allocate(uint32_t npu, const Request& request, uint32_t& first_id);
  int free(uint32_t npu, uint32_t first_id, uint32_t count = 1, uint16_t owner = no_owner);
  // For an id that a caller may have brought from elsewhere: only an id that the NPU holds is freed.
  void free_if_held(uint32_t npu, uint32_t id) {
    if (is_held(npu, id)) free(npu, id);
  }

  // Takes an id that the caller has chosen. One outside the pool is the caller's own, and nothing is noted.
  void hold(uint32_t npu, uint32_t id, uint16_t owner = no_owner);
  // Takes chosen ids of the pool on one NPU, as an allocation with an id does: so an NPU can take the id that a request
  // already holds on the others. BCM_E_EXISTS when the NPU holds one of them. No other request gets them on that NPU.
  int reserve(uint32_t npu, uint32_t first_id, uint32_t count = 1, uint16_t owner = no_owner);

  uint32_t first() const { return first_; }

  // Allocates ids for `write`, which makes what they name, and gives them back if `write` fails.
  template <class Write>
  int allocate_for(uint32_t npu, const Request& request, uint32_t& first_id, Write write);
  template <class Write>
  int allocate_for(uint32_t npu, uint32_t& id, Write write) {
    return allocate_for(npu, Request{}, id, write);
  }
  // The same for an id that a call takes in and out: only an id of 0 is allocated, and one given is held once
  // `write` succeeds.
  template <class Write>
  int write_with_id(uint32_t npu, const Request& request, uint32_t& id, Write write);
  template <class Write>
  int write_with_id(uint32_t npu, uint32_t& id, Write write) {
    return write_with_id(npu, Request{}, id, write);
  }

  bool covers(int64_t id) const { return id >= first_ && id - first_ < size_; }
  bool is_held(uint32_t npu, uint32_t id) const;
  uint16_t owner_of(uint32_t id) const;
  // Whether the NPU's last change of the id was a free by the owner that took it: any take clears it, whoever takes.
  bool freed_by_owner(uint32_t npu, uint32_t id) const;
  size_t in_use() const { return in_use_; }  // by any NPU
  // Of ids that the NPU did not hold or that another owner took.
  size_t bad_frees() const { return bad_frees_; }

  // For a call that makes something under an id of the pool: BCM_E_NOT_FOUND, counted, unless the NPU holds the id.
  int check_held(uint32_t npu, uint32_t id);
  size_t bad_uses() const { return bad_uses_; }
  // What a play or a sweep reports as a fault: frees and uses that the pool refused.
  size_t refusals() const { return bad_frees_ + bad_uses_; }

  // The most ids that can be in use.
  void set_capacity(size_t capacity) { capacity_ = capacity; }

 private:
  struct Grant {
    uint32_t trans;
    Request request;
    uint32_t first_id;
    uint8_t npus;
  };

  void list(std::vector<services::Item>& items) const override;
  uint8_t holders(uint32_t id) const;
  bool holds_any(uint32_t npu, uint32_t first_id, uint32_t count) const;
  Grant* earlier_grant(uint32_t npu, const Request& request);
  std::optional<uint32_t> find_free(const Request& request);

  const char* name_;
  uint32_t first_;
  uint32_t size_;
  size_t capacity_;
  size_t in_use_ = 0;
  size_t bad_frees_ = 0;
  size_t bad_uses_ = 0;
  uint32_t cursor_ = 0;  // a freed id is not handed out again at once, so that a stale use of it shows
  std::vector<uint8_t> holders_;
  std::vector<uint16_t> owners_;  // one for each id that holders_ has: one request's ids have one owner on every NPU
  std::vector<uint8_t> freed_by_owner_;  // one for each id that holders_ has, a bit for each NPU
  std::vector<Grant> grants_;
  uint32_t grants_outermost_trans_ = 0;
};

template <class Write>
int IdPool::allocate_for(uint32_t npu, const Request& request, uint32_t& first_id, Write write) {
  if (const int rc = allocate(npu, request, first_id)) return rc;
  const int rc = write();
  if (rc != BCM_E_NONE) free(npu, first_id, request.count, request.owner);
  return rc;
}

template <class Write>
int IdPool::write_with_id(uint32_t npu, const Request& request, uint32_t& id, Write write) {
  if (id == 0) return allocate_for(npu, request, id, write);
  if (const int rc = write()) return rc;
  hold(npu, id, request.owner);
  return BCM_E_NONE;
}

}  // namespace asic
