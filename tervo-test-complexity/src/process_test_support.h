// Runs the built checker as a child process for end-to-end tests.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tervo::testing {

enum class Stdout { kPipe, kClosedPipe, kDevFull, kTerminal };

struct RunResult {
  std::string out;
  std::string err;
  // Exit status, or 128 + signal number; -1 when the child could not be
  // started (the test has then failed). A child that could not set itself
  // up ends with 125 (a resource limit), 126 (working directory) or 127
  // (exec); one killed for running past its timeout, with 137.
  int status = -1;
  // With RunOptions.measure_peak, the program's peak resident size in KiB
  // (ru_maxrss); else, or when it could not be measured, 0.
  long peak_resident_kib = 0;
};

struct RunOptions {
  std::vector<std::pair<std::string, std::string>> env;  // on top of PATH only
  Stdout stdout_kind = Stdout::kPipe;  // kTerminal: a pseudo-terminal, read into `out`
  bool stderr_to_dev_full = false;  // then `err` stays empty
  bool stderr_to_terminal = false;  // a pseudo-terminal, read into `err`; not with /dev/full
  std::string program;  // the path to start; the built binary when empty
  std::string working_directory;  // the current one when empty
  std::optional<rlim_t> address_space_limit = std::nullopt;  // the child's RLIMIT_AS, in bytes
  // Its hard limit when that differs (RLIM_INFINITY for none); each of the
  // two defaults to the other.
  std::optional<rlim_t> address_space_hard_limit = std::nullopt;
  // The child's soft RLIMIT_STACK, in bytes, which is also the size of the
  // stack each of its threads is given.
  std::optional<rlim_t> stack_limit = std::nullopt;
  // Starts the program from a small probe that reports its peak resident
  // size: a child forked from the test process would count the test's own
  // resident pages in its peak.
  bool measure_peak = false;
  // A child still running after this is killed and the test fails, so a
  // hang cannot stall the suite.
  std::chrono::milliseconds timeout = std::chrono::seconds(60);
};

namespace detail {

using Clock = std::chrono::steady_clock;

// What poll may wait before `deadline`, in whole milliseconds.
inline int millis_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

// One owned descriptor; closed when the object goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// One standard stream of the child: the end the parent reads (none for
// /dev/full or a closed pipe) and the end the child gets.
struct Channel {
  Fd parent_end;
  Fd child_end;
};

inline bool fail_to_start(const char* what) {
  ADD_FAILURE() << "cannot start the child: " << what << ": " << std::strerror(errno);
  return false;
}

inline bool open_pipe(Channel& channel) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail_to_start("pipe");
  channel.parent_end.reset(ends[0]);
  channel.child_end.reset(ends[1]);
  return true;
}

// A pseudo-terminal in raw mode, so the bytes the child writes arrive as
// written (no "\r" before each line feed).
inline bool open_terminal(Channel& channel) {
  Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (master.get() < 0) return fail_to_start("posix_openpt");
  if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) return fail_to_start("grantpt");
  char name[128];
  if (::ptsname_r(master.get(), name, sizeof name) != 0) return fail_to_start("ptsname");
  Fd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (slave.get() < 0) return fail_to_start(name);
  termios mode{};
  if (::tcgetattr(slave.get(), &mode) != 0) return fail_to_start("tcgetattr");
  ::cfmakeraw(&mode);
  if (::tcsetattr(slave.get(), TCSANOW, &mode) != 0) return fail_to_start("tcsetattr");
  channel.parent_end = std::move(master);
  channel.child_end = std::move(slave);
  return true;
}

inline bool open_stdout(Stdout kind, Channel& channel) {
  switch (kind) {
    case Stdout::kDevFull: return true;
    case Stdout::kTerminal: return open_terminal(channel);
    case Stdout::kPipe: return open_pipe(channel);
    case Stdout::kClosedPipe:
      if (!open_pipe(channel)) return false;
      channel.parent_end.reset();
      return true;
  }
  return true;
}

inline bool open_stderr(const RunOptions& options, Channel& channel) {
  if (options.stderr_to_dev_full) return true;
  return options.stderr_to_terminal ? open_terminal(channel) : open_pipe(channel);
}

