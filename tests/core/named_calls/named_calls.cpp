// A shared library for the `syncrpc` table to open.
#include <algorithm>

#include "vog/named_call.h"
#include "vog/types.h"

EXPORTED uint32_t reverse_bytes(vog_rpc_buffer_t* input, vog_rpc_buffer_t* output);
EXPORTED uint32_t count_calls(vog_rpc_buffer_t* input, vog_rpc_buffer_t* output);
EXPORTED uint32_t reverse_and_answer(vog_rpc_buffer_t* input, vog_rpc_buffer_t* output);

using Function = uint32_t (*)(vog_rpc_buffer_t*, vog_rpc_buffer_t*);

// The loader finds this name but resolves it to null, and has no error to tell.
extern "C" Function resolve_to_nothing();
Function resolve_to_nothing() { return nullptr; }
EXPORTED uint32_t unresolved(vog_rpc_buffer_t* input, vog_rpc_buffer_t* output)
    __attribute__((ifunc("resolve_to_nothing")));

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

// Writes what `reverse_bytes` writes, and answers the first input byte.
uint32_t reverse_and_answer(vog_rpc_buffer_t* input, vog_rpc_buffer_t* output) {
  reverse_bytes(input, output);
  return input->length != 0 ? input->bytes[0] : 0;
}
