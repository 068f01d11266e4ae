// The update dispatcher of the collection passes: each statistics object goes to its own table's update, with the
// request to read the hardware set in the object.
#include <algorithm>
#include <array>
#include <cerrno>

#include "stats/stats_collection.h"
#include "tables/cfmhwoffrxstats.h"
#include "tables/l1portstats.h"
#include "tables/l2intfrxstats.h"
#include "tables/l2intftxstats.h"
#include "tables/l3intfmctxstats.h"
#include "tables/l3intfrxbgppastats.h"
#include "tables/l3intfrxstats.h"
#include "tables/l3intftxstats.h"
#include "tables/mplslblstats.h"
#include "tables/mplstetxstats.h"
#include "tables/policerstats.h"
#include "tables/puntstats.h"
#include "tables/qosmatchstats.h"
#include "tables/srv6nhstats.h"
#include "tables/testtukstats1.h"
#include "tables/tmportstats.h"

namespace {

using UpdateHandler = tuk_gulvatno (*)(vog_srv_update_context_t*);

// What the dispatcher marks in an object before its update.
enum class Marks { none, hardware, hardware_and_dependants };

// Each table gets its own instance. The cast relies on the row having been found by the object's
// table_id, so a row's id, type and update must belong together.
template <class Stats, Marks marks>
void mark(vog_base_t object) {
  Stats* stats = static_cast<Stats*>(object);
  // For Marks::none this line is discarded at compile time, so such a type needs no upd_hw member.
  if constexpr (marks != Marks::none) stats->upd_hw.set(1);
  if constexpr (marks == Marks::hardware_and_dependants) stats->upd_dpnd_stats.set(1);
}

struct Refresh {
  int16_t table_id;
  void (*mark)(vog_base_t object);
  UpdateHandler update;
};

// A table that vog_stats walks needs a row here, or each of its objects answers EINVAL, which
// vog_stats does not look at. Rows are found by a linear search, so their order does not matter,
// but the first of two with the same id would win.
constexpr std::array refreshes{
    Refresh{16, mark<srv_testtukstats1_st, Marks::none>, srv_testtukstats1_update},
    Refresh{44, mark<srv_l1portstats_st, Marks::hardware>, srv_l1portstats_update},
    Refresh{48, mark<srv_l3intfrxstats_st, Marks::hardware>, srv_l3intfrxstats_update},
    Refresh{76, mark<srv_puntstats_st, Marks::hardware>, srv_puntstats_update},
    Refresh{79, mark<srv_policerstats_st, Marks::hardware>, srv_policerstats_update},
    Refresh{80, mark<srv_tmportstats_st, Marks::hardware>, srv_tmportstats_update},
    Refresh{82, mark<srv_l3intftxstats_st, Marks::hardware>, srv_l3intftxstats_update},
    Refresh{83, mark<srv_mplstetxstats_st, Marks::hardware>, srv_mplstetxstats_update},
    Refresh{84, mark<srv_mplslblstats_st, Marks::hardware>, srv_mplslblstats_update},
    Refresh{86, mark<srv_l2intfrxstats_st, Marks::hardware_and_dependants>, srv_l2intfrxstats_update},
    Refresh{87, mark<srv_l2intftxstats_st, Marks::hardware_and_dependants>, srv_l2intftxstats_update},
    Refresh{128, mark<srv_cfmhwoffrxstats_st, Marks::hardware>, srv_cfmhwoffrxstats_update},
    Refresh{160, mark<srv_l3intfmctxstats_st, Marks::hardware>, srv_l3intfmctxstats_update},
    Refresh{183, mark<srv_srv6nhstats_st, Marks::hardware>, srv_srv6nhstats_update},
    Refresh{206, mark<srv_qosmatchstats_st, Marks::hardware>, srv_qosmatchstats_update},
    Refresh{339, mark<srv_l3intfrxbgppastats_st, Marks::hardware>, srv_l3intfrxbgppastats_update},
};

}  // namespace

tuk_gulvatno vog_stats_obj_update_cb(vog_base_t object, void* /*context*/) {
  if (object == nullptr) return EINVAL;
  const auto entry = std::ranges::find(refreshes, object->table_id, &Refresh::table_id);
  if (entry == refreshes.end()) return EINVAL;
  object->table_op = vog_table_op_update;
  // The mark comes before the update, which decides by it: srv_puntstats_update, for one, returns
  // without a hardware read while upd_hw is 0.
  entry->mark(object);
  // The update gets the marked object itself, and no earlier state to compare it with.
  vog_srv_update_context_t ctx{.old_obj = nullptr, .new_obj = object};
  return entry->update(&ctx);
}
