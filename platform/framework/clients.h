// The client processes that the framework knows, and their entries in the queues of its threads.
#pragma once

#include <sys/types.h>

#include "framework/threads.h"

namespace framework {

// A client has an entry in the dispatch queue, and one more if it writes through another thread. The server uses the
// entry of the thread that the client writes through.
void attach_client(pid_t pid, ThreadRole writes_through);

enum class ClientExit : uint8_t { graceful, immediate };

// The client's entries go, except the one in use. Only a client that ends gracefully marks that one invalid.
void detach_client(pid_t pid, ClientExit how);

}  // namespace framework
