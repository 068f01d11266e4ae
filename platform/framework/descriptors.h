// What hosts and tests can ask of the resource-descriptor service.
#pragma once

#include <cstdint>
#include <string_view>

namespace framework {

size_t count_descriptors();  // of all kinds

// False when there is no such kind.
bool set_descriptor_capacity(std::string_view kind, uint32_t capacity);

}  // namespace framework
