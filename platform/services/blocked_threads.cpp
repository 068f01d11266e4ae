// The platform's record of blocked threads serves its own monitor, which the stand-in does not have.
#include "services/ptd.h"

void ptd_set_mutex_block(pthread_mutex_t* /*mutex*/, const char* /*function*/, int /*line*/) {}
void ptd_unset_mutex_block() {}
