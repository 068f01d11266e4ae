// FECs and their ids, as the tables that own them write them.
#pragma once

#include "sdk/fec.h"

// The table on whose behalf a FEC or an id is taken: its table id. An id is freed under the owner that reserved it.
enum class FecOwner : uint16_t {
  nhgroup = 60,
  ipnhgroup = 61,
  ip6nhgroup = 62,
  ipnh = 63,
  ip6nh = 64,
  ipvrf = 66,
  lspnh = 69,
  mplslabel = 71,
  punt = 72,
  zulk = 118,
  l2protect = 119,
  ipmcroute = 132,
  l2bridgeport = 138,
  iptunneldecap = 141,
  ip6mcroute = 150,
  limd = 174,
  redirectvrf = 188,
  ippbr = 190,
  mplsmdtbud = 192,
  ipllnh = 203,
  ip6llnh = 204,
  transportnh = 215,
  ipmcmdtencap = 286,
  eoam = 315,
};

constexpr uint16_t owner_id(FecOwner owner) { return static_cast<uint16_t>(owner); }

// Whether the ASIC is of the A0/A1 class, on which the FECs of a second level must come in pairs.
bool is_early_revision();

struct FecIdRequest {
  uint32_t npu;
  bool pair = false;
  uint32_t count = 1;
  uint32_t space = fec_id_space;
  bool general = true;
  uint32_t level = 1;
  FecOwner owner;
};

inline constexpr uint32_t no_fec_label = 0xFFFFFFFF;

struct Fec {
  uint32_t trans = 0;
  uint32_t npu;
  uint32_t destination;  // a port, or a FEC or ECMP group of the next level
  uint32_t encap = 0;
  bool replace = false;
  bool protecting = false;  // the backup of a pair
  uint32_t failover_id = 0;
  bool cascaded = false;
  uint32_t first_extra = 0;  // a value that the SDK keeps with the FEC, such as the RIF that it leads through
  uint32_t label = no_fec_label;
  uint32_t second_label = no_fec_label;
  uint32_t label_valid = 0;  // the FEC pushes its label, and has no encapsulation of its own
  uint32_t write_flag = 0;
  bool replay = false;
  uint32_t path_fec = 0;
  uint32_t group_attr = 0;
  uint32_t fec_mode = 0;
  FecOwner owner;
  uint32_t level = 1;
  uint32_t ecmp_attr = 0;
};

// Each is one SDK call, and answers its result.
int reserve_fec_ids(const FecIdRequest& request, uint32_t& first_id);
// Takes on the request's NPU the ids from `first_id` that the object holds on other NPUs, as an allocation with an id
// does, so that what names them finds them there too. An NPU that holds them already has taken them.
int take_fec_ids(const FecIdRequest& request, uint32_t first_id);
int free_fec_ids(uint32_t npu, uint32_t first_id, uint32_t count, FecOwner owner);
int free_ecmp_ids(uint32_t npu, uint32_t first_id, uint32_t count, FecOwner owner);
int write_fec(const Fec& fec, uint32_t& fec_id);
