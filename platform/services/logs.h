// What the library has traced and what it has told the operator.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace services {

struct Trace {
  std::string point;
  uint64_t id;
  std::string text;
  std::vector<uint64_t> numbers;     // the arguments that are not strings
  std::vector<std::string> strings;  // and those that are
};
std::ostream& operator<<(std::ostream& out, const Trace& trace);

struct Message {
  std::string record;  // "syslog" for the system log
  int severity;
  std::string text;
};
std::ostream& operator<<(std::ostream& out, const Message& message);

// Each hands out what has come since it was last called, oldest first. Only the latest few thousand traces are kept.
std::vector<Trace> take_traces();
std::vector<Message> take_messages();

}  // namespace services
