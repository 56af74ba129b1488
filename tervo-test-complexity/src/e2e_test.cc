// End-to-end runs of the built checker: arguments, environment and files in,
// standard output, standard error and exit status out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "cli.h"
#include "file_io.h"
#include "process_test_support.h"
#include "test_support.h"

namespace tervo {
namespace {

namespace fs = std::filesystem;
using testing::PipeWriter;
using testing::RunOptions;
using testing::RunResult;
using testing::Stdout;
using testing::TempDir;
using testing::read_testdata;
using testing::testdata;

// The full help text, compared byte for byte with standard output for --help and -h. The terminal
// test also uses it as the plain form that styled help must differ from.
const std::string kHelp =
    "Test quality analyzer for C unit tests - validates test complexity against source "
    "complexity\n"
    "\n"
    "Usage: tervo-test-complexity [OPTIONS] <TEST_FILE> <SOURCE_FILE>\n"
    "\n"
    "Arguments:\n"
    "  <TEST_FILE>    Test file path (e.g., Test/test_battery_service.c)\n"
    "  <SOURCE_FILE>  Source file path (e.g., Core/Src/modules/battery_service/battery_service.c)\n"
    "\n"
    "Options:\n"
    "  -t, --threshold <THRESHOLD>\n"
    "          Minimum test-to-source complexity ratio (default: 0.70 = 70%) [default: 0.70]\n"
    "  -b, --boundary-threshold <BOUNDARY_THRESHOLD>\n"
    "          Minimum boundary test coverage ratio (default: 0.80 = 80%) [default: 0.80]\n"
    "  -l, --level <LEVEL>\n"
    "          Enforcement level: warn or error [default: warn]\n"
    "      --no-check-boundaries\n"
    "          Disable boundary value checking (boundary checking is enabled by default)\n"
    "  -v, --verbose\n"
    "          Verbose output (shows detailed per-function analysis)\n"
    "  -h, --help\n"
    "          Print help\n"
    "  -V, --version\n"
    "          Print version\n";

// The build defines the version in one place and hands it to the tests too.
const std::string kVersionLine = std::string("tervo-test-complexity ") + TERVO_VERSION + "\n";
// Starts with a newline, so each parser error ends with a blank line and then this hint.
const std::string kMoreInfo = "\nFor more information, try '--help'.\n";
// The usage line the parser prints when options are allowed at that point. Rows whose usage line
// drops [OPTIONS] or names an option spell that line out themselves instead of using this
// constant.
const std::string kUsage = "\nUsage: tervo-test-complexity [OPTIONS] <TEST_FILE> <SOURCE_FILE>\n";

// Builds the parser's message for a value that does not parse. For example, value "abc" with
// option "--threshold <THRESHOLD>" and reason "invalid float literal" gives "error: invalid value
// 'abc' for '--threshold <THRESHOLD>': invalid float literal\n", then kMoreInfo, with no usage
// line between them.
std::string invalid_value(const std::string& value, const std::string& option,
                          const std::string& reason) {
  return "error: invalid value '" + value + "' for '" + option + "': " + reason + "\n" + kMoreInfo;
}

// The default reason is the one expected for text that is not a number; the row with an empty
// attached value passes its own reason.
std::string invalid_threshold(const std::string& value,
                              const std::string& reason = "invalid float literal") {
  return invalid_value(value, "--threshold <THRESHOLD>", reason);
}

// What a row expects on standard output.
struct Out {
  // Chooses how check compares standard output. kExact compares the whole text, kGolden compares
  // it with a file read from testdata under e2e/, and kAnyReport only needs "Result: " to appear
  // somewhere.
  enum Kind { kExact, kGolden, kAnyReport } kind;
  // Holds the text for kExact or the golden file's name for kGolden; kAnyReport ignores it.
  std::string value;
};
Out exact(std::string text) { return {Out::kExact, std::move(text)}; }
Out golden(std::string name) { return {Out::kGolden, std::move(name)}; }
// The expectation of every error row: the run prints nothing to standard output.
const Out kNothing = {Out::kExact, ""};
// For rows where only the verdict or exit status matters, not the report's exact wording.
const Out kReport = {Out::kAnyReport, ""};

// One row of a table-driven test: arguments in, and the expected standard output, whole standard
// error and exit status out.
struct Case {
  const char* name;
  std::vector<std::string> args;  // after the program name
  Out out;
  std::string err;
  int status;
  // Extra environment variables for the child process; this defaults to empty, so most rows leave
  // it out.
  std::vector<std::pair<std::string, std::string>> env = {};
};

// A working directory with the fixture pair and the odd paths the command
// line must cope with.
class CheckerRun : public ::testing::Test {
 protected:
  // Each test gets a fresh fixture and so a fresh directory. An ASSERT failure here stops the test
  // before any file is copied.
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    // Copied under their own names, because rows name files relative to dir_, which run uses as
    // the working directory.
    for (const char* name : {"level.c", "test_level.c", "test_level_weak.c", "label.c", "test_label.c"}) {
      fs::copy_file(testdata(std::string("e2e/") + name), dir_.path() / name);
    }
    // Same content as test_level.c, but the leading hyphen makes the parser read the name as an
    // option unless it follows "--".
    fs::copy_file(testdata("e2e/test_level.c"), dir_.path() / "-test_level.c");
    // The relative target is resolved against the link's own directory, so linked.c reaches the
    // copied level.c.
    fs::create_symlink("level.c", dir_.path() / "linked.c");
    // nowhere.c is never created, so the existence check reports this link as not found.
    fs::create_symlink("nowhere.c", dir_.path() / "dangling.c");
    // The .c extension gets the path past the language check, so reading it is what fails, with
    // "Is a directory".
    fs::create_directory(dir_.path() / "dir.c");
    // A regular, readable file whose extension maps to no supported language.
    dir_.write("notes.txt", "notes\n");
    // Parses as C but holds a byte that is not valid UTF-8. The rows expect a report plus a
    // warning that boundary analysis failed.
    dir_.write("latin1.c", "int f(void) { return 0; } /* caf\xe9 */\n");
  }

