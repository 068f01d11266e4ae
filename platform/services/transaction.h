// The write on whose behalf the platform is being called. The id pools match the NPUs' requests by it.
#pragma once

#include <cstdint>

namespace services {

uint32_t next_transaction();  // never 0

// Makes `trans` the current transaction and returns the one that was. 0 stands for none.
uint32_t enter_transaction(uint32_t trans);

uint32_t current_transaction();

// The transaction of the outermost write under way, or of the last one.
uint32_t outermost_transaction();

}  // namespace services
