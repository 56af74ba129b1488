// The run in process, as a fuzzer or an embedding tool calls it: the same
// statuses and diagnostics as the built command, and nothing carried from one
// call to the next.
#include "run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "analyzer.h"
#include "memory_budget.h"
#include "test_support.h"

namespace tervo {
namespace {

using testing::declarations_in_comment;
using testing::least_fitting;
using testing::TempDir;
using testing::testdata;

// Sends everything written to `stream` into a string while alive.
class Capture {
 public:
  explicit Capture(std::ostream& stream) : stream_(stream), saved_(stream.rdbuf(text_.rdbuf())) {}
  ~Capture() { stream_.rdbuf(saved_); }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::string text() const { return text_.str(); }

 private:
  std::ostream& stream_;
  std::ostringstream text_;
  std::streambuf* saved_;
};

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;

  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& outcome, std::ostream* out) {
  *out << "status " << outcome.status << ", out " << ::testing::PrintToString(outcome.out)
       << ", err " << ::testing::PrintToString(outcome.err);
}

// With a budget, the stages run one after the other within it, counted from
// after the streams are captured.
Outcome run_captured(const Args& args, std::optional<uint64_t> budget = std::nullopt) {
  Capture out(std::cout);
  Capture err(std::cerr);
  std::optional<memory::Plan> plan;
  if (budget) plan = memory::Plan::fixed(*budget, false);
  const int status = run(args, plan);
  return Outcome{status, out.text(), err.text()};
}

Args args_for(std::string test_file, std::string source_file) {
  return Args{.test_file = std::move(test_file),
              .source_file = std::move(source_file),
              .threshold = 0.70,
              .boundary_threshold = 0.80,
              .level = "warn"};
}

struct Row {
  const char* name;
  Args args;
  int status;
  std::string err;
  bool report;
};

std::vector<Row> rows() {
  const std::string test = testdata("e2e/test_level.c");
  const std::string weak = testdata("e2e/test_level_weak.c");
  const std::string source = testdata("e2e/level.c");
  const std::string latin1 = testdata("boundary/invalid_utf8.c");
  Args failing = args_for(weak, source);
  failing.level = "error";
  Args nan_threshold = args_for(test, source);
  nan_threshold.threshold = std::numeric_limits<double>::quiet_NaN();
  Args verbose_unchecked = args_for(test, source);
  verbose_unchecked.verbose = true;
  verbose_unchecked.no_check_boundaries = true;
  return {
      {"pass", args_for(test, source), 0, "", true},
      {"fail under error", failing, 1, "", true},
      {"verbose without the boundary check", verbose_unchecked, 0, "", true},
      {"nan threshold", nan_threshold, 1, "Error: threshold must be between 0.0 and 2.0\n", false},
      {"missing source", args_for(test, testdata("e2e/gone.c")), 1,
       "Error: Source file not found: " + testdata("e2e/gone.c") + "\n", false},
      {"unsupported test file", args_for(testdata("analyzer/notes.txt"), source), 1,
       "Error: Unsupported language for file: " + testdata("analyzer/notes.txt") + "\n", false},
      {"source not UTF-8", args_for(test, latin1), 0,
       "Warning: Boundary analysis failed: stream did not contain valid UTF-8\n", true},
  };
}

TEST(RunInProcess, RepeatedCallsGiveTheSameOutcome) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    const Outcome first = run_captured(row.args);
    EXPECT_EQ(first.status, row.status);
    EXPECT_EQ(first.err, row.err);
    EXPECT_EQ(first.out.find("Result:") != std::string::npos, row.report) << first.out;
    EXPECT_EQ(run_captured(row.args), first);
  }
}

