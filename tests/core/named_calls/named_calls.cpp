// A shared library for the `syncrpc` table to open.
#include <algorithm>

#include "vog/named_call.h"
#include "vog/types.h"

EXPORTED uint32_t reverse_bytes(vog_rpc_buffer_t* input, vog_rpc_buffer_t* output);
EXPORTED uint32_t count_calls(vog_rpc_buffer_t* input, vog_rpc_buffer_t* output);

// Asks for the space that it needs when it has not been offered enough.
uint32_t reverse_bytes(vog_rpc_buffer_t* input, vog_rpc_buffer_t* output) {
  if (input->length <= output->length) std::reverse_copy(input->bytes, input->bytes + input->length, output->bytes);
  output->length = input->length;
  return 0;
}

uint32_t count_calls(vog_rpc_buffer_t* /*input*/, vog_rpc_buffer_t* /*output*/) {
  static uint32_t calls = 0;
  return ++calls;
}
