#include "linecard/children.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <system_error>
#include <utility>

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace linecard {
namespace {

// Not 0, so that a call of exit(0) within the work does not pass for its end.
constexpr int finished_status = 77;
constexpr int leaked_status = 78;

}  // namespace
}  // namespace linecard

// Present when the leak sanitizer is built in. A child ends without the check at exit, so it asks for one itself.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));  // NOLINT(bugprone-reserved-identifier)

namespace linecard {
namespace {

bool has_leaked() { return __lsan_do_recoverable_leak_check != nullptr && __lsan_do_recoverable_leak_check() != 0; }

int checked(int result, const char* call) {
  if (result < 0) throw std::system_error(errno, std::generic_category(), call);
  return result;
}

// A file in memory that parent and child share. Unlike a pipe it needs no reader while the child runs.
class SharedFile {
 public:
  SharedFile() : descriptor_(checked(memfd_create("linecard", /*flags=*/0), "memfd_create")) {}
  SharedFile(SharedFile&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
  ~SharedFile() {
    if (descriptor_ >= 0) close(descriptor_);
  }

  int descriptor() const { return descriptor_; }

  std::string read() const {
    std::string text(lseek(descriptor_, 0, SEEK_END), '\0');
    text.resize(checked(static_cast<int>(pread(descriptor_, text.data(), text.size(), 0)), "pread"));
    return text;
  }

 private:
  int descriptor_;
};

struct Child {
  size_t index;
  SharedFile answer;
  SharedFile output;
};

// An exception must end the child here, and not unwind into its copy of the parent's work.
[[noreturn]] void be_child(const Child& child, const ChildLimits& limits,
                           const std::function<std::string(size_t)>& work) noexcept {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  alarm(limits.timeout_seconds);
  dup2(child.output.descriptor(), STDOUT_FILENO);
  dup2(child.output.descriptor(), STDERR_FILENO);
  const std::string answer = work(child.index);
  const bool written = write(child.answer.descriptor(), answer.data(), answer.size()) == std::ssize(answer);
  if (!written) _exit(EXIT_FAILURE);
  _exit(has_leaked() ? leaked_status : finished_status);
}

ChildResult result_of(const Child& child, int status) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == finished_status) return {.answer = child.answer.read()};
  if (WIFEXITED(status) && WEXITSTATUS(status) == leaked_status) {
    return {.answer = child.answer.read(), .death = "leaked memory", .output = child.output.read()};
  }
  const std::string death = WIFEXITED(status)             ? "exited with status " + std::to_string(WEXITSTATUS(status))
                            : WTERMSIG(status) == SIGALRM ? "hung"
                                                          : std::string("crashed: ") + strsignal(WTERMSIG(status));
  return {.death = death, .output = child.output.read()};
}

}  // namespace

std::vector<ChildResult> run_in_children(size_t count, const ChildLimits& limits,
                                         const std::function<std::string(size_t)>& work) {
  std::vector<ChildResult> results(count);
  std::map<pid_t, Child> running;
  std::fflush(nullptr);
  for (size_t next = 0; next < count || !running.empty();) {
    if (next < count && running.size() < limits.jobs) {
      Child child{.index = next++};
      const pid_t pid = checked(fork(), "fork");
      if (pid == 0) be_child(child, limits, work);
      running.emplace(pid, std::move(child));
      continue;
    }
    int status = 0;
    if (const auto ended = running.extract(checked(wait(&status), "wait"))) {
      results[ended.mapped().index] = result_of(ended.mapped(), status);
    }
  }
  return results;
}

}  // namespace linecard
