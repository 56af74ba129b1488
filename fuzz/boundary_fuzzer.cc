// Boundary detection on a source text and coverage of a test text. Valid
// UTF-8 must never fail either step; what they find must keep the detection
// rules' shapes, and the coverage must follow from the values the test scan
// reports.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "boundary.h"
#include "fuzz_input.h"
#include "utf8.h"

namespace tervo::fuzz {
namespace {

// One row per known type: its name, the full range it holds, and whether the values just outside
// that range must be tested too.
struct TypeRow {
  std::string_view name;
  int64_t min;
  int64_t max;
  bool check_adjacent;
};

// The fixed-width integer types the declaration scan knows, with the range
// every entry of that type carries.
constexpr std::array kTypes = {
    TypeRow{"uint8_t", 0, 255, false},
    TypeRow{"uint16_t", 0, 65535, false},
    TypeRow{"uint32_t", 0, 4294967295, false},
    TypeRow{"int8_t", -128, 127, true},
    TypeRow{"int16_t", -32768, 32767, true},
    TypeRow{"int32_t", -2147483648, 2147483647, true},
};

// Labels for limits read from literals: an upper label keeps the literal as max, a lower label
// keeps it as min.
constexpr std::array<std::string_view, 2> kUpperLabels = {"range_check_upper", "constant_max"};
constexpr std::array<std::string_view, 2> kLowerLabels = {"range_check_lower", "constant_min"};

bool contains(const auto& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Two shapes pass. A typed entry must carry exactly its row's range and flag, and its name must
// occur in the source. Any other entry must be a literal limit named constant_ plus the literal,
// with its other end one step inside: constant_max from 10 has min 9 and max 10, and constant_min
// from 10 has min 10 and max 11.
void check_value(const BoundaryValue& value, std::string_view source) {
  const std::string what = "boundary '" + value.name + "' (" + value.type_name + "): ";
  require(!value.name.empty(), what + "empty name");
  require(is_valid_utf8(value.name) && is_valid_utf8(value.type_name), what + "not valid UTF-8");
  require(value.min <= value.max, what + "min above max");
  const auto type = std::find_if(kTypes.begin(), kTypes.end(),
                                 [&](const TypeRow& row) { return row.name == value.type_name; });
  if (type != kTypes.end()) {
    require(value.min == type->min && value.max == type->max &&
                value.check_adjacent == type->check_adjacent,
            what + "range differs from the type's");
    require(!value.name.starts_with("MAX_") && !value.name.starts_with("MIN_"),
            what + "a MAX_/MIN_ name was kept");
    require(source.find(value.name) != std::string_view::npos, what + "name not in the source");
    return;
  }
  const bool upper = contains(kUpperLabels, value.type_name);
  require(upper || contains(kLowerLabels, value.type_name), what + "unknown label");
  require(value.check_adjacent, what + "a limit must check its neighbours");
  const int64_t literal = upper ? value.max : value.min;
  require(literal >= 0, what + "negative literal");
  require(value.name == "constant_" + std::to_string(literal), what + "name does not give the literal");
  // A lower literal at the int64 maximum has no value above it, so its max stays equal to it
  // instead of overflowing.
  const int64_t other = upper ? (literal == 0 ? -1 : literal - 1) : (literal == kMax ? kMax : literal + 1);
  require((upper ? value.min : value.max) == other, what + "the other end is not next to the literal");
}

void check_detection(const BoundaryDetector& detector, const std::vector<BoundaryValue>& returned,
                     std::string_view source) {
  // The returned list must equal the detector's stored list entry for entry, and every stored
  // entry must keep the shapes of check_value.
  require(returned == detector.boundary_values, "the returned list is not the detector's");
  for (const BoundaryValue& value : detector.boundary_values) check_value(value, source);
  std::unordered_set<std::string> names;
  // Pointer names must be unique, and each pointer must be a char or const char pointer.
  for (const PointerBoundary& pointer : detector.pointer_boundaries) {
    require(!pointer.name.empty() && is_valid_utf8(pointer.name), "bad pointer name");
    require(pointer.pointer_type == "const char *" || pointer.pointer_type == "char *",
            "bad pointer type '" + pointer.pointer_type + "'");
    require(names.insert(pointer.name).second, "pointer '" + pointer.name + "' listed twice");
  }
}

// Clamps instead of overflowing, so a neighbour of an int64 limit stays at the limit:
// saturating_add(kMax, 1) is kMax.
int64_t saturating_add(int64_t value, int64_t step) {
  if (step > 0 && value > kMax - step) return kMax;
  if (step < 0 && value < kMin - step) return kMin;
  return value + step;
}

// Comma-separated list for the expected missing-test messages, such as "-129, 128".
std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : ", ") + part;
  return out;
}

// What the coverage must be, worked out again from the test values and the
// sentinel flags the analysis reports.
void check_coverage(const BoundaryDetector& detector, const BoundaryAnalysis& analysis,
                    std::string_view test) {
  // The analysis must carry the detector's lists unchanged.
  require(analysis.boundary_values == detector.boundary_values, "boundary list not copied");
  require(analysis.pointer_boundaries == detector.pointer_boundaries, "pointer list not copied");
  // The empty-string flag must match exactly whether the test holds a pair of quotes, while the
  // NULL flag is checked one way only: it may be set only when NULL appears.
  require(analysis.empty_string_sentinel_tested == (test.find("\"\"") != std::string_view::npos),
          "empty-string sentinel flag is wrong");
  require(!analysis.null_sentinel_tested || test.find("NULL") != std::string_view::npos,
          "NULL sentinel found in a test without NULL");
  const bool has_ascii_digit =
      std::any_of(test.begin(), test.end(), [](char c) { return c >= '0' && c <= '9'; });
  require(has_ascii_digit || analysis.test_values.empty(), "values found in a test without digits");

  uint64_t total = 0;
  uint64_t covered = 0;
  std::vector<std::string> missing;
  for (const BoundaryValue& value : analysis.boundary_values) {
    // Each value needs both ends tested, or four values when neighbours count: int8_t expects
    // -129, -128, 127 and 128.
    std::vector<int64_t> expected = {value.min, value.max};
    if (value.check_adjacent) {
      expected = {saturating_add(value.min, -1), value.min, value.max, saturating_add(value.max, 1)};
    }
    std::vector<std::string> absent;
    for (int64_t entry : expected) {
      if (analysis.test_values.contains(entry)) {
        ++covered;
      } else {
        absent.push_back(std::to_string(entry));
      }
    }
    total += expected.size();
    if (!absent.empty()) {
      missing.push_back(value.name + " (" + value.type_name + "): missing values [" + join(absent) + "]");
    }
  }
  for (const PointerBoundary& pointer : analysis.pointer_boundaries) {
    std::vector<std::string> absent;
    // Each pointer counts two sentinels, NULL and the empty string, taken from the test-wide
    // flags, so every pointer misses the same ones.
    if (!analysis.null_sentinel_tested) absent.emplace_back("NULL");
    if (!analysis.empty_string_sentinel_tested) absent.emplace_back("\"\"");
    total += 2;
    covered += 2 - absent.size();
    if (!absent.empty()) {
      missing.push_back(pointer.name + " (" + pointer.pointer_type + "): missing sentinels [" +
                        join(absent) + "]");
    }
  }
  require(analysis.missing_tests.size() == missing.size(),
          "missing_tests holds " + std::to_string(analysis.missing_tests.size()) + " messages, expected " +
              std::to_string(missing.size()));
  // Messages must match in order and text, one for each boundary or pointer with a gap.
  require(analysis.missing_tests == missing, "missing_tests differ from the expected messages");

  const double coverage = analysis.coverage_percentage;
  require(!std::isnan(coverage) && coverage >= 0.0 && coverage <= 100.0,
          "coverage " + std::to_string(coverage) + " outside 0 to 100");
  // Recomputed with the same formula so that exact equality holds: 3 of 4 expected values gives
  // 75.0, and with nothing to cover the result is 100.
  const double expected =
      total == 0 ? 100.0 : static_cast<double>(covered) / static_cast<double>(total) * 100.0;
  require(coverage == expected, "coverage " + std::to_string(coverage) + ", expected " +
                                    std::to_string(expected));
}

}  // namespace
}  // namespace tervo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tervo::fuzz;
  const TextPair texts = decode_text_pair(as_text(data, size));
  tervo::BoundaryDetector detector;
  const auto detected = detector.detect_boundaries_in_text(texts.source);
  // Failure is allowed only on text that is not valid UTF-8, and the coverage step is then
  // skipped.
  if (!detected) {
    require(!tervo::is_valid_utf8(texts.source),
            "detection failed on valid UTF-8: " + detected.error().message);
    return 0;
  }
  check_detection(detector, *detected, texts.source);

  // Coverage is measured against the boundaries this detector has just found, so it can only run
  // after detection succeeds.
  const auto analysis = detector.analyze_test_coverage_of_text(texts.test);
  if (!analysis) {
    require(!tervo::is_valid_utf8(texts.test),
            "coverage failed on valid UTF-8: " + analysis.error().message);
    return 0;
  }
  check_coverage(detector, *analysis, texts.test);
  return 0;
}
