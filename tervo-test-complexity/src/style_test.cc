/*
 * Tests the report styling and colour rule three ways: the exact bytes `append_styled` produces
 * for each style, `decide_colour` over the `kColourCases` table, and `detect_colour` against real
 * descriptors inside forked children. The same table drives both the pure rule test and the
 * child-process test, so a row added there is checked both against given values and against the
 * real environment and standard output. Children change only their own environment and standard
 * output. `colour_enabled` is checked in a death-test process because its decision, once made,
 * lasts for the whole process.
 */
#include "style.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace tervo {
namespace {

// ---------------------------------------------------------------- styled pieces

struct PieceCase {
  const char* name;
  std::string text;
  Style style;
  bool colour;
  std::string expected;
};

TEST(StyledPiece, WritesExactBytes) {
  // Worked example for the re-opening rows: "a\x1b[0mb" in bold yellow opens with "\x1b[1;33m",
  // copies "a" and the reset, opens again, then copies "b" and ends with the reset. Text starting
  // with a reset opens, resets at once, and opens again before continuing.
  const PieceCase cases[] = {
      {"bright black rule piece", "ab", {false, Colour::kBrightBlack}, true, "\x1b[90mab\x1b[0m"},
      {"bold alone", "Source File:", {true, Colour::kNone}, true, "\x1b[1mSource File:\x1b[0m"},
      {"bold code comes first", "Recommendations:", {true, Colour::kYellow}, true,
       "\x1b[1;33mRecommendations:\x1b[0m"},
      {"bold green", "x", {true, Colour::kGreen}, true, "\x1b[1;32mx\x1b[0m"},
      {"bold red", "x", {true, Colour::kRed}, true, "\x1b[1;31mx\x1b[0m"},
      {"green", "x", {false, Colour::kGreen}, true, "\x1b[32mx\x1b[0m"},
      {"red", "x", {false, Colour::kRed}, true, "\x1b[31mx\x1b[0m"},
      {"leading line feed stays inside the piece", "\nHeader:", {false, Colour::kYellow}, true,
       "\x1b[33m\nHeader:\x1b[0m"},
      {"empty text still opens and resets", "", {false, Colour::kRed}, true, "\x1b[31m\x1b[0m"},
      {"embedded reset re-opens the style", "a\x1b[0mb", {true, Colour::kYellow}, true,
       "\x1b[1;33ma\x1b[0m\x1b[1;33mb\x1b[0m"},
      {"every embedded reset re-opens", "\x1b[0m-\x1b[0m\x1b[0m", {false, Colour::kYellow}, true,
       "\x1b[33m\x1b[0m\x1b[33m-\x1b[0m\x1b[33m\x1b[0m\x1b[33m\x1b[0m"},
      {"partial reset is left alone", "a\x1b[0b\x1b[1m", {false, Colour::kGreen}, true,
       "\x1b[32ma\x1b[0b\x1b[1m\x1b[0m"},
      {"colour off is the text alone", "a\x1b[0mb", {true, Colour::kRed}, false, "a\x1b[0mb"},
      {"colour off with line feed", "\nHeader:", {false, Colour::kYellow}, false, "\nHeader:"},
      {"style without codes is the text alone", "plain", {false, Colour::kNone}, true, "plain"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // The existing "prefix|" must survive, which shows the text is appended to `out` and never
    // replaces it.
    std::string out = "prefix|";
    append_styled(out, row.text, row.style, row.colour);
    EXPECT_EQ(out, "prefix|" + row.expected);
  }
}

// ---------------------------------------------------------------- colour rule

using Var = std::optional<std::string_view>;
// Unset differs from set-but-empty: rows show an empty CLICOLOR_FORCE still forces colour and an
// empty NO_COLOR still switches it off.
constexpr Var kUnset = std::nullopt;

struct ColourCase {
  const char* name;
  Var clicolor_force;
  Var no_color;
  Var clicolor;
  bool terminal;
  bool expected;
};

// clang-format off
const ColourCase kColourCases[] = {
    // name                                      CLICOLOR_FORCE NO_COLOR  CLICOLOR  tty    colour
    {"nothing set, terminal",                     kUnset,  kUnset,  kUnset,  true,  true},
    {"nothing set, pipe",                         kUnset,  kUnset,  kUnset,  false, false},
    {"force 1 beats NO_COLOR on a pipe",          "1",     "1",     kUnset,  false, true},
    {"force 1 beats NO_COLOR on a terminal",      "1",     "1",     kUnset,  true,  true},
    {"force empty forces",                        "",      kUnset,  kUnset,  false, true},
    {"force 00 is not 0",                         "00",    kUnset,  kUnset,  false, true},
    {"force beats CLICOLOR 0",                    "yes",   kUnset,  "0",     false, true},
    {"force 0 falls through, terminal",           "0",     kUnset,  kUnset,  true,  true},
    {"force 0 falls through, pipe",               "0",     kUnset,  kUnset,  false, false},
    {"force 0 falls through to NO_COLOR",         "0",     "1",     kUnset,  true,  false},
    {"force 0 falls through to CLICOLOR 0",       "0",     kUnset,  "0",     true,  false},
    {"NO_COLOR empty, terminal",                  kUnset,  "",      kUnset,  true,  false},
    {"NO_COLOR 1, terminal",                      kUnset,  "1",     kUnset,  true,  false},
    {"NO_COLOR 0 still switches off",             kUnset,  "0",     kUnset,  true,  false},
    {"NO_COLOR beats CLICOLOR 1",                 kUnset,  "1",     "1",     true,  false},
    {"NO_COLOR, pipe",                            kUnset,  "1",     kUnset,  false, false},
    {"CLICOLOR 0, terminal",                      kUnset,  kUnset,  "0",     true,  false},
    {"CLICOLOR 0, pipe",                          kUnset,  kUnset,  "0",     false, false},
    {"CLICOLOR empty, terminal",                  kUnset,  kUnset,  "",      true,  true},
    {"CLICOLOR 1, terminal",                      kUnset,  kUnset,  "1",     true,  true},
    {"CLICOLOR 00, terminal",                     kUnset,  kUnset,  "00",    true,  true},
    {"CLICOLOR 1 needs a terminal",               kUnset,  kUnset,  "1",     false, false},
    {"force not UTF-8 counts as unset, pipe",     "\xff",  kUnset,  kUnset,  false, false},
    {"force not UTF-8 counts as unset, terminal", "\xff",  kUnset,  kUnset,  true,  true},
    {"NO_COLOR not UTF-8 counts as unset",        kUnset,  "\xc3",  kUnset,  true,  true},
    {"CLICOLOR not UTF-8 counts as unset",        kUnset,  kUnset,  "\xff",  true,  true},
    {"UTF-8 values are read as they are",         "\xc3\xa9", kUnset, kUnset, false, true},
};
// clang-format on

TEST(ColourDecision, FollowsTheRuleForEveryCase) {
  // The row's values go to `decide_colour` directly, so this test never reads or changes the
  // process environment.
  for (const auto& row : kColourCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(decide_colour({row.clicolor_force, row.no_color, row.clicolor}, row.terminal),
              row.expected);
  }
}

// ---------------------------------------------------------------- real standard output

// Owns one file descriptor.
class Fd {
 public:
  // -1 means nothing is owned. A move leaves the source at -1 so only one destructor closes the
  // descriptor. Move assignment is deleted, so an owned descriptor is never overwritten without
  // being closed.
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

struct Pty {
  Fd master;
  Fd slave;
};

// A failed `openpty` gives nullopt so the tests that need a terminal skip rather than fail.
std::optional<Pty> open_pty() {
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return std::nullopt;
  return Pty{Fd(master), Fd(slave)};
}

// The value is copied into a std::string because `setenv` needs a null-terminated string and the
// view need not end in one. Overwrite is on, so each row replaces what an earlier row set.
void set_variable(const char* name, Var value) {
  if (value) {
    setenv(name, std::string(*value).c_str(), 1);
  } else {
    unsetenv(name);
  }
}

void set_colour_environment(const ColourCase& row) {
  set_variable("CLICOLOR_FORCE", row.clicolor_force);
  set_variable("NO_COLOR", row.no_color);
  set_variable("CLICOLOR", row.clicolor);
}

// Both differ from 0 and from the 1 a child exits with when `dup2` fails, so only a real decision
// maps to true or false.
constexpr int kColourStatus = 10;
constexpr int kPlainStatus = 20;

// Runs `probe` in a child whose standard output is `fd`, with the row's
// environment, and returns what it decided. The parent's environment and
// standard output are untouched.
std::optional<bool> decide_in_child(const ColourCase& row, int fd) {
  // `fork` keeps the row's environment and the redirected standard output in the child. `_exit`
  // ends it without running the parent's exit handlers or flushing stdio buffers copied from the
  // parent.
  const pid_t child = fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    set_colour_environment(row);
    if (dup2(fd, STDOUT_FILENO) < 0) _exit(1);
    _exit(detect_colour(STDOUT_FILENO) ? kColourStatus : kPlainStatus);
  }
  int status = 0;
  // A child killed by a signal or ending with any other status gives nullopt, which never equals
  // the row's bool, so the check fails.
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return std::nullopt;
  if (WEXITSTATUS(status) == kColourStatus) return true;
  if (WEXITSTATUS(status) == kPlainStatus) return false;
  return std::nullopt;
}

// Terminal rows run on the pseudo-terminal's slave end. The other rows run on both a pipe and
// /dev/null, since neither is a terminal and each must give the same answer.
TEST(ColourDetection, SeesTerminalsAndPipesOnStandardOutput) {
  auto pty = open_pty();
  if (!pty) GTEST_SKIP() << "no pseudo-terminal available";
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const Fd pipe_read(pipe_fds[0]);
  const Fd pipe_write(pipe_fds[1]);
  const Fd file(open("/dev/null", O_WRONLY | O_CLOEXEC));
  ASSERT_GE(file.get(), 0);

  for (const auto& row : kColourCases) {
    SCOPED_TRACE(row.name);
    if (row.terminal) {
      EXPECT_EQ(decide_in_child(row, pty->slave.get()), row.expected);
    } else {
      EXPECT_EQ(decide_in_child(row, pipe_write.get()), row.expected) << "pipe";
      EXPECT_EQ(decide_in_child(row, file.get()), row.expected) << "file";
    }
  }
}

// The decision is made once: later changes of the environment or of standard
// output do not change it. Runs in a fresh process so no earlier call in this
// test binary has fixed the decision already.
TEST(ColourEnabledDeathTest, DecidesOnceForTheProcess) {
  // This pseudo-terminal only decides whether to skip; the statement opens its own. The threadsafe
  // style re-executes the test binary for the statement, so `colour_enabled` has not been called
  // there before.
  if (!open_pty()) GTEST_SKIP() << "no pseudo-terminal available";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each exit code from 3 to 8 names the step that failed. Exit code 7 confirms that the new
  // environment and /dev/null on standard output would now decide plain. The final 0 then shows
  // that the cached decision from the terminal was kept.
  EXPECT_EXIT(
      {
        auto pty = open_pty();
        if (!pty) std::_Exit(3);
        unsetenv("CLICOLOR_FORCE");
        unsetenv("NO_COLOR");
        unsetenv("CLICOLOR");
        if (dup2(pty->slave.get(), STDOUT_FILENO) < 0) std::_Exit(4);
        if (!colour_enabled()) std::_Exit(5);
        const Fd file(open("/dev/null", O_WRONLY | O_CLOEXEC));
        if (dup2(file.get(), STDOUT_FILENO) < 0) std::_Exit(6);
        setenv("NO_COLOR", "1", 1);
        if (detect_colour(STDOUT_FILENO)) std::_Exit(7);  // the world did change
        std::_Exit(colour_enabled() ? 0 : 8);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tervo
