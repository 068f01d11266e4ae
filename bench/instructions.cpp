#include "instructions.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

namespace bench {
namespace {

// The library's shared object, as callgrind names objects: by their path.
constexpr std::string_view library_object = "/libdnx_tuk_srv.so";

// Where callgrind writes, which the first run chooses and passes on to the second.
constexpr const char* directory_variable = "BENCH_CALLGRIND_DIRECTORY";

std::string output_directory() {
  const char* directory = std::getenv(directory_variable);
  return directory != nullptr ? directory : "";
}

// Callgrind writes a last file as each process ends, so its directory is removed only once the run has ended.
[[noreturn]] void run_again_under_callgrind(char** argv) {
  std::string directory = (std::filesystem::temp_directory_path() / "benchmarks-callgrind.XXXXXX").string();
  if (mkdtemp(directory.data()) == nullptr) throw std::runtime_error("no directory for callgrind's output");
  setenv(directory_variable, directory.c_str(), /*overwrite=*/1);
  // Nothing is counted until a case asks for it, so that the set-up runs at nearly its own speed.
  std::vector<std::string> words = {"valgrind", "--tool=callgrind", "--instr-atstart=no", "--quiet",
                                    "--callgrind-out-file=" + directory + "/callgrind.%p"};
  for (char** argument = argv; *argument != nullptr; ++argument) words.emplace_back(*argument);
  std::vector<char*> arguments;
  for (std::string& word : words) arguments.push_back(word.data());
  arguments.push_back(nullptr);
  pid_t child = 0;
  int status = 0;
  const bool ran = posix_spawnp(&child, arguments.front(), nullptr, nullptr, arguments.data(), environ) == 0 &&
                   waitpid(child, &status, 0) == child;
  std::filesystem::remove_all(directory);
  if (!ran) std::cerr << "valgrind cannot be run: ./dev bench --instructions installs it\n";
  std::exit(ran && WIFEXITED(status) ? WEXITSTATUS(status) : EXIT_FAILURE);
}

// The numbers of a callgrind file's "(id) name" references, which name an object at their first use.
class ObjectNames {
 public:
  const std::string& resolve(std::string_view reference) {
    const size_t close = reference.find(')');
    if (!reference.starts_with('(') || close == std::string_view::npos) return uncompressed_ = reference;
    std::string& name = names_[std::string(reference.substr(1, close - 1))];
    if (close + 1 < reference.size()) name = reference.substr(close + 2);
    return name;
  }

 private:
  std::map<std::string, std::string> names_;
  std::string uncompressed_;
};

double number_in(std::string_view text) {
  double number = 0;
  std::from_chars(text.data(), text.data() + text.size(), number);
  return number;
}

// Reads a dump: the total, and the cost of each line in the object that the last `ob=` named. The cost line after a
// `calls=` line is what the call cost in all, which belongs to the callee and was counted there.
Instructions read_dump(const std::filesystem::path& path) {
  std::ifstream file(path);
  Instructions counted;
  ObjectNames objects;
  bool in_library = false;
  bool is_call_cost = false;
  for (std::string line; std::getline(file, line);) {
    const std::string_view text(line);
    if (text.starts_with("ob=")) {
      in_library = objects.resolve(text.substr(3)).ends_with(library_object);
    } else if (text.starts_with("cob=")) {
      objects.resolve(text.substr(4));
    } else if (text.starts_with("calls=")) {
      is_call_cost = true;
    } else if (text.starts_with("totals:") || text.starts_with("summary:")) {
      counted.all = number_in(text.substr(text.find(':') + 2));
    } else if (!text.empty() && (std::isdigit(static_cast<unsigned char>(text[0])) != 0 || text[0] == '+' ||
                                 text[0] == '-' || text[0] == '*')) {
      const size_t space = text.find(' ');
      if (!std::exchange(is_call_cost, false) && in_library && space != std::string_view::npos) {
        counted.in_library += number_in(text.substr(space + 1));
      }
    }
  }
  return counted;
}

// This process's latest dump, which the dump that it has just asked for is.
std::filesystem::path latest_dump() {
  const std::string prefix = "callgrind." + std::to_string(getpid()) + ".";
  std::filesystem::path latest;
  int latest_part = 0;
  for (const auto& entry : std::filesystem::directory_iterator(output_directory())) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix)) continue;
    const int part = std::atoi(name.c_str() + prefix.size());
    if (part > latest_part) {
      latest_part = part;
      latest = entry.path();
    }
  }
  if (latest.empty()) throw std::runtime_error("callgrind wrote no counts");
  return latest;
}

}  // namespace

bool counts_instructions(bool asked, char** argv) {
  if (asked && RUNNING_ON_VALGRIND == 0) run_again_under_callgrind(argv);
  return asked;
}

Instructions count_instructions(const std::function<void()>& work) {
  CALLGRIND_START_INSTRUMENTATION;
  CALLGRIND_ZERO_STATS;
  work();
  CALLGRIND_DUMP_STATS_AT("the measured work");
  CALLGRIND_STOP_INSTRUMENTATION;
  const std::filesystem::path dump = latest_dump();
  const Instructions counted = read_dump(dump);
  std::filesystem::remove(dump);
  return counted;
}

}  // namespace bench
