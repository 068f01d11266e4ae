// The punt reasons that a card has before anything is routed.
#pragma once

#include "framework/card.h"

// Creates, on every NPU, the reasons that have a trap FEC, which gives the card its drop FEC and fills the trap cache.
// Traps are never taken down, so they become part of the baseline, and their calls and traces are discarded.
void create_punt_reasons(framework::Card& card);
