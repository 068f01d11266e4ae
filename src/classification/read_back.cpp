#include "classification/read_back.h"

#include <arpa/inet.h>

std::optional<ipv4_match_t> in_host_order(const std::optional<ipv4_match_t>& address) {
  if (!address) return std::nullopt;
  return ipv4_match_t{ntohl(address->value), ntohl(address->mask)};
}

void ReadBack::priority(uint32_t expected) {
  uint32_t found = 0;
  require("priority", read("priority", Absent::if_not_found, dnx_filter_entry_prio_get, &found));
  same("priority", expected, found);
}

std::optional<match32_t> ReadBack::data(const char* field, uint32_t qualifier, uint32_t length, Absent absent) {
  std::array<uint8_t, sizeof(uint32_t)> value{};
  std::array<uint8_t, sizeof(uint32_t)> mask{};
  uint32_t length_read = 0;
  if (!read(field, absent, dnx_filter_qualify_data_get, qualifier, length, value.data(), mask.data(), &length_read))
    return std::nullopt;
  match32_t found;
  for (uint32_t i = 0; i < length; ++i) found = {found.value << 8 | value[i], found.mask << 8 | mask[i]};
  return found;
}

std::optional<uint32_t> ReadBack::action(const char* field, uint32_t action, Absent absent) {
  uint32_t value = 0;
  uint32_t second_value = 0;
  const bool present = read(field, absent, dnx_filter_action_get, action, &value, &second_value);
  return present ? std::optional(value) : std::nullopt;
}

uint32_t ReadBack::required_action(const char* field, uint32_t action) {
  const std::optional<uint32_t> value = this->action(field, action);
  require(field, value.has_value());
  return value.value_or(0);
}

void ReadBack::require(const char* field, bool present) {
  if (!present) fail(result_hw_entry_not_found, field);
}

void ReadBack::same(const char* field, uint32_t expected, uint32_t found) {
  if (found != expected) fail(result_hw_entry_mismatch, field, expected, found);
}

void ReadBack::same(const char* field, const ipv6_bytes_t& expected, const ipv6_bytes_t& found) {
  for (size_t i = 0; i < expected.size(); ++i) same(field, expected[i], found[i]);
}

bool ReadBack::is_present(const char* field, Absent absent, int sdk_result) {
  if (sdk_result >= 0) return true;
  const bool is_absent = absent != Absent::never && (sdk_result == BCM_E_NOT_FOUND ||
                                                     (sdk_result == BCM_E_CONFIG && absent != Absent::if_not_found));
  if (!is_absent) fail(code_of(sdk_result), field);
  return false;
}

void ReadBack::fail(tuk_gulvatno code, const char* field, uint32_t expected, uint32_t found) {
  if (!passes()) return;
  result_ = FAILURE(code, entry_.error, "hardware entry fails its check", field, gulvat_strerror(code), entry_.entry_id,
                    entry_.npu, entry_.owner[0], entry_.owner[1], expected, found);
}
