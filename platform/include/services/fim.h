// The fault-injection manager: test tooling makes the SDK call behind a named fault point fail.
#pragma once

#include <cstdint>

using fim_point_name_t = char[64];

extern "C" {

int vog_fim_enabled();

// Registers `count` names; point n is row n - 1.
uint32_t fim_register_real(const char* client, const fim_point_name_t* points, uint32_t count, uint32_t flags,
                           uint64_t* handle);

// Bracket the one SDK call that a point guards, on the calling thread.
void vog_fim_set_fault_point(int point);
void vog_fim_clr_fault_point();
}
