#include "boundary.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "test_support.h"

namespace tervo {

static void PrintTo(const BoundaryValue& value, std::ostream* out) {
  *out << "{" << value.name << ", " << value.type_name << ", " << value.min << ", " << value.max
       << ", " << (value.check_adjacent ? "adjacent" : "ends only") << "}";
}

static void PrintTo(const PointerBoundary& pointer, std::ostream* out) {
  *out << "{" << pointer.name << ", " << pointer.pointer_type << "}";
}

namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

const std::string kTestdata = testing::testdata("boundary/");

BoundaryValue u8(const char* name) { return {name, "uint8_t", 0, 255, false}; }
BoundaryValue limit(const char* value, const char* label, int64_t min, int64_t max) {
  return {std::string("constant_") + value, label, min, max, true};
}
PointerBoundary const_char(const char* name) { return {name, "const char *"}; }
PointerBoundary plain_char(const char* name) { return {name, "char *"}; }

struct DetectionRow {
  const char* name;
  std::string source;
  std::vector<BoundaryValue> values;
  std::vector<PointerBoundary> pointers = {};
};

void expect_detection(const DetectionRow& row) {
  SCOPED_TRACE(row.name);
  BoundaryDetector detector;
  const auto returned = detector.detect_boundaries_in_text(row.source);
  ASSERT_TRUE(returned.has_value()) << returned.error().message;
  EXPECT_EQ(detector.boundary_values, row.values);
  EXPECT_EQ(*returned, detector.boundary_values);
  EXPECT_EQ(detector.pointer_boundaries, row.pointers);
}

// ---------------------------------------------------------------------------
// Declarations of fixed-width integers

TEST(DetectBoundaries, DeclarationScan) {
  const DetectionRow rows[] = {
      {"empty source", "", {}},
      {"nothing to find", "int main(void) { return 0; }", {}},
      {"uint8_t, and int8_t does not match inside it", "uint8_t count = 0;", {u8("count")}},
      {"uint32_t keeps its positive upper end", "uint32_t total;",
       {{"total", "uint32_t", 0, 4294967295, false}}},
      {"signed types check adjacent values", "int16_t t;", {{"t", "int16_t", -32768, 32767, true}}},
      {"every row of the type table",
       "uint16_t a; int32_t b; int8_t c;",
       {{"a", "uint16_t", 0, 65535, false},
        {"c", "int8_t", -128, 127, true},
        {"b", "int32_t", -2147483648, 2147483647, true}}},
      {"table rows first, then text order", "int8_t a; uint8_t b; uint8_t c;",
       {u8("b"), u8("c"), {"a", "int8_t", -128, 127, true}}},
      {"MAX_ and MIN_ names are skipped", "uint8_t MAX_COUNT = 10; int32_t MIN_TEMP;", {}},
      {"only the exact upper-case prefix is skipped",
       "uint8_t max_count; uint8_t MAXIMUM; uint8_t MAX; uint8_t Max_x;",
       {u8("max_count"), u8("MAXIMUM"), u8("MAX"), u8("Max_x")}},
      {"only the first name of a list", "uint8_t a, b;", {u8("a")}},
      {"only the parameter followed by a comma", "void f(uint8_t x, uint8_t y)", {u8("x")}},
      {"pointers, arrays and functions give nothing",
       "uint8_t *p; uint8_t buf[4]; uint8_t get(void);", {}},
      {"typedef names the type", "typedef uint8_t byte_t;", {u8("byte_t")}},
      {"declaration split over lines", "uint8_t\n    split\n    = 1;", {u8("split")}},
      {"declaration inside a comment", "/* uint8_t c; */", {u8("c")}},
      {"the same declaration twice gives two entries", "uint8_t n; uint8_t n;",
       {u8("n"), u8("n")}},
      {"types without a row give nothing", "uint64_t a; int64_t b; int c; short d; long e;", {}},
      {"type name must start a word", "myuint8_t v; xint32_t w;", {}},
      {"combining mark belongs to the name", "uint8_t cafe\u0301 = 1;", {u8("cafe\u0301")}},
      {"superscript two is not a word character", "uint8_t x\u00B2;", {}},
      {"no-break space separates", "uint8_t\u00A0nb;", {u8("nb")}},
      {"Mongolian vowel separator does not", "uint8_t\u180Emvs;", {}},
  };
  for (const DetectionRow& row : rows) expect_detection(row);
}

// ---------------------------------------------------------------------------
// Range checks and limit macros

TEST(DetectBoundaries, RangeAndLimitScan) {
  const DetectionRow rows[] = {
      {"greater than", "if (x > 100)", {limit("100", "range_check_upper", 99, 100)}},
      {"greater or equal", "if (x >= 100)", {limit("100", "range_check_upper", 99, 100)}},
      {"less or equal", "if (x <= 5)", {limit("5", "range_check_lower", 5, 6)}},
      {"literal first, less than", "if (0 < x)", {limit("0", "range_check_lower", 0, 1)}},
      {"literal first, greater or equal", "if (10 >= x)",
       {limit("10", "range_check_upper", 9, 10)}},
      {"both sides literals: row 1 before row 4", "if (5 > 3)",
       {limit("3", "range_check_upper", 2, 3), limit("5", "range_check_upper", 4, 5)}},
      {"only the comparison right after if (", "if (x > 5 || y < 2)",
       {limit("5", "range_check_upper", 4, 5)}},
      {"no sum, negative literal, equality or loop",
       "if (a + b > 5) if (x > -5) if (x == 5) while (x < 5)", {}},
      {"else if and #elif end in if", "else if (n > 7)\n#elif (n > 8)",
       {limit("7", "range_check_upper", 6, 7), limit("8", "range_check_upper", 7, 8)}},
      {"comparison split over lines", "if (\n  x\n  <\n  3)",
       {limit("3", "range_check_lower", 3, 4)}},
      {"leading zeros are decimal", "if (x > 010)", {limit("10", "range_check_upper", 9, 10)}},
      {"hexadecimal gives its leading zero", "if (x > 0x1F)",
       {limit("0", "range_check_upper", -1, 0)}},
      {"largest value, upper label", "if (x > 9223372036854775807)",
       {limit("9223372036854775807", "range_check_upper", kMax - 1, kMax)}},
      {"largest value, lower label saturates", "if (x < 9223372036854775807)",
       {limit("9223372036854775807", "range_check_lower", kMax, kMax)}},
      {"a value past int64_t is skipped", "if (x > 9223372036854775808) if (y > 1)",
       {limit("1", "range_check_upper", 0, 1)}},
      {"non-ASCII digits are skipped", "if (x > \u0663) if (x > 5\u0663)", {}},
      {"MAX macro", "#define MAX_LEN 64", {limit("64", "constant_max", 63, 64)}},
      {"MIN macro", "#define MIN_LEN 1", {limit("1", "constant_min", 1, 2)}},
      {"MIN anywhere in the name", "#define TIMEOUT_MINUTES 5",
       {limit("5", "constant_min", 5, 6)}},
      {"MIN_MAX gives the max entry first", "#define MIN_MAX 5",
       {limit("5", "constant_max", 4, 5), limit("5", "constant_min", 5, 6)}},
      {"lower case or parenthesised values give nothing",
       "#define max_len 8\n#define MAX_LEN (64)", {}},
      {"declarations come before limits", "if (x > 1) {}\nuint8_t v;",
       {u8("v"), limit("1", "range_check_upper", 0, 1)}},
  };
  for (const DetectionRow& row : rows) expect_detection(row);
}

// ---------------------------------------------------------------------------
// Character pointers

TEST(DetectBoundaries, PointerScan) {
  const DetectionRow rows[] = {
      {"const char pointer is listed once", "const char *msg;", {}, {const_char("msg")}},
      {"pointer to pointer", "int main(int argc, char **argv)", {}, {plain_char("argv")}},
      {"unsigned char pointer", "unsigned char *buf;", {}, {plain_char("buf")}},
      {"only the first of a list", "char *a, *b;", {}, {plain_char("a")}},
      {"char const and casts give nothing", "char const *p; x = (char *)p;", {}, {}},
      {"const after the star is taken as the name", "const char * const p;", {},
       {const_char("const")}},
      {"first occurrence wins", "char *s;\nconst char *s;", {}, {plain_char("s")}},
      {"distinct names in text order", "const char *s; char *t; char *s; char* u",
       {}, {const_char("s"), plain_char("t"), plain_char("u")}},
      {"char must start a word", "mychar *p; wchar_t *w;", {}, {}},
  };
  for (const DetectionRow& row : rows) expect_detection(row);
}

TEST(DetectBoundaries, SecondCallAppendsToBothLists) {
  BoundaryDetector detector;
  const auto first = detector.detect_boundaries_in_text("uint8_t a; char *p;");
  ASSERT_TRUE(first.has_value()) << first.error().message;
  const auto second = detector.detect_boundaries_in_text("uint8_t b; char *p;");
  ASSERT_TRUE(second.has_value()) << second.error().message;
  EXPECT_EQ(*second, (std::vector<BoundaryValue>{u8("a"), u8("b")}));
  EXPECT_EQ(detector.boundary_values, *second);
  EXPECT_EQ(detector.pointer_boundaries,
            (std::vector<PointerBoundary>{plain_char("p"), plain_char("p")}));
}

// ---------------------------------------------------------------------------
// Reading files

struct FileErrorRow {
  const char* name;
  std::string path;
  std::string message;
};

std::vector<FileErrorRow> file_error_rows() {
  return {
      {"missing file", kTestdata + "no_such_file.c", "No such file or directory (os error 2)"},
      {"directory", kTestdata, "Is a directory (os error 21)"},
      {"invalid UTF-8", kTestdata + "invalid_utf8.c", "stream did not contain valid UTF-8"},
  };
}

BoundaryDetector filled_detector() {
  BoundaryDetector detector;
  detector.boundary_values = {u8("kept")};
  detector.pointer_boundaries = {plain_char("kept")};
  return detector;
}

TEST(DetectBoundaries, UnreadableSourceFailsAndLeavesTheListsAlone) {
  for (const FileErrorRow& row : file_error_rows()) {
    SCOPED_TRACE(row.name);
    BoundaryDetector detector = filled_detector();
    const auto result = detector.detect_boundaries(row.path);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, row.message);
    EXPECT_EQ(detector.boundary_values, filled_detector().boundary_values);
    EXPECT_EQ(detector.pointer_boundaries, filled_detector().pointer_boundaries);
  }
}

