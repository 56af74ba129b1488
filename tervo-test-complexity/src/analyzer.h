// Per-file analysis (functions and their metrics) and the test-quality
// verdict built on it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "boundary.h"
#include "error.h"
#include "memory_budget.h"

namespace tervo {

struct FunctionMetrics {
  std::string name;  // "unknown" when the declarators name nothing
  uint64_t start_line = 0;
  uint64_t end_line = 0;
  uint32_t cyclomatic = 0;
  uint32_t cognitive = 0;

  bool operator==(const FunctionMetrics&) const = default;
};

struct FileAnalysis {
  std::string path;  // as typed
  std::vector<FunctionMetrics> functions;  // pre-order of the syntax tree
  uint32_t total_cyclomatic = 0;  // sums wrap around
  uint32_t total_cognitive = 0;
};

// Files of 4 GiB or more do not fit the parser's 32-bit byte offsets.
inline constexpr uint64_t kMaxParseBytes = UINT32_MAX;

// Reads, parses and measures the file at `path`, within the calling
// thread's memory limit (see memory::Limit).
Result<FileAnalysis> analyze_file(const std::string& path);

// Parses and measures `bytes` as the content of a file at `path`: the path
// picks the grammar and names the file in errors; nothing is read.
Result<FileAnalysis> analyze_source(const std::string& path, std::string_view bytes);

// analyze_source with the grammar given rather than picked by the path, so
// that tests can hand it grammars the registry does not carry.
Result<FileAnalysis> analyze_source_with_grammar(const std::string& path, std::string_view bytes,
                                                 const TSLanguage* grammar);

// Calls `on_function` for every "function_definition" at or below `node`, in
// pre-order.
void visit_functions(TSNode node, const std::function<void(TSNode)>& on_function);

// The name under a pointer declarator chain, or nothing.
std::optional<std::string> get_function_name_from_declarator(TSNode node, std::string_view source);

// The first identifier under a declarator, or "unknown".
std::string get_declarator_name(TSNode node, std::string_view source);

struct AnalysisResult {
  std::vector<std::string> recommendations;
  std::string test_file;
  std::string source_file;
  std::optional<BoundaryAnalysis> boundary_analysis;
  double cyclomatic_ratio = 1.0;
  double cognitive_ratio = 1.0;
  double threshold = 0.0;
  double boundary_threshold = 0.0;
  uint64_t test_function_count = 0;
  uint64_t source_function_count = 0;
  uint32_t test_cyclomatic = 0;
  uint32_t source_cyclomatic = 0;
  uint32_t test_cognitive = 0;
  uint32_t source_cognitive = 0;
  bool passed = false;
};

struct AnalysisOptions {
  // Run the boundary check with the analyses; analyze takes its outcome.
  bool check_boundaries = false;
  // How memory is spent; read from the process's limits when absent.
  std::optional<memory::Plan> memory;
};

class TestQualityAnalyzer {
 public:
  // Analyses the test file and the source file, and with the options'
  // check_boundaries checks their boundaries; the first error in the order
  // test file, source file, boundary check wins (of the boundary check only
  // running out of memory is an error). The outcome is the one the three
  // stages give one after the other within the plan's budget, whether or not
  // they ran side by side.
  static Result<TestQualityAnalyzer> create(const std::string& test_path,
                                            const std::string& source_path, double threshold,
                                            double boundary_threshold,
                                            const AnalysisOptions& options);
  static Result<TestQualityAnalyzer> create(const std::string& test_path,
                                            const std::string& source_path, double threshold,
                                            double boundary_threshold,
                                            bool start_boundary_check = false);

  // Ratios, the optional boundary check, the verdict and, on FAIL, the
  // recommendations. A failed boundary check is a warning on standard error.
  AnalysisResult analyze(bool check_boundaries) const;

  // The verdict and recommendations for a boundary outcome already known
  // (absent when the check was off or failed).
  AnalysisResult conclude(std::optional<BoundaryAnalysis> boundary_analysis) const;

  FileAnalysis test;
  FileAnalysis source;
  double threshold = 0.70;
  double boundary_threshold = 0.80;

 private:
  // The boundary check's outcome when create ran it.
  std::optional<Result<BoundaryAnalysis>> early_boundaries_;

  std::vector<std::string> generate_recommendations(
      double cyclomatic_ratio, const std::optional<BoundaryAnalysis>& boundary) const;
};

}  // namespace tervo
