// Runs the built checker as a child process for end-to-end tests.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace tervo::testing {

enum class Stdout { kPipe, kClosedPipe, kDevFull };

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal number
};

struct RunOptions {
  std::vector<std::pair<std::string, std::string>> env;  // on top of PATH only
  Stdout stdout_kind = Stdout::kPipe;
  bool stderr_to_dev_full = false;  // then `err` stays empty
  std::string program;  // the path to start; the built binary when empty
  std::string working_directory;  // the current one when empty
};

namespace detail {

// Drains both pipes together so a chatty child cannot block on a full one.
inline void drain(int out_fd, int err_fd, RunResult& result) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = (out_fd >= 0) + (err_fd >= 0);
  if (out_fd < 0) fds[0].fd = -1;
  char buffer[4096];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

}  // namespace detail

// Starts the checker with `args` (args[0] becomes argv[0]), no standard input
// and an environment of PATH plus `options.env`, and collects what it writes.
inline RunResult run_checker(const std::vector<std::string>& args, const RunOptions& options = {}) {
  const std::string program = options.program.empty() ? TERVO_BINARY : options.program;
  int out_pipe[2] = {-1, -1};
  int err_pipe[2];
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) std::abort();
  if (options.stdout_kind != Stdout::kDevFull && ::pipe2(out_pipe, O_CLOEXEC) != 0) std::abort();
  if (options.stdout_kind == Stdout::kClosedPipe) {
    ::close(out_pipe[0]);
    out_pipe[0] = -1;
  }

  std::vector<std::string> env_strings = {"PATH=/usr/bin:/bin"};
  for (const auto& [name, value] : options.env) env_strings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& entry : env_strings) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_strings = args;
  std::vector<char*> argv;
  for (auto& arg : arg_strings) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null_in = ::open("/dev/null", O_RDONLY);
    ::dup2(null_in, 0);
    if (options.stdout_kind == Stdout::kDevFull) {
      ::dup2(::open("/dev/full", O_WRONLY), 1);
    } else {
      ::dup2(out_pipe[1], 1);
    }
    ::dup2(options.stderr_to_dev_full ? ::open("/dev/full", O_WRONLY) : err_pipe[1], 2);
    if (!options.working_directory.empty() && ::chdir(options.working_directory.c_str()) != 0) {
      ::_exit(126);
    }
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  if (out_pipe[1] >= 0) ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  RunResult result;
  detail::drain(out_pipe[0], err_pipe[0], result);
  int wait_status = 0;
  ::waitpid(pid, &wait_status, 0);
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return result;
}

}  // namespace tervo::testing
