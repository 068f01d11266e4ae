/*
 * Numbers transactions and tracks the current and the outermost one. A caller leaves a transaction
 * by passing the number that enter_transaction returned back to it.
 */
#include "services/transaction.h"

#include <utility>

namespace services {
namespace {

uint32_t latest = 0;
uint32_t current = 0;
uint32_t outermost = 0;

}  // namespace

// After 0xFFFFFFFF the count wraps to 0, which stands for none, so it steps once more, to 1.
uint32_t next_transaction() { return ++latest != 0 ? latest : ++latest; }

uint32_t enter_transaction(uint32_t trans) {
  // Only an entry from 0 sets it. Entering 5, then 6, then going back to 5 and to 0 leaves it at
  // 5.
  if (current == 0) outermost = trans;
  return std::exchange(current, trans);
}

uint32_t current_transaction() { return current; }
uint32_t outermost_transaction() { return outermost; }

}  // namespace services
