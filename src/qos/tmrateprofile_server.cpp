// TM rate profiles: a rate class id and the rates that the hardware applies to the VOQs of that class.
#include "qos/tmrateprofile_server.h"

#include <algorithm>
#include <bit>
#include <iterator>

#include "common/callbacks.h"
#include "common/npu.h"
#include "sdk/qos_profile.h"

namespace {

constexpr uint32_t no_rate_class = 0xFFFFFFFF;

tm_rate_profile_t profile_of(srv_tmrateprofile_t profile) {
  tm_rate_profile_t record;
  std::ranges::copy(profile->rate_words.slice(0, std::size(record.rate_words)), record.rate_words);
  record.rate_value = profile->rate_value;
  record.rate_byte = profile->rate_byte;
  std::ranges::copy(profile->rate_table.slice(0, std::size(record.rate_table)), record.rate_table);
  return record;
}

// Reads go to the lowest of the card's NPUs, whichever the profile's is.
uint32_t reading_npu() {
  const uint64_t mask = vog_get_global_ctx()->npu_mask;
  return mask == 0 ? 0 : static_cast<uint32_t>(std::countr_zero(mask));
}

}  // namespace

tuk_gulvatno srv_tmrateprofile_create(srv_tmrateprofile_t profile) {
  const int id = dnxsdk_tm_rate_class_id_alloc(profile->rate_class_id, /*flags=*/0);
  if (id < 0) return FAILURE(code_of(id), VOG_TMPORT_ERROR__, "no rate class", profile->trans_id, profile->profile_key);
  const auto rate_class = static_cast<uint32_t>(id);

  const tm_rate_profile_t record = profile_of(profile);
  const int rc = dnxsdk_tm_rate_profile_program(profile->trans_id, profile->npu_id, rate_class, &record);
  if (rc != 0 && !is_gen2(profile->npu_id)) {
    dnxsdk_tm_rate_class_id_free(rate_class);
    return FAILURE(tuk_table_bcm_error_to_gulvatno(rc), VOG_TMPORT_ERROR__, "rate profile programming failed",
                   profile->trans_id, profile->profile_key, rate_class, rc);
  }
  // The second generation keeps the class when the programming fails.
  profile->rate_class_id.set(rate_class);
  profile->own_rate_class.set(rate_class);
  TRACE(VOG_TMPORT_EVENT__, "rate profile created", profile->trans_id, profile->profile_key, rate_class, rc);
  return result_ok;
}

// Only the class that create kept is zeroed and freed, whatever `rate_class_id` an update has set since. A class
// that could not be zeroed is kept, with its object, for the repeated delete.
tuk_gulvatno srv_tmrateprofile_delete(srv_tmrateprofile_t profile) {
  const uint32_t rate_class = profile->own_rate_class;
  if (rate_class == no_rate_class) return result_ok;
  const tm_rate_profile_t zeroed;
  if (const int rc = dnxsdk_tm_rate_profile_program(profile->trans_id, profile->npu_id, rate_class, &zeroed)) {
    return FAILURE(tuk_table_bcm_error_to_gulvatno(rc), VOG_TMPORT_ERROR__, "rate profile reset failed",
                   profile->trans_id, rate_class, rc);
  }
  dnxsdk_tm_rate_class_id_free(rate_class);
  profile->own_rate_class.set(no_rate_class);
  return result_ok;
}

tuk_gulvatno srv_tmrateprofile_get_internal(srv_tmrateprofile_t profile) {
  tm_rate_profile_t record;
  const int rc =
      dnxsdk_tm_rate_profile_get(profile->trans_id, reading_npu(), profile->rate_byte, profile->rate_class_id, &record);
  std::ranges::copy(record.rate_words, profile->rate_words.edit_all());
  std::ranges::copy(record.rate_table, profile->rate_table.edit_all());
  if (rc != 0) {
    TRACE(VOG_TMRATEPROFILE_ERROR__, "rate profile read failed", profile->trans_id, profile->rate_class_id, rc);
  } else {
    TRACE(VOG_TMRATEPROFILE_EVENT__, "rate profile read", profile->trans_id, profile->rate_class_id);
  }
  return tuk_table_bcm_error_to_gulvatno(rc);
}

tuk_gulvatno srv_tmrateprofile_get(srv_tmrateprofile_t profile) { return srv_tmrateprofile_get_internal(profile); }

SUCCEEDS(tmrateprofile, update, get_first, get_gt_eq, get_next)
