// Performance-measurement sessions of the PM engine, and the questions about the engine of one NPU that other
// processes ask through the synchronous named-function call.
#include "oam/pmhwoff_server.h"

#include <cstring>
#include <optional>

#include "common/callbacks.h"
#include "oam/oam.h"
#include "sdk/oam.h"
#include "tables/pmhwoff.h"

namespace {

// Only the listed words are the session's; the engine finds zeros in the others.
pm_session_t session_of(const srv_pmhwoff_st& session) {
  pm_session_t record{};
  record.session_id = session.session_id;
  record.npu_id = session.npu_id;
  record.pm_w1 = session.pm_w1;
  record.pm_w2 = session.pm_w2;
  record.pm_b1 = session.pm_b1;
  // The record borrows the session's own block instead of holding a copy, so it must not outlive
  // the session.
  record.pm_block = session.pm_block->data();
  record.pm_s1 = session.pm_s1;
  record.pm_w5 = session.pm_w5;
  record.pm_w4 = session.pm_w4;
  record.pm_w6 = session.pm_w6;
  return record;
}

void store_readback(srv_pmhwoff_t session, const pm_session_t& record) {
  session->pm_w1.set(record.pm_w1);
  session->pm_w2.set(record.pm_w2);
  session->pm_b1.set(record.pm_b1);
  session->pm_w3.set(record.pm_w4);
  session->pm_h4.set(record.pm_h4);
  session->pm_c1.set(record.pm_c1);
  session->pm_c2.set(record.pm_c2);
  session->pm_c3.set(record.pm_c3);
  session->pm_b2.set(record.pm_b2);
  // The length is that of the record's field, so the session's pm_addr must have room for at least
  // as many bytes.
  std::memcpy(session->pm_addr.edit().data(), record.pm_addr, sizeof(record.pm_addr));
  session->pm_q1.set(record.pm_q1);
  session->pm_h1.set(record.pm_h1);
  session->pm_h2.set(record.pm_h2);
  session->pm_h3.set(record.pm_h3);
}

tuk_gulvatno read_back(srv_pmhwoff_t session) {
  pm_session_t record{};
  const int rc = dnxsdk_pm_session_get(session->npu_id, session->session_id, &record);
  if (rc != 0) TRACE(VOG_PMHWOFF_ERROR__, "session not read", session->session_id, session->npu_id, rc);
  // A failed read is stored as well. The record starts zeroed, so what the engine did not fill in
  // replaces the session's values with 0, and the caller can tell this from a real reading only by
  // the returned code.
  store_readback(session, record);
  TRACE(VOG_PMHWOFF_EVENT__, "session read", session->session_id, record.pm_w4, record.pm_q1);
  return unmapped(rc);
}

constexpr size_t npu_bytes = sizeof(uint16_t);

// The pointers are tested before anything is read through them. A buffer longer than needed
// passes.
bool has_bytes(const vog_rpc_buffer_t* buffer, size_t size) {
  return buffer != nullptr && buffer->bytes != nullptr && buffer->length >= size;
}

// The NPU at the start of the input, when the input and the output are there to be used.
std::optional<uint16_t> npu_of_call(const vog_rpc_buffer_t* input, const vog_rpc_buffer_t* output, size_t output_size) {
  // An output_size of 0 means that the call has no answer, and the output may then be null.
  // Otherwise both buffers must fit: the statistics need 2 bytes in and 24 out, so an output of 23
  // bytes is refused before the engine is asked.
  if (!has_bytes(input, npu_bytes) || (output_size != 0 && !has_bytes(output, output_size))) {
    TRACE(VOG_PMHWOFF_ERROR__, "call without room", output_size);
    return std::nullopt;
  }
  uint16_t npu = 0;
  // Copied bytewise because the input need not be aligned for a uint16_t; the number is in the
  // host's byte order.
  std::memcpy(&npu, input->bytes, npu_bytes);
  TRACE(VOG_PMHWOFF_EVENT__, "engine asked", npu);
  return npu;
}

// Does not check the room itself: npu_of_call must have checked the output for the same size
// first. Value is deduced with its array bound, so the three statistics go out as 24 bytes, not as
// a pointer.
template <class Value>
void write_output(vog_rpc_buffer_t* output, const Value& value) {
  std::memcpy(output->bytes, &value, sizeof(value));
}

tuk_gulvatno engine_failure(const char* question, uint16_t npu, int rc) {
  return FAILURE(unmapped(rc), VOG_PMHWOFF_ERROR__, "engine did not answer", question, npu);
}

}  // namespace

