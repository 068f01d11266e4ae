// The FEC-pattern engine, through which the next hops of the reference model get their FECs. docs/fec-hierarchy.md
// describes the patterns.
//
// Before programming, a table parses its object and those below it into a context. Compute decides which levels of FECs
// the object needs, reserves their ids and has the table store the results. On each NPU, execute then has the table
// read them back, and writes the hardware. Nothing of these records outlives its call.
#pragma once

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "common/fec.h"
#include "records/dwix_tcminfo_t.h"
#include "records/fec_path_t.h"
#include "records/label_encap_t.h"
#include "sdk/mpls_encap.h"
#include "sdk/tunnel_encap.h"
#include "vog/object.h"

inline constexpr uint32_t max_fec_paths = 512;

enum class FecKind : uint32_t { none, link_level, group, lsp, transport_group, tunnel, group_variant };

enum class FecPattern : uint32_t {
  none = 0,
  own_fecs = 1,
  fec_of_only_path = 2,
  label_in_route = 3,        // the route or label entry pushes the one label, if there is one
  label_in_fec = 4,          // each path's FEC pushes its label
  labels_in_encap = 5,       // each path has an encapsulation that pushes its labels
  first_label_in_route = 6,  // the entry pushes the label that all paths begin with, and encapsulations the rest
  encap_only = 7,
};

// What compute has decided for a level of FECs, and so what execute does with it.
enum class FecAction : uint8_t { none, allocate, keep };
enum class EncapAction : uint8_t { none, create, replace };

// What an LSP next hop is for. Roles above these two are those of plain labelled paths.
inline constexpr uint32_t lsp_role_te_head = 0;
inline constexpr uint32_t lsp_role_tunnel = 1;
inline constexpr uint32_t lsp_role_prefix = 2;
inline constexpr uint32_t lsp_app_te = 4;
inline constexpr uint32_t lsp_app_over_te = 6;

// Values of a path's `transport_encap`.
inline constexpr uint8_t transport_te_head = 1;
inline constexpr uint8_t transport_lsp = 2;
inline constexpr uint8_t transport_link_level = 5;
inline constexpr uint8_t transport_nested_group = 6;

// Types of exception next hop; the others drop.
inline constexpr uint8_t exception_local = 1;
inline constexpr uint8_t exception_glean = 2;
inline constexpr uint8_t exception_proto_ipv6 = 1;

struct LabelStack {
  uint32_t count = 0;
  std::array<uint32_t, max_pushed_labels> labels{};

  bool empty() const { return count == 0; }
  bool is_full() const { return count == max_pushed_labels; }
  uint32_t first() const { return labels[0]; }
  void push_back(uint32_t label) { labels.at(count++) = label; }
  void push_front(uint32_t label) {
    push_back(label);
    std::rotate(labels.begin(), labels.begin() + count - 1, labels.begin() + count);
  }

  // A row of a table's label matrix.
  static LabelStack of(uint32_t count, const std::vector<uint32_t>& row);
};

// Which sizes of label stack occur among the primary paths, or among the backups.
struct LabelMix {
  bool labelled = false;
  bool stacked = false;  // two labels or more
  bool unlabelled = false;

  bool all_unlabelled() const { return unlabelled && !labelled; }
};

struct FecFlags {
  bool complete = false;  // these three: of a link-level next hop or tunnel
  bool was_complete = false;
  bool encap_changed = false;

  bool parse_failed = false;
  bool paired = false;    // each path has a primary and a backup FEC, side by side
  bool cascaded = false;  // the FECs lead to ports, not to further FECs
  bool te_head = false;   // some path is one

  // The rest: of an LSP next hop.
  bool collapse_needed = false;  // a group above takes its label and port into its own FEC
  bool primary_complete = false;
  bool backup_complete = false;
  bool shared_swap_push = false;
  bool used_by_route = false;
  bool used_by_label = false;
  bool propagate_ttl = false;
  bool one_common_label = false;    // every path has the same first label, and every backup no other
  bool common_first_label = false;  // every path has the same first label, but some backup has more
  LabelMix primaries;
  LabelMix backups;
};