  // In the fixture's directory unless the options name another.
  RunResult run(const std::vector<std::string>& args, RunOptions options = {}) const {
    // The program name fixes the name printed in usage lines; the invocation-name test calls
    // run_checker itself to use a different one.
    std::vector<std::string> argv = {"tervo-test-complexity"};
    argv.insert(argv.end(), args.begin(), args.end());
    // options is taken by value so the default directory can be filled in; a directory the caller
    // gives, as the pipe tests do, is kept.
    if (options.working_directory.empty()) options.working_directory = dir_.path().string();
    return testing::run_checker(argv, options);
  }

  // Uses EXPECT rather than ASSERT, so one row's mismatch in stdout, stderr or status is reported
  // in full and the table loop goes on to the next row.
  void check(const Case& row) const {
    SCOPED_TRACE(row.name);
    RunOptions options;
    options.env = row.env;
    const RunResult result = run(row.args, options);
    switch (row.out.kind) {
      case Out::kExact: EXPECT_EQ(result.out, row.out.value); break;
      case Out::kGolden: EXPECT_EQ(result.out, read_testdata("e2e/" + row.out.value)); break;
      case Out::kAnyReport:
        // Prints the whole output on failure, since only a substring is checked.
        EXPECT_NE(result.out.find("Result: "), std::string::npos) << result.out;
        break;
    }
    EXPECT_EQ(result.err, row.err);
    EXPECT_EQ(result.status, row.status);
  }