// A function of cyclomatic complexity 7 named `name`: above 5, so a failing
// verdict lists it among the complex functions.
std::string complex_function(const std::string& name) {
  return "int " + name + "(int x) {\n" +
         "  if (x > 1) return 1;\n"  // +1
         "  if (x > 2) return 2;\n"  // +1
         "  if (x > 3) return 3;\n"  // +1
         "  if (x > 4) return 4;\n"  // +1
         "  if (x > 5) return 5;\n"  // +1
         "  if (x > 6) return 6;\n"  // +1
         "  return 0;\n"
         "}\n";
}

// The report stage gets what the analyses and the boundary check left, and a
// report that does not fit in it is the out-of-memory error naming the test
// file, with nothing on standard output.
TEST(RunInProcess, TheReportStageRunsOutOfMemoryWithinWhatTheStagesLeft) {
  // Long enough to stand out from what the analyses hold, short enough to
  // search quickly.
  const std::string long_name(1 << 16, 'f');
  struct Row {
    const char* name;
    std::string test;
    std::string source;
    std::string shown;  // in the report when it fits
    // The least that rendering adds to what the analyses need; 0 leaves it
    // unmeasured.
    uint64_t render_bytes;
  };
  const Row rows[] = {
      // A long boundary list for the check and the report.
      {"long boundary list", "void t(void) { f(5); f(6); }\n", declarations_in_comment(2'000),
       "Integer Boundaries Detected: 2000", 0},
      // The rendered text, holding the name once more, is what does not fit.
      // A test of complexity 1 fails the verdict, which lists the name.
      {"long complex function name", "void t(void) { f(0); }\n", complex_function(long_name),
       "  - " + long_name + "() [complexity: 7]", long_name.size()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const std::string test = dir.write("test_values.c", row.test);
    const std::string source = dir.write("values.c", row.source);
    const Args args = args_for(test, source);

    const uint64_t before_report = least_fitting(1, [&](uint64_t budget) {
      return TestQualityAnalyzer::create(
                 test, source, args.threshold, args.boundary_threshold,
                 AnalysisOptions{true, memory::Plan::fixed(budget, false)})
          .has_value();
    });
    const uint64_t whole =
        least_fitting(1, [&](uint64_t budget) { return run_captured(args, budget).status == 0; });
    // The report stage binds: it pays for what the earlier stages hold as well
    // as for its own work.
    EXPECT_GT(whole, before_report);
    if (row.render_bytes > 0) {
      // Created and analysed as the run does, without rendering.
      const uint64_t analysed = least_fitting(1, [&](uint64_t budget) {
        const memory::Plan plan = memory::Plan::fixed(budget, false);
        auto analyzer = TestQualityAnalyzer::create(test, source, args.threshold,
                                                    args.boundary_threshold,
                                                    AnalysisOptions{true, plan});
        return analyzer && !memory::within(plan.left(), test, [&] { analyzer->analyze(true); });
      });
      EXPECT_GE(whole, analysed + row.render_bytes) << "analysed within " << analysed;
    }
    EXPECT_EQ(run_captured(args, whole - 1),
              (Outcome{1, "", "Error: Out of memory while analyzing file: " + test + "\n"}));
    const Outcome reported = run_captured(args, whole);
    EXPECT_EQ(reported.status, 0);
    EXPECT_EQ(reported.err, "");
    EXPECT_NE(reported.out.find("Result:"), std::string::npos) << reported.out;
    EXPECT_NE(reported.out.find(row.shown), std::string::npos) << reported.out.substr(0, 1000);
  }
}

TEST(RunInProcess, CommandLineEndsBeforeTheRun) {
  Capture out(std::cout);
  Capture err(std::cerr);
  EXPECT_EQ(run_command_line({"tervo-test-complexity", "--version"}), 0);
  EXPECT_EQ(run_command_line({"tervo-test-complexity", "only-one.c"}), 2);
  EXPECT_EQ(out.text(), "tervo-test-complexity 1.15.0\n");
  // Styled when standard error is a terminal, so only the words are checked.
  EXPECT_NE(err.text().find("the following required arguments were not provided:"), std::string::npos)
      << err.text();
}

}  // namespace
}  // namespace tervo
