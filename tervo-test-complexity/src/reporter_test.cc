/*
 * Checks the reporter's output byte for byte against stored golden reports, plain and coloured,
 * for a spread of built results, and checks the value helpers and the writing to standard output.
 * Builder functions assemble AnalysisResult values from totals, boundary lists and recommendation
 * entries. Each golden case pairs one builder with a verbose flag and a golden file name. Two
 * stream helpers swap std::cout's buffer for a capturing or a failing one so print_report can be
 * watched, and restore it afterwards.
 */
#include "reporter.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "style.h"
#include "test_support.h"

namespace tervo {
namespace {

// ---------------------------------------------------------------- result builders

struct Totals {
  // The field order is the brace order the builders use: {functions, cyclomatic, cognitive}.
  uint64_t functions;
  uint32_t cyclomatic;
  uint32_t cognitive;
};

// A source total of zero gives a ratio of 1.0 rather than a division by zero. no_source_functions
// relies on this.
double ratio(uint32_t test, uint32_t source) {
  return source == 0 ? 1.0 : static_cast<double>(test) / static_cast<double>(source);
}

// Both ratios are derived from the totals, so each builder only states counts. Worked example:
// test cyclomatic 7 over source 10 gives 0.7.
AnalysisResult make_result(std::string test_file, std::string source_file, Totals test,
                           Totals source, double threshold, double boundary_threshold,
                           bool passed) {
  AnalysisResult result;
  result.test_file = std::move(test_file);
  result.source_file = std::move(source_file);
  result.test_function_count = test.functions;
  result.source_function_count = source.functions;
  result.test_cyclomatic = test.cyclomatic;
  result.source_cyclomatic = source.cyclomatic;
  result.test_cognitive = test.cognitive;
  result.source_cognitive = source.cognitive;
  result.cyclomatic_ratio = ratio(test.cyclomatic, source.cyclomatic);
  result.cognitive_ratio = ratio(test.cognitive, source.cognitive);
  result.threshold = threshold;
  result.boundary_threshold = boundary_threshold;
  result.passed = passed;
  return result;
}

// `distinct_test_values` values i x 7 - 3 are inserted, all different, so the report's "Test
// Values Found" line shows exactly that count.
BoundaryAnalysis make_boundaries(std::vector<BoundaryValue> values,
                                 std::vector<PointerBoundary> pointers, double coverage,
                                 int distinct_test_values) {
  BoundaryAnalysis analysis;
  analysis.boundary_values = std::move(values);
  analysis.pointer_boundaries = std::move(pointers);
  analysis.coverage_percentage = coverage;
  for (int i = 0; i < distinct_test_values; ++i) analysis.test_values.insert(i * 7 - 3);
  return analysis;
}

// The list is padded from its current size up to `count`. Given five names and a count of 12, it
// adds extra_5 through extra_11.
std::vector<PointerBoundary> numbered_pointers(std::vector<PointerBoundary> named, size_t count) {
  for (size_t i = named.size(); i < count; ++i) {
    named.push_back({"extra_" + std::to_string(i), "char *"});
  }
  return named;
}

void append(std::vector<std::string>& to, const std::vector<std::string>& entries) {
  to.insert(to.end(), entries.begin(), entries.end());
}

// Six entries: the given first line followed by five fixed suggestion lines.
std::vector<std::string> complexity_points(const std::string& first_entry) {
  return {first_entry,
          "Consider adding:",
          "  - Edge case tests (boundary values, overflow scenarios)",
          "  - Error path tests (invalid inputs, error conditions)",
          "  - State transition tests (different initial conditions)",
          "  - Parametrized tests or loops in test code"};
}

// Both measures sit exactly on their thresholds: 7 / 10 = 0.7 against 0.70, and coverage 80
// against 0.80. With the >= comparison, both get ticks.
AnalysisResult pass() {
  auto result = make_result("Test/test_battery_service.c",
                            "Core/Src/modules/battery_service/battery_service.c", {6, 7, 5},
                            {4, 10, 8}, 0.70, 0.80, true);
  result.boundary_analysis =
      make_boundaries({{"count", "uint8_t", 0, 255, false}, {"offset", "int8_t", -128, 127, true}},
                      {{"msg", "const char *"}}, 80.0, 5);
  return result;
}

// 5 / 10 shows as 50% with a cross. Coverage is 100, so only the ratio fails; the recommendations
// gain the complexity block and one complex function.
AnalysisResult fail_ratio() {
  auto result = make_result("tests/test_parser.c", "src/parser.c", {2, 5, 3}, {3, 10, 8}, 0.70,
                            0.80, false);
  result.boundary_analysis =
      make_boundaries({{"count", "uint8_t", 0, 255, false}}, {}, 100.0, 3);
  append(result.recommendations,
         complexity_points(
             "Add ~2 more complexity points to tests (19 percentage points below threshold)"));
  append(result.recommendations, {"\nComplex functions needing thorough tests:",
                                  "  - parse_header() [complexity: 7] at lines 12-48"});
  return result;
}

AnalysisResult fail_boundary() {
  // The ratio is above the threshold, yet its mark is the red cross: it
  // follows the verdict.
  auto result = make_result("test/test_codec.c", "src/codec.c", {3, 9, 7}, {2, 8, 6}, 0.70,
                            0.80, false);
  result.boundary_analysis = make_boundaries({{"count", "uint8_t", 0, 255, false},
                                              {"offset", "int8_t", -128, 127, true},
                                              {"constant_100", "range_check_upper", 99, 100, true}},
                                             {{"msg", "const char *"}}, 62.5, 5);
  result.recommendations = {"\nMissing boundary value tests:",
                            "  1. offset (int8_t): missing values [-129, 128]",
                            "  2. constant_100 (range_check_upper): missing values [98, 101]",
                            "  3. msg (const char *): missing sentinels [NULL, \"\"]"};
  return result;
}

AnalysisResult fail_both() {
  auto result = make_result("test_queue.c", "./lib//queue.c", {2, 4, 2}, {5, 20, 16}, 0.70, 0.80,
                            false);
  result.boundary_analysis = make_boundaries(
      {{"depth", "int16_t", -32768, 32767, true}, {"constant_64", "constant_max", 0, 64, true}},
      {}, 12.5, 3);
  append(result.recommendations,
         complexity_points(
             "Add ~9 more complexity points to tests (49 percentage points below threshold)"));
  append(result.recommendations,
         {"\nMissing boundary value tests:",
          "  1. depth (int16_t): missing values [-32769, -32768, 32767, 32768]",
          "  2. constant_64 (constant_max): missing values [-1, 0, 65]"});
  return result;
}

AnalysisResult boundary_absent() {
  // 0.29 x 100 lies just below 29 and truncates to 28; 7 / 8 is 87.5, which
  // rounds to the even 88.
  return make_result("Test/test_gauge.c", "Core/gauge.c", {4, 29, 7}, {9, 100, 8}, 0.29, 0.80,
                     true);
}

// Boundary analysis is present but empty, which selects the single "No boundary values detected"
// line.
AnalysisResult no_boundaries() {
  auto result =
      make_result("t/test_math.c", "math.c", {1, 1, 0}, {1, 1, 0}, 0.70, 0.80, true);
  result.boundary_analysis = make_boundaries({}, {}, 100.0, 2);
  return result;
}

// With no integers, only the pointer list prints. Each row carries NULL ticked and "" crossed.
// Coverage 50 against a threshold of 0.50 is exactly covered.
AnalysisResult only_pointers() {
  auto result = make_result("test/test_logger.c", "src/logger.c", {2, 3, 2}, {3, 4, 3}, 0.70,
                            0.50, true);
  result.boundary_analysis =
      make_boundaries({}, {{"msg", "const char *"}, {"buffer", "char *"}}, 50.0, 1);
  result.boundary_analysis->null_sentinel_tested = true;
  return result;
}

// Lists of exactly five print in full, with no "... and N more" line.
AnalysisResult verbose_five() {
  auto result = make_result("tests/unit/test_sensor.c", "drivers/sensor.c", {8, 12, 10},
                            {6, 12, 10}, 0.70, 0.80, true);
  result.boundary_analysis = make_boundaries(
      {{"offset", "int8_t", -128, 127, true},
       {"count", "uint8_t", 0, 255, false},
       {"level", "uint16_t", 0, 65535, false},
       {"delta", "int32_t", -2147483648LL, 2147483647LL, true},
       {"constant_100", "range_check_upper", 99, 100, true}},
      {{"msg", "const char *"},
       {"name", "char *"},
       {"path", "const char *"},
       {"buf", "char *"},
       {"label", "const char *"}},
      100.0, 14);
  result.boundary_analysis->null_sentinel_tested = true;
  result.boundary_analysis->empty_string_sentinel_tested = true;
  return result;
}

// Six integers end in "... and 1 more" and twelve pointers in "... and 7 more". Coverage 200/3
// rounds to 67 and clears the 56% shown for the threshold.
AnalysisResult verbose_six_or_more() {
  // 0.57 x 100 lies just below 57 and truncates to 56.
  auto result = make_result("test/test_protocol.c", "src/protocol.c", {5, 8, 3}, {7, 10, 9},
                            0.70, 0.57, true);
  result.boundary_analysis = make_boundaries(
      {{"frame_len", "uint16_t", 0, 65535, false},
       {"seq", "uint8_t", 0, 255, false},
       {"rssi", "int8_t", -128, 127, true},
       {"timestamp", "uint32_t", 0, 4294967295LL, false},
       {"constant_10", "range_check_lower", 10, 11, true},
       {"constant_255", "constant_max", 0, 255, true}},
      numbered_pointers({{"topic", "const char *"},
                         {"payload", "char *"},
                         {"host", "const char *"},
                         {"user", "const char *"},
                         {"password", "char *"}},
                        12),
      200.0 / 3.0, 20);
  result.boundary_analysis->empty_string_sentinel_tested = true;
  return result;
}

// A failed verdict with an empty recommendation list, so the Recommendations heading must not
// appear. Coverage 85 falls below 0.90 and gets a cross.
AnalysisResult fail_empty_recommendations() {
  auto result =
      make_result("test_io.c", "io.c", {2, 4, 2}, {2, 4, 2}, 0.70, 0.90, false);
  result.boundary_analysis = make_boundaries(
      {{"a", "uint8_t", 0, 255, false},
       {"b", "uint8_t", 0, 255, false},
       {"c", "int8_t", -128, 127, true},
       {"d", "int8_t", -128, 127, true},
       {"e", "int16_t", -32768, 32767, true}},
      {}, 85.0, 12);
  return result;
}

// The entries are 6 complexity lines, 3 complex-function lines and 7 boundary lines, which makes
// sixteen; each is printed as its own styled line.
AnalysisResult sixteen_recommendations() {
  auto result = make_result("Test/test_battery_service.c",
                            "Core/Src/modules/battery_service/battery_service.c", {5, 10, 6},
                            {4, 20, 16}, 0.70, 0.80, false);
  result.boundary_analysis = make_boundaries(
      {{"level", "uint8_t", 0, 255, false},
       {"offset", "int8_t", -128, 127, true},
       {"constant_100", "range_check_upper", 99, 100, true},
       {"temp", "int16_t", -32768, 32767, true}},
      {{"msg", "const char *"}, {"name", "char *"}}, 37.5, 6);
  append(result.recommendations,
         complexity_points(
             "Add ~4 more complexity points to tests (19 percentage points below threshold)"));
  append(result.recommendations, {"\nComplex functions needing thorough tests:",
                                  "  - battery_update() [complexity: 8] at lines 20-61",
                                  "  - battery_set_mode() [complexity: 6] at lines 63-90"});
  append(result.recommendations,
         {"\nMissing boundary value tests:",
          "  1. level (uint8_t): missing values [0, 255]",
          "  2. offset (int8_t): missing values [-129, 128]",
          "  3. constant_100 (range_check_upper): missing values [98, 101]",
          "  4. temp (int16_t): missing values [-32769, 32768]",
          "  5. msg (const char *): missing sentinels [\"\"]",
          "  ... and 1 more"});
  return result;
}

// Zero source totals make both ratios 1.0 through ratio(). The ratio shows 100% and the verbose
// cognitive ratio "100%", against a threshold truncated to 114.
AnalysisResult no_source_functions() {
  // 1.15 x 100 lies just below 115 and truncates to 114.
  auto result = make_result("test/test_empty.c", "src/empty.c", {1, 3, 1}, {0, 0, 0}, 1.15, 0.80,
                            false);
  result.recommendations = complexity_points(
      "Add ~0 more complexity points to tests (14 percentage points below threshold)");
  return result;
}

// ---------------------------------------------------------------- golden reports

std::string read_golden(const std::string& file_name) {
  return testing::read_testdata("reports/" + file_name);
}
struct GoldenCase {
  const char* name;
  bool verbose;
  AnalysisResult (*build)();
  // Holds a base name only; the test appends ".txt" or ".colour.txt".
  const char* golden;  // <golden>.txt plain, <golden>.colour.txt coloured
};

// clang-format off
const GoldenCase kGoldenCases[] = {
    // name                               verbose build                        golden file
    {"pass",                              false,  pass,                        "pass"},
    {"fail by the ratio alone",           false,  fail_ratio,                  "fail_ratio"},
    {"fail by the boundary test alone",   false,  fail_boundary,               "fail_boundary"},
    {"fail by both",                      false,  fail_both,                   "fail_both"},
    {"boundary analysis absent",          true,   boundary_absent,             "boundary_absent_verbose"},
    {"boundary analysis finds nothing",   true,   no_boundaries,               "no_boundaries_verbose"},
    {"only pointer boundaries",           true,   only_pointers,               "only_pointers_verbose"},
    {"verbose lists of exactly five",     true,   verbose_five,                "verbose_five"},
    {"verbose lists of six and twelve",   true,   verbose_six_or_more,         "verbose_six_or_more"},
    {"fail with no recommendations",      false,  fail_empty_recommendations,  "fail_empty_recommendations"},
    {"sixteen recommendation entries",    false,  sixteen_recommendations,     "sixteen_recommendations"},
    {"source without functions",          true,   no_source_functions,         "no_source_functions_verbose"},
};
// clang-format on

TEST(ReportGolden, MatchesPlainAndColouredBytes) {
  // Each row renders twice. The plain render must equal its golden file and contain no escape
  // byte, and the coloured render must equal the ".colour.txt" file.
  for (const auto& row : kGoldenCases) {
    SCOPED_TRACE(row.name);
    const Reporter reporter{row.verbose};
    const AnalysisResult result = row.build();
    const std::string plain = reporter.render(result, false);
    EXPECT_EQ(plain, read_golden(std::string(row.golden) + ".txt"));
    EXPECT_EQ(plain.find('\x1b'), std::string::npos);
    EXPECT_EQ(reporter.render(result, true), read_golden(std::string(row.golden) + ".colour.txt"));
  }
}

// This result's lists are long enough to show, so their absence proves verbose is off. The blank
// line after "Test Values Found" comes from the verdict block, as the result has no
// recommendations.
TEST(ReportGolden, VerboseOffHidesCognitiveAndLists) {
  const AnalysisResult result = verbose_six_or_more();
  const std::string plain = Reporter{false}.render(result, false);
  EXPECT_EQ(plain.find("Cognitive Complexity (informational)"), std::string::npos);
  EXPECT_EQ(plain.find("Detected Integer Boundaries"), std::string::npos);
  EXPECT_EQ(plain.find("Detected Pointer Boundaries"), std::string::npos);
  EXPECT_NE(plain.find("  Test Values Found: 20\n\n"), std::string::npos);
}

// ---------------------------------------------------------------- values

TEST(DisplayName, TakesTheLastRealComponent) {
  // The cases cover both outcomes of display_name: a last real component, and the whole path kept
  // when there is none.
  struct Case {
    const char* name;
    std::string_view path;
    std::string_view expected;
  };
  const Case cases[] = {
      {"nested path", "Core/Src/modules/battery_service/battery_service.c", "battery_service.c"},
      {"no slash", "test_queue.c", "test_queue.c"},
      {"absolute", "/tmp/x.c", "x.c"},
      {"repeated slashes", "lib//queue.c", "queue.c"},
      {"trailing slash", "lib/queue.c/", "queue.c"},
      {"trailing dot", "lib/queue.c/.", "queue.c"},
      {"dot components", "./lib/./queue.c", "queue.c"},
      {"double dot inside", "a/../b.c", "b.c"},
      {"empty", "", ""},
      {"root", "/", "/"},
      {"roots", "///", "///"},
      {"single dot", ".", "."},
      {"dot slash", "./", "./"},
      {"double dot", "..", ".."},
      {"ends in double dot", "a/b/..", "a/b/.."},
      {"ends in double dot and dot", "a/../.", "a/../."},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(display_name(row.path), row.expected);
  }
}

TEST(TruncatedPercentage, TruncatesAndSaturates) {
  struct Case {
    const char* name;
    double fraction;
    int32_t expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The expected values are truncations of what the double product holds, not of the decimal
  // literal: 0.57 x 100 is just below 57, and 21474836.4699 x 100 truncates to 2147483646, one
  // below the top.
  const Case cases[] = {
      {"default threshold", 0.70, 70},
      {"default boundary threshold", 0.80, 80},
      {"0.29 is just below 29", 0.29, 28},
      {"0.57 is just below 57", 0.57, 56},
      {"1.15 is just below 115", 1.15, 114},
      {"7 of 10", 7.0 / 10.0, 70},
      {"29 of 100", 29.0 / 100.0, 28},
      {"negative truncates toward zero", -0.0157, -1},
      {"small negative is zero", -0.005, 0},
      {"above the range", 1e300, INT32_MAX},
      {"below the range", -1e300, INT32_MIN},
      {"infinity", inf, INT32_MAX},
      {"minus infinity", -inf, INT32_MIN},
      {"just below the top", 21474836.4699, 2147483646},
      {"not a number", nan, 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(truncated_percentage(row.fraction), row.expected);
  }
}

TEST(RoundedIntegerText, RoundsHalfToEvenInPlainDecimal) {
  struct Case {
    const char* name;
    double value;
    std::string expected;
  };
  // Halves go to the even neighbour (12.5 to 12, 87.5 to 88), while values a step either side of a
  // half round normally. Negative zero and -0.4 must both print without a sign.
  const Case cases[] = {
      {"1 of 8", 12.5, "12"},
      {"5 of 8", 62.5, "62"},
      {"7 of 8", 87.5, "88"},
      {"3 of 8", 37.5, "38"},
      {"half", 0.5, "0"},
      {"one and a half", 1.5, "2"},
      {"1 of 3", 100.0 / 3.0, "33"},
      {"2 of 3", 200.0 / 3.0, "67"},
      {"4 of 5", 80.0, "80"},
      {"just below a half", 12.499999999999998, "12"},
      {"just above a half", 12.500000000000002, "13"},
      {"whole", 100.0, "100"},
      {"zero", 0.0, "0"},
      {"negative zero", -0.0, "0"},
      {"small negative rounds to zero", -0.4, "0"},
      {"negative", -2.5, "-2"},
      {"large value without exponent", 1e20, "100000000000000000000"},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), "0"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(rounded_integer_text(row.value), row.expected);
  }
  // The largest double needs all 309 digits, which checks that the 400-byte buffer holds it and
  // that no exponent form is used.
  const std::string largest = rounded_integer_text(std::numeric_limits<double>::max());
  EXPECT_EQ(largest.size(), 309u);
  EXPECT_EQ(largest.substr(0, 5), "17976");
}

// ---------------------------------------------------------------- writing to standard output

// Points std::cout at another buffer for the life of the guard and restores
// both buffer and state afterwards.
class CoutRedirect {
 public:
  // rdbuf returns the buffer it replaces, which the destructor puts back.
  explicit CoutRedirect(std::streambuf* buffer) : saved_(std::cout.rdbuf(buffer)) {}
  CoutRedirect(const CoutRedirect&) = delete;
  CoutRedirect& operator=(const CoutRedirect&) = delete;
  ~CoutRedirect() {
    std::cout.rdbuf(saved_);
    // A failed write in a test leaves std::cout bad; clearing its state keeps later tests' output
    // working.
    std::cout.clear();
  }

 private:
  std::streambuf* saved_;
};

// Accepts `accepted` writes, then refuses every write; counts the attempts.
class FailingBuffer : public std::streambuf {
 public:
  explicit FailingBuffer(int accepted) : accepted_(accepted) {}
  int attempts = 0;
  std::string written;

 protected:
  // Returning 0 written characters makes std::ostream::write set badbit. Every call counts as an
  // attempt, including refused ones.
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    ++attempts;
    if (attempts > accepted_) return 0;
    written.append(data, static_cast<size_t>(size));
    return size;
  }
  // Single-character writes are refused too and are counted the same way.
  int_type overflow(int_type) override {
    ++attempts;
    return traits_type::eof();
  }

 private:
  int accepted_;
};

TEST(PrintReport, WritesTheRenderedReportToStandardOutput) {
  // Verbose is on here, so the comparison also covers the verbose-only sections.
  const Reporter reporter{true};
  const AnalysisResult result = sixteen_recommendations();
  std::ostringstream captured;
  {
    const CoutRedirect redirect(captured.rdbuf());
    reporter.print_report(result);
    EXPECT_TRUE(std::cout.good());
  }
  // print_report colours by colour_enabled(), so the expected bytes are rendered with that same
  // decision.
  EXPECT_EQ(captured.str(), reporter.render(result, colour_enabled()));
}

TEST(PrintReport, StopsAtTheFirstFailedWrite) {
  const Reporter reporter{false};
  const AnalysisResult result = pass();
  // Three accepted writes let through the first three lines of the header; the fourth line is
  // refused.
  FailingBuffer buffer(3);
  {
    const CoutRedirect redirect(&buffer);
    reporter.print_report(result);
    EXPECT_TRUE(std::cout.bad());
  }
  // Exactly four attempts: each line is one write, and after the fourth fails LineWriter hands
  // over no further line.
  EXPECT_EQ(buffer.attempts, 4);
  // The lines before the failure stay written: the empty line, a rule and
  // the header.
  const std::string report = reporter.render(result, colour_enabled());
  EXPECT_EQ(buffer.written, report.substr(0, buffer.written.size()));
  EXPECT_EQ(std::count(buffer.written.begin(), buffer.written.end(), '\n'), 3);
}

}  // namespace
}  // namespace tervo
