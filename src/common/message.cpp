/*
 * Formats the message into a stack buffer, where `vsnprintf` cuts a longer text and still
 * terminates it, then sends it.
 */
#include "common/message.h"

#include <array>
#include <cstdarg>
#include <cstdio>

void tell_operator(const yorv_msg_rec_t* record, int severity, const char* format, ...) {
  std::array<char, 256> text;
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text.data(), text.size(), format, arguments);
  va_end(arguments);
  yorv_errmsg(record, severity, text.data());
}