TEST(AnalyzeTestCoverage, UnreadableTestFails) {
  for (const FileErrorRow& row : file_error_rows()) {
    SCOPED_TRACE(row.name);
    for (const BoundaryDetector& detector : {BoundaryDetector{}, filled_detector()}) {
      const auto result = detector.analyze_test_coverage(row.path);
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message, row.message);
    }
  }
}

TEST(BoundaryText, InvalidUtf8InMemoryFailsBeforeAnyScan) {
  const std::string text = "uint8_t a; char *p; 7 NULL \xFF";
  const std::string message =
      "Regular expression match failed: UTF-8 error: illegal byte (0xfe or 0xff)";
  BoundaryDetector detector = filled_detector();
  const auto detected = detector.detect_boundaries_in_text(text);
  ASSERT_FALSE(detected.has_value());
  EXPECT_EQ(detected.error().message, message);
  EXPECT_EQ(detector.boundary_values, filled_detector().boundary_values);
  EXPECT_EQ(detector.pointer_boundaries, filled_detector().pointer_boundaries);
  const auto analysed = detector.analyze_test_coverage_of_text(text);
  ASSERT_FALSE(analysed.has_value());
  EXPECT_EQ(analysed.error().message, message);
}

TEST(BoundaryFiles, PermissionDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  testing::TempDir dir;
  const std::string path = dir.write("unreadable.c", "uint8_t a;\n");
  std::filesystem::permissions(path, std::filesystem::perms::none);
  BoundaryDetector detector;
  const auto detected = detector.detect_boundaries(path);
  const auto analysed = detector.analyze_test_coverage(path);
  ASSERT_FALSE(detected.has_value());
  EXPECT_EQ(detected.error().message, "Permission denied (os error 13)");
  EXPECT_TRUE(detector.boundary_values.empty());
  ASSERT_FALSE(analysed.has_value());
  EXPECT_EQ(analysed.error().message, "Permission denied (os error 13)");
}

