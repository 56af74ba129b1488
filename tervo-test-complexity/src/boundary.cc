#include "boundary.h"

#include <array>
#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "file_io.h"
#include "unicode_regex.h"

namespace tervo {

namespace {

constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// Pattern texts write {d}, {w}, {s} and {b} for the checker's Unicode digit,
// word and space classes and its word boundary (see unicode_regex.h).
//
// The patterns must find the matches of their plain greedy forms (\s+, \w+,
// \d+ and the like) on any text up to the size limit, in time linear in the
// text. So every quantifier is possessive, which is safe where what follows
// can never match what it would give back: a disjoint class, or a word
// boundary inside a run of word characters. PCRE2 10.42 counts its match limit
// per start position and only where it can backtrack; a possessive loop over
// a class counts once however far it runs (JIT and interpreter alike, measured
// to 600 MB) and keeps no frame per character, so no input reaches the match,
// heap or JIT stack limits, and they are left at their defaults. Across start
// positions, each pattern needs a literal or a word boundary to begin a match,
// so a long run is scanned whole from one or two starts at most; the decimal
// pattern, which can begin anywhere in a run, skips past it instead.

// ---------------------------------------------------------------------------
// What the source is searched for

struct IntegerType {
  std::string_view name;
  int64_t min;
  int64_t max;
  bool check_adjacent;
};

// Only the 8- to 32-bit fixed-width types: their whole range fits a test.
// clang-format off
constexpr std::array<IntegerType, 6> kIntegerTypes{{
    {"uint8_t",  0,           255,        false},
    {"uint16_t", 0,           65535,      false},
    {"uint32_t", 0,           4294967295, false},
    {"int8_t",   -128,        127,        true},
    {"int16_t",  -32768,      32767,      true},
    {"int32_t",  -2147483648, 2147483647, true},
}};
// clang-format on

// "{}" takes the type name; the name must be followed by ";", "=" or ",", so
// parameters in a list, arrays, pointers and functions do not count.
constexpr std::string_view kDeclarationTemplate = R"({b}{}{s}++({w}++){s}*+[;=,])";

struct LimitPattern {
  std::string_view pattern;  // the last group is the decimal literal
  std::string_view label;
  // When set, group 1 is a macro name, and only names holding this count.
  std::string_view name_holds = {};
};

// The label follows the comparison sign as written, whichever side the
// literal stands on.
//
// A macro name "\w*MAX\w*" followed by a space is always the whole word run,
// so the run is taken whole and searched for MAX in code: in the pattern, each
// MAX of a long name would be tried with the rest of the name scanned again.
// A name without it drops the match, and no match of the name pattern can
// start inside the dropped one, as none holds a "#".
// clang-format off
constexpr std::array<LimitPattern, 6> kLimitPatterns{{
    {R"(if{s}*+\({s}*+{w}++{s}*+>=?+{s}*+({d}++))",  "range_check_upper"},
    {R"(if{s}*+\({s}*+{w}++{s}*+<=?+{s}*+({d}++))",  "range_check_lower"},
    {R"(if{s}*+\({s}*+({d}++){s}*+<=?+{s}*+{w}++)",  "range_check_lower"},
    {R"(if{s}*+\({s}*+({d}++){s}*+>=?+{s}*+{w}++)",  "range_check_upper"},
    {R"(#define{s}++({w}++){s}++({d}++))",          "constant_max", "MAX"},
    {R"(#define{s}++({w}++){s}++({d}++))",          "constant_min", "MIN"},
}};
// clang-format on

// Group 1 holds the name after "const char", group 2 the name after "char".
constexpr std::string_view kPointerPattern =
    R"({b}const{s}++char{s}*+\*++{s}*+({w}++)|{b}char{s}*+\*++{s}*+({w}++))";

// ---------------------------------------------------------------------------
// What the test is searched for

// No boundary before the digits: the run that ends an identifier counts. A run
// followed by a word character fails from every start inside it, so (*SKIP)
// resumes the search past the run instead of trying each of those starts,
// which would cost the square of its length. The lookahead only names the
// first characters a match can have (digits other than 0 to 9 lie above
// U+007F), which lets PCRE2 jump between them instead of trying every start.
constexpr std::string_view kDecimalPattern = R"((?=[-0-9\x{80}-\x{10FFFF}])(-?{d}++)(*SKIP){b})";
constexpr std::string_view kHexadecimalPattern = R"({b}(0[xX][0-9a-fA-F]++){b})";
constexpr std::string_view kNullPattern = R"({b}NULL{b})";
constexpr std::string_view kEmptyString = R"("")";

// ---------------------------------------------------------------------------
// Numbers

Result<Regex> compile(std::string_view pattern) {
  return Regex::compile(with_unicode_classes(pattern));
}

// ASCII digits of `base` only, with the leading "-" that from_chars takes;
// a run holding any other digit, or a value outside int64_t, gives nothing.
std::optional<int64_t> parse_int64(std::string_view text, int base) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, base);
  if (error != std::errc{} || stop != end) return std::nullopt;
  return value;
}