// Drains both streams together so a chatty child cannot block on a full
// one. A stream ends at end-of-file, or at EIO on a terminal whose child
// side has closed. False when `deadline` comes first.
inline bool drain(Channel& out, Channel& err, RunResult& result, Clock::time_point deadline) {
  pollfd fds[2] = {{out.parent_end.get(), POLLIN, 0}, {err.parent_end.get(), POLLIN, 0}};
  Fd* owners[2] = {&out.parent_end, &err.parent_end};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = (fds[0].fd >= 0) + (fds[1].fd >= 0);
  char buffer[4096];
  while (open_count > 0) {
    const int ready = ::poll(fds, 2, millis_until(deadline));
    if (ready == 0) return false;
    if (ready < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "poll: " << std::strerror(errno);
      return true;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        owners[i]->reset();
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  return true;
}

// waitpid, retried when interrupted: the child's id once it has ended, 0
// while it runs (under WNOHANG), -1 when it cannot be waited for, which
// fails the test.
inline pid_t reap(pid_t pid, int& wait_status, int flags) {
  for (;;) {
    const pid_t got = ::waitpid(pid, &wait_status, flags);
    if (got >= 0) return got;
    if (errno != EINTR) {
      ADD_FAILURE() << "waitpid: " << std::strerror(errno);
      return -1;
    }
  }
}

// reap without waiting past `deadline`: 0 when the child still runs then.
// Called once its streams have ended, when it is most likely ending too.
inline pid_t reap_by(pid_t pid, int& wait_status, Clock::time_point deadline) {
  for (;;) {
    const pid_t got = reap(pid, wait_status, WNOHANG);
    if (got != 0 || Clock::now() >= deadline) return got;
    ::poll(nullptr, 0, 1);
  }
}

// Only async-signal-safe calls: the parent may have threads.
[[noreturn]] inline void exec_child(const std::string& program, char* const argv[], char* const envp[],
                                    int out_fd, int err_fd, int report_fd, const RunOptions& options) {
  const int null_in = ::open("/dev/null", O_RDONLY);
  ::dup2(null_in, 0);
  ::dup2(out_fd >= 0 ? out_fd : ::open("/dev/full", O_WRONLY), 1);
  ::dup2(err_fd >= 0 ? err_fd : ::open("/dev/full", O_WRONLY), 2);
  // The probe's report must outlive the exec; the probe keeps it from the
  // program.
  if (report_fd >= 0 && ::fcntl(report_fd, F_SETFD, 0) != 0) ::_exit(127);
  const auto& soft = options.address_space_limit;
  const auto& hard = options.address_space_hard_limit;
  if (soft || hard) {
    const rlimit limit{soft ? *soft : *hard, hard ? *hard : *soft};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(125);
  }
  if (options.stack_limit) {
    rlimit stack{};
    if (::getrlimit(RLIMIT_STACK, &stack) != 0) ::_exit(125);
    stack.rlim_cur = *options.stack_limit;
    if (::setrlimit(RLIMIT_STACK, &stack) != 0) ::_exit(125);
  }
  if (!options.working_directory.empty() && ::chdir(options.working_directory.c_str()) != 0) {
    ::_exit(126);
  }
  ::execve(program.c_str(), argv, envp);
  ::_exit(127);
}

inline std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& entry : strings) pointers.push_back(entry.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The probe's report, once it has ended: 0 when it wrote none.
inline long read_peak(Fd& report) {
  std::string text;
  char buffer[64];
  for (;;) {
    const ssize_t n = ::read(report.get(), buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  return std::strtol(text.c_str(), nullptr, 10);
}

}  // namespace detail

// Whether this system hands out pseudo-terminals at all; tests of terminal
// behaviour skip where it does not.
inline bool terminals_available() {
  const detail::Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  return master.get() >= 0;
}

// Starts the checker with `args` (args[0] becomes argv[0]), no standard input
// and an environment of PATH plus `options.env`, and collects what it writes.
// A failure to start the child is a test failure, never an abort; so is a
// child still running after `options.timeout`, which is killed.
inline RunResult run_checker(const std::vector<std::string>& args, const RunOptions& options = {}) {
  std::string program = options.program.empty() ? TERVO_BINARY : options.program;
  detail::Channel out;
  detail::Channel err;
  if (!detail::open_stdout(options.stdout_kind, out) || !detail::open_stderr(options, err)) return {};
  detail::Channel report;
  if (options.measure_peak && !detail::open_pipe(report)) return {};

  std::vector<std::string> env_strings = {"PATH=/usr/bin:/bin"};
  for (const auto& [name, value] : options.env) env_strings.push_back(name + "=" + value);
  std::vector<std::string> arg_strings = args;
  if (options.measure_peak) {
    arg_strings.insert(arg_strings.begin(),
                       {TERVO_PEAK_PROBE, std::to_string(report.child_end.get()), program});
    program = TERVO_PEAK_PROBE;
  }
  const std::vector<char*> envp = detail::c_strings(env_strings);
  const std::vector<char*> argv = detail::c_strings(arg_strings);

  const pid_t pid = ::fork();
  if (pid < 0) {
    detail::fail_to_start("fork");
    return {};
  }
  if (pid == 0) {
    const int out_fd = options.stdout_kind == Stdout::kDevFull ? -1 : out.child_end.get();
    detail::exec_child(program, argv.data(), envp.data(), out_fd, err.child_end.get(),
                       report.child_end.get(), options);
  }
  // Only the child may hold the writing ends, or the streams never end.
  out.child_end.reset();
  err.child_end.reset();
  report.child_end.reset();

  RunResult result;
  const auto deadline = detail::Clock::now() + options.timeout;
  int wait_status = 0;
  pid_t ended = detail::drain(out, err, result, deadline) ? detail::reap_by(pid, wait_status, deadline) : 0;
  if (ended == 0) {
    // Not yet reaped, so the id is still the child's.
    ::kill(pid, SIGKILL);
    ADD_FAILURE() << "the child still ran after " << options.timeout.count() << " ms and was killed";
    ended = detail::reap(pid, wait_status, 0);
  }
  if (ended < 0) return result;
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  if (options.measure_peak) result.peak_resident_kib = detail::read_peak(report.parent_end);
  return result;
}

}  // namespace tervo::testing
