// What a scenario can name.
#pragma once

#include <ostream>

#include "framework/card.h"

namespace linecard {

// The tables by subsystem, then the hardware tables, id pools, descriptor kinds and settings.
void list_tables(std::ostream& out);

// A table's key and fields, and the callbacks that the card's library has for it.
void describe_table(const framework::TableSchema& table, const framework::Card& card, std::ostream& out);

}  // namespace linecard
