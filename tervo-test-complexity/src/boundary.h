// Boundary values: what a thorough test of a C source should try (found in
// the source text), and how many of them the test text holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "error.h"

namespace tervo {

// One integer boundary of the source.
struct BoundaryValue {
  std::string name;       // variable name, or "constant_" and the literal
  std::string type_name;  // "uint8_t" ... "int32_t", or the label of the limit pattern
  int64_t min = 0;
  int64_t max = 0;
  bool check_adjacent = false;  // the test must also hold min - 1 and max + 1

  bool operator==(const BoundaryValue&) const = default;
};

// One character-pointer variable of the source.
struct PointerBoundary {
  std::string name;
  std::string pointer_type;  // "const char *" or "char *"

  bool operator==(const PointerBoundary&) const = default;
};

// The boundary check of one test against one source's boundaries.
struct BoundaryAnalysis {
  std::vector<BoundaryValue> boundary_values;
  std::vector<PointerBoundary> pointer_boundaries;
  std::vector<std::string> missing_tests;
  std::unordered_set<int64_t> test_values;
  double coverage_percentage = 100.0;
  bool null_sentinel_tested = false;
  bool empty_string_sentinel_tested = false;
};

// Finds the boundaries of a source and measures a test against them.
class BoundaryDetector {
 public:
  std::vector<BoundaryValue> boundary_values;
  std::vector<PointerBoundary> pointer_boundaries;

  // Appends what the source at `path` declares and checks to both lists and
  // returns a copy of the whole `boundary_values`.
  Result<std::vector<BoundaryValue>> detect_boundaries(const std::string& path);

  // detect_boundaries on source text already in memory.
  Result<std::vector<BoundaryValue>> detect_boundaries_in_text(std::string_view source);

  // Measures how many expected values and sentinels the test at `path` holds.
  Result<BoundaryAnalysis> analyze_test_coverage(const std::string& path) const;

  // analyze_test_coverage on test text already in memory.
  Result<BoundaryAnalysis> analyze_test_coverage_of_text(std::string_view test) const;
};

}  // namespace tervo