// One level of FECs: one or two for each path, under an ECMP group where there are several paths.
struct FecLevel {
  FecPattern pattern = FecPattern::none;
  FecAction action = FecAction::none;  // with none, the level holds no ids
  uint32_t base_fec = 0;
  uint32_t ecmp_id = 0;
  uint32_t group_fec = 0;  // what users of the level point at
  uint32_t paths = 0;
  bool paired = false;
  bool forward_class = false;  // it has an ECMP group for each class

  bool holds_ids() const { return action != FecAction::none && base_fec != 0; }
  uint32_t fec_id(uint32_t path, bool is_backup) const {
    return base_fec + (paired ? 2 * path : path) + (is_backup ? 1 : 0);
  }
};

// What the context, the pattern record and the execute record all begin with.
struct FecHeader {
  FecKind kind = FecKind::none;
  FecOwner owner = {};
  uint32_t trans = 0;
  uint32_t old_trans = 0;
  uint32_t paths = 0;  // primary ones
  FecFlags flags = {};
  bool any_bvi = false;

  // In a context, the levels are what the object holds; compute turns them into what it is to hold.
  FecLevel group = {};
  FecLevel lsp = {};  // for incoming labels
  FecLevel imp = {};  // for IP routes

  uint32_t role = 0;
  uint32_t app = 0;

  bool forward_class = false;
  bool collapsed = false;  // the FECs are those of the nested groups' forward classes, not one for each path
  uint32_t collapsed_paths = 0;
  dwix_tcminfo_t classes = {};

  uint32_t fec_paths() const { return collapsed ? collapsed_paths : paths; }

  // Whether this is a prefix that is carried over TE heads, and some path, or the given one, is such a head.
  bool is_over_te_head() const { return is_prefix_over_te() && flags.te_head; }
  bool is_over_te_head(const fec_path_t& path) const {
    return is_prefix_over_te() && path.transport_encap == transport_te_head;
  }
  bool is_prefix_over_te() const { return role == lsp_role_prefix && app == lsp_app_over_te; }
};

inline bool has_collapse_label(const fec_path_t& path) {
  return path.collapse_needed && path.collapse_label != no_fec_label;
}

// Slot i is primary path i, and slot `paths` + i its backup.
struct SlotIndex {
  uint32_t path;
  uint32_t slot;
  bool is_backup;
};

// The transmit counters of a link-level next hop.
struct AdjacencyStats {
  uint32_t type = 0;
  uint32_t descriptor = 0;
  uint8_t proto = 0;
  uint32_t mpls_proto = 0;
  uint8_t on_core = 0;
};

struct ParsedSlot {
  fec_path_t path = {};
  vog_hdl_t next_obj = 0;  // these two: of a group
  uint32_t next_obj_type = 0;
  LabelStack labels = {};        // the rest: of an LSP next hop
  uint64_t encap_range = 0;      // the first id in the upper half, and the number of ids in the lowest 4 bits
  label_encap_t imp_encap = {};  // as last computed
  label_encap_t lsp_encap = {};
};

struct group_parse_ctx_t : FecHeader {
  // Of a link-level next hop.
  uint32_t ll_encap_id = 0;
  uint32_t ll_port = 0;
  uint32_t overlay = 0;
  AdjacencyStats stats = {};

  // Of an LSP next hop.
  uint32_t lsp_id = 0;
  uint8_t prefix_length = 0;
  vog_hdl_t next_obj = 0;
  uint32_t next_type = 0;
  uint32_t next_fec = 0;  // stands for a level that gets no FECs of its own
  uint32_t common_label = no_fec_label;

  std::vector<ParsedSlot> slots = {};

  ParsedSlot& backup_of(uint32_t path) { return slots[paths + path]; }
  void note_primary_labels(const LabelStack& labels);
  void note_backup_labels(const LabelStack& labels);
};

// Values of an LSP next hop's `next_type`.
inline constexpr uint32_t lsp_next_lspnh = 1;
inline constexpr uint32_t lsp_next_nhgroup = 2;
inline constexpr uint32_t lsp_next_ipllnh = 3;
inline constexpr uint32_t lsp_next_ip6llnh = 4;
inline constexpr uint32_t lsp_next_exception = 5;

