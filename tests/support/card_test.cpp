/*
 * Turns what a test expects into matchers, drains the logs that it checks, and parses address text
 * into the forms that the tables hold. Has compares by name and value, and Called applies it to
 * the arguments of a journal entry. The log readers consume what they return, so calls_to also
 * discards the calls of other functions. The address parsers throw std::invalid_argument on text
 * that they cannot read, so a typing error ends the test instead of giving a zero address.
 */
#include "support/card_test.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include <arpa/inet.h>

using testing::AllOf;
using testing::Field;
using testing::PrintToString;

namespace {

// A name that the entry lacks is a mismatch. An empty `wanted` matches any entry, so Called
// without arguments checks the function name alone.
MATCHER_P(HasValues, wanted, "has " + PrintToString(wanted)) {
  return std::all_of(wanted.begin(), wanted.end(), [&](const Values::Named& each) {
    const asic::Value* value = arg.find(each.first);
    return value != nullptr && *value == each.second;
  });
}

void parse_address(int family, const char* text, void* address) {
  if (inet_pton(family, text, address) != 1) throw std::invalid_argument(text);
}

}  // namespace

testing::Matcher<const Values&> Has(const Values& values) { return HasValues(values); }

testing::Matcher<const asic::JournalEntry&> Called(std::string_view function, const Values& arguments) {
  return AllOf(Field("function", &asic::JournalEntry::function, function),
               Field("arguments", &asic::JournalEntry::arguments, Has(arguments)));
}

testing::Matcher<const services::Trace&> Traced(std::string_view point, const std::vector<uint64_t>& numbers) {
  return AllOf(Field("point", &services::Trace::point, std::string(point)),
               Field("numbers", &services::Trace::numbers, numbers));
}

std::vector<asic::JournalEntry> calls() { return asic::take_journal(); }

std::vector<asic::JournalEntry> calls_to(std::string_view function) {
  std::vector<asic::JournalEntry> journal = calls();
  std::erase_if(journal, [&](const asic::JournalEntry& call) { return call.function != function; });
  return journal;
}

std::vector<services::Trace> traces() { return services::take_traces(); }

std::vector<std::string> messages() {
  std::vector<std::string> texts;
  for (const services::Message& message : services::take_messages()) texts.push_back(message.text);
  return texts;
}

uint32_t ipv4(const char* text) {
  uint32_t address = 0;
  parse_address(AF_INET, text, &address);
  return address;
}

uint32_t ipv4_host(const char* text) { return ntohl(ipv4(text)); }

ipv6_addr_t ipv6(const char* text) {
  ipv6_addr_t address{};
  parse_address(AF_INET6, text, address.data());
  // inet_pton writes the bytes in network order, so each word is swapped by itself: "2001:db8::"
  // has 0x20010DB8 in word 0.
  for (uint32_t& word : address) word = ntohl(word);
  return address;
}

ipv6_bytes_t ipv6_bytes(const char* text) {
  ipv6_bytes_t address{};
  parse_address(AF_INET6, text, address.data());
  return address;
}

mac_addr_t mac(const char* text) {
  mac_addr_t bytes{};
  const int read = std::sscanf(text, "%hhx:%hhx:%hhx:%hhx:%hhx:%hhx", &bytes[0], &bytes[1], &bytes[2], &bytes[3],
                               &bytes[4], &bytes[5]);
  if (read != 6) throw std::invalid_argument(text);
  return bytes;
}