// ---------------------------------------------------------------------------
// Values written in the test

struct TestValuesRow {
  const char* name;
  std::string test;
  std::unordered_set<int64_t> values;
};

TEST(AnalyzeTestCoverage, CollectsDecimalAndHexadecimalValues) {
  const TestValuesRow rows[] = {
      {"no numbers", "void test(void) {}", {}},
      {"digits ending an identifier", "buf_255 x1", {255, 1}},
      {"array index", "arr[255]", {255}},
      {"suffixed or inner runs give nothing", "255U 100L test_255_x", {}},
      {"exponent gives its last run", "1e5", {5}},
      {"minus directly before digits", "x-1", {-1}},
      {"a space breaks the minus", "x - 1; - 128", {1, 128}},
      {"subtraction of literals", "5-3", {5, -3}},
      {"double minus", "--5", {-5}},
      {"leading zeros are decimal", "010", {10}},
      {"decimal point splits", "3.14", {3, 14}},
      {"hexadecimal and its decimal tail", "0x10", {10, 16}},
      {"hexadecimal is never negative", "-0x10", {10, 16}},
      {"hexadecimal of either case", "0xFF 0X1f", {255, 31}},
      {"sixteen F digits are too large", "0xFFFFFFFFFFFFFFFF", {}},
      {"largest hexadecimal", "0x7FFFFFFFFFFFFFFF", {kMax}},
      {"leading zeros past sixteen hexadecimal digits", "0x0000000000000000001", {1}},
      {"hexadecimal after a word character", "a0x10", {10}},
      {"hexadecimal before a word character", "0xFFu", {}},
      {"smallest int64_t", "-9223372036854775808", {kMin}},
      {"past int64_t either way", "9223372036854775808 -9223372036854775809", {}},
      {"runs holding other digits are skipped whole", "\u0663 12\u0663 \u066312", {}},
      {"combining mark continues the word", "1\u0301", {}},
      {"superscript two ends the word", "2\u00B2", {2}},
      {"repeated values count once", "7 7 7", {7}},
  };
  const BoundaryDetector detector;
  for (const TestValuesRow& row : rows) {
    SCOPED_TRACE(row.name);
    const auto analysis = detector.analyze_test_coverage_of_text(row.test);
    ASSERT_TRUE(analysis.has_value()) << analysis.error().message;
    EXPECT_EQ(analysis->test_values, row.values);
  }
}

