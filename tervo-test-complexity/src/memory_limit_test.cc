// Runs under an address-space limit, as in containers and CI runners with
// memory caps: a file whose tree cannot fit ends the run with an error that
// names it, never with an abort, and long before the limit itself.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "process_test_support.h"
#include "test_support.h"

namespace tervo {
namespace {

using testing::RunOptions;
using testing::run_checker;
using testing::TempDir;

// The child's address-space limit, and the peak resident size it must stay
// below.
struct Limits {
  rlim_t address_space;
  long peak_below_kib;
};

// Below 1 GiB of headroom the stages run one after the other. A run spends
// half of what the limit leaves, and a parse that outgrows its share is
// cancelled at its next progress check, so every run peaks well below the
// limit. A parse left to run on until the system refuses ends with the same
// error, but only once it has taken nearly all of the limit.
constexpr rlim_t kAddressSpace = 300'000'000;
constexpr Limits kOneAfterTheOther{kAddressSpace, kAddressSpace / 1024 * 3 / 4};

struct Row {
  const char* name;
  std::string test_file;
  std::string source_file;
  std::string error;
  int status;
  int runs = 1;
  // The hard limit, where it is above the soft one, the limits' address
  // space.
  std::optional<rlim_t> hard_limit = std::nullopt;
  std::optional<rlim_t> stack_limit = std::nullopt;
};

// The same run, several times: one outcome every time, whatever the timing
// of its threads.
void check_repeatedly(const Row& row, const Limits& limits = kOneAfterTheOther) {
  for (int run = 0; run < row.runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    RunOptions options;
    options.program = TERVO_UNINSTRUMENTED_BINARY;
    options.address_space_limit = limits.address_space;
    options.address_space_hard_limit = row.hard_limit;
    options.stack_limit = row.stack_limit;
    options.measure_peak = true;
    const auto result = run_checker({"tervo-test-complexity", row.test_file, row.source_file},
                                    options);
    EXPECT_EQ(result.err, row.error);
    EXPECT_EQ(result.status, row.status);
    if (row.status == 1) {
      EXPECT_EQ(result.out, "");
    } else {
      EXPECT_NE(result.out.find("Result: "), std::string::npos);
    }
    EXPECT_LT(result.peak_resident_kib, limits.peak_below_kib);
  }
}

TEST(MemoryLimit, FileWhoseTreeCannotFitEndsWithAnError) {
  TempDir dir;
  // Dense input: each ";" costs the tree hundreds of bytes, far beyond the
  // limit, while the file itself is small.
  const std::string dense = dir.write("dense.c", std::string(3'000'000, ';'));
  const std::string dense_test = dir.write("test_dense.c", std::string(3'000'000, ';'));
  const std::string small_dense = dir.write("small.c", std::string(30'000, ';'));
  const std::string test = dir.write("test_module.c", "void test_f(void) { f(0); }\n");
  const Row rows[] = {
      {"source too large", test, dense,
       "Error: Out of memory while analyzing file: " + dense + "\n", 1},
      {"test file too large", dense_test, test,
       "Error: Out of memory while analyzing file: " + dense_test + "\n", 1},
      {"both too large: the test file is named", dense_test, dense,
       "Error: Out of memory while analyzing file: " + dense_test + "\n", 1},
      {"what fits is analysed", test, small_dense, "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    check_repeatedly(row);
  }
}

// Pairs that fit, each file alone and one after the other, give their report
// every time: neither the boundary check nor the other file's parse beside
// it may take the memory a file needs.
TEST(MemoryLimit, PairsThatFitOneAfterTheOtherAlwaysReport) {
  TempDir dir;
  const std::string large_comment = testing::one_comment(80'000'000);
  const std::string comment = dir.write("test_comment.c", large_comment);
  const std::string comment_source = dir.write("comment.c", large_comment);
  const std::string semicolons = dir.write("semicolons.c", std::string(250'000, ';'));
  const std::string dense_test = dir.write("test_dense.c", std::string(200'000, ';'));
  const std::string dense_source = dir.write("dense.c", std::string(200'000, ';'));
  const std::string larger_test = dir.write("test_larger.c", std::string(500'000, ';'));
  const std::string larger_source = dir.write("larger.c", std::string(500'000, ';'));
  const Row rows[] = {
      {"a large comment in the test file, checked beside a dense source", comment, semicolons,
       "", 0, 3},
      // The boundary check lets go of one file's text before it reads the
      // other's: both at once do not fit.
      {"a large comment in each file", comment, comment_source, "", 0},
      {"two dense files of equal size", dense_test, dense_source, "", 0, 6},
      // The soft limit is the one that binds, the hard one unlimited: taken
      // side by side, as if there were no limit, this pair runs out.
      {"two larger dense files under a soft limit only", larger_test, larger_source, "", 0, 3,
       RLIM_INFINITY},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    check_repeatedly(row);
  }
}

// From 1 GiB of headroom the stages run side by side, and their shares add
// up to the budget, half of what the limit leaves. Two files whose trees each
// outgrow a share are cancelled and taken again one after the other, so the
// run holds one whole tree at a time and peaks at about that tree and what
// the allocator kept of a cancelled share. Shares that added up to more would
// let both trees be built at once, for a peak a third higher, which under a
// control group's limit is how a process gets killed.
TEST(MemoryLimit, StagesSideBySideHoldNoMoreThanTheBudget) {
  TempDir dir;
  const std::string test = dir.write("test_dense.c", std::string(2'200'000, ';'));
  const std::string source = dir.write("dense.c", std::string(2'200'000, ';'));
  constexpr rlim_t kSideBySideSpace = rlim_t{1'100'000} * 1024;
  constexpr Limits kSideBySide{kSideBySideSpace, kSideBySideSpace / 1024 * 7 / 10};
  check_repeatedly({"two dense files, each over its share", test, source, "", 0}, kSideBySide);
}

// A thread is given a stack as large as the stack limit, and one larger
// than the address space cannot be mapped: with over 1 GiB of headroom the
// stages would run side by side, but with no thread to be had they are taken
// one after the other, and the run reports as it would without threads.
TEST(MemoryLimit, StagesWithoutAThreadRunInOrder) {
  TempDir dir;
  const std::string test = dir.write("test_module.c", "void test_f(void) { f(0); }\n");
  const std::string source = dir.write("dense.c", std::string(200'000, ';'));
  constexpr rlim_t kSpace = rlim_t{1'500'000} * 1024;
  constexpr Limits kRoomForThreads{kSpace, kSpace / 1024 * 3 / 4};
  check_repeatedly({"a thread's stack larger than the address space", test, source, "", 0, 1,
                    std::nullopt, rlim_t{2} << 30},
                   kRoomForThreads);
}

}  // namespace
}  // namespace tervo
