// The label ranges of segment routing (SR) and of class-based forwarding (CBF). The SDK deletes a range by its bounds,
// so those last programmed on each NPU are remembered here.
#include "core/global_label_ranges.h"

#include <array>

#include "classification/punt_server.h"
#include "common/npu.h"
#include "common/objects.h"
#include "common/trace.h"
#include "sdk/global.h"
#include "tables/punt.h"

namespace {

constexpr int32_t no_label = 0x100001;

// Values of the object's selectors.
constexpr uint8_t selects_sr_range_1 = 1;
constexpr uint8_t selects_sr_range_2 = 0;
constexpr uint8_t cbf_range_applies = 1;
constexpr uint8_t cbf_range_removed = 0;

struct LabelRange {
  int32_t start = 0;
  int32_t end = 0;

  bool is_unset() const { return start == no_label && end == no_label; }
  bool operator==(const LabelRange&) const = default;
};

// (0, 0) where there is none.
struct ProgrammedRanges {
  LabelRange sr_1;
  LabelRange sr_2;
  LabelRange cbf;
};
std::array<ProgrammedRanges, max_npus> programmed_ranges;

struct SrCalls {
  uint32_t npu;
  uint32_t trap_fec;

  int add(LabelRange range) const { return dnxsdk_sr_add_label_range(range.start, range.end, npu, trap_fec); }
  int remove(LabelRange range) const { return dnxsdk_sr_delete_label_range(range.start, range.end, npu, trap_fec); }
};

struct CbfCalls {
  uint32_t npu;

  int add(LabelRange range) const { return dnxsdk_cbf_add_label_range(range.start, range.end, npu); }
  static int remove(LabelRange range) { return dnxsdk_cbf_delete_label_range(range.start, range.end); }
};

struct Failures {
  FirstFailure add;
  FirstFailure remove;
};

// A range whose add fails is not remembered, so that the next write tries it again.
void replace(const auto& calls, LabelRange& programmed, LabelRange wanted, Failures& failures) {
  failures.remove.note(calls.remove(programmed));
  programmed = {};
  if (wanted.is_unset()) return;

  const int rc = calls.add(wanted);
  failures.add.note(rc);
  if (rc == BCM_E_NONE) programmed = wanted;
}

void program_sr_ranges(srv_global_t global, uint32_t trap_fec, Failures& failures) {
  const SrCalls calls{.npu = global->npu_id, .trap_fec = trap_fec};
  ProgrammedRanges& programmed = programmed_ranges[calls.npu];
  const LabelRange range_1{global->sr_range_1_start, global->sr_range_1_end};
  const LabelRange range_2{global->sr_range_2_start, global->sr_range_2_end};

  if (global->sr_range_selector == selects_sr_range_1 && range_1 != programmed.sr_1) {
    replace(calls, programmed.sr_1, range_1, failures);
  }
  // Unlike the others, range 2 is written again even when it has not changed.
  if (global->sr_range_selector == selects_sr_range_2) replace(calls, programmed.sr_2, range_2, failures);
}

void program_cbf_range(srv_global_t global, Failures& failures) {
  const CbfCalls calls{.npu = global->npu_id};
  LabelRange& programmed = programmed_ranges[calls.npu].cbf;
  const LabelRange range{global->cbf_range_start, global->cbf_range_end};

  const bool selected = global->cbf_range_selector == (range.is_unset() ? cbf_range_removed : cbf_range_applies);
  if (selected && range != programmed) replace(calls, programmed, range, failures);
}

}  // namespace

tuk_gulvatno apply_label_ranges(srv_global_t global) {
  const uint32_t trans = global->trans_id;
  const uint32_t npu = global->npu_id;
  TRACE(VOG_GLOBAL_EVENT__, "SR label ranges 2 and 1", global->sr_range_2_start, global->sr_range_2_end,
        global->sr_range_1_start, global->sr_range_1_end, npu);

  const KeyObject<srv_punt_st> punt({.npu_id = npu, .reason = punt_reason_sr_label});
  if (const tuk_gulvatno rc = tuk_srv_punt_get(punt)) {
    return FAILURE(rc, VOG_GLOBAL_ERROR__, "no punt reason for SR labels", npu);
  }

  Failures failures;
  program_sr_ranges(global, punt->trap_fec_id, failures);
  if (!is_gen2(/*npu=*/0)) program_cbf_range(global, failures);

  if (const tuk_gulvatno rc = failures.add) {
    return FAILURE(rc, VOG_GLOBAL_ERROR__, "label range add failed", trans, npu, rc);
  }
  if (const tuk_gulvatno rc = failures.remove) {
    return FAILURE(rc, VOG_GLOBAL_ERROR__, "label range delete failed", trans, npu, rc);
  }
  return result_ok;
}
