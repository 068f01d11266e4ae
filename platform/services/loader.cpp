/*
 * Passes library loading and unloading straight to the system's dlopen and dlclose, results
 * included.
 */
#include "services/loader.h"

void* _dlopen(const char* file, int mode) { return dlopen(file, mode); }
int _dlclose(void* handle) { return dlclose(handle); }
