// SRv6 path tracing: each change of an interface's settings is one call of the second generation's SDK, which keeps
// them for the whole card.

#include "common/callbacks.h"
#include "sdk/srv6.h"
#include "tables/srv6_pt_intf.h"
#include "tables/srv6nh.h"

namespace {

enum class PathTracing : uint32_t { add = 1, change = 2, remove = 3 };

tuk_gulvatno program(const srv_srv6_pt_intf_st& intf, PathTracing operation, TracePoint event) {
  TRACE(event, "path tracing", intf.trans_id, static_cast<uint32_t>(operation), intf.pt_attr1, intf.pt_attr2,
        intf.pt_attr3, intf.pt_attr4);
  const int rc = dnxsdk_j2_srv6_pt_intf_update(intf.pt_attr1, intf.pt_attr2, intf.pt_attr3, intf.pt_attr4,
                                               /*reserved=*/0, static_cast<uint32_t>(operation));
  return code_of(rc);
}

TracePoint event_point(const srv_srv6_pt_intf_st& intf) {
  return unless_retry(&intf, VOG_SRV6NH_EVENT__, VOG_SRV6NH_RETRY__);
}

}  // namespace

tuk_gulvatno srv_srv6_pt_intf_create(srv_srv6_pt_intf_t intf) {
  return program(*intf, PathTracing::add, event_point(*intf));
}

tuk_gulvatno srv_srv6_pt_intf_update(vog_srv_update_context_t* ctx) {
  const srv_srv6_pt_intf_t intf = vog_srv_base_to_srv6_pt_intf(ctx->new_obj);
  return program(*intf, PathTracing::change, event_point(*intf));
}

tuk_gulvatno srv_srv6_pt_intf_delete(srv_srv6_pt_intf_t intf) {
  return program(*intf, PathTracing::remove, VOG_SRV6NH_EVENT__);
}
