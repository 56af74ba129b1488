// The analyses under a memory budget the test sets: whether the stages run
// side by side or one after the other, a pair ends the same way, and the
// error names the file whose stage did not fit.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "analyzer.h"
#include "boundary.h"
#include "file_io.h"
#include "memory_budget.h"
#include "test_support.h"

namespace tervo {
namespace {

using testing::declarations_in_comment;
using testing::least_fitting;
using testing::one_comment;
using testing::PipeWriter;
using testing::TempDir;

Result<TestQualityAnalyzer> create_within(const std::string& test, const std::string& source,
                                          uint64_t budget, bool side_by_side, bool check) {
  return TestQualityAnalyzer::create(
      test, source, 0.5, 0.8, AnalysisOptions{check, memory::Plan::fixed(budget, side_by_side)});
}

// "report" or the error's message.
std::string outcome(const Result<TestQualityAnalyzer>& analyzer) {
  return analyzer ? "report" : analyzer.error().message;
}

// The least budget that gives a report taking the stages one after the
// other.
uint64_t least_budget(const std::string& test, const std::string& source, bool check) {
  return least_fitting(1, [&](uint64_t budget) {
    return create_within(test, source, budget, false, check).has_value();
  });
}

std::string dense(size_t statements) { return std::string(statements, ';'); }

constexpr const char* kSmallSource = "int f(int x) { if (x > 5) return 1; return 0; }\n";
constexpr const char* kSmallTest = "void t(void) { f(5); f(6); }\n";

// A file whose tree takes the most is the one that does not fit one byte
// below the least budget, and running side by side changes nothing: a stage
// over its share is taken again after the others.
TEST(AnalysisBudget, OneByteBelowTheLeastBudgetNamesTheFileThatDidNotFit) {
  TempDir dir;
  const std::string small_test = dir.write("test_small.c", kSmallTest);
  const std::string small_source = dir.write("small.c", kSmallSource);
  const std::string dense_test = dir.write("test_dense.c", dense(5'000));
  const std::string dense_source = dir.write("dense.c", dense(5'000));
  const std::string other_dense = dir.write("other_dense.c", dense(5'000));
  const std::string declaring =
      dir.write("declaring.c", declarations_in_comment(1'000) + kSmallSource);
  // Tries the ends of every uint8_t, so the check lists only the `if` limit
  // as missing.
  const std::string covering_test =
      dir.write("test_covering.c", "void t(void) { f(0); f(255); }\n");
  struct Row {
    const char* name;
    std::string test;
    std::string source;
    bool check;
    std::string named;
  };
  const Row rows[] = {
      {"dense source", small_test, dense_source, true, dense_source},
      {"dense test file", dense_test, small_source, true, dense_test},
      {"dense source, no boundary check", small_test, dense_source, false, dense_source},
      // Each needs more than its share beside the other, and both fit one
      // after the other.
      {"both dense", dense_test, other_dense, true, other_dense},
      // The check, not a parse, needs the most: side by side it runs out of
      // its share and must be run again after the analyses.
      {"the check, finding the source's boundaries", covering_test, declaring, true, declaring},
      {"the check, listing what the test file misses", small_test, declaring, true, small_test},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const uint64_t least = least_budget(row.test, row.source, row.check);
    const std::string refused = "Out of memory while analyzing file: " + row.named;
    for (const bool side_by_side : {false, true}) {
      SCOPED_TRACE(side_by_side ? "side by side" : "one after the other");
      for (int repeat = 0; repeat < 3; ++repeat) {
        EXPECT_EQ(outcome(create_within(row.test, row.source, least, side_by_side, row.check)),
                  "report");
        const auto below = create_within(row.test, row.source, least - 1, side_by_side, row.check);
        EXPECT_EQ(outcome(below), refused);
        if (!below) {
          EXPECT_EQ(below.error().kind, ErrorKind::out_of_memory);
        }
      }
    }
  }
}

TEST(AnalysisBudget, SideBySideGivesTheSameAnalysesAsOneAfterTheOther) {
  TempDir dir;
  const std::string test = dir.write("test_module.c", dense(5'000) + kSmallTest);
  const std::string source = dir.write("module.c", dense(5'000) + "uint8_t level;\n" + kSmallSource);
  const uint64_t least = least_budget(test, source, true);
  for (const uint64_t budget : {least, least + least / 2, 4 * least}) {
    SCOPED_TRACE(budget);
    const auto in_order = create_within(test, source, budget, false, true);
    const auto beside = create_within(test, source, budget, true, true);
    ASSERT_TRUE(in_order && beside);
    EXPECT_EQ(in_order->test.functions, beside->test.functions);
    EXPECT_EQ(in_order->source.functions, beside->source.functions);
    const AnalysisResult a = in_order->analyze(true);
    const AnalysisResult b = beside->analyze(true);
    ASSERT_TRUE(a.boundary_analysis && b.boundary_analysis);
    EXPECT_EQ(a.boundary_analysis->missing_tests, b.boundary_analysis->missing_tests);
    EXPECT_EQ(a.recommendations, b.recommendations);
  }
}

// The boundary check finds the source's boundaries, then reads the test file
// again and collects its values; what does not fit names the file it was
// handling.
TEST(AnalysisBudget, TheBoundaryCheckNamesTheFileItWasReading) {
  TempDir dir;
  const std::string declarations = declarations_in_comment(5'000);
  std::string numbers = "/*";
  for (int i = 0; i < 5'000; ++i) numbers += " " + std::to_string(1'000'000 + i);
  numbers += " */\n";
  // Parsed, the comment costs little beside its bytes, and the source's
  // lists fit beside its text; beside the comment's bytes they do not.
  constexpr size_t kCommentBytes = 100'000;
  const std::string commented_test = dir.write("test_comment.c", one_comment(kCommentBytes));
  const std::string declaring_few = dir.write("c.c", declarations_in_comment(500));
  struct Row {
    const char* name;
    std::string test;
    std::string source;
    std::string named;
  };
  const std::string declaring_source = dir.write("declaring.c", declarations + kSmallSource);
  const std::string numbering_test = dir.write("test_numbering.c", numbers + kSmallTest);
  const Row rows[] = {
      {"boundaries found in the source", dir.write("test_a.c", kSmallTest), declaring_source,
       declaring_source},
      {"values collected from the test file", numbering_test,
       dir.write("b.c", "uint8_t level;\n" + std::string(kSmallSource)), numbering_test},
      {"the test file read again", commented_test, declaring_few, commented_test},
  };
  // That read is refused before any value is collected: what the detector
  // holds then, with the comment's bytes, passes the budget of the analyses.
  int64_t lists = 0;
  {
    const int64_t before = memory::held_bytes();
    BoundaryDetector detector;
    ASSERT_TRUE(detector.detect_boundaries(declaring_few));
    lists = memory::held_bytes() - before;
  }
  EXPECT_GT(static_cast<uint64_t>(lists) + kCommentBytes,
            least_budget(commented_test, declaring_few, false));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Just enough for the analyses: the check's own lists, with the text it
    // reads, then do not fit.
    const uint64_t analyses = least_budget(row.test, row.source, false);
    ASSERT_GT(least_budget(row.test, row.source, true), analyses);
    for (const bool side_by_side : {false, true}) {
      SCOPED_TRACE(side_by_side ? "side by side" : "one after the other");
      EXPECT_EQ(outcome(create_within(row.test, row.source, analyses, side_by_side, true)),
                "Out of memory while analyzing file: " + row.named);
      EXPECT_EQ(outcome(create_within(row.test, row.source, analyses, side_by_side, false)),
                "report");
    }
  }
}

// One after the other, the boundary check gets what the analyses left, so a
// test file whose analysis holds a lot leaves it less than it needs: a budget
// that fits the check alone, with half of what that analysis holds to spare,
// runs out.
TEST(AnalysisBudget, TheBoundaryCheckGetsWhatTheAnalysesLeft) {
  TempDir dir;
  // Long names, held by the test file's analysis, and no numbers for the
  // check to collect.
  std::string functions;
  const std::string long_name(1'000, 'n');
  for (int i = 0; i < 1'000; ++i) functions += "void t_" + long_name + "(void) {}\n";
  const std::string test = dir.write("test_long_names.c", functions);
  const std::string source = dir.write("declaring.c", declarations_in_comment(13'000));

  int64_t held = 0;
  {
    const int64_t before = memory::held_bytes();
    const auto analysis = analyze_file(test);
    ASSERT_TRUE(analysis);
    held = memory::held_bytes() - before;
  }
  const uint64_t check = least_fitting(64 * 1024, [&](uint64_t budget) {
    return !memory::within(budget, source, [&] {
      BoundaryDetector detector;
      if (detector.detect_boundaries(source)) (void)detector.analyze_test_coverage(test);
    });
  });
  // The analyses alone fit in what the check alone needs, so what runs out
  // below is the check.
  ASSERT_TRUE(create_within(test, source, check, false, false));
  const uint64_t budget = check + static_cast<uint64_t>(held) / 2;
  for (const bool side_by_side : {false, true}) {
    SCOPED_TRACE(side_by_side ? "side by side" : "one after the other");
    const auto analyzer = create_within(test, source, budget, side_by_side, true);
    EXPECT_FALSE(analyzer) << "a report";
    if (!analyzer) {
      EXPECT_EQ(analyzer.error().kind, ErrorKind::out_of_memory) << analyzer.error().message;
    }
  }
}

// The check lets the source's text go before it reads the test file's, so a
// budget of half as much again as either file fits it; both at once would not.
TEST(AnalysisBudget, TheBoundaryCheckHoldsOneFilesTextAtATime) {
  TempDir dir;
  constexpr size_t kFileBytes = 4'000'000;
  const std::string comment = one_comment(kFileBytes);
  const std::string test = dir.write("test_comment.c", comment);
  const std::string source = dir.write("comment.c", comment);
  for (const bool side_by_side : {false, true}) {
    SCOPED_TRACE(side_by_side ? "side by side" : "one after the other");
    EXPECT_EQ(outcome(create_within(test, source, kFileBytes * 3 / 2, side_by_side, true)),
              "report");
  }
}

// A run whose test file is the named pipe at `pipe`, fed `bytes`.
Result<TestQualityAnalyzer> create_with_piped_test(const std::string& pipe,
                                                   const std::string& bytes,
                                                   const std::string& source, uint64_t budget) {
  PipeWriter writer(pipe, bytes);
  auto analyzer = create_within(pipe, source, budget, true, true);
  writer.finish();
  return analyzer;
}

// A comment of 1 MB, a little less than the 1 MiB a pipe's growing buffer
// ends at, so that a second copy of its bytes would show.
constexpr size_t kPipeSizedComment = 1'000'000;

// A pipe is read once, and its bytes kept for the boundary check are moved
// from the read, never copied: the run needs no more than reading the pipe.
TEST(AnalysisBudget, APipesBytesAreHeldOnce) {
  TempDir dir;
  const std::string pipe = dir.fifo("test_piped.c");
  const std::string comment = one_comment(kPipeSizedComment);
  const std::string source = dir.write("small.c", kSmallSource);
  const uint64_t read = least_fitting(1, [&](uint64_t budget) {
    PipeWriter writer(pipe, comment);
    const bool fits = !memory::within(budget, pipe, [&] { (void)read_file(pipe); });
    writer.finish();
    return fits;
  });
  const uint64_t run = least_fitting(1, [&](uint64_t budget) {
    return create_with_piped_test(pipe, comment, source, budget).has_value();
  });
  EXPECT_LE(run, read + 64 * 1024);
}

// The piped test file's bytes stay held for the boundary check, so the
// source, taken after it, gets what the budget leaves: a budget that fits
// the pair of regular files with half the pipe's bytes to spare cannot
// also hold them.
TEST(AnalysisBudget, TheSourceAfterAPipedTestFileGetsWhatIsLeft) {
  TempDir dir;
  const std::string comment = one_comment(kPipeSizedComment);
  const std::string regular_test = dir.write("test_comment.c", comment);
  const std::string pipe = dir.fifo("test_piped.c");
  const std::string source = dir.write("dense.c", dense(40'000));
  const uint64_t regular = least_budget(regular_test, source, true);
  // The source's tree, not the pipe's read, sets that budget.
  ASSERT_GT(regular, 2 * comment.size());
  EXPECT_EQ(outcome(create_with_piped_test(pipe, comment, source, regular + comment.size() / 2)),
            "Out of memory while analyzing file: " + source);
  EXPECT_EQ(outcome(create_with_piped_test(pipe, comment, source, regular + 2 * comment.size())),
            "report");
}

// A parse past the limit is given up at its next progress check rather than
// left to build the whole tree.
TEST(AnalysisBudget, AParseIsCancelledAtTheLimit) {
  const std::string text = dense(200'000);
  Result<FileAnalysis> analysis = std::unexpected(Error{});
  const auto refused = memory::within(64 * 1024, "dense.c", [&] {
    analysis = analyze_source("dense.c", text);
  });
  EXPECT_EQ(refused, "dense.c");
  ASSERT_FALSE(analysis);
  EXPECT_EQ(analysis.error().message, "Out of memory while analyzing file: dense.c");
}

// Bytes that reads have returned to the process so far, on any thread, those
// that have ended too; nothing when the kernel keeps no such count.
std::optional<uint64_t> bytes_read_so_far() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t bytes = 0;
  if (!(io >> key >> bytes) || key != "rchar:") return std::nullopt;
  return bytes;
}

// Side by side, each stage is held to its share of the budget, three eighths
// for either file and two for the boundary check, and one that needs more is
// taken again after the others. The report is the same either way, but a
// stage taken again reads its file once more. Counting opens with inotify
// would not do: it merges an open with one just before it, and the source's
// analysis and the check open the source at the same time.
TEST(AnalysisBudget, SideBySideEachStageIsHeldToItsShare) {
  if (!bytes_read_so_far()) GTEST_SKIP() << "the kernel does not count the bytes a process reads";
  TempDir dir;
  const std::string small_test = dir.write("test_small.c", kSmallTest);
  const std::string small_source = dir.write("small.c", kSmallSource);
  const std::string dense_test = dir.write("test_dense.c", dense(5'000));
  const std::string dense_source = dir.write("dense.c", dense(5'000));
  const std::string declaring =
      dir.write("declaring.c", declarations_in_comment(1'000) + kSmallSource);
  struct Row {
    const char* name;
    std::string test;
    std::string source;
    bool check;
    uint64_t eighths;             // the stage's share of the budget
    std::string read;             // read by the stage; far larger than all else the run reads
    uint64_t reads;               // how often a run reads it when no stage is taken again
    std::function<void()> stage;  // the stage's work alone
  };
  const Row rows[] = {
      {"the test file's analysis", dense_test, small_source, false, 3, dense_test, 1,
       [&] { (void)analyze_file(dense_test); }},
      {"the source's analysis", small_test, dense_source, false, 3, dense_source, 1,
       [&] { (void)analyze_file(dense_source); }},
      // Its source is read by the source's analysis too.
      {"the boundary check", small_test, declaring, true, 2, declaring, 2,
       [&] {
         BoundaryDetector detector;
         if (detector.detect_boundaries(declaring)) {
           (void)detector.analyze_test_coverage(small_test);
         }
       }},
  };
  constexpr uint64_t kStep = 1024;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const uint64_t need = least_fitting(kStep, [&](uint64_t budget) {
      return !memory::within(budget, row.read, row.stage);
    });
    // Far enough from the need that an allocator rounding a few blocks
    // differently changes nothing, and near enough to catch a share a few
    // percent off.
    const uint64_t margin = need / 32;
    const uint64_t size = std::filesystem::file_size(row.read);
    struct Share {
      const char* name;
      uint64_t bytes;
      uint64_t reads;
    };
    // `need` may lie up to a step above the least that fits.
    const Share shares[] = {
        {"a share a little under the need", need - kStep - margin, row.reads + 1},
        {"a share a little over the need", need + margin, row.reads},
    };
    for (const Share& share : shares) {
      SCOPED_TRACE(share.name);
      // The least budget whose share holds `share.bytes`.
      const uint64_t budget = (share.bytes + row.eighths - 1) / row.eighths * 8;
      for (int repeat = 0; repeat < 3; ++repeat) {
        const auto before = bytes_read_so_far();
        const std::string ended =
            outcome(create_within(row.test, row.source, budget, true, row.check));
        const auto after = bytes_read_so_far();
        ASSERT_TRUE(before && after);
        EXPECT_EQ(ended, "report");
        EXPECT_EQ((*after - *before) / size, share.reads)
            << "times read with a budget of " << budget << " for a need of " << need;
      }
    }
  }
}

}  // namespace
}  // namespace tervo
