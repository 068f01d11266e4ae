// Service activation tests. On each NPU of a test object a frame-delay and a frame-loss test are built on the traffic
// generator and collector engines, with the receive-path entries that steer test frames to the collectors; traffic
// starts with the create and stops with an update. The statistics table turns the engines' counters into figures.
#include <array>

#include "common/callbacks.h"
#include "oam/oam.h"
#include "sdk/oam.h"
#include "sdk/trap.h"
#include "services/config.h"
#include "tables/sat.h"

static_assert(sizeof(sat_test_rec_t) == 164);

namespace {

constexpr uint32_t no_collector = 0xFFFFFFFF;
constexpr uint32_t sat_collector_reason = 213;
constexpr char internal_fpass = 'X';
constexpr char external_fpass = 'W';

// Words of the packet parameters that the collector is told about.
enum PacketWord : size_t { length_word = 2, header_word = 3, payload_word = 4, offset_word = 5 };
constexpr uint32_t no_payload = 0xFFFFFFFF;
constexpr size_t ctf_config_words = 4;

// The two tests differ in their modes and in where their records are kept.
struct TestKind {
  uint32_t mode_with_external_fpass;
  uint32_t mode_otherwise;
  vog::Field<sat_test_rec_t> srv_sat_st::*field;
  vog::Field<uint64_t> srv_sat_st::*built_on;
  vog::Elements<uint8_t> srv_sat_st::*gone;
  vog::Field<uint8_t> srv_sat_st::*enabled;
};
constexpr TestKind delay_test{2,
                              3,
                              &srv_sat_st::frame_delay_test,
                              &srv_sat_st::delay_test_npus,
                              &srv_sat_st::delay_test_gone,
                              &srv_sat_st::delay_enabled};
constexpr TestKind loss_test{0,
                             1,
                             &srv_sat_st::frame_loss_test,
                             &srv_sat_st::loss_test_npus,
                             &srv_sat_st::loss_test_gone,
                             &srv_sat_st::loss_enabled};

// The engines of a test on one NPU, as bits of what a delete took down there. The ids of those are free again, so a
// repeated delete must not name them.
enum Engine : uint8_t { generator = 1, first_collector = 2, second_collector = 4 };
constexpr std::array tests{&delay_test, &loss_test};

uint32_t mode_of(const srv_sat_st& sat, const TestKind& kind) {
  return sat.fpass_type == external_fpass ? kind.mode_with_external_fpass : kind.mode_otherwise;
}

// Only the frame-delay test's modes have FPass entries.
bool has_fpass(uint32_t mode) { return mode == 2 || mode == 3; }

tuk_gulvatno failed(const char* step, const srv_sat_st& sat, uint32_t npu, int rc) {
  return FAILURE(unmapped(rc), VOG_SAT_ERROR__, "test step failed", step, sat.sat_id, npu);
}

sat_ctf_cleanup_t cleanup_record(uint32_t npu, const uint32_t (&words)[3]) {
  return {.ctf_word_0 = words[0],
          .ctf_word_1 = words[1],
          .trap_id = is_gen2(npu) ? tuk_punt_code_to_trap_id(npu, sat_collector_reason) : 0,
          .ctf_word_3 = words[2]};
}

// A step of taking a test down: its failure is traced and answered, unless the engine no longer has what it names,
// which is as good as gone. A delete that is repeated after a failure so finds the steps done before it.
tuk_gulvatno taken_down(const char* what, uint32_t npu, int rc) {
  if (rc == BCM_E_NONE) return result_ok;
  TRACE(VOG_SAT_ERROR__, "left", what, npu, rc);
  return rc == BCM_E_NOT_FOUND ? result_ok : unmapped(rc);
}

tuk_gulvatno clean_up_collector(uint32_t npu, uint32_t ctf_id, const uint32_t (&words)[3], uint32_t& spass_id,
                                Engine engine, uint8_t& gone) {
  if (ctf_id == no_collector) return result_ok;
  FirstFailure first;
  if ((gone & engine) == 0) {
    sat_ctf_cleanup_t cleanup = cleanup_record(npu, words);
    const tuk_gulvatno rc = taken_down("collector", npu, dnxsdk_sat_ctf_cleanup(npu, &cleanup, ctf_id));
    if (rc == result_ok) gone |= engine;
    first.note(rc);
  }
  if (spass_id == 0) return first;
  const tuk_gulvatno rc = taken_down("SPass", npu, dnxsdk_sat_delete_SPass_entry(npu, spass_id));
  if (rc == result_ok) spass_id = 0;
  first.note(rc);
  return first;
}

// An entry that could not be deleted keeps its id for the repeat.
tuk_gulvatno remove_fpass(const srv_sat_st& sat, uint32_t npu, sat_test_rec_t& test) {
  uint32_t* id = nullptr;
  int rc = BCM_E_NONE;
  if (sat.fpass_type == internal_fpass && test.int_fpass_ids[npu] != 0) {
    id = &test.int_fpass_ids[npu];
    rc = dnxsdk_sat_delete_intFPass_entry(npu, *id);
  } else if (sat.fpass_type == external_fpass && test.ext_fpass_ids[npu] != 0) {
    id = &test.ext_fpass_ids[npu];
    rc = dnxsdk_sat_delete_extFPass_entry(npu, *id);
  }
  if (id == nullptr) return result_ok;
  const tuk_gulvatno outcome = taken_down("FPass", npu, rc);
  if (outcome == result_ok) *id = 0;
  return outcome;
}

tuk_gulvatno add_fpass(uint32_t npu, srv_sat_t sat, sat_test_rec_t& test, uint32_t mode) {
  if (!has_fpass(mode)) return result_ok;
  if (sat->fpass_type == internal_fpass) {
    if (const int rc = dnxsdk_sat_config_intFPass_entry(npu, &test.int_fpass_ids[npu], &sat->mac_a.get(),
                                                        &sat->mac_b.get(), sat, /*reserved=*/0, test.gtf_id)) {
      return failed("internal FPass", *sat, npu, rc);
    }
    if (dnxsdk_is_hqos_enabled()) {
      if (const int rc = dnxsdk_prt_virtual_tcam_add(npu, sat)) return failed("virtual TCAM", *sat, npu, rc);
    }
  } else if (sat->fpass_type == external_fpass) {
    if (const int rc = dnxsdk_sat_config_extFPass_entry(npu, &test.ext_fpass_ids[npu], &sat->mac_a.get(), sat,
                                                        /*reserved=*/0)) {
      return failed("external FPass", *sat, npu, rc);
    }
  }
  return result_ok;
}

tuk_gulvatno add_spass(uint32_t npu, srv_sat_t sat, sat_test_rec_t& test, uint32_t mode) {
  if (const int rc = dnxsdk_sat_config_SPass_entry(npu, mode, test.ctf_id, &test.spass_ids[npu], &sat->mac_a.get(),
                                                   &sat->mac_b.get(), sat, /*collector=*/0)) {
    return failed("SPass", *sat, npu, rc);
  }
  if (sat->two_way == 0) return result_ok;
  if (const int rc = dnxsdk_sat_config_SPass_entry(npu, mode, test.ctf2_id, &test.spass2_ids[npu], &sat->mac_a.get(),
                                                   &sat->mac_b.get(), sat, /*collector=*/1)) {
    return failed("second SPass", *sat, npu, rc);
  }
  return result_ok;
}

// The collector counts the frame without the generator's header.
void drop_generator_header(uint32_t (&packet)[sat_packet_words]) {
  if (packet[payload_word] != no_payload) {
    packet[payload_word] -= packet[header_word];
    packet[length_word] -= packet[header_word];
  }
  if (packet[offset_word] != 0) packet[offset_word] -= packet[header_word];
}

// Of the collector's four configuration words, the clean-up gives back 0, 1 and 3; its third word is the trap's.
void keep_ctf_words(const uint32_t (&words)[ctf_config_words], uint32_t (&kept)[3]) {
  kept[0] = words[0];
  kept[1] = words[1];
  kept[2] = words[3];
}

tuk_gulvatno configure_collectors(uint32_t npu, srv_sat_t sat, sat_test_rec_t& test,
                                  const uint32_t (&packet)[sat_packet_words], uint32_t mode) {
  uint32_t words[ctf_config_words] = {};
  if (const int rc = dnxsdk_sat_ctf_general_config(npu, mode, test.ctf_id, words, sat, packet, /*collector=*/0)) {
    return failed("collector", *sat, npu, rc);
  }
  keep_ctf_words(words, test.ctf_words);
  if (sat->two_way == 0) return result_ok;
  if (const int rc = dnxsdk_sat_ctf_general_config(npu, mode, test.ctf2_id, words, sat, packet, /*collector=*/1)) {
    return failed("second collector", *sat, npu, rc);
  }
  keep_ctf_words(words, test.ctf2_words);
  return result_ok;
}

tuk_gulvatno show_collector_results(uint32_t npu, srv_sat_t sat, const sat_test_rec_t& test) {
  uint64_t results[sat_ctf_result_words] = {};
  if (const int rc = ctf_general_show_results(npu, test.ctf_id, results, /*show=*/1)) {
    return failed("collector results", *sat, npu, rc);
  }
  if (sat->two_way == 0) return result_ok;
  if (const int rc = ctf_general_show_results(npu, test.ctf2_id, results, /*show=*/1)) {
    return failed("second collector results", *sat, npu, rc);
  }
  return result_ok;
}

// The collector of one test: its FPass and SPass entries and its configuration.
tuk_gulvatno srv_sat_ctf_config(uint32_t npu, srv_sat_t sat, sat_test_rec_t& test, uint32_t (&packet)[sat_packet_words],
                                uint32_t mode) {
  if (const tuk_gulvatno rc = add_fpass(npu, sat, test, mode)) return rc;
  if (const tuk_gulvatno rc = add_spass(npu, sat, test, mode)) return rc;
  drop_generator_header(packet);
  if (const tuk_gulvatno rc = configure_collectors(npu, sat, test, packet, mode)) return rc;
  return show_collector_results(npu, sat, test);
}

tuk_gulvatno set_packet_up(uint32_t npu, srv_sat_t sat, const sat_test_rec_t& test, uint32_t mode,
                           uint32_t (&packet)[sat_packet_words]) {
  const int rc = is_gen2(npu)
                     ? dnxsdk_gtf_packet_set_j2(npu, sat, mode, packet)
                     : dnxsdk_gtf_packet_set(npu, sat, mode, sat->pkt_word1, sat->pkt_word2, test.gtf_id, packet);
  return rc != 0 ? failed("packet", *sat, npu, rc) : result_ok;
}

tuk_gulvatno create_engines(uint32_t npu, srv_sat_t sat, sat_test_rec_t& test) {
  if (const int rc = dnxsdk_sat_create_gtf(npu, &test.gtf_id, sat->two_way)) return failed("generator", *sat, npu, rc);
  if (const int rc = dnxsdk_sat_create_ctf(npu, &test.ctf_id)) return failed("collector", *sat, npu, rc);
  if (sat->two_way != 0) {
    if (const int rc = dnxsdk_sat_create_ctf(npu, &test.ctf2_id)) return failed("second collector", *sat, npu, rc);
  }
  return result_ok;
}

// The ids that a test has on other NPUs stay; those of this NPU start afresh.
sat_test_rec_t fresh_test(const sat_test_rec_t& stored, uint32_t npu) {
  sat_test_rec_t test = stored;
  test.gtf_id = 0;
  test.ctf_id = no_collector;
  test.ctf2_id = no_collector;
  for (uint32_t& word : test.ctf_words) word = 0;
  for (uint32_t& word : test.ctf2_words) word = 0;
  test.spass_ids[npu] = test.spass2_ids[npu] = test.ext_fpass_ids[npu] = test.int_fpass_ids[npu] = 0;
  return test;
}

// The engines of a test on an NPU go, but for those in `gone`, which gains each that goes, and its entry ids there are
// forgotten. Every step is tried; the answer is the first that failed.
tuk_gulvatno srv_sat_cleanup(uint32_t npu, sat_test_rec_t& test, uint8_t two_way, uint8_t& gone) {
  FirstFailure first;
  if (test.gtf_id != 0 && (gone & generator) == 0) {
    const tuk_gulvatno rc = taken_down("generator", npu, dnxsdk_sat_gtf_cleanup(npu, test.gtf_id));
    if (rc == result_ok) gone |= generator;
    first.note(rc);
  }
  first.note(clean_up_collector(npu, test.ctf_id, test.ctf_words, test.spass_ids[npu], first_collector, gone));
  if (two_way != 0) {
    first.note(clean_up_collector(npu, test.ctf2_id, test.ctf2_words, test.spass2_ids[npu], second_collector, gone));
  }
  return first;
}

// Takes down the engines of a test on an NPU, whose FPass entry has gone before. A test that is not wholly taken down
// stays built there, for the repeat, which takes down only what stayed.
tuk_gulvatno clean_up_test(srv_sat_t sat, uint32_t npu, const TestKind& kind) {
  sat_test_rec_t test = (sat->*kind.field).get();
  uint8_t gone = (sat->*kind.gone)[npu];
  const tuk_gulvatno rc = srv_sat_cleanup(npu, test, sat->two_way, gone);
  (sat->*kind.field).set(test);
  if (rc == result_ok) {
    (sat->*kind.built_on).set((sat->*kind.built_on) & ~npu_bit(npu));
    gone = 0;
  }
  (sat->*kind.gone).set(npu, gone);
  return rc;
}

// A test that cannot be built on an NPU takes back what it made there. The ids that it shares with the NPUs where
// it stands are theirs, so they are kept only from a test that was built.
tuk_gulvatno build_test(srv_sat_t sat, uint32_t npu, const TestKind& kind) {
  const uint32_t mode = mode_of(*sat, kind);
  sat_test_rec_t test = fresh_test((sat->*kind.field).get(), npu);
  uint32_t packet[sat_packet_words] = {};
  tuk_gulvatno rc = create_engines(npu, sat, test);
  if (rc == result_ok) rc = set_packet_up(npu, sat, test, mode, packet);
  if (rc == result_ok) rc = srv_sat_ctf_config(npu, sat, test, packet, mode);
  if (rc != result_ok) {
    if (has_fpass(mode) && sat->fpass_type == internal_fpass && dnxsdk_is_hqos_enabled()) {
      dnxsdk_prt_virtual_tcam_delete(npu, sat);
    }
    remove_fpass(*sat, npu, test);
    uint8_t gone = 0;
    srv_sat_cleanup(npu, test, sat->two_way, gone);
    return rc;
  }
  (sat->*kind.field).set(test);
  (sat->*kind.built_on).set((sat->*kind.built_on) | npu_bit(npu));
  return result_ok;
}

tuk_gulvatno start_traffic(srv_sat_t sat, uint32_t npu) {
  for (const TestKind* kind : tests) {
    if ((sat->*kind->enabled) == 0) continue;
    if (const int rc = dnxsdk_gtf_start_traffic(npu, (sat->*kind->field)->gtf_id, sat->two_way)) {
      return failed("traffic start", *sat, npu, rc);
    }
  }
  return result_ok;
}

tuk_gulvatno stop_traffic(srv_sat_t sat, uint32_t npu, const sat_test_rec_t& test) {
  if (const int rc = dnxsdk_gtf_stop_traffic(npu, test.gtf_id, sat->two_way))
    return failed("traffic stop", *sat, npu, rc);
  if (sat->show_on_stop == 0) return result_ok;
  uint64_t count = 0;
  uint64_t results[sat_ctf_result_words] = {};
  if (const int rc = sat_gtf_stat_show(npu, test.gtf_id, 0, &count)) return failed("generator count", *sat, npu, rc);
  if (const int rc = ctf_general_show_results(npu, test.ctf_id, results, /*show=*/1)) {
    return failed("collector results", *sat, npu, rc);
  }
  if (sat->two_way == 0) return result_ok;
  if (const int rc = sat_gtf_stat_show(npu, test.gtf_id, 1, &count)) return failed("generator count", *sat, npu, rc);
  if (const int rc = ctf_general_show_results(npu, test.ctf2_id, results, /*show=*/1)) {
    return failed("second collector results", *sat, npu, rc);
  }
  return result_ok;
}

// Takes down the tests that a failed create left on the NPUs before its failure: the delay test's FPass entry and its
// virtual TCAM entry, then the engines. Answers the first failure; what fails stays, as for a delete.
tuk_gulvatno take_down_standing_tests(srv_sat_t sat) {
  FirstFailure first;
  for (const uint32_t npu : npus_of(sat->delay_test_npus | sat->loss_test_npus)) {
    sat_test_rec_t delay = sat->frame_delay_test.get();
    first.note(remove_fpass(*sat, npu, delay));
    sat->frame_delay_test.set(delay);
    if (sat->fpass_type == internal_fpass && dnxsdk_is_hqos_enabled()) {
      if (const int rc = dnxsdk_prt_virtual_tcam_delete(npu, sat)) return failed("virtual TCAM", *sat, npu, rc);
    }
    for (const TestKind* kind : tests) {
      if (has_npu(sat->*kind->built_on, npu)) first.note(clean_up_test(sat, npu, *kind));
    }
  }
  return first;
}

}  // namespace

