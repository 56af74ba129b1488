// Runs under an address-space limit, as in containers and CI runners with
// memory caps: a file whose tree cannot fit ends the run with an error that
// names it, never with an abort.
#include <gtest/gtest.h>

#include <string>

#include "process_test_support.h"
#include "test_support.h"

namespace tervo {
namespace {

using testing::RunOptions;
using testing::run_checker;
using testing::TempDir;

constexpr rlim_t kAddressSpace = 300'000'000;

TEST(MemoryLimit, FileWhoseTreeCannotFitEndsWithAnError) {
  TempDir dir;
  // Dense input: each ";" costs the tree hundreds of bytes, far beyond the
  // limit, while the file itself is small.
  const std::string dense = dir.write("dense.c", std::string(3'000'000, ';'));
  const std::string small_dense = dir.write("small.c", std::string(30'000, ';'));
  const std::string test = dir.write("test_module.c", "void test_f(void) { f(0); }\n");
  struct Row {
    const char* name;
    std::string test_file;
    std::string source_file;
    std::string error;
    int status;
  };
  const Row rows[] = {
      {"source too large", test, dense,
       "Error: Out of memory while analyzing file: " + dense + "\n", 1},
      {"test file too large", dense, test,
       "Error: Out of memory while analyzing file: " + dense + "\n", 1},
      {"both too large: the test file is named", dense, dense,
       "Error: Out of memory while analyzing file: " + dense + "\n", 1},
      {"what fits is analysed", test, small_dense, "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RunOptions options;
    options.program = TERVO_UNINSTRUMENTED_BINARY;
    options.address_space_limit = kAddressSpace;
    const auto result = run_checker({"tervo-test-complexity", row.test_file, row.source_file},
                                    options);
    EXPECT_EQ(result.err, row.error);
    EXPECT_EQ(result.status, row.status);
    if (row.status == 1) {
      EXPECT_EQ(result.out, "");
    } else {
      EXPECT_NE(result.out.find("Result: "), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace tervo
