// The platform's loader. `dlsym` and `dlerror` work with its handles.
#pragma once

#include <dlfcn.h>

extern "C" {

void* _dlopen(const char* file, int mode);
int _dlclose(void* handle);
}
