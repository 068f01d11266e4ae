#include "services/errmsg.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>

#include <arpa/inet.h>

#include "services/logs.h"

namespace services {
namespace {

std::mutex messages_mutex;
std::vector<Message> messages;

void send(const char* record, int severity, const char* format, va_list arguments) {
  std::array<char, 1024> text;
  std::vsnprintf(text.data(), text.size(), format, arguments);
  const std::scoped_lock lock(messages_mutex);
  messages.push_back({record, severity, text.data()});
}

}  // namespace

std::vector<Message> take_messages() {
  const std::scoped_lock lock(messages_mutex);
  return std::exchange(messages, {});
}

std::ostream& operator<<(std::ostream& out, const Message& message) {
  return out << "%" << message.record << "-" << message.severity << ": " << message.text;
}

}  // namespace services

void yorv_errmsg(const yorv_msg_rec_t* record, int severity, ...) {
  va_list arguments;
  va_start(arguments, severity);
  // Some records carry their text and no name.
  services::send(record->name != nullptr ? record->name : "", severity, record->format, arguments);
  va_end(arguments);
}

void qv_syslog(int severity, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  services::send("syslog", severity, format, arguments);
  va_end(arguments);
}

#define MESSAGE_RECORD(name, format)                       \
  const yorv_msg_rec_t* yorv_msg_rec_##name##_getfn() {    \
    static constexpr yorv_msg_rec_t record{#name, format}; \
    return &record;                                        \
  }

MESSAGE_RECORD(tuk_error, "%s")
MESSAGE_RECORD(tuk_bundle_span_error, "Mirroring could not be programmed on interface 0x%x")
MESSAGE_RECORD(tuk_stats_alloc_err, "%s")
MESSAGE_RECORD(tuk_max_bport_reach, "%s")
MESSAGE_RECORD(tuk_max_stormcontrol_bport_reach,
               "Storm control could not be configured: at most %d bridge ports can have storm control")

const char* qv_inet_ntop(int family, const void* address, char* text, size_t size) {
  return inet_ntop(family == qv_af_inet ? AF_INET : AF_INET6, address, text, size);
}
