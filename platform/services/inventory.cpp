/*
 * Asks each registered Stock to append its items to one vector, then sorts by kind and detail, so
 * that registration order does not show.
 */
#include "services/inventory.h"

#include <algorithm>

std::vector<services::Item> services::take_inventory() {
  std::vector<Item> items;
  for (const Stock* stock : Stock::all()) stock->list(items);
  std::ranges::sort(items);
  return items;
}
