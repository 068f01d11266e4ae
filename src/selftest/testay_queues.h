// The checks of a client's shared-memory queues that a testay create makes.
#pragma once

#include "tables/testay.h"

// Checks the steady state, and then ends the client as the object asks and checks again. A failure stops the process.
void check_client_queues(const srv_testay_st* test);
