// peak_probe FD PROGRAM ARGV0 ARGS...: runs PROGRAM as its own child and
// writes that child's peak resident size in KiB to descriptor FD, then ends
// as the child did. A child forked straight from a test process starts with
// all of the test's resident pages counted in its peak; one forked from this
// small program starts with almost nothing.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace {

constexpr int kCannotStart = 127;

// Dies of `signal` as the child did, with no core file, so the test sees the
// same status as without the probe.
[[noreturn]] void die_of(int signal) {
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  std::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return kCannotStart;
  const int report_fd = std::atoi(argv[1]);
  // The program gets the descriptors it would get without the probe.
  if (::fcntl(report_fd, F_SETFD, FD_CLOEXEC) != 0) return kCannotStart;
  const pid_t probe = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return kCannotStart;
  if (pid == 0) {
    // A test that kills the probe for running too long kills the program too.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != probe) ::_exit(kCannotStart);
    ::execve(argv[2], argv + 3, environ);
    ::_exit(kCannotStart);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return kCannotStart;
  }
  ::dprintf(report_fd, "%ld\n", usage.ru_maxrss);
  ::close(report_fd);
  if (WIFSIGNALED(status)) die_of(WTERMSIG(status));
  return WEXITSTATUS(status);
}