  // Owned by the fixture, so it lives for exactly one test.
  TempDir dir_;
};

TEST_F(CheckerRun, Reports) {
  // Warn level ends 0 even on a failing verdict, while error level ends 1 only when the verdict
  // fails. Options may come before or after the files. With both CLICOLOR_FORCE and NO_COLOR set,
  // the coloured golden file is expected; CLICOLOR alone on a pipe stays plain.
  const Case rows[] = {
      {"pass", {"test_level.c", "level.c"}, golden("pass.out"), "", 0},
      {"fail under warn still ends 0", {"test_level_weak.c", "level.c"}, golden("fail.out"), "", 0},
      {"fail under error ends 1 after the report",
       {"test_level_weak.c", "level.c", "--level", "error"}, golden("fail.out"), "", 1},
      {"options after the files", {"test_level_weak.c", "level.c", "-l", "error"},
       golden("fail.out"), "", 1},
      {"pass under error ends 0", {"-l", "error", "test_level.c", "level.c"}, golden("pass.out"), "", 0},
      {"boundary check off does not change the exit rule",
       {"--no-check-boundaries", "--level=error", "test_level_weak.c", "level.c"}, kReport, "", 1},
      {"thresholds at their ends", {"-t", "2.0", "-b", "1.0", "test_level.c", "level.c"}, kReport, "", 0},
      {"thresholds at zero", {"-t", "0", "-b", "0", "test_level.c", "level.c"}, kReport, "", 0},
      {"negative zero lies in range", {"--threshold=-0", "test_level.c", "level.c"}, kReport, "", 0},
      {"exponent", {"-t", "1e-1", "test_level.c", "level.c"}, kReport, "", 0},
      {"double dash makes a hyphenated name a file", {"--", "-test_level.c", "level.c"}, kReport, "", 0},
      {"symbolic link to a file", {"test_level.c", "linked.c"}, kReport, "", 0},
      {"colour forced into a pipe", {"test_level.c", "level.c"}, golden("pass.colour.out"), "", 0,
       {{"CLICOLOR_FORCE", "1"}, {"NO_COLOR", "1"}}},
      {"a pipe is plain", {"test_level.c", "level.c"}, golden("pass.out"), "", 0, {{"CLICOLOR", "1"}}},
  };
  for (const Case& row : rows) check(row);
}

// Each option must reach the analysis or the report: a run whose verdict or
// report would be the same with the option's default proves nothing.
// test_label.c against label.c: cyclomatic ratio 75 %, boundary coverage 70 %.
TEST_F(CheckerRun, OptionsReachTheAnalysisAndTheReport) {
  // Each row flips one option against its neighbour. The label pair fails the default boundary
  // threshold of 0.80, since 0.70 < 0.80. With -b 0.6 it passes, and adding -t 0.8 fails it again,
  // since 0.75 < 0.8. The weak level pair's 33 % ratio fails the default 0.70 and passes -t 0.3.
  const Case rows[] = {
      {"coverage fails the default boundary threshold",
       {"-l", "error", "test_label.c", "label.c"}, kReport, "", 1},
      {"a lower -b passes it",
       {"-l", "error", "-b", "0.6", "test_label.c", "label.c"}, kReport, "", 0},
      {"a higher -t fails the ratio",
       {"-l", "error", "-b", "0.6", "-t", "0.8", "test_label.c", "label.c"}, kReport, "", 1},
      {"ratio 33 % fails the default threshold",
       {"--no-check-boundaries", "-l", "error", "test_level_weak.c", "level.c"}, kReport, "", 1},
      {"a lower -t passes it",
       {"--no-check-boundaries", "-l", "error", "-t", "0.3", "test_level_weak.c", "level.c"}, kReport, "", 0},
      {"verbose report", {"-v", "test_label.c", "label.c"}, golden("label.verbose.out"), "", 0},
  };
  for (const Case& row : rows) check(row);
}

// These errors come after parsing, so they end with status 1 rather than the parser's 2, and
// nothing reaches standard output.
TEST_F(CheckerRun, ValidationAndFileErrors) {
  const std::string threshold = "Error: threshold must be between 0.0 and 2.0\n";
  const std::string boundary = "Error: boundary-threshold must be between 0.0 and 1.0\n";
  const std::string level = "Error: level must be 'warn' or 'error'\n";
  // The rows fix the order of the checks: threshold before boundary threshold before level, and
  // all three before either file is looked up. The test file is checked before the source. "nan"
  // and "inf" parse as floats, so the range check, not the parser, rejects them. A source that is
  // not UTF-8 still ends 0 under error level.
  const Case rows[] = {
      {"threshold just above 2", {"-t", "2.0000001", "test_level.c", "level.c"}, kNothing, threshold, 1},
      {"boundary threshold just above 1", {"-b", "1.0000001", "test_level.c", "level.c"}, kNothing, boundary, 1},
      {"nan threshold", {"-t", "nan", "test_level.c", "level.c"}, kNothing, threshold, 1},
      {"NaN in any case", {"-t", "NaN", "test_level.c", "level.c"}, kNothing, threshold, 1},
      {"nan boundary threshold", {"-b", "nan", "test_level.c", "level.c"}, kNothing, boundary, 1},
      {"infinite threshold", {"-t", "inf", "test_level.c", "level.c"}, kNothing, threshold, 1},
      {"negative infinity", {"-t=-inf", "test_level.c", "level.c"}, kNothing, threshold, 1},
      {"attached negative value reaches validation", {"-t=-0.5", "test_level.c", "level.c"}, kNothing, threshold, 1},
      {"attached without equals", {"-t-0.5", "test_level.c", "level.c"}, kNothing, threshold, 1},
      {"long attached negative", {"--threshold=-0.5", "test_level.c", "level.c"}, kNothing, threshold, 1},
      {"level in upper case", {"--level", "WARN", "test_level.c", "level.c"}, kNothing, level, 1},
      {"level with a blank", {"--level", "warn ", "test_level.c", "level.c"}, kNothing, level, 1},
      {"level abbreviated", {"--level", "err", "test_level.c", "level.c"}, kNothing, level, 1},
      {"first bad value wins", {"-t", "5", "-b", "5", "--level", "x", "test_level.c", "level.c"}, kNothing, threshold, 1},
      {"level before files", {"-l", "x", "gone.c", "gone.c"}, kNothing, level, 1},
      {"both files missing names the test file", {"gone_test.c", "gone.c"}, kNothing,
       "Error: Test file not found: gone_test.c\n", 1},
      {"source file missing", {"test_level.c", "gone.c"}, kNothing,
       "Error: Source file not found: gone.c\n", 1},
      {"dangling link is not found", {"test_level.c", "dangling.c"}, kNothing,
       "Error: Source file not found: dangling.c\n", 1},
      {"directory exists but cannot be read", {"dir.c", "level.c"}, kNothing,
       "Error: Is a directory (os error 21)\n", 1},
      {"unknown extension", {"notes.txt", "level.c"}, kNothing,
       "Error: Unsupported language for file: notes.txt\n", 1},
      {"source not UTF-8 only loses the boundary check", {"--level=error", "test_level.c", "latin1.c"}, kReport,
       "Warning: Boundary analysis failed: stream did not contain valid UTF-8\n", 0},
  };
  for (const Case& row : rows) check(row);
}

// Arguments as one line, for a trace.
std::string spaced(const std::vector<std::string>& words) {
  std::string line;
  // Puts a blank only between words, so {"-v", "a.c", "b.c"} becomes "-v a.c b.c" and an empty
  // list gives "".
  for (const std::string& word : words) line += (line.empty() ? "" : " ") + word;
  return line;
}

// Named pipes in `dir`, each with a writer that hands it its bytes.
struct Fed {
  // A path relative to the directory passed to feed.
  std::string name;
  // Everything the writer sends before it closes; this may be empty.
  std::string bytes;
};

// A deque never moves its existing elements when it grows, so writers added earlier stay where
// they are. An empty list creates no pipe and returns no writers.
std::deque<PipeWriter> feed(const TempDir& dir, const std::vector<Fed>& pipes) {
  std::deque<PipeWriter> writers;
  for (const Fed& pipe : pipes) writers.emplace_back(dir.fifo(pipe.name), pipe.bytes);
  return writers;
}

// A run that waits on a pipe for ever fails after this, not at the suite's
// own limit.
constexpr std::chrono::seconds kPipeTimeout{10};

// Opening a named pipe that nobody writes waits for ever, so once the test
// file has failed the source must stay unopened, on every thread.
TEST_F(CheckerRun, NoFileIsOpenedAfterTheTestFileFails) {
  // Has no writer, so reading it would block. A status-1 result within kPipeTimeout shows the
  // source was never opened.
  dir_.fifo("unwritten.c");
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::vector<Fed> fed;
    std::string err;
  };
  const Row rows[] = {
      {"regular test file of no language", {"notes.txt", "unwritten.c"}, {},
       "Error: Unsupported language for file: notes.txt\n"},
      {"directory as the test file", {"dir.c", "unwritten.c"}, {}, "Error: Is a directory (os error 21)\n"},
      {"test file of no language from a pipe", {"fed.txt", "unwritten.c"}, {{"fed.txt", "notes\n"}},
       "Error: Unsupported language for file: fed.txt\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The writers exist before the run starts, so a fed test file has someone on the other end.
    std::deque<PipeWriter> writers = feed(dir_, row.fed);
    RunOptions options;
    options.timeout = kPipeTimeout;
    const RunResult result = run(row.args, options);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, row.err);
    EXPECT_EQ(result.status, 1);
    // Each writer must report success once the run is over.
    for (PipeWriter& writer : writers) EXPECT_TRUE(writer.finish());
  }
}