struct fec_pattern_rec_t : FecHeader {
  EncapAction encap_action = EncapAction::none;
  AdjacencyStats stats = {};

  // Of an LSP next hop.
  uint32_t lsp_out_label = no_fec_label;
  uint32_t lsp_label_action = 0;
  uint32_t imp_out_label = no_fec_label;
  std::vector<label_encap_t> imp_encaps = {};  // by slot
  std::vector<label_encap_t> lsp_encaps = {};
};

// A label encapsulation that an object has on one NPU.
struct HeldEncap {
  uint32_t id;
  uint32_t num_entries;
  uint32_t pwe_lif_descriptor = 0;  // 0 unless it is a pseudowire's
  uint32_t pwe_lif = 0;             // of a pseudowire's entry that no descriptor keeps, which is deleted by it

  // An entry that keeps its id is rewritten in place, whatever its new number of entries.
  bool is_same_entry(const HeldEncap& other) const {
    return id == other.id && pwe_lif_descriptor == other.pwe_lif_descriptor;
  }
};

// The encapsulation of a link-level next hop on one NPU.
struct LinkEncap {
  uint32_t rif = 0;
  mac_addr_t mac = {};
  uint32_t id = 0;
  uint64_t npu_mask = 0;
  uint32_t old_id = 0;
  uint64_t old_npu_mask = 0;
};

struct fec_pattern_exec_rec_t : FecHeader {
  uint32_t npu = 0;
  bool replay = false;
  EncapAction encap_action = EncapAction::none;
  LinkEncap link = {};
  AdjacencyStats stats = {};
  tunnel_encap_t tunnel = {};
  bool is_pwe = false;  // the label encapsulations are those of pseudowires
  uint32_t encap_param = 0;
  // The label encapsulations that the NPU has, which are rewritten in place.
  std::vector<HeldEncap> held = {};
  // Out: those that this execute wrote on the NPU, each with the number of entries written.
  std::vector<HeldEncap> written = {};
  // By slot, for its label encapsulations: the labels, and the descriptor that keeps a pseudowire's LIF.
  std::vector<LabelStack> labels = {};
  std::vector<uint32_t> pwe_lif_descriptors = {};
};

// One slot, as its table reports it to execute.
struct fec_pattern_path_rec_t {
  fec_path_t path = {};
  bool is_exception = false;
  uint32_t write_flag = 0;
  uint32_t failover_id = 0;

  // Of an LSP next hop.
  LabelStack labels = {};
  label_encap_t imp_encap = {};
  label_encap_t lsp_encap = {};
  bool collapse_encap_differs = false;
  uint32_t pwe_lif_descriptor = 0;
};

using fec_pattern_compute_cb_t = void (*)(vog_base_t object, const group_parse_ctx_t&, const fec_pattern_rec_t&);
using fec_pattern_compute_path_cb_t = void (*)(vog_base_t object, const group_parse_ctx_t&, const fec_pattern_rec_t&,
                                               uint32_t path, uint32_t slot, uint8_t is_backup);
// The execute callback fills the zeroed record and says whether the write is a replay; the path callback fills the
// zeroed path record of one slot.
using fec_pattern_execute_cb_t = void (*)(vog_base_t object, vog_base_t old, fec_pattern_exec_rec_t* exec,
                                          uint32_t* replay);
using fec_pattern_execute_path_cb_t = void (*)(vog_base_t object, vog_base_t old, fec_pattern_exec_rec_t* exec,
                                               uint32_t path, uint32_t slot, uint8_t is_backup,
                                               fec_pattern_path_rec_t* record);

// Makes the slots of a context whose paths are counted, zeroed, and lets go of them; letting go of slots that are not
// there does nothing.
EXPORTED void group_parse_alloc(group_parse_ctx_t* ctx);
EXPORTED void group_parse_dealloc(group_parse_ctx_t* ctx);

// Called by those two for a group's context; there is nothing to prepare for forward classes.
EXPORTED void srv_dwix_npd_group_parse_alloc(group_parse_ctx_t* ctx);
EXPORTED void srv_dwix_npd_group_parse_dealloc(group_parse_ctx_t* ctx);

