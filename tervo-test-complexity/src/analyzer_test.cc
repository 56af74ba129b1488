/*
 * Tests the per-file complexity analysis and the test-against-source verdict built on it. The
 * first group runs analyze_file and analyze_source on fixture files and generated sources. It
 * checks function names, line spans, cyclomatic and cognitive values, totals and error messages,
 * including trees too deep for a recursive walk and files past 32-bit offsets. The second group
 * fills a TestQualityAnalyzer by hand, calls conclude with an optional BoundaryAnalysis, and
 * checks the verdict and the exact recommendation lines in order: shortfall and hints, complex
 * functions, then missing boundary values. The last tests build analyzers from real files with
 * create and analyze, checking that a failed boundary check only warns on stderr and that checking
 * beside the parses changes nothing.
 */
#include "analyzer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "complexity.h"
#include "registry.h"
#include "syntax_tree.h"
#include "test_support.h"
#include "tree_sitter/parser.h"

namespace tervo {

// Failed comparisons show the fields, not raw bytes.
static void PrintTo(const FunctionMetrics& function, std::ostream* out) {
  *out << "{" << function.name << ", lines " << function.start_line << "-" << function.end_line
       << ", cyclomatic " << function.cyclomatic << ", cognitive " << function.cognitive << "}";
}

namespace {

using testing::TempDir;
using testing::testdata;

// Keeps the names in the order the analysis reports its functions, so a comparison also checks the
// count, the file order and any repeated "unknown".
std::vector<std::string> names_of(const FileAnalysis& analysis) {
  std::vector<std::string> names;
  for (const auto& function : analysis.functions) names.push_back(function.name);
  return names;
}

// ---------------------------------------------------------------------------
// analyze_file

TEST(AnalyzeFile, EmptyFileHasNoFunctions) {
  // An empty file is a success, not an error: no functions, and both totals stay zero.
  auto analysis = analyze_file(testdata("analyzer/empty.c"));
  ASSERT_TRUE(analysis) << analysis.error().message;
  EXPECT_TRUE(analysis->functions.empty());
  EXPECT_EQ(analysis->total_cyclomatic, 0u);
  EXPECT_EQ(analysis->total_cognitive, 0u);
}

TEST(AnalyzeFile, OneLineFunction) {
  const std::string path = testdata("analyzer/one_line.c");
  auto analysis = analyze_file(path);
  ASSERT_TRUE(analysis) << analysis.error().message;
  // The path is reported exactly as it was passed in.
  EXPECT_EQ(analysis->path, path);
  ASSERT_EQ(analysis->functions.size(), 1u);
  // Fields in order: name, start line, end line, cyclomatic, cognitive. A function without
  // branches scores cyclomatic 1 and cognitive 0.
  EXPECT_EQ(analysis->functions[0], (FunctionMetrics{"main", 1, 1, 1, 0}));
  EXPECT_EQ(analysis->total_cyclomatic, 1u);
  EXPECT_EQ(analysis->total_cognitive, 0u);
}

TEST(AnalyzeFile, NestedDefinitionFollowsItsParentAndCountsTwice) {
  struct Row {
    const char* file;
    std::vector<FunctionMetrics> functions;
    uint32_t total_cyclomatic;
    uint32_t total_cognitive;
  };
  // Definitions come in pre-order, a parent before the ones nested in it, and a parent's values
  // include the nested bodies. So in the first row the totals count the inner if twice: cyclomatic
  // 2 + 2 + 1 = 5 and cognitive 1 + 1 + 0 = 2. The second row gives 3 + 2 + 2 = 7 and 1 + 1 + 1 =
  // 3.
  const Row rows[] = {
      {"analyzer/nested_functions.c",
       {
           {"outer", 1, 7, 2, 1},  // the inner if counts here too
           {"inner", 2, 5, 2, 1},
           {"second", 9, 9, 1, 0},
       },
       5, 2},
      {"analyzer/nested_in_boolean_run.c",
       {
           {"f", 2, 12, 3, 1},
           {"g", 4, 9, 2, 1},  // through h, which the run reaches from above it
           {"h", 5, 7, 2, 1},
       },
       7, 3},
  };
  for (const Row& row : rows) {
    // One TEST covers several fixtures, so the trace names the file in any failure.
    SCOPED_TRACE(row.file);
    auto analysis = analyze_file(testdata(row.file));
    ASSERT_TRUE(analysis) << analysis.error().message;
    EXPECT_EQ(analysis->functions, row.functions);
    EXPECT_EQ(analysis->total_cyclomatic, row.total_cyclomatic);
    EXPECT_EQ(analysis->total_cognitive, row.total_cognitive);
  }
}

TEST(AnalyzeFile, NamesComeFromCDeclaratorsOnly) {
  struct Row {
    const char* file;
    std::vector<std::string> names;
  };
  // Only an identifier directly under a C function declarator gives a name. Any other shape falls
  // back to "unknown", so a real function named "unknown" looks the same as one with no name.
  // Grammars whose function nodes have a different kind report no functions at all.
  const Row rows[] = {
      {"analyzer/names.c",
       {"main", "dup_text", "make_grid",
        "unknown",  // returns a function pointer: only a parenthesized declarator inside
        "unknown",  // parenthesized name
        "unknown",  // literally named so
        "split_head"}},
      // Qualified names, class members and reference declarators name nothing.
      {"analyzer/names.cpp", {"unknown", "unknown", "unknown"}},
      // Grammars without C declarators still have "function_definition".
      {"analyzer/functions.py", {"unknown", "unknown"}},
      {"analyzer/functions.php", {"unknown"}},
      {"analyzer/functions.lua", {"unknown"}},
      {"analyzer/functions.scala", {"unknown"}},
      // Grammars with other kinds for functions yield none.
      {"analyzer/Functions.java", {}},
      {"analyzer/functions.go", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    auto analysis = analyze_file(testdata(row.file));
    ASSERT_TRUE(analysis) << analysis.error().message;
    EXPECT_EQ(names_of(*analysis), row.names);
  }
}

// A nested declarator that names "unknown" cannot be told from one that names
// nothing, so the search goes on past it.
TEST(AnalyzeSource, NestedUnknownNameLetsTheSearchGoOn) {
  struct Row {
    const char* name;
    const char* source;
    const char* expected;
  };
  // First row: the nested declarator yields "unknown", which counts as no name, so the identifier
  // after it is used. Second row: the nested name is kept and the later identifier is ignored.
  // Third row: "unknown" sits directly under the declarator and is returned as it stands. The
  // sources only need to parse into these declarator shapes.
  const Row rows[] = {
      {"nested unknown, identifier after it", "int unknown(void)(int) real {}", "real"},
      {"nested name, identifier after it", "int known(void)(int) real {}", "known"},
      {"unknown directly under the declarator", "int *unknown(void) real {}", "unknown"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Analyses text in memory, with no file read.
    auto analysis = analyze_source("x.c", row.source);
    ASSERT_TRUE(analysis) << analysis.error().message;
    ASSERT_EQ(analysis->functions.size(), 1u);
    EXPECT_EQ(analysis->functions[0].name, row.expected);
  }
}

// Definitions nested n deep, each holding the next in the block of an
// "if (a && b)": the one at depth d (0 outermost) holds m = n - d ifs, the
// k-th of them at nesting k, so its cyclomatic is 1 + 2m and its cognitive
// the sum of k + 2 over k < m.
TEST(AnalyzeSource, ThousandsOfNestedDefinitionsMatchTheirClosedForm) {
  constexpr uint32_t kLevels = 3000;
  std::string source;
  for (uint32_t d = 0; d < kLevels; ++d) {
    source += "int f" + std::to_string(d) + "(int a, int b) {\n  if (a && b) {\n";
  }
  // Two closing lines per level, innermost first, all of them after every opening line.
  for (uint32_t d = 0; d < kLevels; ++d) source += "  }\n}\n";
  auto analysis = analyze_source("nested.c", source);
  ASSERT_TRUE(analysis) << analysis.error().message;
  // All 3000 definitions are found, even though each one sits inside the block of the one before.
  ASSERT_EQ(analysis->functions.size(), kLevels);
  uint32_t total_cyclomatic = 0;
  uint32_t total_cognitive = 0;
  for (uint32_t d = 0; d < kLevels; ++d) {
    // m is the number of ifs inside f<d>, counting its own and those of all deeper definitions.
    const uint32_t m = kLevels - d;
    // End line: the 2 * kLevels opening lines, then the closing pairs of its m levels, so f2999
    // ends on 6002. Cyclomatic: each if and each "&&" adds 1, giving 1 + 2m. Cognitive: the k-th
    // if scores k + 2, so the sum is m(m + 1)/2 + m; for m = 2 that is 2 + 3 = 5. The uint64_t
    // casts compute the line numbers in a wide type.
    const FunctionMetrics expected{"f" + std::to_string(d), 2 * uint64_t{d} + 1,
                                   2 * uint64_t{kLevels} + 2 * uint64_t{kLevels - d}, 1 + 2 * m,
                                   m * (m + 1) / 2 + m};
    ASSERT_EQ(analysis->functions[d], expected) << "depth " << d;
    // The file totals must equal the sums of the per-definition values, so each nested body counts
    // once for every definition that encloses it.
    total_cyclomatic += expected.cyclomatic;
    total_cognitive += expected.cognitive;
  }
  EXPECT_EQ(analysis->total_cyclomatic, total_cyclomatic);
  EXPECT_EQ(analysis->total_cognitive, total_cognitive);
}

// The one walk against measuring each definition found by visit_functions
// on its own, on every fixture of every grammar.
TEST(AnalyzeFile, OneWalkMatchesMeasuringEachDefinitionAlone) {
  std::vector<std::string> paths;
  // Keeps only files the registry maps to a grammar, so fixtures such as notes.txt are skipped.
  for (const char* dir : {"analyzer", "boundary", "e2e"}) {
    for (const auto& entry : std::filesystem::directory_iterator(testdata(dir))) {
      if (registry::language_for_file(entry.path().string()) != nullptr) {
        paths.push_back(entry.path().string());
      }
    }
  }
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    auto analysis = analyze_file(path);
    ASSERT_TRUE(analysis) << analysis.error().message;
    auto bytes = read_file_bytes(path);
    ASSERT_TRUE(bytes) << bytes.error().message;
    const std::string& source = *bytes;
    // Parses a second time with the registry's grammar for the path, so visit_functions sees the
    // same tree kinds the analyzer sees.
    const ts::Parser parser(ts_parser_new());
    ts_parser_set_language(parser.get(), registry::language_for_file(path));
    const ts::Tree tree(ts_parser_parse_string(parser.get(), nullptr, source.data(),
                                               static_cast<uint32_t>(source.size())));
    std::vector<FunctionMetrics> expected;
    visit_functions(ts_tree_root_node(tree.get()), [&](TSNode node) {
      // Tree-sitter rows count from 0 and the reported lines count from 1, hence the + 1. Each
      // definition is measured on its own with the complexity functions.
      expected.push_back({"", uint64_t{ts_node_start_point(node).row} + 1,
                          uint64_t{ts_node_end_point(node).row} + 1,
                          complexity::calculate_mccabe_complexity(node, source),
                          complexity::calculate_cognitive_complexity(node, source)});
    });
    // Matching sizes mean the walk and visit_functions agree on which nodes are definitions and in
    // what order.
    ASSERT_EQ(analysis->functions.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      // visit_functions yields only nodes, so the name is taken from the analysis and only lines
      // and complexities are compared.
      expected[i].name = analysis->functions[i].name;
      EXPECT_EQ(analysis->functions[i], expected[i]);
    }
  }
}

// Grammars the registry does not carry: one built for a newer or an older
// parser is refused before it is set.
TEST(AnalyzeSource, RefusesGrammarsOfOtherVersions) {
  const TSLanguage* c = registry::language_for_file("x.c");
  ASSERT_NE(c, nullptr);
  for (const uint32_t version : {12u, 16u}) {
    SCOPED_TRACE(version);
    // Copies the C grammar and changes only its abi_version. 12 falls below and 16 above the 13 to
    // 15 range named in the message.
    TSLanguage other = *c;
    other.abi_version = version;
    auto analysis = analyze_source_with_grammar("x.c", "int f(void) { return 0; }", &other);
    // The grammar is refused with an error before any parse.
    ASSERT_FALSE(analysis);
    EXPECT_EQ(analysis.error().message, "Incompatible language version " +
                                            std::to_string(version) +
                                            ". Expected minimum 13, maximum 15");
  }
}

TEST(AnalyzeFile, LinesSpanTheWholeDefinition) {
  auto analysis = analyze_file(testdata("analyzer/names.c"));
  ASSERT_TRUE(analysis) << analysis.error().message;
  // split_head is the last definition in names.c, as the name test shows.
  const FunctionMetrics& split = analysis->functions.back();
  EXPECT_EQ(split.name, "split_head");
  // The span covers the whole definition node, from the line of its first token to the line of its
  // closing brace, here 7 to 11.
  EXPECT_EQ(split.start_line, 7u);
  EXPECT_EQ(split.end_line, 11u);
}

TEST(AnalyzeFile, CarriageReturnsDoNotStartLines) {
  TempDir dir;
  const std::string path = dir.write("crlf.c", "int a(void)\r{\r\n  return 0;\r\n}\r\n");
  auto analysis = analyze_file(path);
  ASSERT_TRUE(analysis) << analysis.error().message;
  ASSERT_EQ(analysis->functions.size(), 1u);
  EXPECT_EQ(analysis->functions[0].start_line, 1u);
  EXPECT_EQ(analysis->functions[0].end_line, 3u);
}

TEST(AnalyzeFile, InvalidUtf8IdentifierIsPassedOver) {
  TempDir dir;
  // The bytes still parse; the name search skips an identifier it cannot show.
  const std::string path = dir.write("latin1.c", "int caf\xe9(void) { return 0; }\nint ok(void) { if (1) return 1; return 0; }\n");
  auto analysis = analyze_file(path);
  ASSERT_TRUE(analysis) << analysis.error().message;
  ASSERT_EQ(analysis->functions.size(), 2u);
  EXPECT_EQ(analysis->functions[1].name, "ok");
  EXPECT_EQ(analysis->functions[1].cyclomatic, 2u);
}

TEST(AnalyzeFile, Errors) {
  TempDir dir;
  const std::string directory_c = (dir.path() / "module.c").string();
  // A directory with a .c name passes the grammar lookup and then fails on reading.
  std::filesystem::create_directory(directory_c);
  const std::string missing = (dir.path() / "missing.c").string();
  // Never created, so reading fails before the unknown extension is looked at.
  const std::string missing_txt = (dir.path() / "notes.txt").string();
  const std::string readable_txt = testdata("analyzer/notes.txt");
  struct Row {
    const char* name;
    std::string path;
    std::string message;
  };
  const Row rows[] = {
      {"missing file", missing, "No such file or directory (os error 2)"},
      // The read comes first, so an unknown extension still fails on reading.
      {"missing file, unknown extension", missing_txt, "No such file or directory (os error 2)"},
      {"readable file, unknown extension", readable_txt,
       "Unsupported language for file: " + readable_txt},
      {"directory", directory_c, "Is a directory (os error 21)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto analysis = analyze_file(row.path);
    ASSERT_FALSE(analysis);
    EXPECT_EQ(analysis.error().message, row.message);
  }
}

// 2^32 bytes is one more than 4294967295, the largest byte offset the uint32_t length passed to
// the parser can hold, so the size check fails before the file is read.
TEST(AnalyzeFile, RefusesFilesBeyondTheParsersOffsets) {
  TempDir dir;
  const std::string path = (dir.path() / "huge.c").string();
  {
    // The scope closes the stream, leaving an empty file before it is resized.
    std::ofstream create(path);
  }
  // Sparse: no disk space or reading is needed to show the limit.
  std::filesystem::resize_file(path, uint64_t{1} << 32);
  auto analysis = analyze_file(path);
  ASSERT_FALSE(analysis);
  EXPECT_EQ(analysis.error().message,
            "File too large: " + path + " (4294967296 bytes, the limit is 4294967295 bytes)");
}

// Each of these trees is deeper than any call stack allows for a recursive
// walk; the results must still be those of the pre-order description.
TEST(AnalyzeFile, VeryDeepTreesAreAnalysedToTheEnd) {
  constexpr int kDepth = 200'000;
  TempDir dir;

  std::string chain = "int chain(int x) {\n  if (x == 0) { return 0; }\n";
  for (int i = 1; i <= kDepth; ++i) chain += "  else if (x == " + std::to_string(i) + ") { return 1; }\n";
  chain += "  return 2;\n}\nint after(void) { return 0; }\n";

  std::string expression = "int deep(int a) {\n  return ";
  // kDepth "&&" operators, each inside the right operand of the one before, give a right-leaning
  // tree kDepth levels deep.
  for (int i = 0; i < kDepth; ++i) expression += "a && (";
  expression += "a";
  expression.append(kDepth, ')');
  expression += ";\n}\n";

  std::string stars = "int ";
  // Each "*" wraps the declarator once more, so the function's name lies 100000 levels below its
  // definition.
  stars.append(kDepth / 2, '*');
  stars += "stars(void) { return 0; }\n";

  struct Row {
    const char* name;
    std::string source;
    std::vector<FunctionMetrics> expected;
  };
  const Row rows[] = {
      {"else-if chain",
       chain,
       {{"chain", 1, uint64_t{kDepth} + 4, kDepth + 2, kDepth + 1},
        {"after", uint64_t{kDepth} + 5, uint64_t{kDepth} + 5, 1, 0}}},
      // One run of "&&" however deep: cognitive counts it once.
      {"nested expression", expression, {{"deep", 1, 3, kDepth + 1, 1}}},
      {"pointer stars", stars, {{"stars", 1, 1, 1, 0}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The first four characters, "else", "nest" and "poin", give each row its own .c file.
    const std::string path = dir.write(std::string(row.name).substr(0, 4) + ".c", row.source);
    auto analysis = analyze_file(path);
    ASSERT_TRUE(analysis) << analysis.error().message;
    EXPECT_EQ(analysis->functions, row.expected);
  }
}

}  // namespace
}  // namespace tervo

namespace tervo {
namespace {

// ---------------------------------------------------------------------------
// TestQualityAnalyzer

struct Totals {
  // Field order is test cyclomatic, source cyclomatic, test cognitive, source cognitive, which is
  // the order the brace-initialised rows below follow.
  uint32_t test_cyclomatic, source_cyclomatic, test_cognitive, source_cognitive;
};

// Fills an analyzer without reading any files, so conclude can be run on chosen totals. Test
// functions stay empty unless a test sets them.
TestQualityAnalyzer analyzer_with(Totals totals, double threshold = 0.70,
                                  double boundary_threshold = 0.80,
                                  std::vector<FunctionMetrics> source_functions = {}) {
  TestQualityAnalyzer analyzer;
  analyzer.test.path = "Test/test_module.c";
  analyzer.source.path = "Src/module.c";
  analyzer.test.total_cyclomatic = totals.test_cyclomatic;
  analyzer.test.total_cognitive = totals.test_cognitive;
  analyzer.source.total_cyclomatic = totals.source_cyclomatic;
  analyzer.source.total_cognitive = totals.source_cognitive;
  analyzer.source.functions = std::move(source_functions);
  analyzer.threshold = threshold;
  analyzer.boundary_threshold = boundary_threshold;
  return analyzer;
}

// Carries only what conclude reads from a boundary analysis: the coverage percentage and n missing
// messages named v1 to vn.
BoundaryAnalysis coverage_of(double percentage, int missing_messages = 0) {
  BoundaryAnalysis analysis;
  analysis.coverage_percentage = percentage;
  for (int i = 1; i <= missing_messages; ++i) {
    analysis.missing_tests.push_back("v" + std::to_string(i) + " (uint8_t): missing values [0, 255]");
  }
  return analysis;
}

const std::vector<std::string> kConsiderAdding = {
    "Consider adding:",
    "  - Edge case tests (boundary values, overflow scenarios)",
    "  - Error path tests (invalid inputs, error conditions)",
    "  - State transition tests (different initial conditions)",
    "  - Parametrized tests or loops in test code",
};

// The missing-values group for coverage_of()'s messages, first five listed.
std::vector<std::string> missing_group(int messages) {
  // The header starts with "\n", so the blank line before it is part of the string itself.
  std::vector<std::string> lines = {"\nMissing boundary value tests:"};
  // Numbers at most five messages, starting from 1.
  for (int i = 1; i <= std::min(messages, 5); ++i) {
    lines.push_back("  " + std::to_string(i) + ". v" + std::to_string(i) +
                    " (uint8_t): missing values [0, 255]");
  }
  // For twelve messages, five are listed, then "... and 7 more".
  if (messages > 5) lines.push_back("  ... and " + std::to_string(messages - 5) + " more");
  return lines;
}

// The shortfall line always comes first, followed by the fixed hint lines.
std::vector<std::string> with_hints(std::string first) {
  std::vector<std::string> lines = {std::move(first)};
  lines.insert(lines.end(), kConsiderAdding.begin(), kConsiderAdding.end());
  return lines;
}

TEST(TestQualityAnalyzer, RatioVerdictAndComplexityPoints) {
  struct Row {
    const char* name;
    Totals totals;
    double threshold;
    bool passed;
    std::vector<std::string> recommendations;
  };
  // The gap comes from the cyclomatic ratio. In the second row 5/10 gives 19, while the cognitive
  // 3/8 would give 32. The points are the two shortfalls, each test total below threshold times
  // source total, added and then halved with truncation. A shortfall of 1 + 0 gives 0. A zero
  // source total reads as ratio 1.0, and a negative shortfall counts as 0. In the last row, two
  // shortfalls of 4294967295 add to 4294967294, which halves to 2147483647.
  const Row rows[] = {
      {"ratio equal to the threshold passes", {7, 10, 0, 0}, 0.70, true, {}},
      // (0.70 - 0.5) * 100.0 lies just below 20 and truncates.
      {"gap truncates", {5, 10, 3, 8}, 0.70, false,
       with_hints("Add ~2 more complexity points to tests (19 percentage points below threshold)")},
      {"a shortfall of one halves to nothing", {6, 10, 0, 0}, 0.70, false,
       with_hints("Add ~0 more complexity points to tests (9 percentage points below threshold)")},
      {"no source functions: ratio 1.0", {4, 0, 9, 0}, 1.5, false,
       with_hints("Add ~0 more complexity points to tests (50 percentage points below threshold)")},
      {"need clamps at the unsigned range", {0, UINT32_MAX, 0, 0}, 2.0, false,
       with_hints("Add ~2147483647 more complexity points to tests (200 percentage points below threshold)")},
      // Two shortfalls near the top of the range wrap when added, then halve.
      {"shortfalls wrap before halving", {0, UINT32_MAX, 0, UINT32_MAX}, 1.0, false,
       with_hints("Add ~2147483647 more complexity points to tests (100 percentage points below threshold)")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // With no boundary analysis, the ratio alone decides the verdict.
    const AnalysisResult result = analyzer_with(row.totals, row.threshold).conclude(std::nullopt);
    EXPECT_EQ(result.passed, row.passed);
    EXPECT_EQ(result.recommendations, row.recommendations);
  }
}

TEST(TestQualityAnalyzer, ResultCarriesTotalsPathsAndThresholds) {
  // The function counts come from the vector sizes, not the totals. The test functions' own
  // cyclomatic 1 + 2 differs from the total 3, yet the total is what the result reports.
  TestQualityAnalyzer analyzer = analyzer_with({3, 4, 5, 6}, 0.5, 0.25, {{"f", 1, 2, 4, 6}});
  analyzer.test.functions = {{"t1", 1, 1, 1, 0}, {"t2", 2, 2, 2, 5}};
  const AnalysisResult result = analyzer.conclude(std::nullopt);
  EXPECT_EQ(result.test_file, "Test/test_module.c");
  EXPECT_EQ(result.source_file, "Src/module.c");
  EXPECT_EQ(result.test_function_count, 2u);
  EXPECT_EQ(result.source_function_count, 1u);
  EXPECT_EQ(result.test_cyclomatic, 3u);
  EXPECT_EQ(result.source_cyclomatic, 4u);
  EXPECT_EQ(result.test_cognitive, 5u);
  EXPECT_EQ(result.source_cognitive, 6u);
  EXPECT_DOUBLE_EQ(result.cyclomatic_ratio, 0.75);
  EXPECT_DOUBLE_EQ(result.cognitive_ratio, 5.0 / 6.0);
  EXPECT_EQ(result.threshold, 0.5);
  EXPECT_EQ(result.boundary_threshold, 0.25);
  EXPECT_FALSE(result.boundary_analysis);
  EXPECT_TRUE(result.passed);
}

const std::string kComplexHeader = "\nComplex functions needing thorough tests:";

// The recommendations for a source of `functions` when the ratio passes and
// coverage fails without a missing value to list.
std::vector<std::string> failing_on_coverage(const std::vector<FunctionMetrics>& functions) {
  // 10 against 10 passes the ratio, and 50 % fails the 0.80 threshold with no message to list.
  // That leaves the complex-function group as the only recommendations.
  const AnalysisResult result =
      analyzer_with({10, 10, 0, 0}, 0.70, 0.80, functions).conclude(coverage_of(50.0));
  EXPECT_FALSE(result.passed);
  return result.recommendations;
}

// Forty functions of one complexity, named f00 to f39 in file order: more
// ties than a sort keeps in order by chance (small ranges are sorted by
// insertion, which is stable).
std::vector<FunctionMetrics> forty_ties() {
  // Each function spans eight lines, so f<i> covers 8i + 1 to 8i + 8, and every one has cyclomatic
  // 7, above the cut-off of 5.
  std::vector<FunctionMetrics> functions;
  for (uint64_t i = 0; i < 40; ++i) {
    const std::string name = (i < 10 ? "f0" : "f") + std::to_string(i);
    functions.push_back({name, 8 * i + 1, 8 * i + 8, 7, 0});
  }
  return functions;
}

TEST(TestQualityAnalyzer, ComplexFunctionsAreSortedStablyAndCapped) {
  struct Row {
    const char* name;
    std::vector<FunctionMetrics> functions;
    std::vector<std::string> expected;
  };
  // Above 5 are g 15, b 12, d 12, e 9, a 8, f 7 and c 6. Sorted by descending complexity, with
  // ties kept in file order, and cut to five, that leaves g, b, d, e, a; five itself, at 5, is
  // never listed.
  const Row rows[] = {
      {"largest first, ties in file order",
       {
           {"a", 1, 2, 8, 0},  {"b", 3, 4, 12, 0}, {"c", 5, 6, 6, 0}, {"d", 7, 8, 12, 0},
           {"e", 9, 10, 9, 0}, {"f", 11, 12, 7, 0}, {"g", 13, 14, 15, 0}, {"five", 15, 16, 5, 0},
       },
       {
           kComplexHeader,
           "  - g() [complexity: 15] at lines 13-14",
           "  - b() [complexity: 12] at lines 3-4",
           "  - d() [complexity: 12] at lines 7-8",
           "  - e() [complexity: 9] at lines 9-10",
           "  - a() [complexity: 8] at lines 1-2",
       }},
      {"forty ties: the first five of the file",
       forty_ties(),
       {
           kComplexHeader,
           "  - f00() [complexity: 7] at lines 1-8",
           "  - f01() [complexity: 7] at lines 9-16",
           "  - f02() [complexity: 7] at lines 17-24",
           "  - f03() [complexity: 7] at lines 25-32",
           "  - f04() [complexity: 7] at lines 33-40",
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(failing_on_coverage(row.functions), row.expected);
  }
}

// A function is listed once its cyclomatic complexity passes 5, whatever
// failed the verdict.
TEST(TestQualityAnalyzer, ComplexFunctionsStartAboveFive) {
  struct Row {
    const char* name;
    std::vector<FunctionMetrics> functions;
    std::vector<std::string> recommendations;
  };
  // Cognitive is 4 in every row, and only cyclomatic decides the listing.
  const Row rows[] = {
      {"only function at 5", {{"five", 1, 9, 5, 4}}, {}},
      {"only function at 6", {{"six", 1, 9, 6, 4}}, {kComplexHeader, "  - six() [complexity: 6] at lines 1-9"}},
      {"5 beside 6", {{"five", 1, 9, 5, 4}, {"six", 10, 19, 6, 4}},
       {kComplexHeader, "  - six() [complexity: 6] at lines 10-19"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(failing_on_coverage(row.functions), row.recommendations);
  }
}

TEST(TestQualityAnalyzer, BoundaryVerdictAndMissingValues) {
  struct Row {
    const char* name;
    double boundary_threshold;
    BoundaryAnalysis boundary;
    bool passed;
    std::vector<std::string> recommendations;
  };
  // Coverage passes when the percentage reaches threshold times 100; equality passes. A passing
  // verdict drops the missing list even when messages exist. A failing one lists them only below
  // 80 %, and an empty list has no header.
  const Row rows[] = {
      {"coverage at the threshold passes", 0.80, coverage_of(80.0, 1), true, {}},
      // The list is shown below a fixed 80 %, not below the threshold.
      {"fails at 85 % under 0.90, no list", 0.90, coverage_of(85.0, 2), false, {}},
      {"fails at exactly 80 % under 0.90, no list", 0.90, coverage_of(80.0, 2), false, {}},
      {"just under 80 % lists", 0.90, coverage_of(79.99, 2), false, missing_group(2)},
      {"exactly five messages", 0.80, coverage_of(50.0, 5), false, missing_group(5)},
      {"six messages", 0.80, coverage_of(50.0, 6), false, missing_group(6)},
      {"twelve messages", 0.80, coverage_of(50.0, 12), false, missing_group(12)},
      {"no messages, no header", 0.80, coverage_of(0.0, 0), false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // 10 against 10 passes the ratio, so only boundary coverage can fail.
    const AnalysisResult result =
        analyzer_with({10, 10, 0, 0}, 0.70, row.boundary_threshold).conclude(row.boundary);
    EXPECT_EQ(result.passed, row.passed);
    EXPECT_EQ(result.recommendations, row.recommendations);
    // The boundary analysis passed in is carried into the result whether it passed or failed.
    ASSERT_TRUE(result.boundary_analysis);
  }
}

TEST(TestQualityAnalyzer, RatioFailureBelowLowerBoundaryThresholdShowsAllGroups) {
  // Coverage 75 % passes a 0.70 boundary threshold but is still listed.
  const AnalysisResult result =
      analyzer_with({5, 10, 0, 0}, 0.70, 0.70, {{"hot", 1, 9, 6, 4}, {"warm", 10, 19, 7, 1}})
          .conclude(coverage_of(75.0, 6));
  std::vector<std::string> expected =
      with_hints("Add ~1 more complexity points to tests (19 percentage points below threshold)");
  const std::vector<std::string> complex = {
      "\nComplex functions needing thorough tests:",
      "  - warm() [complexity: 7] at lines 10-19",
      "  - hot() [complexity: 6] at lines 1-9",
  };
  expected.insert(expected.end(), complex.begin(), complex.end());
  const std::vector<std::string> missing = missing_group(6);
  expected.insert(expected.end(), missing.begin(), missing.end());
  EXPECT_FALSE(result.passed);
  EXPECT_EQ(result.recommendations, expected);
  // 1 shortfall line, 5 hints, 3 complex lines, then a header with five numbered lines and "...
  // and 1 more": 16.
  EXPECT_EQ(result.recommendations.size(), 16u);
}

TEST(TestQualityAnalyzer, PassHasNoRecommendations) {
  // A ratio of 2.0 passes, and a boundary threshold of 0 passes any coverage. Despite the complex
  // function and three missing messages, a passing verdict brings no recommendations.
  const AnalysisResult result =
      analyzer_with({20, 10, 0, 0}, 0.70, 0.0, {{"hot", 1, 9, 9, 4}}).conclude(coverage_of(10.0, 3));
  EXPECT_TRUE(result.passed);
  EXPECT_TRUE(result.recommendations.empty());
}

TEST(TestQualityAnalyzer, CreateReturnsTheFirstError) {
  TempDir dir;
  const std::string source = dir.write("module.c", "int f(void) { return 0; }\n");
  const std::string test = dir.write("test_module.txt", "x\n");
  // The test path comes first. When both files fail, the test file's error is returned.
  auto both_bad = TestQualityAnalyzer::create(test, (dir.path() / "gone.c").string(), 0.7, 0.8);
  ASSERT_FALSE(both_bad);
  EXPECT_EQ(both_bad.error().message, "Unsupported language for file: " + test);

  // With a readable test, the missing source's read error is the one returned.
  auto source_bad = TestQualityAnalyzer::create(source, (dir.path() / "gone.c").string(), 0.7, 0.8);
  ASSERT_FALSE(source_bad);
  EXPECT_EQ(source_bad.error().message, "No such file or directory (os error 2)");
}

TEST(TestQualityAnalyzer, FailedBoundaryCheckWarnsAndGoesOn) {
  TempDir dir;
  // "x > 5" matches a range check and gives one limit boundary. The source declares no fixed-width
  // variable.
  const std::string source = dir.write("module.c", "int f(int x) { if (x > 5) return 1; return 0; }\n");
  const std::string test = dir.write("test_module.c", "void t(void) { f(5); f(6); }\n");
  auto analyzer = TestQualityAnalyzer::create(test, source, 0.5, 0.8);
  ASSERT_TRUE(analyzer) << analyzer.error().message;

  // analyze(true) runs the boundary step, which reads both files again as text.
  const AnalysisResult checked = analyzer->analyze(true);
  ASSERT_TRUE(checked.boundary_analysis);
  EXPECT_EQ(checked.boundary_analysis->boundary_values.size(), 1u);

  // The source goes bad after parsing: the boundary step reads it as text.
  dir.write("module.c", "int f(int x) { if (x > 5) return 1; return 0; } /* \xff */\n");
  ::testing::internal::CaptureStderr();
  const AnalysisResult unchecked = analyzer->analyze(true);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Warning: Boundary analysis failed: stream did not contain valid UTF-8\n");
  EXPECT_FALSE(unchecked.boundary_analysis);
  // Test cyclomatic 1 against source 2 meets the 0.5 threshold, and with no boundary analysis
  // nothing else can fail.
  EXPECT_TRUE(unchecked.passed);  // the ratio alone decides now

  ::testing::internal::CaptureStderr();
  // analyze(false) skips the boundary step entirely: no warning and no analysis.
  const AnalysisResult off = analyzer->analyze(false);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(off.boundary_analysis);
}

}  // namespace
}  // namespace tervo

namespace tervo {
namespace {

// Checked beside the parses or after them, the boundaries come out the same,
// a failed check included; a failed analysis leaves no warning behind.
TEST(TestQualityAnalyzer, BoundaryCheckBesideTheParsesGivesTheSameOutcome) {
  TempDir dir;
  // The uint8_t declaration adds a 0 to 255 boundary beside the "x > 5" limit, and the test writes
  // 5, 6 and 255.
  const std::string source = dir.write("module.c", "uint8_t level;\nint f(int x) { if (x > 5) return 1; return 0; }\n");
  const std::string test = dir.write("test_module.c", "void t(void) { f(5); f(6); f(255); }\n");
  // The byte in the comment is not valid UTF-8, so the boundary step fails in both orders, and its
  // warnings must match.
  const std::string bad_source = dir.write("bad.c", "int f(void) { return 0; } /* \xff */\n");
  const std::string unsupported = dir.write("notes.txt", "uint8_t x;\n");
  struct Row {
    const char* name;
    std::string test;
    std::string source;
  };
  const Row rows[] = {
      {"boundaries found", test, source},
      {"source not valid UTF-8", test, bad_source},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Indexed by the early flag: 0 checks after the parses, 1 checks beside them.
    std::string warnings[2];
    AnalysisResult results[2];
    for (const bool early : {false, true}) {
      // The fifth argument runs the boundary check beside the parses.
      auto analyzer = TestQualityAnalyzer::create(row.test, row.source, 0.5, 0.8, early);
      ASSERT_TRUE(analyzer) << analyzer.error().message;
      ::testing::internal::CaptureStderr();
      results[early] = analyzer->analyze(true);
      warnings[early] = ::testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(warnings[0], warnings[1]);
    EXPECT_EQ(results[0].passed, results[1].passed);
    EXPECT_EQ(results[0].recommendations, results[1].recommendations);
    ASSERT_EQ(results[0].boundary_analysis.has_value(), results[1].boundary_analysis.has_value());
    if (results[0].boundary_analysis) {
      EXPECT_EQ(results[0].boundary_analysis->boundary_values,
                results[1].boundary_analysis->boundary_values);
      EXPECT_EQ(results[0].boundary_analysis->missing_tests,
                results[1].boundary_analysis->missing_tests);
      EXPECT_EQ(results[0].boundary_analysis->coverage_percentage,
                results[1].boundary_analysis->coverage_percentage);
    }
  }

  ::testing::internal::CaptureStderr();
  // The unsupported test file makes create fail. A boundary check started beside the parses prints
  // nothing in that case.
  auto failed = TestQualityAnalyzer::create(unsupported, source, 0.5, 0.8, true);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Unsupported language for file: " + unsupported);
}

}  // namespace
}  // namespace tervo