// Read from a named pipe, a file gives what it gives as a regular file, with
// the boundary check too: a pipe is read once, and the check uses those bytes.
TEST_F(CheckerRun, PipesReadLikeRegularFiles) {
  // Gives the empty-source pair a regular file to compare with; its piped form sends zero bytes.
  dir_.write("empty.c", "");
  struct Pair {
    const char* name;
    std::string test_file;
    std::string source_file;
    std::string error = "";  // the regular files' error, when they give no report
  };
  const Pair pairs[] = {
      {"a failing pair", "test_label.c", "label.c"},
      {"a source that is not UTF-8", "test_level.c", "latin1.c"},
      // Its writer closes without writing: read to its end, and not again.
      {"an empty source", "test_level.c", "empty.c"},
      // A pipe opened again after its writer has gone waits for ever.
      {"a source of no language", "test_level.c", "notes.txt",
       "Error: Unsupported language for file: notes.txt\n"},
  };
  // Covers the report with and without the boundary check, and under error level, so both the
  // verbose output and the exit status are compared.
  const std::vector<std::vector<std::string>> option_sets = {
      {"--no-check-boundaries", "-v"},
      {"-v"},
      {"--level=error"},
  };
  for (const Pair& pair : pairs) {
    SCOPED_TRACE(pair.name);
    for (const std::vector<std::string>& options_given : option_sets) {
      std::vector<std::string> args = options_given;
      args.insert(args.end(), {pair.test_file, pair.source_file});
      SCOPED_TRACE(spaced(args));
      // The run on regular files is the reference that every piped variant must match byte for
      // byte.
      const RunResult regular = run(args);
      if (pair.error.empty()) {
        // ASSERT ends the test when the reference itself is unexpected, since comparing the piped
        // runs with it would then mean nothing.
        ASSERT_NE(regular.out.find("Result: "), std::string::npos) << regular.out << regular.err;
      } else {
        ASSERT_EQ(regular.out, "");
        ASSERT_EQ(regular.err, pair.error);
        ASSERT_EQ(regular.status, 1);
      }
      // Pipe the source only, then the test file only, then both.
      const std::vector<std::vector<std::string>> piped_sets = {
          {pair.source_file}, {pair.test_file}, {pair.test_file, pair.source_file}};
      for (const std::vector<std::string>& piped : piped_sets) {
        SCOPED_TRACE("piped: " + spaced(piped));
        // A fresh directory for each variant, so a pipe and a copy with the same name never meet.
        const TempDir piped_dir(dir_.path());
        std::vector<Fed> fed;
        for (const std::string& name : {pair.test_file, pair.source_file}) {
          const fs::path original = dir_.path() / name;
          if (std::ranges::find(piped, name) != piped.end()) {
            // The pipe carries exactly the regular file's bytes; .value() stops the test if they
            // cannot be read.
            fed.push_back({name, read_file_bytes(original.string()).value()});
          } else {
            fs::copy_file(original, piped_dir.path() / name);
          }
        }
        std::deque<PipeWriter> writers = feed(piped_dir, fed);
        RunOptions options;
        // Relative names now resolve to the pipes and copies in piped_dir; run keeps this
        // directory instead of dir_.
        options.working_directory = piped_dir.path().string();
        options.timeout = kPipeTimeout;
        const RunResult result = run(args, options);
        EXPECT_EQ(result.out, regular.out);
        // Warnings must match too, so piping must not change what the boundary check sees.
        EXPECT_EQ(result.err, regular.err);
        EXPECT_EQ(result.status, regular.status);
        for (PipeWriter& writer : writers) EXPECT_TRUE(writer.finish());
      }
    }
  }
}

