// What the files of the LIF attribute tables share.
#pragma once

#include "interfaces/extlif.h"

// Stores the RIF of the interface's L3 object. Answers the lookup's result.
tuk_gulvatno fetch_rif(srv_extlif_st& extlif);

// The wide data of the second generation. These answer the SDK's result. `old` may be null.
tuk_gulvatno srv_extlif_widedata_program(srv_extlif_t old, srv_extlif_t extlif);
tuk_gulvatno srv_extlif_l3_widedata_update(srv_extlif_t extlif);

// Zeroes what a BVI hands on to its members. False when there was nothing.
bool srv_extlif_clear_bvi_attrs(srv_extlif_t bvi);

struct BviResult {
  tuk_gulvatno refusal = result_ok;   // a member's, or that of an interface that is no BVI
  tuk_gulvatno hardware = result_ok;  // for the BVI's own LIF and wide data
};
BviResult program_bvi(srv_extlif_t bvi);
