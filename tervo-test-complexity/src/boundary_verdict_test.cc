// End-to-end: a source line long enough to trouble a backtracking scan must
// not cost the boundary check, and so must not turn a FAIL into a PASS.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "process_test_support.h"
#include "test_support.h"

namespace tervo {
namespace {

using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;
using testing::read_testdata;

std::string repeat(std::string_view piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

struct VerdictRow {
  const char* name;
  std::string first_line;  // put before the fixture source
};

// The test matches the source's complexity but never tries level's ends, so
// only the boundary check can fail it.
TEST(BoundaryVerdict, UncheckedBoundaryFailsWhateverLineComesFirst) {
  const VerdictRow rows[] = {
      {"fixture as it is", ""},
      {"a #define of MAX 2,584 times", "#define " + repeat("MAX", 2584) + "\n"},
  };
  std::vector<std::string> reports;
  for (const VerdictRow& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    dir.write("level.c", row.first_line + read_testdata("boundary/unchecked_level.c"));
    dir.write("test_level.c", read_testdata("boundary/test_unchecked_level.c"));
    RunOptions options;
    options.working_directory = dir.path().string();
    const RunResult result = testing::run_checker(
        {"tervo-test-complexity", "--level", "error", "test_level.c", "level.c"}, options);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find("  1. level (uint8_t): missing values [0, 255]\n"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("Result: ✗ FAIL\n"), std::string::npos) << result.out;
    reports.push_back(result.out);
  }
  // The line adds no boundary and no function: the reports are the same.
  EXPECT_EQ(reports[0], reports[1]);
}

}  // namespace
}  // namespace tervo