TEST_F(CheckerRun, CommandLineLayer) {
  // Its usage line lists only the two positional arguments, without [OPTIONS].
  const std::string missing_source =
      "error: the following required arguments were not provided:\n  <SOURCE_FILE>\n"
      "\nUsage: tervo-test-complexity <TEST_FILE> <SOURCE_FILE>\n" + kMoreInfo;
  // Parser errors end with status 2. a.c and b.c are never created, so these rows also show that
  // parsing fails before any file is looked up. Help wins only when it comes before the bad value.
  // A negative value given as a separate word is read as short options.
  const Case rows[] = {
      {"help alone", {"--help"}, exact(kHelp), "", 0},
      {"short help", {"-h"}, exact(kHelp), "", 0},
      {"help before a bad value", {"--help", "-t", "abc"}, exact(kHelp), "", 0},
      {"bad value before help", {"-t", "abc", "--help"}, kNothing, invalid_threshold("abc"), 2},
      {"version", {"-V"}, exact(kVersionLine), "", 0},
      {"missing source file", {"a.c"}, kNothing, missing_source, 2},
      {"hexadecimal", {"-t", "0x1", "a.c", "b.c"}, kNothing, invalid_threshold("0x1"), 2},
      {"leading blank", {"-t", " 0.5", "a.c", "b.c"}, kNothing, invalid_threshold(" 0.5"), 2},
      {"trailing blank", {"-t", "0.5 ", "a.c", "b.c"}, kNothing, invalid_threshold("0.5 "), 2},
      {"digit separator", {"-t", "1_0", "a.c", "b.c"}, kNothing, invalid_threshold("1_0"), 2},
      {"empty attached value", {"--threshold=", "a.c", "b.c"}, kNothing,
       invalid_threshold("", "cannot parse float from empty string"), 2},
      {"separate negative value is a short option", {"-t", "-0.5", "a.c", "b.c"}, kNothing,
       "error: unexpected argument '-0' found\n\n  tip: to pass '-0' as a value, use '-- -0'\n" +
           kUsage + kMoreInfo, 2},
      {"unknown long option", {"--foo", "a.c", "b.c"}, kNothing,
       "error: unexpected argument '--foo' found\n\n  tip: to pass '--foo' as a value, use '-- --foo'\n" +
           kUsage + kMoreInfo, 2},
      {"unknown long option after the files", {"a.c", "b.c", "--foo"}, kNothing,
       "error: unexpected argument '--foo' found\n\n  tip: to pass '--foo' as a value, use '-- --foo'\n"
       "\nUsage: tervo-test-complexity <TEST_FILE> <SOURCE_FILE>\n" + kMoreInfo, 2},
      {"repeated switch", {"-v", "-v", "a.c", "b.c"}, kNothing,
       "error: the argument '--verbose' cannot be used multiple times\n" + kUsage + kMoreInfo, 2},
      {"repeated option", {"-t", "0.5", "-t", "0.6", "a.c", "b.c"}, kNothing,
       "error: the argument '--threshold <THRESHOLD>' cannot be used multiple times\n" + kUsage + kMoreInfo, 2},
      {"third positional word", {"a.c", "b.c", "c.c"}, kNothing,
       "error: unexpected argument 'c.c' found\n" + kUsage + kMoreInfo, 2},
      {"similar option", {"--verbos", "a.c", "b.c"}, kNothing,
       "error: unexpected argument '--verbos' found\n\n  tip: a similar argument exists: '--verbose'\n"
       "\nUsage: tervo-test-complexity --verbose <TEST_FILE> <SOURCE_FILE>\n" + kMoreInfo, 2},
      {"invalid UTF-8 argument", {"a.c", "b\xff.c"}, kNothing,
       "error: invalid UTF-8 was detected in one or more arguments\n" + kUsage + kMoreInfo, 2},
  };
  for (const Case& row : rows) check(row);
}

