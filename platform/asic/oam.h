// The OAM engines' state: endpoints, MEPs, entities, loopback entries, test engines and PM sessions.
#pragma once

#include "asic/id_pool.h"
#include "asic/table.h"

namespace hw {

// Tests write what the engine reads back into these entries: "packets_in" to "ip_ttl" of an endpoint.
inline asic::Table bfd_endpoint{"bfd_endpoint", {"endpoint_id"}};

inline asic::Table cfm_group{"cfm_group", {"group_id"}};
inline asic::Table cfm_default_mp{"cfm_default_mp", {"bundle"}, {.settings = true}};
inline asic::Table cfm_dummy_offmp{"cfm_dummy_offmp", {"dummy"}, {.settings = true}};
inline asic::Table cfm_lmep{"cfm_lmep", {"lmep_id"}};
inline asic::Table cfm_rmep{"cfm_rmep", {"hw_rmep_id"}};
inline asic::Table cfm_rmep_timer{"cfm_rmep_timer", {"timer_leaf"}};
inline asic::Table cfm_nonoff_lmep{"cfm_nonoff_lmep", {"hw_lmep_id"}};
inline asic::IdPool cfm_group_ids{"cfm_group_ids", 1, 4096};
inline asic::IdPool cfm_timer_leaves{"cfm_timer_leaves", 1, 65536};
inline asic::IdPool cfm_nonoff_lmep_ids{"cfm_nonoff_lmep_ids", 1, 8192};

inline asic::Table eoam_entity{"eoam_entity", {"obj_hdl"}};
inline asic::IdPool eoam_ids{"eoam_ids", 1, 8192};

inline asic::Table zulk_external{"zulk_external", {"id1"}};
inline asic::Table zulk_internal{"zulk_internal", {"id"}};
inline asic::Table loopback_reflector{"loopback_reflector", {"kind"}};
inline asic::IdPool zulk_ids{"zulk_ids", 1, 4096};

// Tests write a generator's "count_0" and "count_1", and a collector's "results".
inline asic::Table sat_gtf{"sat_gtf", {"gtf_id"}};
inline asic::Table sat_ctf{"sat_ctf", {"ctf_id"}};
inline asic::Table sat_fpass{"sat_fpass", {"entry_id"}};
inline asic::Table sat_spass{"sat_spass", {"entry_id"}};
inline asic::Table sat_virtual_tcam{"sat_virtual_tcam", {"obj_hdl"}};
inline asic::Table sat_tx_timestamps{"sat_tx_timestamps", {"timestamps"}, {.settings = true}};
inline asic::IdPool sat_gtf_ids{"sat_gtf_ids", 1, 64};
inline asic::IdPool sat_ctf_ids{"sat_ctf_ids", 1, 128};
inline asic::IdPool sat_entry_ids{"sat_entry_ids", 1, 4096};

// Tests write a session's read-back values ("pm_w3" to "pm_q1") into its entry, and the engine's ("stats_0" to
// "stats_2", "sysup_time", "ready") into `pm_engine`.
inline asic::Table pm_session{"pm_session", {"session_id"}};
inline asic::Table pm_engine{"pm_engine", {"engine"}, {.settings = true}};

}  // namespace hw
