// The test helpers themselves: a helper that misbehaves quietly makes every
// test that leans on it worthless.
#include "test_support.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "process_test_support.h"

namespace tervo {
namespace {

namespace fs = std::filesystem;
using testing::RunOptions;
using testing::RunResult;
using testing::Stdout;
using testing::TempDir;

// ---------------------------------------------------------------------------
// TempDir

TEST(TempDir, WritesFilesAndRemovesThemWithItself) {
  fs::path made;
  {
    const TempDir dir;
    made = dir.path();
    ASSERT_TRUE(fs::is_directory(made));
    const std::string file = dir.write("a.c", std::string("x\0y\n", 4));
    EXPECT_EQ(file, (made / "a.c").string());
    EXPECT_EQ(read_file_bytes(file), std::string("x\0y\n", 4));
  }
  EXPECT_FALSE(fs::exists(made));
}

TEST(TempDir, ADirectoryThatCannotBeMadeIsATestFailure) {
  const TempDir outer;
  const std::string plain = outer.write("plain", "not a directory\n");
  std::optional<TempDir> inner;
  EXPECT_NONFATAL_FAILURE(inner.emplace(plain), "cannot make a directory in " + plain + ": Not a directory");
  EXPECT_TRUE(inner->path().empty());

  // Without a directory nothing is written anywhere, the working directory
  // included.
  EXPECT_NONFATAL_FAILURE(EXPECT_EQ(inner->write("stray.c", "x"), ""),
                          "cannot write stray.c: there is no temporary directory");
  EXPECT_FALSE(fs::exists("stray.c"));
}

TEST(TempDir, AFileThatCannotBeWrittenIsATestFailure) {
  const TempDir dir;
  EXPECT_NONFATAL_FAILURE(dir.write("missing/a.c", "x"),
                          "cannot open " + (dir.path() / "missing/a.c").string() + ": No such file or directory");

  fs::create_symlink("/dev/full", dir.path() / "full.c");
  EXPECT_NONFATAL_FAILURE(dir.write("full.c", "x"),
                          "cannot write " + (dir.path() / "full.c").string() + ": No space left on device");
}

// ---------------------------------------------------------------------------
// Named pipes

TEST(TempDir, MakesNamedPipes) {
  const TempDir dir;
  const std::string pipe = dir.fifo("p.c");
  EXPECT_EQ(pipe, (dir.path() / "p.c").string());
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_NONFATAL_FAILURE(dir.fifo("p.c"), "cannot make " + pipe + ": File exists");
}

TEST(PipeWriter, HandsItsBytesToTheFirstReader) {
  const TempDir dir;
  testing::PipeWriter writer(dir.fifo("p.c"), std::string(100'000, 'x'));  // more than a pipe holds
  // Reads like the checker: the open waits for the writer.
  EXPECT_EQ(read_file_bytes((dir.path() / "p.c").string()), std::string(100'000, 'x'));
  EXPECT_TRUE(writer.finish());
}

TEST(PipeWriter, GivesUpOnAReaderThatDoesNotRead) {
  const TempDir dir;
  const std::string pipe = dir.fifo("p.c");
  {
    testing::PipeWriter unread(pipe, "x");
    EXPECT_FALSE(unread.finish());
  }
  // A reader that goes early: the writer neither blocks nor takes the test
  // process down with SIGPIPE.
  testing::PipeWriter left(pipe, std::string(100'000, 'x'));
  const int fd = ::open(pipe.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  char first;
  EXPECT_EQ(::read(fd, &first, 1), 1);
  ::close(fd);
  EXPECT_FALSE(left.finish());
}

// ---------------------------------------------------------------------------
// run_checker

RunResult run_shell(const std::string& script, RunOptions options) {
  options.program = "/bin/sh";
  return testing::run_checker({"sh", "-c", script}, options);
}

TEST(RunChecker, AppliesResourceLimitsToTheChild) {
  struct Row {
    const char* name;
    std::string script;
    std::optional<rlim_t> RunOptions::*limit;
    rlim_t bytes;
    std::string out;  // in KiB
  };
  const Row rows[] = {
      {"address space", "ulimit -v", &RunOptions::address_space_limit, rlim_t{512} << 20,
       "524288\n"},
      {"stack", "ulimit -S -s", &RunOptions::stack_limit, rlim_t{2} << 30, "2097152\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RunOptions options;
    options.*row.limit = row.bytes;
    const RunResult limited = run_shell(row.script, options);
    EXPECT_EQ(limited.out, row.out);
    EXPECT_EQ(limited.err, "");
    EXPECT_EQ(limited.status, 0);
  }
}

// A soft limit that quietly became the hard one too would hide a checker
// that reads the hard limit instead of the soft.
TEST(RunChecker, SetsTheSoftAndTheHardAddressSpaceLimitApart) {
  struct Row {
    const char* name;
    rlim_t hard;
    std::string out;  // soft, then hard, in KiB
  };
  const std::vector<Row> rows = {
      {"no hard limit", RLIM_INFINITY, "524288\nunlimited\n"},
      {"a higher hard limit", rlim_t{1} << 30, "524288\n1048576\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RunOptions options;
    options.address_space_limit = rlim_t{512} << 20;
    options.address_space_hard_limit = row.hard;
    const RunResult limited = run_shell("ulimit -S -v; ulimit -H -v", options);
    EXPECT_EQ(limited.out, row.out);
    EXPECT_EQ(limited.err, "");
    EXPECT_EQ(limited.status, 0);
  }
}

// A child forked from the test process starts with the test's resident pages
// counted in its peak; the peak reported must be the program's alone.
TEST(RunChecker, MeasuresThePeakOfTheProgramAlone) {
  const std::string held(128 << 20, 'x');  // resident in the test process
  struct Row {
    const char* name;
    std::string script;
    long at_least_kib;
    long below_kib;
  };
  const std::vector<Row> rows = {
      // The shell holds the whole output of the command, 50 MB.
      {"a program holding 50 MB", "x=$(head -c 50000000 /dev/zero | tr '\\0' x)", 48'828, 200'000},
      // After it: the peak of this run, not the largest so far.
      {"a small one after it", ":", 1, 32 << 10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RunOptions options;
    options.measure_peak = true;
    const RunResult result = run_shell(row.script, options);
    EXPECT_GE(result.peak_resident_kib, row.at_least_kib);
    EXPECT_LT(result.peak_resident_kib, row.below_kib);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
  }
  EXPECT_EQ(held.back(), 'x');
}

TEST(RunChecker, GivesTheChildATerminalOnTheChosenStream) {
  if (!testing::terminals_available()) GTEST_SKIP() << "no pseudo-terminal available";
  struct Row {
    const char* name;
    Stdout stdout_kind;
    bool stderr_to_terminal;
    std::string out;
    std::string err;
  };
  const std::vector<Row> rows = {
      {"pipes", Stdout::kPipe, false, "out pipe\n", "err pipe\n"},
      {"terminal as standard output", Stdout::kTerminal, false, "out tty\n", "err pipe\n"},
      {"terminal as standard error", Stdout::kPipe, true, "out pipe\n", "err tty\n"},
      {"both terminals", Stdout::kTerminal, true, "out tty\n", "err tty\n"},
  };
  // Lines go through unchanged: the terminal adds no carriage return.
  const std::string script =
      "if [ -t 1 ]; then echo out tty; else echo out pipe; fi; "
      "if [ -t 2 ]; then echo err tty >&2; else echo err pipe >&2; fi";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RunOptions options;
    options.stdout_kind = row.stdout_kind;
    options.stderr_to_terminal = row.stderr_to_terminal;
    const RunResult result = run_shell(script, options);
    EXPECT_EQ(result.out, row.out);
    EXPECT_EQ(result.err, row.err);
    EXPECT_EQ(result.status, 0);
  }
}

TEST(RunChecker, KillsAChildThatRunsPastItsTimeout) {
  struct Row {
    const char* name;
    std::string script;
  };
  const std::vector<Row> rows = {
      {"streams held open", "exec sleep 600"},
      {"streams closed", "exec sleep 600 >/dev/null 2>&1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RunOptions options;
    options.timeout = std::chrono::milliseconds(500);
    RunResult result;
    EXPECT_NONFATAL_FAILURE(result = run_shell(row.script, options),
                            "the child still ran after 500 ms and was killed");
    EXPECT_EQ(result.status, 128 + SIGKILL);
  }
}

// Whether `pid` still runs: a zombie has ended, though whoever inherited it
// may never reap it.
bool still_runs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t name_end = line.rfind(')');
  return name_end != std::string::npos && name_end + 2 < line.size() &&
         line[name_end + 2] != 'Z' && line[name_end + 2] != 'X';
}

// Under the probe the program is a grandchild, which killing the child
// alone would leave running.
TEST(RunChecker, KillsTheProgramWithItsProbe) {
  RunOptions options;
  options.measure_peak = true;
  options.timeout = std::chrono::milliseconds(500);
  RunResult result;
  EXPECT_NONFATAL_FAILURE(result = run_shell("echo $$; exec sleep 600", options),
                          "the child still ran after 500 ms and was killed");
  EXPECT_EQ(result.status, 128 + SIGKILL);
  const pid_t program = std::stoi(result.out);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (still_runs(program) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(still_runs(program)) << "process " << program;
}

TEST(RunChecker, ReadsAllOfALongOutputFromATerminal) {
  if (!testing::terminals_available()) GTEST_SKIP() << "no pseudo-terminal available";
  RunOptions options;
  options.stdout_kind = Stdout::kTerminal;
  // More than a terminal buffers, so the child blocks until it is drained.
  const RunResult result = run_shell("i=0; while [ $i -lt 20000 ]; do echo 0123456789; i=$((i+1)); done", options);
  EXPECT_EQ(result.out.size(), 20000u * 11u);
  EXPECT_EQ(result.out.find_first_not_of("0123456789\n"), std::string::npos);
  EXPECT_EQ(result.status, 0);
}

}  // namespace
}  // namespace tervo