struct SentinelRow {
  const char* name;
  std::string test;
  bool null;
  bool empty_string;
};

TEST(AnalyzeTestCoverage, FindsTheSentinels) {
  const SentinelRow rows[] = {
      {"neither", "assert(p != 0);", false, false},
      {"NULL as a word", "f(NULL)", true, false},
      {"NULL in a comment", "/* NULL */", true, false},
      {"lower case or inside a longer word", "null IS_NULL NULLABLE", false, false},
      {"combining mark extends the word", "NULL\u0301", false, false},
      {"empty literal", "f(\"\")", false, true},
      {"adjacent literals", "\"a\"\"b\"", false, true},
      {"escaped quote before a quote", "\"\\\"\"", false, true},
      {"quotes in a comment", "// \"\"", false, true},
      {"a space between quotes", "\" \"", false, false},
      {"both", "f(NULL, \"\")", true, true},
  };
  const BoundaryDetector detector;
  for (const SentinelRow& row : rows) {
    SCOPED_TRACE(row.name);
    const auto analysis = detector.analyze_test_coverage_of_text(row.test);
    ASSERT_TRUE(analysis.has_value()) << analysis.error().message;
    EXPECT_EQ(analysis->null_sentinel_tested, row.null);
    EXPECT_EQ(analysis->empty_string_sentinel_tested, row.empty_string);
  }
}

// ---------------------------------------------------------------------------
// Coverage and missing values

struct CoverageRow {
  const char* name;
  std::vector<BoundaryValue> values;
  std::vector<PointerBoundary> pointers;
  std::string test;
  std::vector<std::string> missing;
  double percentage;
};

