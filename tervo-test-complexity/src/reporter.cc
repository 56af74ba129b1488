/*
 * Renders an analysis result as the text report, in a fixed order: a header, the source and test
 * file blocks, the complexity figures, an optional boundary section, the recommendations and the
 * verdict. Each section writes through a LineWriter, which builds one line at a time, styling
 * spans when colour is on, and hands every finished line to a callback. render's callback appends
 * to a string and never fails, so it returns the whole report. print_report's callback writes each
 * line to std::cout and returns the stream's state, so output stops at the first failed write. The
 * value helpers format the names and percentages the sections show.
 */
#include "reporter.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <iostream>
#include <limits>
#include <utility>

#include "numeric.h"
#include "registry.h"
#include "style.h"

namespace tervo {

namespace {

// clang-format off
constexpr Style kRuleStyle              {false, Colour::kBrightBlack};
constexpr Style kHeadingStyle           {true,  Colour::kNone};
// The marks share their colours with the verdict lines but are not bold.
constexpr Style kPassMarkStyle          {false, Colour::kGreen};
constexpr Style kFailMarkStyle          {false, Colour::kRed};
constexpr Style kRecommendationsHeading {true,  Colour::kYellow};
constexpr Style kRecommendationStyle    {false, Colour::kYellow};
constexpr Style kPassResultStyle        {true,  Colour::kGreen};
constexpr Style kFailResultStyle        {true,  Colour::kRed};
// clang-format on

constexpr std::string_view kCheckMark = "\u2713";
constexpr std::string_view kCrossMark = "\u2717";
// The rule's width is a count of characters, not of bytes.
constexpr int kRuleWidth = 70;
// Longer boundary lists end in a "... and N more" line.
constexpr size_t kListedBoundaries = 5;

// Each caller builds the rule once and reuses it for both the rule above and the rule below its
// block.
std::string separator_rule() {
  std::string rule;
  for (int i = 0; i < kRuleWidth; ++i) rule += "\u2501";
  return rule;
}

// Only the mark is chosen here; the style that goes with it comes from mark_style, so callers must
// pass the same flag to both.
std::string_view mark(bool ok) { return ok ? kCheckMark : kCrossMark; }

// "{}% ✓" in green or "{}% ✗" in red.
std::string percent_mark(std::string_view number, bool ok) {
  return std::string(number) + "% " + std::string(mark(ok));
}

Style mark_style(bool ok) { return ok ? kPassMarkStyle : kFailMarkStyle; }

// Collects one line at a time and hands each finished line to `emit`; after
// the first failed emit no further line is handed over.
class LineWriter {
 public:
  // `colour` is passed to every styled span, so a plain render and a coloured one differ only
  // inside styled spans.
  LineWriter(bool colour, std::function<bool(std::string_view)> emit)
      : colour_(colour), emit_(std::move(emit)) {}

  LineWriter& plain(std::string_view text) {
    current_ += text;
    return *this;
  }

  LineWriter& styled(std::string_view text, Style style) {
    append_styled(current_, text, style, colour_);
    return *this;
  }

  // The line is cleared even when it is not emitted. Sections therefore keep running after a
  // failure, but once ok_ is false it stays false, and no later line reaches `emit`.
  void end() {
    current_ += '\n';
    if (ok_) ok_ = emit_(current_);
    current_.clear();
  }

  void line(std::string_view text) { plain(text).end(); }
  void styled_line(std::string_view text, Style style) { styled(text, style).end(); }