// A test's record holds one set of engine ids for the card, which every NPU's engines share when one create builds
// them. So a retried create first takes down what the failed one built, then builds every NPU again.
tuk_gulvatno srv_sat_create(srv_sat_t sat) {
  if (const tuk_gulvatno rc = take_down_standing_tests(sat)) return rc;
  for (const uint32_t npu : npus_of(sat->npu_mask)) {
    for (const TestKind* kind : tests) {
      if (const tuk_gulvatno rc = build_test(sat, npu, *kind)) return rc;
    }
    const bool enables_timestamps = sat->tx_hw_ts_enable == 1;
    if (enables_timestamps) {
      if (const int rc = dnxsdk_sat_set_tx_hw_ts_enable(npu)) TRACE(VOG_SAT_ERROR__, "timestamps not on", npu, rc);
      sat->tx_hw_ts_enable.set(0);
    }
    if (const tuk_gulvatno rc = start_traffic(sat, npu)) {
      if (enables_timestamps) dnxsdk_sat_set_tx_hw_ts_disable(npu);
      return rc;
    }
  }
  return result_ok;
}

tuk_gulvatno srv_sat_update(vog_srv_update_context_t* ctx) {
  const srv_sat_t sat = vog_srv_base_to_sat(ctx->new_obj);
  if (sat->request_op == vog_request_reprogram) TRACE(VOG_SAT_VERBOSE__, "asked to reprogram", sat->sat_id);
  for (const uint32_t npu : npus_of(sat->npu_mask)) {
    for (const TestKind* kind : tests) {
      if ((sat->*kind->enabled) == 0) continue;
      if (const tuk_gulvatno rc = stop_traffic(sat, npu, (sat->*kind->field).get())) return rc;
    }
  }
  return result_ok;
}

