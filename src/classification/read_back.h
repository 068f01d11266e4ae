// Compares a TCAM entry of the first generation with what its object says, field by field.
#pragma once

#include <cerrno>
#include <optional>

#include "common/trace.h"
#include "records/ipv4_match_t.h"
#include "records/match32_t.h"
#include "sdk/filter.h"

// The answer of the second generation, whose entries cannot be read back.
inline constexpr tuk_gulvatno result_no_read_back = EOPNOTSUPP;

std::optional<ipv4_match_t> in_host_order(const std::optional<ipv4_match_t>& address);

// A check is a list of steps. The first that fails is traced and gives the result; those after it read nothing.
class ReadBack {
 public:
  struct Entry {
    uint32_t stage = 0;
    uint32_t npu = 0;
    uint32_t entry_id = 0;
    std::array<uint32_t, 2> owner{};  // the object's key, for traces
    TracePoint error = nullptr;
  };

  // The results by which a read says that the entry does not have a field; with `never`, every failed read fails
  // the check with its code.
  enum class Absent : uint8_t { if_not_found, if_not_found_or_unconfigured, never };

  explicit ReadBack(const Entry& entry) : entry_(entry) {}

  tuk_gulvatno result() const { return result_; }
  bool passes() const { return result_ == result_ok; }

  // Calls `reader(stage, npu, entry_id, arguments...)`, and answers whether the field was there.
  template <class Reader, class... Arguments>
  bool read(const char* field, Absent absent, Reader reader, Arguments... arguments) {
    return passes() && is_present(field, absent, reader(entry_.stage, entry_.npu, entry_.entry_id, arguments...));
  }

  // A value under a mask: the entry must have what is expected, and match on nothing when nothing is.
  template <class Match, class Reader>
  void match(const char* field, const std::optional<Match>& expected, Reader reader,
             Absent absent = Absent::if_not_found_or_unconfigured) {
    Match found;
    const bool present = read(field, absent, reader, &found.value, &found.mask);
    compare(field, expected, present ? std::optional(found) : std::nullopt);
  }

  template <class Match>
  void compare(const char* field, const std::optional<Match>& expected, const std::optional<Match>& found) {
    if (!found) return require(field, /*present=*/!expected);
    same(field, expected.value_or(Match{}).value, found->value);
    same(field, expected.value_or(Match{}).mask, found->mask);
  }

  void priority(uint32_t expected);

  // A data qualifier of up to four bytes, and the value of an action.
  std::optional<match32_t> data(const char* field, uint32_t qualifier, uint32_t length,
                                Absent absent = Absent::if_not_found_or_unconfigured);
  std::optional<uint32_t> action(const char* field, uint32_t action,
                                 Absent absent = Absent::if_not_found_or_unconfigured);
  uint32_t required_action(const char* field, uint32_t action);

  void require(const char* field, bool present);
  void same(const char* field, uint32_t expected, uint32_t found);
  void same(const char* field, const ipv6_bytes_t& expected, const ipv6_bytes_t& found);

 private:
  bool is_present(const char* field, Absent absent, int sdk_result);
  void fail(tuk_gulvatno code, const char* field, uint32_t expected = 0, uint32_t found = 0);

  Entry entry_;
  tuk_gulvatno result_ = result_ok;
};
