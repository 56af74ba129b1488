#include "analyzer.h"

#include <sys/stat.h>

#include <algorithm>
#include <iostream>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "definition_walk.h"
#include "file_io.h"
#include "numeric.h"
#include "memory_budget.h"
#include "registry.h"
#include "syntax_tree.h"
#include "utf8.h"

namespace tervo {
namespace {

constexpr uint32_t kMinAbiVersion = 13;
constexpr uint32_t kMaxAbiVersion = 15;
constexpr std::string_view kUnknown = "unknown";
constexpr std::string_view kFunctionDefinition = "function_definition";

// ---------------------------------------------------------------------------
// Parsing

struct SourceBuffer {
  std::string_view bytes;
};

// Hands the parser the rest of the buffer from the requested offset as one
// chunk, in place.
const char* read_source(void* payload, uint32_t byte_index, TSPoint, uint32_t* bytes_read) {
  const auto* source = static_cast<const SourceBuffer*>(payload);
  if (byte_index >= source->bytes.size()) {
    *bytes_read = 0;
    return "";
  }
  *bytes_read = static_cast<uint32_t>(source->bytes.size() - byte_index);
  return source->bytes.data() + byte_index;
}

// Whether the parse was given up because the thread's memory limit was
// reached.
struct ParseWatch {
  bool cancelled = false;
};

bool cancel_over_limit(TSParseState* state) {
  auto* watch = static_cast<ParseWatch*>(state->payload);
  watch->cancelled = memory::over_limit();
  return watch->cancelled;
}

ts::Tree parse(TSParser* parser, std::string_view bytes, ParseWatch& watch) {
  SourceBuffer source{bytes};
  TSInput input{};
  input.payload = &source;
  input.read = read_source;
  input.encoding = TSInputEncodingUTF8;
  input.decode = nullptr;
  TSParseOptions options{};
  options.payload = &watch;
  options.progress_callback = cancel_over_limit;
  return ts::Tree(ts_parser_parse_with_options(parser, nullptr, input, options));
}

Error out_of_memory(const std::string& path) {
  return Error{memory::out_of_memory_message(path), ErrorKind::out_of_memory};
}

Result<FileAnalysis> analyze_parsed(const std::string& path, std::string_view source,
                                    ts::Language language);

// The bytes of the files that cannot be read a second time, kept from their
// analysis for the boundary check: a pipe's writer has gone once it has been
// read to the end.
struct ReadOnce {
  std::optional<std::string> test;
  std::optional<std::string> source;
};

// analyze_file that keeps in `kept` the bytes of a file that is not regular.
Result<FileAnalysis> analyze_file_keeping(const std::string& path,
                                          std::optional<std::string>& kept);

Error incompatible_version(uint32_t version) {
  return Error{"Incompatible language version " + std::to_string(version) +
               ". Expected minimum " + std::to_string(kMinAbiVersion) + ", maximum " +
               std::to_string(kMaxAbiVersion)};
}

// ---------------------------------------------------------------------------
// Name search. Declarator chains can be as deep as the input makes them (one
// pointer declarator per '*'), so the searches keep their frames on the heap.

// The definition's own children decide: the first function declarator, or
// the first pointer declarator that leads to one.
std::string definition_name(TSNode definition, std::string_view source) {
  for (ts::ChildWalk walk(definition); auto child = walk.next();) {
    const std::string_view kind = ts::kind(*child);
    if (kind == "function_declarator") return get_declarator_name(*child, source);
    if (kind == "pointer_declarator") {
      if (auto name = get_function_name_from_declarator(*child, source)) return std::move(*name);
    }
  }
  return std::string(kUnknown);
}

FunctionMetrics describe(const complexity::DefinitionMetrics& definition,
                         std::string_view source) {
  FunctionMetrics metrics;
  metrics.name = definition_name(definition.node, source);
  metrics.cyclomatic = definition.cyclomatic;
  metrics.cognitive = definition.cognitive;
  metrics.start_line = uint64_t{ts_node_start_point(definition.node).row} + 1;
  metrics.end_line = uint64_t{ts_node_end_point(definition.node).row} + 1;
  return metrics;
}

void record(FileAnalysis& analysis, FunctionMetrics metrics) {
  analysis.total_cyclomatic += metrics.cyclomatic;  // unsigned: wraps by design
  analysis.total_cognitive += metrics.cognitive;
  analysis.functions.push_back(std::move(metrics));
}

}  // namespace

std::optional<std::string> get_function_name_from_declarator(TSNode node,
                                                             std::string_view source) {
  std::vector<ts::ChildWalk> frames;
  frames.emplace_back(node);
  while (!frames.empty()) {
    const auto child = frames.back().next();
    if (!child) {
      frames.pop_back();  // this declarator named nothing; its parent goes on
      continue;
    }
    const std::string_view kind = ts::kind(*child);
    if (kind == "function_declarator") return get_declarator_name(*child, source);
    if (kind == "pointer_declarator") frames.emplace_back(*child);
  }
  return std::nullopt;
}

std::string get_declarator_name(TSNode node, std::string_view source) {
  std::vector<ts::ChildWalk> frames;
  frames.emplace_back(node);
  while (!frames.empty()) {
    const auto child = frames.back().next();
    if (!child) {
      frames.pop_back();
      continue;
    }
    const std::string_view kind = ts::kind(*child);
    if (kind == "identifier") {
      const std::string_view text = ts::node_bytes(*child, source);
      if (!is_valid_utf8(text)) continue;
      // A nested search that finds "unknown" cannot tell it from finding
      // nothing, so its caller moves on to the next child.
      if (text == kUnknown && frames.size() > 1) {
        frames.pop_back();
        continue;
      }
      return std::string(text);
    }
    if (kind == "pointer_declarator" || kind == "function_declarator") frames.emplace_back(*child);
  }
  return std::string(kUnknown);
}

void visit_functions(TSNode node, const std::function<void(TSNode)>& on_function) {
  // One cursor in pre-order: the tree can be far deeper than the call stack.
  ts::Cursor cursor(node);
  TSTreeCursor* c = cursor.get();
  for (;;) {
    const TSNode current = ts_tree_cursor_current_node(c);
    if (ts::kind(current) == kFunctionDefinition) on_function(current);
    if (ts_tree_cursor_goto_first_child(c)) continue;
    while (!ts_tree_cursor_goto_next_sibling(c)) {
      if (!ts_tree_cursor_goto_parent(c)) return;
    }
  }
}

Result<FileAnalysis> analyze_file(const std::string& path) {
  std::optional<std::string> unkept;
  return analyze_file_keeping(path, unkept);
}

namespace {

Result<FileAnalysis> analyze_file_keeping(const std::string& path,
                                          std::optional<std::string>& kept) {
  Result<FileBytes> file = std::unexpected(Error{});
  try {
    file = read_file(path, kMaxParseBytes);
  } catch (const std::bad_alloc&) {
    return std::unexpected(out_of_memory(path));
  }
  if (!file) return std::unexpected(std::move(file.error()));
  auto analysis = analyze_source(path, file->bytes);
  if (analysis && !file->regular) kept = std::move(file->bytes);
  return analysis;
}

}  // namespace

Result<FileAnalysis> analyze_source(const std::string& path, std::string_view source) {
  const TSLanguage* grammar = registry::language_for_file(path);
  if (grammar == nullptr) return std::unexpected(Error{"Unsupported language for file: " + path});
  return analyze_source_with_grammar(path, source, grammar);
}

Result<FileAnalysis> analyze_source_with_grammar(const std::string& path, std::string_view source,
                                                 const TSLanguage* grammar) {
  memory::count_tree_sitter_allocations();
  try {
    return analyze_parsed(path, source, ts::Language(grammar));
  } catch (const std::bad_alloc&) {
    return std::unexpected(out_of_memory(path));
  }
}

namespace {

Result<FileAnalysis> analyze_parsed(const std::string& path, std::string_view source,
                                    ts::Language language) {
  // The tree is declared last, so it goes before the grammar, and a cursor
  // or node never outlives either.
  ts::Parser parser(ts_parser_new());

  const uint32_t version = ts_language_abi_version(language.get());
  if (version < kMinAbiVersion || version > kMaxAbiVersion) {
    return std::unexpected(incompatible_version(version));
  }
  ts_parser_set_language(parser.get(), language.get());

  ParseWatch watch;
  ts::Tree tree = parse(parser.get(), source, watch);
  if (!tree && watch.cancelled) return std::unexpected(out_of_memory(path));
  if (!tree) return std::unexpected(Error{"Failed to parse file: " + path});

  FileAnalysis analysis;
  analysis.path = path;
  // One walk finds and measures every definition, so nesting costs nothing
  // extra.
  const auto definitions =
      complexity::measure_definitions(ts_tree_root_node(tree.get()), source, kFunctionDefinition);
  analysis.functions.reserve(definitions.size());
  for (const auto& definition : definitions) record(analysis, describe(definition, source));
  return analysis;
}

}  // namespace

// ---------------------------------------------------------------------------
// Verdict

namespace {

double ratio(uint32_t test_total, uint32_t source_total) {
  if (source_total == 0) return 1.0;
  return static_cast<double>(test_total) / static_cast<double>(source_total);
}

uint32_t shortfall(uint32_t need, uint32_t have) { return need < have ? 0 : need - have; }

// The text of the file at `path`: the bytes its analysis kept, or else read
// now into `read`.
Result<std::string_view> text_of(const std::string& path, const std::optional<std::string>& kept,
                                 std::string& read) {
  if (kept) return as_text(*kept);
  auto text = read_file_text(path);
  if (!text) return std::unexpected(std::move(text.error()));
  read = std::move(*text);
  return read;
}

// Finding the source's boundaries names the source should memory run out,
// collecting the test file's values names the test file. A file in `kept` is
// not read again, and the source's text is let go before the test's is read.
Result<BoundaryAnalysis> boundaries_of(const std::string& source_path,
                                       const std::string& test_path, const ReadOnce& kept) {
  BoundaryDetector detector;
  {
    std::string read;
    const auto source = text_of(source_path, kept.source, read);
    if (!source) return std::unexpected(source.error());
    if (auto detected = detector.detect_boundaries_in_text(*source); !detected) {
      return std::unexpected(std::move(detected.error()));
    }
  }
  const memory::Limit naming(UINT64_MAX, test_path);
  std::string read;
  const auto test = text_of(test_path, kept.test, read);
  if (!test) return std::unexpected(test.error());
  return detector.analyze_test_coverage_of_text(*test);
}

// A failed check is a warning, and the verdict goes on without it.
std::optional<BoundaryAnalysis> reported(Result<BoundaryAnalysis> analysis) {
  if (!analysis) {
    std::cerr << "Warning: Boundary analysis failed: " << analysis.error().message << '\n';
    return std::nullopt;
  }
  return std::move(*analysis);
}

constexpr size_t kListedEntries = 5;
// Fixed, unlike the boundary threshold: the missing values are worth listing
// whenever coverage is this low.
constexpr double kListMissingBelowPercent = 80.0;

void add_complexity_points(std::vector<std::string>& out, const TestQualityAnalyzer& analyzer,
                           double cyclomatic_ratio) {
  const double threshold = analyzer.threshold;
  const uint32_t need_c =
      saturating_cast<uint32_t>(threshold * static_cast<double>(analyzer.source.total_cyclomatic));
  const uint32_t need_g =
      saturating_cast<uint32_t>(threshold * static_cast<double>(analyzer.source.total_cognitive));
  const uint32_t sum = shortfall(need_c, analyzer.test.total_cyclomatic) +
                       shortfall(need_g, analyzer.test.total_cognitive);  // wraps
  const uint32_t points = sum >> 1;
  const int32_t gap = saturating_cast<int32_t>((threshold - cyclomatic_ratio) * 100.0);
  out.push_back("Add ~" + std::to_string(points) + " more complexity points to tests (" +
                std::to_string(gap) + " percentage points below threshold)");
  out.emplace_back("Consider adding:");
  out.emplace_back("  - Edge case tests (boundary values, overflow scenarios)");
  out.emplace_back("  - Error path tests (invalid inputs, error conditions)");
  out.emplace_back("  - State transition tests (different initial conditions)");
  out.emplace_back("  - Parametrized tests or loops in test code");
}

void add_complex_functions(std::vector<std::string>& out, const FileAnalysis& source) {
  std::vector<const FunctionMetrics*> complex;
  for (const FunctionMetrics& function : source.functions) {
    if (function.cyclomatic > 5) complex.push_back(&function);
  }
  if (complex.empty()) return;
  std::stable_sort(complex.begin(), complex.end(),
                   [](const FunctionMetrics* a, const FunctionMetrics* b) {
                     return a->cyclomatic > b->cyclomatic;
                   });
  out.emplace_back("\nComplex functions needing thorough tests:");
  const size_t shown = std::min(complex.size(), kListedEntries);
  for (size_t i = 0; i < shown; ++i) {
    const FunctionMetrics& f = *complex[i];
    out.push_back("  - " + f.name + "() [complexity: " + std::to_string(f.cyclomatic) +
                  "] at lines " + std::to_string(f.start_line) + "-" +
                  std::to_string(f.end_line));
  }
}

void add_missing_boundaries(std::vector<std::string>& out, const BoundaryAnalysis& boundary) {
  if (boundary.coverage_percentage >= kListMissingBelowPercent) return;
  const std::vector<std::string>& missing = boundary.missing_tests;
  if (missing.empty()) return;
  out.emplace_back("\nMissing boundary value tests:");
  const size_t shown = std::min(missing.size(), kListedEntries);
  for (size_t i = 0; i < shown; ++i) {
    out.push_back("  " + std::to_string(i + 1) + ". " + missing[i]);
  }
  if (missing.size() > kListedEntries) {
    out.push_back("  ... and " + std::to_string(missing.size() - kListedEntries) + " more");
  }
}

bool is_regular_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Anything but a regular file (a pipe without a writer, a device) may keep
// a read waiting, so those are read in the order they are given.
bool may_read_side_by_side(const std::string& test_path, const std::string& source_path) {
  return is_regular_file(test_path) && is_regular_file(source_path);
}

// ---------------------------------------------------------------------------
// Stages of a run, and the memory each may take

// What a run reports is what it would report taking its stages one after the
// other, in this order, each allowed what the budget leaves.
enum class Stage { test, source, boundaries, done };

struct Stages {
  std::optional<Result<FileAnalysis>> test;
  std::optional<Result<FileAnalysis>> source;
  std::optional<Result<BoundaryAnalysis>> boundaries;
};

template <typename T>
bool ran_out_of_memory(const Result<T>& outcome) {
  return !outcome && outcome.error().kind == ErrorKind::out_of_memory;
}

// What `work` returns, or the out-of-memory error naming the file it was
// handling when it was refused memory beyond `bytes`.
template <typename T, typename Work>
Result<T> within_budget(uint64_t bytes, const std::string& path, Work work) {
  Result<T> outcome = std::unexpected(Error{});
  if (const auto file = memory::within(bytes, path, [&] { outcome = work(); })) {
    return std::unexpected(out_of_memory(std::string(*file)));
  }
  return outcome;
}

Result<FileAnalysis> analyze_file_within(const std::string& path, uint64_t bytes,
                                         std::optional<std::string>& kept) {
  return within_budget<FileAnalysis>(bytes, path,
                                     [&] { return analyze_file_keeping(path, kept); });
}

Result<BoundaryAnalysis> check_boundaries_within(const std::string& source_path,
                                                 const std::string& test_path,
                                                 const ReadOnce& kept, uint64_t bytes) {
  return within_budget<BoundaryAnalysis>(
      bytes, source_path, [&] { return boundaries_of(source_path, test_path, kept); });
}

struct Job {
  const std::string& test_path;
  const std::string& source_path;
  bool check_boundaries;
};

// The stages from `first` on, one after the other, up to the first file
// that fails.
void run_in_order(Stages& stages, Stage first, const Job& job, const memory::Plan& plan) {
  ReadOnce kept;
  if (first <= Stage::test) {
    stages.test = analyze_file_within(job.test_path, plan.left(), kept.test);
    if (!*stages.test) return;
  }
  if (first <= Stage::source) {
    stages.source = analyze_file_within(job.source_path, plan.left(), kept.source);
    if (!*stages.source) return;
  }
  if (job.check_boundaries && first <= Stage::boundaries) {
    stages.boundaries =
        check_boundaries_within(job.source_path, job.test_path, kept, plan.left());
  }
}

// Eighths of the budget for each stage run side by side; together they never
// pass the budget, so a stage that fits its share fits one after the other.
constexpr uint64_t kFileShare = 3;
constexpr uint64_t kBoundaryShare = 2;

// Starts `body` on a thread of its own, which hands its memory count over as
// it ends; no thread to be had leaves `worker` empty and the stage unrun.
template <typename Body>
void start(std::optional<std::jthread>& worker, Body body) {
  try {
    worker.emplace([body] {
      memory::hand_over_at_exit();
      body();
    });
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
}

// The test file here, the source and the boundary check on threads of their
// own, each within a fixed share of the budget. Only regular files come here:
// each stage reads what it needs itself.
void run_side_by_side(Stages& stages, const Job& job, const memory::Plan& plan) {
  const uint64_t eighth = plan.budget / 8;
  std::optional<std::jthread> source_worker;
  std::optional<std::jthread> boundary_worker;
  start(source_worker, [&] {
    std::optional<std::string> unkept;
    stages.source = analyze_file_within(job.source_path, kFileShare * eighth, unkept);
  });
  if (job.check_boundaries) {
    start(boundary_worker, [&] {
      stages.boundaries = check_boundaries_within(job.source_path, job.test_path, ReadOnce{},
                                                  kBoundaryShare * eighth);
    });
  }
  std::optional<std::string> unkept;
  stages.test = analyze_file_within(job.test_path, kFileShare * eighth, unkept);
}

// The first stage whose side-by-side outcome cannot stand for the one after
// the other: one that did not run, or did not fit its share. A failed file
// before it ends the run either way.
Stage first_to_redo(const Stages& stages, const Job& job) {
  if (!stages.test || ran_out_of_memory(*stages.test)) return Stage::test;
  if (!*stages.test) return Stage::done;
  if (!stages.source || ran_out_of_memory(*stages.source)) return Stage::source;
  if (!*stages.source) return Stage::done;
  if (job.check_boundaries && (!stages.boundaries || ran_out_of_memory(*stages.boundaries))) {
    return Stage::boundaries;
  }
  return Stage::done;
}

// Drops the outcomes from `first` on, so that their memory is free again
// before they are redone.
void discard_from(Stages& stages, Stage first) {
  if (first <= Stage::test) stages.test.reset();
  if (first <= Stage::source) stages.source.reset();
  if (first <= Stage::boundaries) stages.boundaries.reset();
}

}  // namespace

Result<TestQualityAnalyzer> TestQualityAnalyzer::create(const std::string& test_path,
                                                        const std::string& source_path,
                                                        double threshold,
                                                        double boundary_threshold,
                                                        bool start_boundary_check) {
  return create(test_path, source_path, threshold, boundary_threshold,
                AnalysisOptions{start_boundary_check, std::nullopt});
}

Result<TestQualityAnalyzer> TestQualityAnalyzer::create(const std::string& test_path,
                                                        const std::string& source_path,
                                                        double threshold,
                                                        double boundary_threshold,
                                                        const AnalysisOptions& options) {
  const memory::Plan plan = options.memory ? *options.memory : memory::Plan::measure();
  const Job job{test_path, source_path, options.check_boundaries};
  Stages stages;
  Stage first = Stage::test;
  if (plan.side_by_side && may_read_side_by_side(test_path, source_path)) {
    run_side_by_side(stages, job, plan);
    first = first_to_redo(stages, job);
    discard_from(stages, first);
  }
  if (first != Stage::done) run_in_order(stages, first, job, plan);

  if (!*stages.test) return std::unexpected(std::move(stages.test->error()));
  if (!*stages.source) return std::unexpected(std::move(stages.source->error()));
  if (stages.boundaries && ran_out_of_memory(*stages.boundaries)) {
    return std::unexpected(std::move(stages.boundaries->error()));
  }
  TestQualityAnalyzer analyzer;
  analyzer.test = std::move(**stages.test);
  analyzer.source = std::move(**stages.source);
  analyzer.threshold = threshold;
  analyzer.boundary_threshold = boundary_threshold;
  analyzer.early_boundaries_ = std::move(stages.boundaries);
  return analyzer;
}

std::vector<std::string> TestQualityAnalyzer::generate_recommendations(
    double cyclomatic_ratio, const std::optional<BoundaryAnalysis>& boundary) const {
  std::vector<std::string> out;
  if (cyclomatic_ratio < threshold) add_complexity_points(out, *this, cyclomatic_ratio);
  add_complex_functions(out, source);
  if (boundary) add_missing_boundaries(out, *boundary);
  return out;
}

AnalysisResult TestQualityAnalyzer::analyze(bool check_boundaries) const {
  std::optional<BoundaryAnalysis> boundary_analysis;
  if (check_boundaries) {
    boundary_analysis = reported(early_boundaries_ ? *early_boundaries_
                                                   : boundaries_of(source.path, test.path, {}));
  }
  return conclude(std::move(boundary_analysis));
}

AnalysisResult TestQualityAnalyzer::conclude(
    std::optional<BoundaryAnalysis> boundary_analysis) const {
  AnalysisResult result;
  result.cyclomatic_ratio = ratio(test.total_cyclomatic, source.total_cyclomatic);
  result.cognitive_ratio = ratio(test.total_cognitive, source.total_cognitive);
  result.boundary_analysis = std::move(boundary_analysis);

  const bool boundary_failed = result.boundary_analysis &&
                               result.boundary_analysis->coverage_percentage <
                                   boundary_threshold * 100.0;
  const bool ratio_passed = result.cyclomatic_ratio >= threshold;
  result.passed = !boundary_failed && ratio_passed;
  if (!result.passed) {
    result.recommendations =
        generate_recommendations(result.cyclomatic_ratio, result.boundary_analysis);
  }

  result.test_file = test.path;
  result.source_file = source.path;
  result.threshold = threshold;
  result.boundary_threshold = boundary_threshold;
  result.test_function_count = test.functions.size();
  result.source_function_count = source.functions.size();
  result.test_cyclomatic = test.total_cyclomatic;
  result.source_cyclomatic = source.total_cyclomatic;
  result.test_cognitive = test.total_cognitive;
  result.source_cognitive = source.total_cognitive;
  return result;
}

}  // namespace tervo