int64_t saturating_decrement(int64_t value) { return value == kInt64Min ? value : value - 1; }
int64_t saturating_increment(int64_t value) { return value == kInt64Max ? value : value + 1; }

bool names_upper_end(std::string_view label) {
  return label.find("upper") != std::string_view::npos ||
         label.find("max") != std::string_view::npos;
}

// ---------------------------------------------------------------------------
// Detection

bool is_limit_macro_name(std::string_view name) {
  return name.starts_with("MAX_") || name.starts_with("MIN_");
}

std::string declaration_pattern(std::string_view type_name) {
  const size_t slot = kDeclarationTemplate.find("{}");
  std::string pattern(kDeclarationTemplate.substr(0, slot));
  pattern += type_name;
  pattern += kDeclarationTemplate.substr(slot + 2);
  return pattern;
}

Result<void> scan_declarations(Utf8Text source, std::vector<BoundaryValue>& found) {
  for (const IntegerType& type : kIntegerTypes) {
    auto regex = compile(declaration_pattern(type.name));
    if (!regex) return std::unexpected(regex.error());
    auto walked = regex->for_each_match(source, [&](const RegexMatch& match) {
      const std::string_view name = *match.text(1);
      if (is_limit_macro_name(name)) return;
      found.push_back(BoundaryValue{std::string(name), std::string(type.name), type.min, type.max,
                                    type.check_adjacent});
    });
    if (!walked) return walked;
  }
  return {};
}

Result<void> scan_limits(Utf8Text source, std::vector<BoundaryValue>& found) {
  for (const LimitPattern& row : kLimitPatterns) {
    auto regex = compile(row.pattern);
    if (!regex) return std::unexpected(regex.error());
    auto walked = regex->for_each_match(source, [&](const RegexMatch& match) {
      if (!row.name_holds.empty() && !match.text(1)->contains(row.name_holds)) return;
      const auto literal = parse_int64(*match.text(match.group_count() - 1), 10);
      if (!literal) return;
      const int64_t n = *literal;
      const bool upper = names_upper_end(row.label);
      found.push_back(BoundaryValue{"constant_" + std::to_string(n), std::string(row.label),
                                    upper ? n - 1 : n, upper ? n : saturating_increment(n),
                                    true});
    });
    if (!walked) return walked;
  }
  return {};
}

Result<void> scan_pointers(Utf8Text source, std::vector<PointerBoundary>& found) {
  auto regex = compile(kPointerPattern);
  if (!regex) return std::unexpected(regex.error());
  std::unordered_set<std::string_view> seen;
  return regex->for_each_match(source, [&](const RegexMatch& match) {
    const auto after_const = match.text(1);
    const std::string_view name = after_const ? *after_const : *match.text(2);
    // The first occurrence of a name decides its pointer type.
    if (!seen.insert(name).second) return;
    found.push_back(PointerBoundary{std::string(name), after_const ? "const char *" : "char *"});
  });
}

// ---------------------------------------------------------------------------
// Coverage

// The integers written in the test: decimal runs (with a "-" directly before
// them) and hexadecimal literals, which are never negative.
Result<std::unordered_set<int64_t>> collect_test_values(Utf8Text test) {
  std::unordered_set<int64_t> values;
  auto decimal = compile(kDecimalPattern);
  if (!decimal) return std::unexpected(decimal.error());
  auto walked = decimal->for_each_match(test, [&](const RegexMatch& match) {
    if (const auto value = parse_int64(*match.text(1), 10)) values.insert(*value);
  });
  if (!walked) return std::unexpected(walked.error());

  auto hexadecimal = compile(kHexadecimalPattern);
  if (!hexadecimal) return std::unexpected(hexadecimal.error());
  walked = hexadecimal->for_each_match(test, [&](const RegexMatch& match) {
    const std::string_view digits = match.text(1)->substr(2);  // past "0x"
    if (const auto value = parse_int64(digits, 16)) values.insert(*value);
  });
  if (!walked) return std::unexpected(walked.error());
  return values;
}

