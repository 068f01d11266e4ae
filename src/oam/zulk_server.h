// Loopback sessions: what other components read of them.
#pragma once

#include <cstdint>

#include "services/errmsg.h"
#include "tables/zulk.h"

// The entries programmed, of at most 100 in all.
EXPORTED uint32_t zulk_external_fpe_count;
EXPORTED uint32_t zulk_internal_fpe_count;

// 1 when `count` more entries would take the total above the limit.
EXPORTED uint32_t srv_zulk_validate_threshold_reached(uint64_t unused, uint32_t count);

// The members that are there and active.
EXPORTED uint16_t srv_get_bundle_member_count(srv_zulk_t session);
// The entries that an update would add, less those that it would take away; not below 0.
EXPORTED int32_t srv_get_bundle_member_update_count(srv_zulk_t session);

// The message for a new member that the limit keeps out. The platform reads its head as a message record without a
// text of the sender's.
struct zulk_msg_rec_t {
  yorv_msg_rec_t head;
  const void* limit;
  const char* facility;
  const char* category;
  const char* name;
  uint64_t flags;
  uint64_t reserved;
  uint32_t message_id;
};
struct zulk_msg_limit_t {
  uint64_t count;
  uint64_t reserved[3];
};
static_assert(sizeof(zulk_msg_rec_t) == 72 && sizeof(zulk_msg_limit_t) == 32);

EXPORTED const zulk_msg_rec_t yorv_msg_rec_zulk_pd_max_zulk_sess_supported;
EXPORTED const zulk_msg_limit_t yorv_msg_limit_zulk_pd_max_zulk_sess_supported;
EXPORTED const zulk_msg_rec_t* yorv_msg_rec_zulk_pd_max_zulk_sess_supported_getfn();
EXPORTED const zulk_msg_limit_t* yorv_msg_limit_zulk_pd_max_zulk_sess_supported_getfn();
