/*
 * Supplies the routing table that the route cases load, either read from the file of `--prefixes`
 * or generated from a fixed seed. Both ways mask the address to its length and keep each prefix
 * once, so the number of prefixes is also the number of routes that a table should hold. The table
 * is built at the first call of `prefixes` and kept, so the options must have been parsed by then.
 */
#include "prefixes.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iostream>
#include <random>
#include <set>

#include <arpa/inet.h>

#include "bench.h"

namespace bench {
namespace {

struct Share {
  int length;
  double percent;
};

constexpr Share ipv4_shares[] = {{24, 60}, {23, 11},  {22, 12},  {21, 5.5}, {20, 5},
                                 {19, 3},  {18, 1.4}, {17, 0.8}, {16, 1.3}};
constexpr Share ipv6_shares[] = {{48, 47}, {32, 14}, {44, 9}, {40, 9}, {36, 5},
                                 {46, 4},  {47, 4},  {33, 3}, {34, 2}, {29, 3}};

// The shift is done in 64 bits because length 0 shifts by 32, which a 32-bit value does not allow.
// Length 24 shifts by 8 and gives 0xFFFFFF00.
uint32_t mask_word(int length) { return ~uint64_t{0} << (32 - std::clamp(length, 0, 32)); }

Prefix<uint32_t> prefix_of(uint32_t address, int length) { return {address & mask_word(length), mask_word(length)}; }

Prefix<ipv6_addr_t> prefix_of(ipv6_addr_t address, int length) {
  ipv6_addr_t mask;
  // Each word takes its part of the length. A /48 gives the words 32, 16, -16 and -48 bits, which
  // the clamp turns into two mask words, 0xFFFFFFFF and 0xFFFF0000, and two zeros.
  for (int i = 0; i < 4; ++i) address[i] &= mask[i] = mask_word(length - 32 * i);
  return {address, mask};
}

template <class Address>
std::vector<Prefix<Address>> generate(size_t count, std::span<const Share> shares, auto random_address) {
  std::mt19937 random(1);
  std::set<Prefix<Address>> distinct;
  for (const Share& share : shares) {
    // Each length adds its share of distinct prefixes, such as 540,000 of 900,000 for 60 percent.
    // The last one fills up to `count` and so absorbs what rounding lost.
    const size_t wanted =
        &share == &shares.back() ? count : distinct.size() + static_cast<size_t>(count * share.percent / 100);
    while (distinct.size() < wanted) distinct.insert(prefix_of(random_address(random), share.length));
  }
  std::vector<Prefix<Address>> shuffled(distinct.begin(), distinct.end());
  // The set is sorted, so without this the routes would be written in address order.
  std::ranges::shuffle(shuffled, random);
  return shuffled;
}

Prefixes generate_all() {
  const auto ipv4 = [](std::mt19937& random) {
    return std::uniform_int_distribution<uint32_t>(0x01000000, 0xDFFFFFFF)(random);
  };
  const auto ipv6 = [](std::mt19937& random) {
    // Two words are enough, as no IPv6 share is longer than 48 bits.
    return ipv6_addr_t{0x20000000 | (static_cast<uint32_t>(random()) & 0x0FFFFFFF), static_cast<uint32_t>(random())};
  };
  return {generate<uint32_t>(900'000, ipv4_shares, ipv4), generate<ipv6_addr_t>(160'000, ipv6_shares, ipv6)};
}

class Reader {
 public:
  Prefixes read;

  bool add(const std::string& line) {
    const size_t slash = line.find('/');
    if (slash == std::string::npos) return false;
    int length = -1;
    const char* end = line.data() + line.size();
    // A missing number leaves `length` at -1, and trailing characters stop the parse before the
    // end; both are refused.
    if (std::from_chars(&line[slash + 1], end, length).ptr != end || length < 0) return false;

    const std::string address = line.substr(0, slash);
    ipv6_addr_t words{};
    const bool is_ipv4 = length <= 32 && inet_pton(AF_INET, address.c_str(), words.data()) == 1;
    if (!is_ipv4 && (length > 128 || inet_pton(AF_INET6, address.c_str(), words.data()) != 1)) return false;
    for (uint32_t& word : words) word = ntohl(word);
    if (!seen_.insert({is_ipv4, prefix_of(words, length)}).second) return true;
    is_ipv4 ? read.ipv4.push_back(prefix_of(words[0], length)) : read.ipv6.push_back(prefix_of(words, length));
    return true;
  }

 private:
  std::set<std::pair<bool, Prefix<ipv6_addr_t>>> seen_;
};

Prefixes read_file(const std::string& path) {
  std::ifstream file(path);
  Reader reader;
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    // On a blank line nothing is found, and npos + 1 wraps to 0, which erases the whole line.
    line.erase(line.find_last_not_of(" \t\r") + 1);
    if (line.empty() || reader.add(line)) continue;
    std::cerr << path << ":" << number << ": not a CIDR prefix\n";
    std::exit(2);
  }
  return std::move(reader.read);
}

}  // namespace

const Prefixes& prefixes() {
  static const Prefixes all = prefix_file().empty() ? generate_all() : read_file(prefix_file());
  return all;
}

}  // namespace bench