TEST_F(CheckerRun, UsageLinesShowTheInvocationName) {
  const fs::path renamed = dir_.path() / "check-tests";
  // The link's name is what the usage line is expected to show.
  fs::create_symlink(TERVO_BINARY, renamed);
  RunOptions options;
  // run_checker is called directly because run would put the fixed name in argv[0].
  options.program = renamed.string();
  options.working_directory = dir_.path().string();

  const RunResult error = testing::run_checker({renamed.string(), "a.c"}, options);
  EXPECT_EQ(error.err,
            "error: the following required arguments were not provided:\n  <SOURCE_FILE>\n"
            "\nUsage: check-tests <TEST_FILE> <SOURCE_FILE>\n" + kMoreInfo);
  EXPECT_EQ(error.status, 2);

  // The version line keeps the fixed program name whatever the invocation name.
  const RunResult version = testing::run_checker({renamed.string(), "--version"}, options);
  EXPECT_EQ(version.out, kVersionLine);
}

// The parser styles each stream by whether that stream is a terminal; the
// styled bytes themselves are the parser's tests' business.
TEST_F(CheckerRun, ParserStylesOnlyTheStreamThatIsATerminal) {
  if (!testing::terminals_available()) GTEST_SKIP() << "no pseudo-terminal available";
  // Calls the parser in process. Help and usage errors both come back on its error side, with the
  // text that would be printed.
  const auto parser_text = [](const std::vector<std::string>& words, ParserStyling styling) {
    std::vector<std::string> arguments = {"tervo-test-complexity"};
    arguments.insert(arguments.end(), words.begin(), words.end());
    return parse_command_line(arguments, styling).error().text;
  };
  const std::vector<std::string> help = {"--help"};
  const std::vector<std::string> usage_error = {"--foo"};
  const std::string styled_help = parser_text(help, {.help = true});
  const std::string styled_error = parser_text(usage_error, {.errors = true});
  // Without these guards, styling that changed nothing would let the styled rows pass against
  // plain text.
  ASSERT_NE(styled_help, kHelp);
  ASSERT_NE(styled_error, parser_text(usage_error, {}));

  struct Row {
    const char* name;
    Stdout stdout_kind;
    bool stderr_to_terminal;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    // Rows that give their own list replace this default, so the NO_COLOR row repeats TERM.
    std::vector<std::pair<std::string, std::string>> env = {{"TERM", "xterm"}};
  };
  // Each row puts a terminal on one stream and a pipe on the other, so styling must follow the
  // stream actually written, not just whether some terminal is present.
  const Row rows[] = {
      {"help on a terminal is styled", Stdout::kTerminal, false, help, styled_help, ""},
      {"help on a pipe is plain beside a terminal", Stdout::kPipe, true, help, kHelp, ""},
      {"usage error on a terminal is styled", Stdout::kPipe, true, usage_error, "", styled_error},
      {"usage error on a pipe is plain beside a terminal", Stdout::kTerminal, false, usage_error, "",
       parser_text(usage_error, {})},
      {"NO_COLOR keeps a terminal plain", Stdout::kTerminal, false, help, kHelp, "",
       {{"TERM", "xterm"}, {"NO_COLOR", "1"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RunOptions options;
    options.env = row.env;
    options.stdout_kind = row.stdout_kind;
    options.stderr_to_terminal = row.stderr_to_terminal;
    const RunResult result = run(row.args, options);
    EXPECT_EQ(result.out, row.out);
    EXPECT_EQ(result.err, row.err);
    // Help ends 0 and a usage error ends 2, so an empty expected stderr picks the status.
    EXPECT_EQ(result.status, row.err.empty() ? 0 : 2);
  }
}

TEST_F(CheckerRun, FailedWritesOfTheReportEndWith101) {
  // Both kinds make writing the report fail: one through a closed reader, the other through a full
  // device.
  for (Stdout kind : {Stdout::kClosedPipe, Stdout::kDevFull}) {
    SCOPED_TRACE(kind == Stdout::kClosedPipe ? "closed pipe" : "/dev/full");
    RunOptions options;
    options.stdout_kind = kind;
    const RunResult report = run({"test_level.c", "level.c"}, options);
    // Status 101 marks a write failure, unlike 1 for a failed verdict and 2 for a parser error.
    EXPECT_EQ(report.status, 101);
    EXPECT_NE(report.err.find("Error: failed to write to standard output"), std::string::npos)
        << report.err;

    // Help and version are written on a best-effort basis.
    EXPECT_EQ(run({"--help"}, options).status, 0);
    EXPECT_EQ(run({"--version"}, options).status, 0);
  }
}

TEST_F(CheckerRun, FailedWritesOfDiagnostics) {
  RunOptions options;
  options.stderr_to_dev_full = true;
  // A validation message that cannot be written is an internal failure...
  EXPECT_EQ(run({"-t", "5", "test_level.c", "level.c"}, options).status, 101);
  // ...while a usage error or an analysis error keeps its status.
  EXPECT_EQ(run({"--foo", "test_level.c", "level.c"}, options).status, 2);
  // An unsupported language is an analysis error and keeps status 1 even when its message cannot
  // be written.
  EXPECT_EQ(run({"notes.txt", "level.c"}, options).status, 1);
}

}  // namespace
}  // namespace tervo