 private:
  // Fixed for the writer's life, so one report is either all coloured or all plain.
  bool colour_;
  std::function<bool(std::string_view)> emit_;
  std::string current_;
  // False from the first emit that returned false.
  bool ok_ = true;
};

// ---------------------------------------------------------------- sections

void write_header(LineWriter& out, std::string_view test_name) {
  const std::string rule = separator_rule();
  out.line("");
  out.styled_line(rule, kRuleStyle);
  out.styled_line("Test Quality Analysis: " + std::string(test_name), kHeadingStyle);
  out.styled_line(rule, kRuleStyle);
  out.line("");
}

void write_file_block(LineWriter& out, std::string_view heading, std::string_view name,
                      uint64_t functions, uint32_t cyclomatic, uint32_t cognitive) {
  out.styled_line(heading, kHeadingStyle);
  out.line("  File: " + std::string(name));
  out.line("  Functions: " + std::to_string(functions));
  out.line("  Total Cyclomatic Complexity: " + std::to_string(cyclomatic));
  out.line("  Total Cognitive Complexity: " + std::to_string(cognitive));
}

// The ratio and its threshold are truncated, not rounded: a threshold of 0.29 shows as 28%, since
// 0.29 x 100 lies just below 29. The informational cognitive ratio is rounded instead: 7 / 8 gives
// 87.5, shown as 88%.
void write_complexity(LineWriter& out, const AnalysisResult& result, bool verbose) {
  out.styled_line("Complexity Analysis:", kHeadingStyle);
  // The mark follows the overall verdict, boundary test included, not a
  // comparison of the ratio with the threshold.
  out.plain("  Test/Source Ratio: ")
      .styled(percent_mark(std::to_string(truncated_percentage(result.cyclomatic_ratio)),
                           result.passed),
              mark_style(result.passed))
      .plain(" (threshold: " + std::to_string(truncated_percentage(result.threshold)) + "%)")
      .end();
  out.line("  Test Cyclomatic Complexity: " + std::to_string(result.test_cyclomatic));
  out.line("  Source Cyclomatic Complexity: " + std::to_string(result.source_cyclomatic));
  // A report that is not verbose ends this section at the source complexity line.
  if (!verbose) return;
  out.line("");
  out.line("  Cognitive Complexity (informational):");
  out.line("    Test: " + std::to_string(result.test_cognitive));
  out.line("    Source: " + std::to_string(result.source_cognitive));
  out.line("    Ratio: " + rounded_integer_text(result.cognitive_ratio * 100.0) + "%");
}

// "    ... and N more" for lists longer than the shown part.
void write_remainder(LineWriter& out, size_t length) {
  // At most five entries are listed. Twelve pointers give "... and 7 more"; exactly five give no
  // line.
  if (length > kListedBoundaries) {
    out.line("    ... and " + std::to_string(length - kListedBoundaries) + " more");
  }
}

void write_integer_list(LineWriter& out, const std::vector<BoundaryValue>& values) {
  if (values.empty()) return;
  out.line("");
  out.line("  Detected Integer Boundaries:");
  // Rows are numbered from 1 and stop at the fifth entry, even when the list is longer.
  for (size_t i = 0; i < values.size() && i < kListedBoundaries; ++i) {
    const BoundaryValue& value = values[i];
    out.line("    " + std::to_string(i + 1) + ". " + value.name + " (" + value.type_name +
             ") - range: " + std::to_string(value.min) + " to " + std::to_string(value.max));
  }
  write_remainder(out, values.size());
}

void write_pointer_list(LineWriter& out, const BoundaryAnalysis& analysis) {
  const auto& pointers = analysis.pointer_boundaries;
  if (pointers.empty()) return;
  out.line("");
  out.line("  Detected Pointer Boundaries:");
  // The sentinel flags belong to the whole test file, so every row carries
  // the same pair.
  const std::string sentinels = "NULL " + std::string(mark(analysis.null_sentinel_tested)) +
                                " , \"\" " +
                                std::string(mark(analysis.empty_string_sentinel_tested));
  for (size_t i = 0; i < pointers.size() && i < kListedBoundaries; ++i) {
    out.line("    " + std::to_string(i + 1) + ". " + pointers[i].name + " (" +
             pointers[i].pointer_type + ") - sentinels: " + sentinels);
  }
  write_remainder(out, pointers.size());
}

// With no boundary analysis at all, the whole section is left out, its heading included.
void write_boundary_section(LineWriter& out, const AnalysisResult& result, bool verbose) {
  if (!result.boundary_analysis) return;
  const BoundaryAnalysis& analysis = *result.boundary_analysis;
  out.line("");
  out.styled_line("Boundary Analysis:", kHeadingStyle);
  // Finding nothing prints this one line in place of the counts, the coverage and the lists,
  // whether verbose or not.
  if (analysis.boundary_values.empty() && analysis.pointer_boundaries.empty()) {
    out.line("  No boundary values detected in source (no integer or pointer variables)");
    return;
  }
  out.line("  Integer Boundaries Detected: " + std::to_string(analysis.boundary_values.size()));
  out.line("  Pointer Boundaries Detected: " +
           std::to_string(analysis.pointer_boundaries.size()));
  // The coverage is already a percentage and the threshold is a fraction. The comparison uses the
  // unrounded values: coverage 200/3 against threshold 0.57 (about 66.7 >= 57) gets a tick, while
  // 62.5 against 0.80 gets a cross. This mark follows this comparison alone, unlike the ratio
  // mark, which follows the verdict.
  const bool covered = analysis.coverage_percentage >= result.boundary_threshold * 100.0;
  out.plain("  Boundary Test Coverage: ")
      .styled(percent_mark(rounded_integer_text(analysis.coverage_percentage), covered),
              mark_style(covered))
      .plain(" (threshold: " + std::to_string(truncated_percentage(result.boundary_threshold)) +
             "%)")
      .end();
  out.line("  Test Values Found: " + std::to_string(analysis.test_values.size()));
  // The integer and pointer lists appear only in verbose reports.
  if (!verbose) return;
  write_integer_list(out, analysis.boundary_values);
  write_pointer_list(out, analysis);
}

// A failed result with no recommendations still gets no heading; the verdict follows directly.
void write_recommendations(LineWriter& out, const std::vector<std::string>& recommendations) {
  if (recommendations.empty()) return;
  out.line("");
  out.styled_line("Recommendations:", kRecommendationsHeading);
  // An entry that begins with a line feed stays one piece, so the colour
  // opens on the line before its visible text.
  for (const std::string& entry : recommendations) out.styled_line(entry, kRecommendationStyle);
}

// The check or cross appears twice: in the text itself and in the verdict's colour.
void write_result(LineWriter& out, bool passed) {
  const std::string rule = separator_rule();
  out.line("");
  out.styled_line(rule, kRuleStyle);
  if (passed) {
    out.styled_line("Result: " + std::string(kCheckMark) + " PASS", kPassResultStyle);
  } else {
    out.styled_line("Result: " + std::string(kCrossMark) + " FAIL", kFailResultStyle);
  }
  out.styled_line(rule, kRuleStyle);
  out.line("");
}

// Both names are taken from their paths once, and the test file's name serves both the header and
// the test block.
void write_report(LineWriter& out, const AnalysisResult& result, bool verbose) {
  const std::string_view test_name = display_name(result.test_file);
  const std::string_view source_name = display_name(result.source_file);
  write_header(out, test_name);
  write_file_block(out, "Source File:", source_name, result.source_function_count,
                   result.source_cyclomatic, result.source_cognitive);
  out.line("");
  write_file_block(out, "Test File:", test_name, result.test_function_count,
                   result.test_cyclomatic, result.test_cognitive);
  out.line("");
  write_complexity(out, result, verbose);
  write_boundary_section(out, result, verbose);
  write_recommendations(out, result.recommendations);
  write_result(out, result.passed);
}

}  // namespace

// ---------------------------------------------------------------- values

std::string_view display_name(std::string_view path) {
  // When registry::file_name finds no component, the path is shown whole: "/" stays "/" and
  // "a/b/.." stays "a/b/..".
  return registry::file_name(path).value_or(path);
}

// Worked example: 0.29 x 100 is 28.999999999999996 in doubles, so the result is 28. Out-of-range
// values and infinities clamp to the int32 limits, and NaN gives 0.
int32_t truncated_percentage(double fraction) { return saturating_cast<int32_t>(fraction * 100.0); }

std::string rounded_integer_text(double value) {
  // NaN is handled before to_chars, which would otherwise spell it out.
  if (std::isnan(value)) return "0";
  // The largest double has 309 integer digits.
  char buffer[400];
  // Fixed notation with no fractional digits rounds exactly, ties to even.
  const auto converted =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 0);
  std::string text(buffer, converted.ptr);
  // -0.4 rounds to the integer 0, which has no sign.
  if (text == "-0") return "0";
  return text;
}

// ---------------------------------------------------------------- report

std::string Reporter::render(const AnalysisResult& result, bool colour) const {
  // This callback always succeeds, so every line is kept, whatever the verbose flag selects.
  std::string bytes;
  LineWriter out(colour, [&bytes](std::string_view line) {
    bytes += line;
    return true;
  });
  write_report(out, result, verbose);
  return bytes;
}

void Reporter::print_report(const AnalysisResult& result) const {
  // Colour comes from colour_enabled(), not from a parameter. Each line is one write, and once
  // std::cout has failed, the false returned here stops the rest of the report.
  LineWriter out(colour_enabled(), [](std::string_view line) {
    std::cout.write(line.data(), static_cast<std::streamsize>(line.size()));
    return static_cast<bool>(std::cout);
  });
  write_report(out, result, verbose);
}

}  // namespace tervo