// Answers 0 or the SDK's result, unmapped. After a failure no id is reserved and no callback has run.
EXPORTED tuk_gulvatno fec_pattern_compute(vog_base_t object, const group_parse_ctx_t& ctx,
                                          fec_pattern_compute_cb_t store, fec_pattern_compute_path_cb_t store_path);

// Writes the hardware of an object on one NPU into the record given, which it zeroes first. `rewrite` has a word for
// each path, 0 to leave that path's FECs alone during an update; null rewrites all. Create passes no old object,
// 0, 0 and null. Runs every step, and answers the first failure.
EXPORTED uint32_t fec_pattern_execute(vog_base_t object, vog_base_t old, uint8_t is_update, uint8_t force,
                                      const uint32_t* rewrite, fec_pattern_exec_rec_t* exec,
                                      fec_pattern_execute_cb_t load, fec_pattern_execute_path_cb_t load_path);

// Writes the label encapsulation of one slot at the push (1) or swap (9) level, from the slot's labels in the record.
// `old_encap` is what the slot had, as objects keep it (the first id in the upper half, the class of its label count in
// the lowest 4 bits; 0 for none): it is deleted first when it is not the entry to write. `state` 1 creates the entry,
// 2 rewrites it. Answers the delete of a pseudowire's old entry (the other deletes are not answered), else a failed
// write; the SDK's results are mapped.
EXPORTED uint32_t fec_pattern_execute_label_encap(const fec_pattern_exec_rec_t* exec, uint8_t is_backup, uint32_t slot,
                                                  uint32_t level, uint8_t with_collapse, uint32_t* encapsulation,
                                                  uint64_t old_encap, uint32_t collapse_label, uint32_t* stored_id,
                                                  uint32_t stored_count, uint8_t state, uint8_t collapse_encap_differs,
                                                  uint8_t replay);

// Called before execute makes its arrays of slots; there is nothing to prepare for forward classes.
EXPORTED void srv_dwix_npd_group_execute_alloc(fec_pattern_exec_rec_t* exec);

// Where a slot's FEC leads: to its port or its next FEC, or to the trap that has an unresolved neighbour resolved.
EXPORTED void fec_pattern_normalize_complete_path(uint32_t port, uint32_t encap_id, uint32_t fec_id, uint32_t slot,
                                                  uint32_t* destinations, uint32_t* encap_ids, uint8_t cascaded);
EXPORTED void fec_pattern_normalize_incomplete_path(uint32_t trans, uint8_t is_v6, uint32_t npu, uint32_t slot,
                                                    uint32_t* destinations, uint8_t cascaded);

// Writes the FECs of one level, each slot's from its entry of the arrays, and its ECMP groups; stops at the first
// failure and answers it, mapped. The first-extra, first-label, second-label and label-valid arrays may be null.
EXPORTED uint32_t srv_fec_write_hw(uint32_t trans, uint32_t npu, uint8_t replay, uint8_t is_ecmp, uint8_t pair,
                                   uint8_t cascaded, uint8_t is_update, uint32_t paths, uint32_t ecmp_id,
                                   const uint32_t* failover_ids, const uint32_t* destinations,
                                   const uint32_t* write_flags, const uint32_t* encap_ids, uint32_t* fec_ids,
                                   const uint32_t* first_extras, const uint32_t* first_labels,
                                   const uint32_t* second_labels, const uint8_t* label_valid, const uint32_t* rewrite,
                                   uint32_t extra, uint8_t force, uint8_t forward_class, const dwix_tcminfo_t* classes,
                                   uint32_t owner, uint8_t collapsed, uint32_t collapsed_paths);

// Whose hardware is being deleted, and where.
struct FecSite {
  uint32_t trans;
  uint32_t npu;
  bool replay;
  bool cascaded;
  FecOwner owner;
};

// Adds a slot's encapsulations to those held at a site.
void note_held_encaps(const FecSite& site, const fec_path_t& path, const label_encap_t& imp, const label_encap_t& lsp,
                      uint32_t pwe_lif_descriptor, std::vector<HeldEncap>& held);

// Deletes each of `encaps` that is not in `kept`, all of them whatever fails, and answers the last failure, unmapped
// (0 when none failed): one entry that is left makes the whole delete one to repeat.
int delete_label_encaps(const FecSite& site, std::span<const HeldEncap> encaps, std::span<const HeldEncap> kept = {});

