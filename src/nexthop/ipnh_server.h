#pragma once

#include <pthread.h>

#include "vog/types.h"

// Held while a FEC id is released on every NPU. Other libraries take it too.
EXPORTED pthread_mutex_t fec_id_lock;