// min - 1, min, max, max + 1 (or just min, max), duplicates kept: a value
// that stands twice is expected, and reported, twice.
std::vector<int64_t> expected_values(const BoundaryValue& boundary) {
  if (!boundary.check_adjacent) return {boundary.min, boundary.max};
  return {saturating_decrement(boundary.min), boundary.min, boundary.max,
          saturating_increment(boundary.max)};
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) {
    if (!joined.empty()) joined += ", ";
    joined += part;
  }
  return joined;
}

struct Tally {
  uint64_t total = 0;
  uint64_t covered = 0;
};

void cover_integers(BoundaryAnalysis& analysis, Tally& tally) {
  for (const BoundaryValue& boundary : analysis.boundary_values) {
    const std::vector<int64_t> expected = expected_values(boundary);
    std::vector<std::string> missing;
    for (const int64_t value : expected) {
      if (!analysis.test_values.contains(value)) missing.push_back(std::to_string(value));
    }
    tally.total += expected.size();
    tally.covered += expected.size() - missing.size();
    if (!missing.empty()) {
      analysis.missing_tests.push_back(boundary.name + " (" + boundary.type_name +
                                       "): missing values [" + join(missing) + "]");
    }
  }
}

void cover_pointers(BoundaryAnalysis& analysis, Tally& tally) {
  std::vector<std::string> missing;
  if (!analysis.null_sentinel_tested) missing.emplace_back("NULL");
  if (!analysis.empty_string_sentinel_tested) missing.emplace_back(kEmptyString);
  for (const PointerBoundary& pointer : analysis.pointer_boundaries) {
    tally.total += 2;
    tally.covered += 2 - missing.size();
    if (!missing.empty()) {
      analysis.missing_tests.push_back(pointer.name + " (" + pointer.pointer_type +
                                       "): missing sentinels [" + join(missing) + "]");
    }
  }
}

double percentage(const Tally& tally) {
  if (tally.total == 0) return 100.0;
  // Divide first, then scale: 1 of 3 must read 33.33333333333333.
  return static_cast<double>(tally.covered) / static_cast<double>(tally.total) * 100.0;
}

}  // namespace

// ---------------------------------------------------------------------------
// BoundaryDetector

Result<std::vector<BoundaryValue>> BoundaryDetector::detect_boundaries(const std::string& path) {
  auto source = read_file_text(path);
  if (!source) return std::unexpected(source.error());
  return detect_boundaries_in_text(*source);
}

Result<std::vector<BoundaryValue>> BoundaryDetector::detect_boundaries_in_text(
    std::string_view bytes) {
  // One check of the text serves all thirteen scans.
  const auto source = Utf8Text::check(bytes);
  if (!source) return std::unexpected(source.error());
  if (auto done = scan_declarations(*source, boundary_values); !done) {
    return std::unexpected(done.error());
  }
  if (auto done = scan_limits(*source, boundary_values); !done) {
    return std::unexpected(done.error());
  }
  if (auto done = scan_pointers(*source, pointer_boundaries); !done) {
    return std::unexpected(done.error());
  }
  return boundary_values;
}

Result<BoundaryAnalysis> BoundaryDetector::analyze_test_coverage(const std::string& path) const {
  auto test = read_file_text(path);
  if (!test) return std::unexpected(test.error());
  return analyze_test_coverage_of_text(*test);
}

Result<BoundaryAnalysis> BoundaryDetector::analyze_test_coverage_of_text(
    std::string_view bytes) const {
  const auto test = Utf8Text::check(bytes);
  if (!test) return std::unexpected(test.error());
  BoundaryAnalysis analysis;
  auto values = collect_test_values(*test);
  if (!values) return std::unexpected(values.error());
  analysis.test_values = std::move(*values);

  auto null_word = compile(kNullPattern);
  if (!null_word) return std::unexpected(null_word.error());
  auto has_null = null_word->find_any(*test);
  if (!has_null) return std::unexpected(has_null.error());
  analysis.null_sentinel_tested = *has_null;
  analysis.empty_string_sentinel_tested = bytes.find(kEmptyString) != std::string_view::npos;

  analysis.boundary_values = boundary_values;
  analysis.pointer_boundaries = pointer_boundaries;
  Tally tally;
  cover_integers(analysis, tally);
  cover_pointers(analysis, tally);
  analysis.coverage_percentage = percentage(tally);
  return analysis;
}

}  // namespace tervo