// On each NPU: the delay test's FPass entry and its virtual TCAM entry, the timestamps, then the tests' engines.
// What fails stays for a repeated delete, which answers the first failure; a failed virtual TCAM entry stops it.
tuk_gulvatno srv_sat_delete(srv_sat_t sat) {
  FirstFailure first;
  for (const uint32_t npu : npus_of(sat->npu_mask)) {
    sat_test_rec_t delay = sat->frame_delay_test.get();
    first.note(remove_fpass(*sat, npu, delay));
    sat->frame_delay_test.set(delay);
    if (sat->fpass_type == internal_fpass && dnxsdk_is_hqos_enabled()) {
      if (const int rc = dnxsdk_prt_virtual_tcam_delete(npu, sat)) return failed("virtual TCAM", *sat, npu, rc);
    }
    if (sat->tx_hw_ts_disable == 1) {
      if (const int rc = dnxsdk_sat_set_tx_hw_ts_disable(npu)) TRACE(VOG_SAT_ERROR__, "timestamps not off", npu, rc);
      sat->tx_hw_ts_disable.set(0);
    }
    for (const TestKind* kind : tests) {
      if (has_npu(sat->*kind->built_on, npu)) first.note(clean_up_test(sat, npu, *kind));
    }
  }
  return first;
}

GETS_SUCCEED(sat)
