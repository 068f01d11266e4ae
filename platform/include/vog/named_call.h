// The shape of a function that the `syncrpc` table can call.
#pragma once

#include <cstdint>

struct vog_rpc_buffer_t {
  uint8_t* bytes = nullptr;
  uint64_t length = 0;
};

// A function that writes fewer bytes than were offered lowers the output's length.
using vog_rpc_function_t = uint32_t (*)(vog_rpc_buffer_t* input, vog_rpc_buffer_t* output);
