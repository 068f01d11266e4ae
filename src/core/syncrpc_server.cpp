// Named calls: a create loads a function of a shared library and calls it, and every update calls it again. The
// callbacks always succeed; the outcome is in the object's `rc` and `errstr`.
#include <cstdarg>
#include <cstdio>
#include <memory>

#include "common/callbacks.h"
#include "services/loader.h"
#include "tables/syncrpc.h"
#include "vog/named_call.h"

namespace {

constexpr size_t context_size = 64;
using Context = std::array<uint8_t, context_size>;

__attribute__((format(printf, 3, 4))) void fail(srv_syncrpc_t call, tuk_gulvatno code, const char* format, ...) {
  char text[sizeof(call->errstr.get())];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof(text), format, arguments);
  va_end(arguments);
  call->errstr.set(text);
  call->rc.set(code);
}

// Why the loader has just answered `result`, or null if it succeeded.
const char* loader_error(const void* result) {
  const char* error = dlerror();
  return error == nullptr && result == nullptr ? "unknown error" : error;
}

bool has_names(srv_syncrpc_t call) {
  if (!call->rpc_dll_name.is_set() || !call->rpc_fn_name.is_set()) {
    fail(call, result_rpc_function_missing, "dllname or fn_name is not set");
    return false;
  }
  if (*call->rpc_dll_name->c_str() == '\0' || *call->rpc_fn_name->c_str() == '\0') {
    fail(call, result_rpc_function_missing, "dllname or fn_name is empty");
    return false;
  }
  return true;
}

bool load_function(srv_syncrpc_t call) {
  const char* file = call->rpc_dll_name->c_str();
  const char* name = call->rpc_fn_name->c_str();

  dlerror();
  std::unique_ptr<void, int (*)(void*)> library(_dlopen(file, RTLD_NOW), _dlclose);
  if (const char* error = loader_error(library.get())) {
    fail(call, result_rpc_function_missing, "error from dlopen:%s (%s)", file, error);
    return false;
  }
  // What the loader reports after dlsym must be dlsym's own.
  dlerror();
  void* function = dlsym(library.get(), name);
  if (const char* error = loader_error(function)) {
    fail(call, result_rpc_function_missing, "error from dlsym:%s (%s)", name, error);
    return false;
  }
  call->dlhandle.set(library.release());
  call->fn_ptr.set(function);
  return true;
}

vog_rpc_buffer_t buffer_of(Context& context, size_t length) { return {length != 0 ? context.data() : nullptr, length}; }

void srv_syncrpc_invoke(srv_syncrpc_t call) {
  const size_t given = call->rpc_context_in_len.value_or(0);
  const size_t offered = call->rpc_context_out_len.value_or(0);
  if (given > context_size || offered > context_size) {
    return fail(call, result_rpc_buffer_too_small, "Context lengths (%zuB in, %zuB out) exceed %zuB", given, offered,
                context_size);
  }
  if (call->fn_ptr == nullptr) {
    return fail(call, result_rpc_buffer_too_small, "No function is stored for %s of %s", call->rpc_fn_name->c_str(),
                call->rpc_dll_name->c_str());
  }

  Context in = call->rpc_context_in;
  Context out = call->rpc_context_out;
  vog_rpc_buffer_t input = buffer_of(in, given);
  vog_rpc_buffer_t output = buffer_of(out, offered);
  const uint32_t result = reinterpret_cast<vog_rpc_function_t>(call->fn_ptr.get())(&input, &output);
  if (output.length > offered) {
    return fail(call, result_rpc_buffer_too_small,
                "Provided space (%zuB) is smaller than provided output buffer (%zuB)", offered, output.length);
  }

  call->rc.set(result);
  if (offered == 0 || result != result_ok) return;
  call->rpc_context_out.set(out);
  call->rpc_context_out_len.set(output.length);
}

}  // namespace

tuk_gulvatno srv_syncrpc_create(srv_syncrpc_t call) {
  if (has_names(call) && load_function(call)) srv_syncrpc_invoke(call);
  return result_ok;
}

tuk_gulvatno srv_syncrpc_update(vog_srv_update_context_t* ctx) {
  srv_syncrpc_invoke(vog_srv_base_to_syncrpc(ctx->new_obj));
  return result_ok;
}

tuk_gulvatno srv_syncrpc_delete(srv_syncrpc_t call) {
  if (call->dlhandle.is_set()) _dlclose(call->dlhandle);
  return result_ok;
}

GETS_SUCCEED(syncrpc)
