// The recycle chain: the decapsulation, egress entry and encapsulation that take a packet out of a recycle port and
// back in on a router interface (RIF). The RIF itself is its table's.
#pragma once

#include <optional>

#include "common/fault_point.h"
#include "common/fec.h"
#include "sdk/recycle.h"
#include "vog/object.h"

struct RecyclePort {
  uint32_t number;
  uint32_t decap_kind;
};

inline constexpr RecyclePort vrf_recycle_port{.number = 144, .decap_kind = 2};
inline constexpr RecyclePort tunnel_recycle_port{.number = 136, .decap_kind = 1};  // IP and MDT tunnels'

// The destination of a FEC that leads to that port.
inline constexpr uint32_t vrf_recycle_destination = 192;

// A recycled packet names its RIF by a VLAN. There are more RIFs than VLANs, so a bank tells them apart.
inline constexpr uint32_t recycle_vlans = 4094;
constexpr uint32_t recycle_vlan(uint32_t rif) { return rif < recycle_vlans ? rif : rif % recycle_vlans + 1; }
constexpr uint32_t recycle_bank(uint32_t rif) { return rif / recycle_vlans; }

// The recycle MAC that carries no instructions for the second pass.
mac_addr_t plain_recycle_mac();

// The MAC of a RIF that is given none of its own (an interface's, a tunnel's, a recycle path's): the system MAC with
// the RIF in its last 12 bits.
mac_addr_t rif_mac(uint32_t rif);

// How an encapsulation appears in the resource accounts.
struct EncapAccount {
  const vog_table_base_st_* object = nullptr;  // null: not at all
  uint32_t kind = 0;
  uint32_t arp_kind = 0;  // the second generation also counts it among the ARP entries
  uint32_t key = 0;
};

// One NPU's chain. The functions that change the hardware answer the SDK's result.
struct RecycleChain {
  uint32_t trans;
  uint32_t npu;
  RecyclePort port;
  uint32_t vrf;
  uint32_t rif;
  uint32_t lif;
  uint32_t encap_id;
  mac_addr_t mac;
  FecOwner owner;
  uint32_t decap_attr = 0;
  uint32_t next_kind = recycle_next_is_rif;  // this and the tunnel type: second generation only
  uint32_t tunnel_type = 0;
  uint32_t fec_destination = 0;
  EncapAccount account = {};

  int create_decap() const;
  int create_egress() const;
  int create_encap(uint32_t* fec_id, bool replace = false) const;  // also writes the FEC, unless it is null

  int delete_decap() const;
  int delete_egress() const;
  int delete_encap(uint32_t fec_id = no_recycle_fec) const;

  void account_encap(uint32_t operation, int sdk_result) const;
};

// Makes the entries of a chain, in the order in which its table asks for them. Unless it is dismissed, it removes the
// egress entry and the decapsulation again at the end of the scope. The encapsulation comes last: a table that can
// still fail after it must delete it.
class [[nodiscard]] RecycleBuild {
 public:
  explicit RecycleBuild(const RecycleChain& chain) : chain_(chain) {}
  RecycleBuild(const RecycleBuild&) = delete;
  ~RecycleBuild();

  int decap(std::optional<FaultPoint> point = {});
  int egress(std::optional<FaultPoint> point = {});
  int encap(uint32_t* fec_id, std::optional<FaultPoint> point = {}) const;  // accounted whatever its result

  // The entries are to stay.
  void dismiss() { made_decap_ = made_egress_ = false; }

 private:
  const RecycleChain& chain_;
  bool made_decap_ = false;
  bool made_egress_ = false;
};
