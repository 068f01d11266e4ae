// Messages for the operator.
#pragma once

#include <cstddef>

// A kind of message. What follows the severity in `yorv_errmsg` fills its printf format.
struct yorv_msg_rec_t {
  const char* name;
  const char* format;
};

inline constexpr int severity_emergency = 0;
inline constexpr int severity_critical = 2;
inline constexpr int severity_error = 3;
inline constexpr int severity_warning = 4;

extern "C" {

void yorv_errmsg(const yorv_msg_rec_t* record, int severity, ...);
void qv_syslog(int severity, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Each of these takes one text.
const yorv_msg_rec_t* yorv_msg_rec_tuk_error_getfn();
const yorv_msg_rec_t* yorv_msg_rec_tuk_stats_alloc_err_getfn();
const yorv_msg_rec_t* yorv_msg_rec_tuk_max_bport_reach_getfn();

// Takes the number of bridge ports that can have storm control.
const yorv_msg_rec_t* yorv_msg_rec_tuk_max_stormcontrol_bport_reach_getfn();

// Takes an interface handle.
const yorv_msg_rec_t* yorv_msg_rec_tuk_bundle_span_error_getfn();

// As inet_ntop, with the platform's own family numbers.
inline constexpr int qv_af_inet = 2;
inline constexpr int qv_af_inet6 = 10;
const char* qv_inet_ntop(int family, const void* address, char* text, size_t size);
}
