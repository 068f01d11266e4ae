// Tables that describe the system rather than forwarding state, and so program nothing.
#include "common/callbacks.h"
#include "tables/ethport.h"
#include "tables/hwresources_oor.h"
#include "tables/memberlist.h"
#include "tables/npu.h"
#include "tables/npuhwid.h"
#include "tables/sys.h"

SUCCEEDS(sys, create, update, delete)
GETS_SUCCEED(sys)

SUCCEEDS(npu, create, update, delete)
GETS_SUCCEED(npu)

SUCCEEDS(npuhwid, create, update, delete)
GETS_SUCCEED(npuhwid)

SUCCEEDS(ethport, create, update, delete, delete_action_select)
RDESC_PHASES_SUCCEED(ethport)
GETS_SUCCEED(ethport)

SUCCEEDS(hwresources_oor, create, delete)
UPDATE_ONLY_TRACES(hwresources_oor, VOG_HWRESOURCES_OOR_VERBOSE__)
GETS_SUCCEED(hwresources_oor)

uint32_t srv_memberlist_populate_scratchpad(srv_memberlist_t list, memberlist_scratchpad_t* scratchpad) {
  *scratchpad = {.trans_id = list->trans_id, .memberlist_id = list->memberlist_id, .member_count = list->member_count};
  return list->member_count;
}

tuk_gulvatno srv_memberlist_create(srv_memberlist_t list) {
  memberlist_scratchpad_t scratchpad;
  srv_memberlist_populate_scratchpad(list, &scratchpad);
  TRACE(VOG_MEMBERLIST_EVENT__, "member list created", scratchpad.trans_id, scratchpad.member_count);
  return result_ok;
}

SUCCEEDS(memberlist, delete, event)
UPDATE_ONLY_TRACES(memberlist, VOG_MEMBERLIST_VERBOSE__)
GETS_SUCCEED(memberlist)
