// Checks that stop the process, in release builds too.
#pragma once

#include <cstdio>
#include <cstdlib>

// `text` is what a failure prints: for the self-test tables, their verdict.
inline void require(bool holds, const char* text, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  if (holds) return;
  std::fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, text);
  std::abort();
}
