/*
 * Keeps traces in a ring of 4096 entries and later turns them into readable records.
 * ltrace_catalogue_add gives each message text a number, which a trace's id carries in its low 32
 * bits with the shape of the arguments above it. The trace calls only fill the ring; take_traces
 * joins the entries with their texts, so a text must be catalogued before its trace is taken. One
 * spin lock guards the ring, its counters and the catalogue.
 */
#include "services/ltrace.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdarg>
#include <map>
#include <mutex>
#include <thread>

#include "services/logs.h"

namespace services {
namespace {

constexpr size_t max_arguments = 16;
constexpr uint32_t numbers_in_a_block = 64;

// Numbers and strings are kept apart, each in argument order; the id tells how they interleave.
struct Entry {
  const ltrace_point_t* point;
  uint64_t id;
  std::array<uint64_t, max_arguments> numbers;
  std::vector<std::string> strings;
};

// next equal to end means full, so a new, empty block makes its file fetch a real one at first
// use.
struct Block {
  uint32_t next = 0;
  uint32_t end = 0;
};

// Every trace holds this for a few stores, and a route write makes two traces; a spin costs a few instructions where a
// mutex costs a hundred.
class SpinLock {
 public:
  void lock() {
    while (held_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
  }
  void unlock() { held_.clear(std::memory_order_release); }

 private:
  std::atomic_flag held_;
};

SpinLock trace_lock;
std::array<Entry, 4096> ring;
// Both count traces since the start and do not wrap at the ring's size; a slot is the count modulo
// that size.
uint64_t written = 0;
uint64_t taken = 0;
std::map<std::string, Block> blocks;  // of each source file; one that fills its block gets another
uint32_t numbers_given = 0;
std::map<uint32_t, const char*> catalogue;

// Bits 32 to 39 of an id hold the argument count, and bits 40 to 47 flag which of the first eight
// are strings. Id 0x0000020300010005 has three arguments, of which argument 1 is a string. The
// count is capped to what Entry::numbers can hold.
size_t argument_count(uint64_t id) { return std::min<size_t>(id >> 32 & 0xFF, max_arguments); }
bool is_string(uint64_t id, size_t argument) { return argument < 8 && (id >> (40 + argument) & 1) != 0; }

// The caller must hold trace_lock. The slot may hold an old trace, so its strings are cleared:
// their number also tells how many numbers are valid.
Entry& next_entry(const ltrace_point_t* point, uint64_t id) {
  Entry& entry = ring[written++ % ring.size()];
  entry.point = point;
  entry.id = id;
  entry.strings.clear();
  return entry;
}

void record(const ltrace_point_t* point, uint64_t id, std::initializer_list<uint64_t> numbers) {
  const std::scoped_lock lock(trace_lock);
  std::ranges::copy(numbers, next_entry(point, id).numbers.begin());
}

}  // namespace

std::vector<Trace> take_traces() {
  const std::scoped_lock lock(trace_lock);
  std::vector<Trace> traces;
  // Skips what the ring has overwritten: with 5000 written and 100 taken, reading resumes at 904.
  // The inner min keeps the subtraction from going below zero while fewer than 4096 have been
  // written.
  for (taken = std::max(taken, written - std::min<uint64_t>(written, ring.size())); taken < written; ++taken) {
    const auto& [point, id, numbers, strings] = ring[taken % ring.size()];
    const auto numbers_end = numbers.begin() + (argument_count(id) - strings.size());
    traces.push_back(
        {point->name, id, catalogue.at(static_cast<uint32_t>(id)), {numbers.begin(), numbers_end}, strings});
  }
  return traces;
}

// Walks the arguments in their first order, drawing each from the strings or the numbers as the id
// says. Numbers above 0xFFFF print in hex, after which the stream is set back to decimal.
std::ostream& operator<<(std::ostream& out, const Trace& trace) {
  out << trace.point << " " << trace.text;
  auto number = trace.numbers.begin();
  auto text = trace.strings.begin();
  for (size_t i = 0; i < argument_count(trace.id); ++i) {
    out << (i == 0 ? ": " : ", ");
    if (is_string(trace.id, i)) {
      out << *text++;
    } else if (const uint64_t value = *number++; value > 0xFFFF) {
      out << "0x" << std::hex << value << std::dec;
    } else {
      out << value;
    }
  }
  return out;
}

}  // namespace services

using namespace services;

// The component fills the high half and a serial number the low half. Serials come in blocks of 64
// for each file: the first file gets 0 to 63, the second 64 to 127, and if the first then needs a
// 65th it gets 128. Only the pointer to the text is kept, so the text must outlive the catalogue's
// use of it.
uint32_t ltrace_catalogue_add(uint16_t component, const char* file, const char* text) {
  const std::scoped_lock lock(trace_lock);
  Block& block = blocks[file];
  if (block.next == block.end) {
    block = {.next = numbers_given, .end = numbers_given + numbers_in_a_block};
    numbers_given = block.end;
  }
  const uint32_t number = uint32_t{component} << 16 | block.next++;
  catalogue[number] = text;
  return number;
}

void _ltrace(const ltrace_point_t* point, uint64_t id) { record(point, id, {}); }
void _ltrace_1(const ltrace_point_t* point, uint64_t id, uint64_t a) { record(point, id, {a}); }
void _ltrace_2(const ltrace_point_t* point, uint64_t id, uint64_t a, uint64_t b) { record(point, id, {a, b}); }
void _ltrace_3(const ltrace_point_t* point, uint64_t id, uint64_t a, uint64_t b, uint64_t c) {
  record(point, id, {a, b, c});
}
void _ltrace_4(const ltrace_point_t* point, uint64_t id, uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
  record(point, id, {a, b, c, d});
}
void _ltrace_5(const ltrace_point_t* point, uint64_t id, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e) {
  record(point, id, {a, b, c, d, e});
}
void _ltrace_6(const ltrace_point_t* point, uint64_t id, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e,
               uint64_t f) {
  record(point, id, {a, b, c, d, e, f});
}
void _ltrace_7(const ltrace_point_t* point, uint64_t id, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e,
               uint64_t f, uint64_t g) {
  record(point, id, {a, b, c, d, e, f, g});
}

// The id alone says how many arguments to read and of which kind, so it must match the call, and
// each number must be passed as 64 bits wide.
void _lstrace(const ltrace_point_t* point, uint64_t id, ...) {
  const std::scoped_lock lock(trace_lock);
  Entry& entry = next_entry(point, id);
  va_list arguments;
  va_start(arguments, id);
  for (size_t i = 0; i < argument_count(id); ++i) {
    if (is_string(id, i)) {
      const char* text = va_arg(arguments, const char*);
      entry.strings.emplace_back(text != nullptr ? text : "(null)");
    } else {
      // Subtracting the strings seen so far packs the numbers: for number, string, number,
      // argument 2 goes to position 1.
      entry.numbers[i - entry.strings.size()] = va_arg(arguments, uint64_t);
    }
  }
  va_end(arguments);
}
