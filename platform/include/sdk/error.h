// What SDK functions answer: 0 or above for success, one of these for a failure.
#pragma once

inline constexpr int BCM_E_NONE = 0;
inline constexpr int BCM_E_INTERNAL = -1;
inline constexpr int BCM_E_MEMORY = -2;
inline constexpr int BCM_E_UNIT = -3;
inline constexpr int BCM_E_PARAM = -4;
inline constexpr int BCM_E_FULL = -6;
inline constexpr int BCM_E_NOT_FOUND = -7;
inline constexpr int BCM_E_EXISTS = -8;
inline constexpr int BCM_E_FAIL = -11;
inline constexpr int BCM_E_RESOURCE = -14;
inline constexpr int BCM_E_CONFIG = -15;