tuk_gulvatno srv_pmhwoff_create(srv_pmhwoff_t session) {
  pm_session_t record = session_of(*session);
  if (const int rc = dnxsdk_pm_session_create(session->npu_id, &record)) {
    return FAILURE(unmapped(rc), VOG_PMHWOFF_ERROR__, "session not made", session->session_id, session->npu_id);
  }
  return result_ok;
}

// The engine takes a session that it has as a change of it.
tuk_gulvatno srv_pmhwoff_update(vog_srv_update_context_t* ctx) {
  // Only the new object is read: the whole session is sent again, not its difference from the old
  // one.
  const srv_pmhwoff_t session = vog_srv_base_to_pmhwoff(ctx->new_obj);
  TRACE(VOG_PMHWOFF_EVENT__, "update", session->session_id);
  return srv_pmhwoff_create(session);
}

tuk_gulvatno srv_pmhwoff_delete(srv_pmhwoff_t session) {
  const int rc = dnxsdk_pm_session_delete(session->npu_id, session->session_id);
  if (rc != 0) TRACE(VOG_PMHWOFF_ERROR__, "session not deleted", session->session_id, session->npu_id, rc);
  return unmapped(rc);
}

GETS_CALL(pmhwoff, read_back)

uint32_t pmhwoff_vog_glbl_stats_rpc(vog_rpc_buffer_t* input, vog_rpc_buffer_t* output) {
  uint64_t stats[3] = {};
  const std::optional<uint16_t> npu = npu_of_call(input, output, sizeof(stats));
  if (!npu) return result_invalid_argument;
  // An engine failure returns before write_output, so the output keeps what the caller had in it.
  // The session count and the time up behave the same way.
  if (const int rc = dnxsdk_pm_glbl_stats_get(*npu, stats)) return engine_failure("statistics", *npu, rc);
  write_output(output, stats);
  return result_ok;
}

uint32_t pmhwoff_vog_glbl_session_cnt_rpc(vog_rpc_buffer_t* input, vog_rpc_buffer_t* output) {
  uint32_t count = 0;
  const std::optional<uint16_t> npu = npu_of_call(input, output, sizeof(count));
  if (!npu) return result_invalid_argument;
  if (const int rc = dnxsdk_pm_session_count(*npu, &count)) return engine_failure("session count", *npu, rc);
  write_output(output, count);
  return result_ok;
}

uint32_t pmhwoff_vog_sysup_time_get_rpc(vog_rpc_buffer_t* input, vog_rpc_buffer_t* output) {
  uint64_t time = 0;
  const std::optional<uint16_t> npu = npu_of_call(input, output, sizeof(time));
  if (!npu) return result_invalid_argument;
  if (const int rc = dnxsdk_pm_sysup_time_get(*npu, &time)) return engine_failure("time up", *npu, rc);
  write_output(output, time);
  return result_ok;
}

// The answer is written even when the engine fails, as 0 unless the engine set it.
uint32_t pmhwoff_vog_engine_rdy_rpc(vog_rpc_buffer_t* input, vog_rpc_buffer_t* output) {
  uint16_t ready = 0;
  const std::optional<uint16_t> npu = npu_of_call(input, output, sizeof(ready));
  if (!npu) return result_invalid_argument;
  const int rc = dnxsdk_pm_engine_rdy(*npu, &ready);
  // This must come before the test of rc, which returns. A call that npu_of_call refused has
  // written nothing, so after result_invalid_argument the output holds no answer.
  write_output(output, ready);
  if (rc != 0) return engine_failure("readiness", *npu, rc);
  return result_ok;
}

uint32_t pmhwoff_vog_delete_all_rpc(vog_rpc_buffer_t* input, vog_rpc_buffer_t* /*output*/) {
  const std::optional<uint16_t> npu = npu_of_call(input, nullptr, 0);
  if (!npu) return result_invalid_argument;
  // This acts on the engine alone: the session objects are not touched here.
  if (const int rc = dnxsdk_pm_session_delete_all(*npu)) return engine_failure("deleting all", *npu, rc);
  return result_ok;
}