// Of the encapsulations that an object had, those that it still has.
std::vector<HeldEncap> kept_encaps(std::span<const HeldEncap> old, std::span<const HeldEncap> current);

// What an update does first on an NPU: deletes the label encapsulations of the old state that the new one does not
// keep, since their ids may be among the new ones.
struct EncapSwap {
  tuk_gulvatno result = result_ok;     // the first failed delete of a pseudowire's; the others are only traced
  std::vector<HeldEncap> kept;         // of the old state, still there
  std::vector<HeldEncap> not_deleted;  // of pseudowires, whose entries and LIFs stay
};
EncapSwap fec_pattern_swap_encaps(const FecSite& site, std::span<const HeldEncap> old,
                                  std::span<const HeldEncap> current);

struct FecObject {
  FecLevel group = {};
  FecLevel lsp = {};
  FecLevel imp = {};
  uint32_t encap_id = 0;
  uint64_t encap_npu_mask = 0;
  AdjacencyStats stats = {};
};
// These deletes answer the SDK's result of their last step, unmapped.
int delete_fec_object(const FecSite& site, const FecObject& object);

// An adjacency's link-level encapsulation. One that is not there is gone: an update that could not write it keeps its
// id, and neither the next update nor the delete may fail for it.
int delete_link_encap(uint32_t trans, uint32_t npu, uint32_t encap_id);

// Stops at the first failure.
int delete_fec_level(const FecSite& site, const FecLevel& level);
int delete_ecmp_groups(const FecSite& site, uint32_t paths, uint32_t first_id, uint32_t count);

// The same deletes, as other libraries call them: each level's FEC ids per slot, as the path delete fills them.
// Arguments that the engine does not read keep their places, unnamed.
EXPORTED int srv_fec_delete_hw(uint32_t trans, uint32_t npu, uint8_t replay, uint8_t pair, uint8_t cascaded,
                               uint32_t paths, uint32_t ecmp_id, uint32_t, const uint32_t* fec_ids, uint32_t ecmp_count,
                               uint8_t forward_class, uint32_t owner);
EXPORTED int fec_pattern_delete(uint32_t trans, vog_base_t object, uint32_t paths, uint8_t cascaded, uint8_t pair,
                                uint8_t replay, uint32_t npu, uint64_t encap_npu_mask, uint8_t group_action,
                                uint32_t group_base, const uint32_t* group_fec_ids, uint32_t group_ecmp, uint32_t,
                                uint32_t, uint32_t, uint32_t encap_id, uint32_t, uint8_t lsp_action, uint32_t lsp_ecmp,
                                uint32_t lsp_base, const uint32_t* lsp_fec_ids, uint8_t imp_action, uint32_t imp_ecmp,
                                uint32_t imp_base, const uint32_t* imp_fec_ids, uint8_t forward_class, uint32_t owner,
                                uint32_t stats_type, uint8_t stats_on_core, uint32_t stats_descriptor);
// Deletes one slot's label encapsulations, and sets its FEC id in each level's array that has a base.
EXPORTED int fec_pattern_path_delete(uint32_t trans, uint8_t skip_encaps, uint8_t check_mask, uint8_t pair,
                                     uint32_t path, uint32_t slot, uint8_t is_backup, uint8_t replay, uint32_t npu,
                                     uint64_t npu_mask, uint8_t skip_first_encap, uint32_t group_base,
                                     uint32_t* group_fec_ids, uint32_t imp_encap_id, uint32_t imp_encap_count,
                                     uint32_t imp_base, uint32_t* imp_fec_ids, uint32_t lsp_encap_id,
                                     uint32_t lsp_encap_count, uint32_t lsp_base, uint32_t* lsp_fec_ids, uint8_t pwe,
                                     uint32_t pwe_lif);

// Frees the ids that `old` holds and `current` does not.
void release_fec_level(uint32_t trans, FecOwner owner, const FecLevel& old, const FecLevel& current = {});

void fec_pattern_deallocate_l3intftxstats_obj(vog_base_t object, bool is_v6, const AdjacencyStats& stats);
