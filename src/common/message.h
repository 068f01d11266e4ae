// Failures that the operator must see.
#pragma once

#include "services/errmsg.h"

// Formats a text of at most 255 characters and sends it under a message record.
void tell_operator(const yorv_msg_rec_t* record, int severity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
