// What the platform knows of blocked threads.
#pragma once

#include <string_view>

namespace services {

// The function in which a thread is waiting for a mutex; empty when none is.
std::string_view blocked_in();

}  // namespace services