TEST(AnalyzeTestCoverage, CountsExpectedValuesAndSentinels) {
  const BoundaryValue offset{"offset", "int8_t", -128, 127, true};
  const BoundaryValue five{"five", "range", 5, 5, false};
  const CoverageRow rows[] = {
      {"nothing expected", {}, {}, "1 2 3", {}, 100.0},
      {"neither end", {u8("count")}, {}, "", {"count (uint8_t): missing values [0, 255]"}, 0.0},
      {"both ends", {u8("count")}, {}, "0 255", {}, 100.0},
      {"adjacent values missing", {offset}, {}, "-128 127",
       {"offset (int8_t): missing values [-129, 128]"}, 50.0},
      {"range check", {limit("100", "range_check_upper", 99, 100)}, {}, "99 100",
       {"constant_100 (range_check_upper): missing values [98, 101]"}, 50.0},
      {"saturated neighbour stands twice",
       {limit("9223372036854775807", "range_check_upper", kMax - 1, kMax)}, {}, "",
       {"constant_9223372036854775807 (range_check_upper): missing values "
        "[9223372036854775805, 9223372036854775806, 9223372036854775807, 9223372036854775807]"},
       0.0},
      {"saturated neighbour found counts twice",
       {{"low", "int64", kMin, 0, true}}, {}, "-9223372036854775808",
       {"low (int64): missing values [0, 1]"}, 50.0},
      {"equal ends missing", {five}, {}, "", {"five (range): missing values [5, 5]"}, 0.0},
      {"equal ends found", {five}, {}, "5", {}, 100.0},
      {"no sentinel", {}, {const_char("msg")}, "",
       {"msg (const char *): missing sentinels [NULL, \"\"]"}, 0.0},
      {"NULL only: every pointer lacks the empty string", {},
       {const_char("msg"), plain_char("buf")}, "NULL",
       {"msg (const char *): missing sentinels [\"\"]", "buf (char *): missing sentinels [\"\"]"},
       50.0},
      {"both sentinels", {}, {plain_char("buf")}, "NULL \"\"", {}, 100.0},
      {"integer messages before pointer messages", {u8("a"), u8("b")}, {plain_char("p")}, "",
       {"a (uint8_t): missing values [0, 255]", "b (uint8_t): missing values [0, 255]",
        "p (char *): missing sentinels [NULL, \"\"]"},
       0.0},
      // Every boundary expects 2 or 4 values, so 1 of 3 shows as 2 of 6: the
      // quotient is the same double.
      {"2 of 6 divides before scaling", {u8("a"), five}, {plain_char("p")}, "0 255",
       {"five (range): missing values [5, 5]", "p (char *): missing sentinels [NULL, \"\"]"},
       33.33333333333333},
      {"8 of 10 is exactly 80", {u8("a"), u8("b"), u8("c"), u8("d"), five}, {}, "0 255",
       {"five (range): missing values [5, 5]"}, 80.0},
  };
  for (const CoverageRow& row : rows) {
    SCOPED_TRACE(row.name);
    BoundaryDetector detector;
    detector.boundary_values = row.values;
    detector.pointer_boundaries = row.pointers;
    const auto analysis = detector.analyze_test_coverage_of_text(row.test);
    ASSERT_TRUE(analysis.has_value()) << analysis.error().message;
    EXPECT_EQ(analysis->missing_tests, row.missing);
    EXPECT_EQ(analysis->coverage_percentage, row.percentage);
    EXPECT_EQ(analysis->boundary_values, row.values);
    EXPECT_EQ(analysis->pointer_boundaries, row.pointers);
  }
}

// ---------------------------------------------------------------------------
// A source and its test, from disk

TEST(BoundaryFiles, SensorDriverAndItsTest) {
  BoundaryDetector detector;
  const auto detected = detector.detect_boundaries(kTestdata + "sensor.c");
  ASSERT_TRUE(detected.has_value()) << detected.error().message;
  const std::vector<BoundaryValue> values = {
      u8("level"),
      {"offset", "int8_t", -128, 127, true},
      limit("200", "range_check_upper", 199, 200),
      limit("64", "constant_max", 63, 64),
  };
  EXPECT_EQ(*detected, values);
  const std::vector<PointerBoundary> pointers = {const_char("name"), plain_char("out")};
  EXPECT_EQ(detector.pointer_boundaries, pointers);

  const auto analysis = detector.analyze_test_coverage(kTestdata + "test_sensor.c");
  ASSERT_TRUE(analysis.has_value()) << analysis.error().message;
  EXPECT_EQ(analysis->boundary_values, values);
  EXPECT_EQ(analysis->pointer_boundaries, pointers);
  EXPECT_EQ(analysis->test_values,
            (std::unordered_set<int64_t>{0, 255, -129, -128, 127, 199, 200, 63}));
  EXPECT_TRUE(analysis->null_sentinel_tested);
  EXPECT_FALSE(analysis->empty_string_sentinel_tested);
  const std::vector<std::string> missing = {
      "offset (int8_t): missing values [128]",
      "constant_200 (range_check_upper): missing values [198, 201]",
      "constant_64 (constant_max): missing values [62, 64, 65]",
      "name (const char *): missing sentinels [\"\"]",
      "out (char *): missing sentinels [\"\"]",
  };
  EXPECT_EQ(analysis->missing_tests, missing);
  // 10 of 18 expected values and sentinels.
  EXPECT_EQ(analysis->coverage_percentage, 55.55555555555556);
  // The detector keeps its own lists.
  EXPECT_EQ(detector.boundary_values, values);
}

}  // namespace
}  // namespace tervo
