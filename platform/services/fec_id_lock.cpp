/*
 * One program-wide mutex behind a lock and unlock pair. It is not recursive, so a thread that
 * holds it must unlock before locking again.
 */
#include <mutex>

#include "tuk/core.h"

namespace {

std::mutex fec_ids;

}  // namespace

void tuk_core_fec_id_lock() { fec_ids.lock(); }
void tuk_core_fec_id_unlock() { fec_ids.unlock(); }
