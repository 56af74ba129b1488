/*
 * Tests BoundaryDetector, mostly through tables of rows that each run on a fresh detector: the
 * declaration, range-check, limit-macro and character-pointer scans of a source, the file errors,
 * the numbers and sentinels gathered from a test, and the coverage percentage and missing-value
 * messages built from them. One group of tests feeds very long generated lines and expects exactly
 * what short inputs would give. Another group compiles greedy patterns through
 * with_unicode_classes and checks that both scans agree with them on hand-picked and random texts.
 * The shared helpers expect_detection and expect_same_as_plain check both the returned list and
 * the detector's own members.
 */
#include "boundary.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include "test_support.h"
#include "unicode_regex.h"

namespace tervo {

// GoogleTest finds PrintTo by argument-dependent lookup in the type's namespace, so a failed
// comparison prints these fields instead of raw bytes.
static void PrintTo(const BoundaryValue& value, std::ostream* out) {
  *out << "{" << value.name << ", " << value.type_name << ", " << value.min << ", " << value.max
       << ", " << (value.check_adjacent ? "adjacent" : "ends only") << "}";
}

// Does the same for pointer entries, so mismatched pointer lists print their names and types.
static void PrintTo(const PointerBoundary& pointer, std::ostream* out) {
  *out << "{" << pointer.name << ", " << pointer.pointer_type << "}";
}

namespace {

// These are the saturation ends: expected values at the extremes of int64_t stay at these numbers
// instead of overflowing.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// The prefix ends in a slash, so the rows can append a file name to it directly; the bare prefix
// also serves as the directory case of file_error_rows.
const std::string kTestdata = testing::testdata("boundary/");

// Unsigned types expect only their two ends, so check_adjacent is false.
BoundaryValue u8(const char* name) { return {name, "uint8_t", 0, 255, false}; }
// Builds the expected entry for a range check or a limit macro: the literal text goes after
// "constant_", the label becomes type_name, and adjacent values are always checked. For example,
// limit("100", "range_check_upper", 99, 100) stands for "if (x > 100)".
BoundaryValue limit(const char* value, const char* label, int64_t min, int64_t max) {
  return {std::string("constant_") + value, label, min, max, true};
}
// Builds the expected entry for a pointer whose declaration begins with const char.
PointerBoundary const_char(const char* name) { return {name, "const char *"}; }
// Builds the expected entry for any other char pointer, including unsigned char and char **.
PointerBoundary plain_char(const char* name) { return {name, "char *"}; }

// One table row for the scans. The pointers member defaults to empty, so integer rows can leave it
// out.
struct DetectionRow {
  const char* name;
  std::string source;
  std::vector<BoundaryValue> values;
  std::vector<PointerBoundary> pointers = {};
};

// Uses a fresh detector for every row, because detect_boundaries_in_text appends to the detector's
// lists rather than replacing them. It checks that the member list matches the row, that the
// returned copy equals the member, and that the pointer list matches the row.
void expect_detection(const DetectionRow& row) {
  SCOPED_TRACE(row.name);
  BoundaryDetector detector;
  const auto returned = detector.detect_boundaries_in_text(row.source);
  // A fatal assertion in a helper returns only from the helper, so the caller's loop still goes on
  // to the next row.
  ASSERT_TRUE(returned.has_value()) << returned.error().message;
  EXPECT_EQ(detector.boundary_values, row.values);
  EXPECT_EQ(*returned, detector.boundary_values);
  EXPECT_EQ(detector.pointer_boundaries, row.pointers);
}

// ---------------------------------------------------------------------------
// Declarations of fixed-width integers

TEST(DetectBoundaries, DeclarationScan) {
  // Each row of the type table is matched over the whole text before the next row begins, so
  // results come in table order (uint8_t, uint16_t, uint32_t, int8_t, int16_t, int32_t) and then
  // in text order. For "uint16_t a; int32_t b; int8_t c;" this gives a, c, b. A name counts only
  // when one of ; = , follows it. In "uint8_t a, b" the b has no type word before it, and in
  // "f(uint8_t x, uint8_t y)" the y is followed by ")".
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
  // An upper label (> or >=, or a MAX macro) expects [n - 1, n], and a lower label expects [n, n +
  // 1]. For "if (x <= 5)" this gives 5 and 6, and for "0x1F" only the leading 0 is read, which
  // gives -1 and 0. With "5 > 3" the variable-first row reads 3 and the literal-first row reads 5,
  // in that order. A literal past int64_t fails to parse and is dropped. A run that holds a
  // non-ASCII digit is dropped whole rather than cut down to its ASCII part.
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
  // A name is captured as the first word after the stars, which is why "const char * const p"
  // yields "const" and a cast followed by ")" yields nothing. Within one scan, entries are
  // deduplicated by name alone, so a second declaration with a different pointer type is dropped.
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

// Deduplication covers one call only, so p appears twice after two calls. The returned value is
// the whole accumulated list, not just the new entries.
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
  // One path that cannot be read, with the exact message the call must return.
  const char* name;
  std::string path;
  std::string message;
};

// These three failures are shared by the tests of detect_boundaries and analyze_test_coverage, so
// both reading paths must report the same message for each.
std::vector<FileErrorRow> file_error_rows() {
  return {
      {"missing file", kTestdata + "no_such_file.c", "No such file or directory (os error 2)"},
      {"directory", kTestdata, "Is a directory (os error 21)"},
      {"invalid UTF-8", kTestdata + "invalid_utf8.c", "stream did not contain valid UTF-8"},
  };
}

// Starts with non-empty lists, so a failed call that cleared them or appended to them would show
// up in the comparison.
BoundaryDetector filled_detector() {
  BoundaryDetector detector;
  detector.boundary_values = {u8("kept")};
  detector.pointer_boundaries = {plain_char("kept")};
  return detector;
}

// A failed read must return before anything is appended. Comparing against a new filled_detector()
// shows the lists are byte-for-byte what they were.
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
    // analyze_test_coverage is const and must fail the same way whether or not the detector holds
    // boundaries.
    for (const BoundaryDetector& detector : {BoundaryDetector{}, filled_detector()}) {
      const auto result = detector.analyze_test_coverage(row.path);
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message, row.message);
    }
  }
}

// The invalid byte comes last, after a declaration, a pointer, a number and NULL. Any scan that
// ran over the valid prefix first would therefore have appended entries, and the unchanged lists
// show that no scan ran. The message is the regex engine's, because text already in memory is not
// read from a file.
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

// The file is written and then stripped of every permission. Both calls must fail with the
// system's message, and the detector's lists must stay empty.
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
  // One test text and the set of integers the analysis must collect from it.
  const char* name;
  std::string test;
  std::unordered_set<int64_t> values;
};

// A decimal value is a run of digits that ends at a word boundary, with a directly preceding minus
// sign taken as part of it. So "255U" gives nothing, "1e5" gives only 5, and "5-3" gives 5 and -3.
// A hexadecimal value must begin and end at word boundaries and is never negative; its digits
// after "x" may still yield a separate decimal value, as 10 does in "0x10". Each value must fit in
// int64_t, otherwise it is dropped.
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

// One test text and whether each of the two sentinels counts as present.
struct SentinelRow {
  const char* name;
  std::string test;
  bool null;
  bool empty_string;
};

// NULL counts only as a whole upper-case word. The empty string counts wherever two quote
// characters stand next to each other, even across adjacent literals, after an escaped quote, or
// inside a comment.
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
  // Preset boundaries and a test text, with the expected messages and percentage.
  const char* name;
  std::vector<BoundaryValue> values;
  std::vector<PointerBoundary> pointers;
  std::string test;
  std::vector<std::string> missing;
  double percentage;
};

// A boundary expects min and max, plus min - 1 and max + 1 when check_adjacent is set, and a
// pointer expects NULL and "". The percentage is found over expected times 100, or 100 when
// nothing is expected. Neighbours saturate at the int64_t ends and stay as separate entries. For
// "low", the expected values are kMin, kMin, 0 and 1; finding kMin matches two of the four, which
// gives 50.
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
  // The lists are set directly instead of being detected, so each row controls exactly what is
  // expected. The analysis must also carry copies of both lists.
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
  // The expected lists are in scan order: declarations by type row (level as uint8_t, then offset
  // as int8_t), then range checks, then macros.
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
  // Each message lists only the expected values absent from the test: offset lacks 128 of its
  // four, constant_64 has only 63 of [62, 63, 64, 65], and both pointers have NULL but not "".
  const std::vector<std::string> missing = {
      "offset (int8_t): missing values [128]",
      "constant_200 (range_check_upper): missing values [198, 201]",
      "constant_64 (constant_max): missing values [62, 64, 65]",
      "name (const char *): missing sentinels [\"\"]",
      "out (char *): missing sentinels [\"\"]",
  };
  // The 10 found are level 2, offset 3, constant_200 2, constant_64 1, and one NULL for each
  // pointer. The 18 expected are 2 + 4 + 4 + 4 + 2 + 2.
  EXPECT_EQ(analysis->missing_tests, missing);
  // 10 of 18 expected values and sentinels.
  EXPECT_EQ(analysis->coverage_percentage, 55.55555555555556);
  // The detector keeps its own lists.
  EXPECT_EQ(detector.boundary_values, values);
}

// ---------------------------------------------------------------------------
// Long lines built to make a backtracking scan give up or crawl

// A long text as pieces, each repeated so many times; built only when its
// row runs, so that the rows do not all hold their texts at once.
using Pieces = std::vector<std::pair<std::string, size_t>>;

// Concatenates each piece the given number of times, in order. For example, {{"if(", 1}, {" ", 3}}
// builds "if(   ".
std::string build(const Pieces& pieces) {
  std::string text;
  for (const auto& [piece, times] : pieces) {
    if (piece.size() == 1) {
      text.append(times, piece[0]);  // one call: appends are slow under the sanitizers
    } else {
      for (size_t i = 0; i < times; ++i) text += piece;
    }
  }
  return text;
}

// A greedy pattern that backtracks once per character of a run this long
// exhausts PCRE2's default match limit.
constexpr size_t kLong = 10'000'000;

// A row whose source is built from pieces only when its row runs.
struct HostileDetectionRow {
  const char* name;
  Pieces source;
  std::vector<BoundaryValue> values;
  std::vector<PointerBoundary> pointers = {};
};

// Each text is long enough to exhaust the default match limit under greedy backtracking, yet every
// row expects exactly what its short form would give, with no error. A long run without its ending
// (no [;=,] after a name, no value after a MAX name, no comparison after "if(") must give nothing.
// A word glued to the front of a type or char leaves no word boundary, so those also give nothing.
TEST(DetectBoundaries, HostileLinesGiveWhatTheDefinitionsGive) {
  const HostileDetectionRow rows[] = {
      {"#define of MAX 2,584 times", {{"#define ", 1}, {"MAX", 2584}}, {}},
      {"the same with a value", {{"#define ", 1}, {"MAX", 2584}, {" 7", 1}},
       {limit("7", "constant_max", 6, 7)}},
      {"MIN at the end of the MAXes", {{"#define ", 1}, {"MAX", 2584}, {"MIN 7", 1}},
       {limit("7", "constant_max", 6, 7), limit("7", "constant_min", 7, 8)}},
      {"long macro name without MAX", {{"#define ", 1}, {"x", kLong}, {" 5", 1}}, {}},
      {"long macro name ending in MAX", {{"#define ", 1}, {"x", kLong}, {"MAX 5", 1}},
       {limit("5", "constant_max", 4, 5)}},
      {"#define MAX and blanks with no value", {{"#define MAX", 1}, {" ", kLong}, {";", 1}}, {}},
      {"uint8_t, blanks and a word with no end",
       {{"uint8_t", 1}, {" ", kLong / 2}, {"x", kLong / 2}}, {}},
      {"uint8_t, blanks and a name", {{"uint8_t", 1}, {" ", kLong}, {"n;", 1}}, {u8("n")}},
      {"long word before uint8_t", {{"x", kLong}, {"uint8_t a;", 1}}, {}},
      {"long word, a blank, uint8_t", {{"x", kLong}, {" uint8_t a;", 1}}, {u8("a")}},
      {"if( and blanks", {{"if(", 1}, {" ", kLong}}, {}},
      {"if( and blanks before a check", {{"if(", 1}, {" ", kLong}, {"x > 3", 1}},
       {limit("3", "range_check_upper", 2, 3)}},
      {"if( and a word with no comparison", {{"if(", 1}, {"x", kLong}}, {}},
      {"if( and digits with no comparison", {{"if(", 1}, {"7", kLong}}, {}},
      {"long literal of leading zeros", {{"if(", 1}, {"0", kLong}, {"1 < x", 1}},
       {limit("1", "range_check_lower", 1, 2)}},
      {"if( again and again", {{"if(", kLong / 3}}, {}},
      {"char and stars with no name", {{"char", 1}, {"*", kLong}, {";", 1}}, {}},
      {"char and stars before a name", {{"char", 1}, {"*", kLong}, {"p", 1}}, {},
       {plain_char("p")}},
      {"const and blanks before char", {{"const", 1}, {" ", kLong}, {"char *s", 1}}, {},
       {const_char("s")}},
      {"long word before char", {{"x", kLong}, {"char *p;", 1}}, {}},
  };
  for (const HostileDetectionRow& row : rows) {
    expect_detection({row.name, build(row.source), row.values, row.pointers});
  }
}

struct HostileValuesRow {
  const char* name;
  Pieces test;
  std::unordered_set<int64_t> values;
};

// A digit run followed by a letter or a combining mark has no word boundary, so it gives nothing.
// Among many minus signs only the last attaches, which gives -5. Many leading zeros still parse to
// 42, and after "0x" to 31.
TEST(AnalyzeTestCoverage, HostileLinesGiveWhatTheDefinitionsGive) {
  const HostileValuesRow rows[] = {
      {"a million digits then a letter", {{"1", 1'000'000}, {"x", 1}}, {}},
      {"a million digits then a combining mark", {{"1", 1'000'000}, {"\u0301", 1}}, {}},
      {"long run of zeros before a value", {{"0", kLong}, {"42", 1}}, {42}},
      {"long run of zeros then a letter", {{"0", kLong}, {"42x", 1}}, {}},
      {"minus signs before a digit", {{"-", kLong}, {"5", 1}}, {-5}},
      {"0x and hexadecimal digits then a letter", {{"0x", 1}, {"F", kLong}, {"g", 1}}, {}},
      {"0x and zeros before 1F", {{"0x", 1}, {"0", kLong}, {"1F", 1}}, {31}},
  };
  const BoundaryDetector detector;
  for (const HostileValuesRow& row : rows) {
    SCOPED_TRACE(row.name);
    const auto analysis = detector.analyze_test_coverage_of_text(build(row.test));
    ASSERT_TRUE(analysis.has_value()) << analysis.error().message;
    EXPECT_EQ(analysis->test_values, row.values);
  }
}

// ---------------------------------------------------------------------------
// The scans against the plain patterns of their definitions

// The patterns as the definitions write them, greedy and backtracking. On
// short texts they cannot exhaust PCRE2's limits, so what they find is what
// the scans must find.
constexpr std::string_view kPlainDeclaration = R"({b}{}{s}+({w}+){s}*[;=,])";
// The braced names in these patterns are passed through with_unicode_classes before compiling. The
// empty {} in kPlainDeclaration is a slot that compile() fills with each type name.
constexpr std::string_view kPlainPointer =
    R"({b}const{s}+char{s}*\*+{s}*({w}+)|{b}char{s}*\*+{s}*({w}+))";
constexpr std::string_view kPlainDecimal = R"((-?{d}+){b})";
constexpr std::string_view kPlainHexadecimal = R"({b}(0[xX][0-9a-fA-F]+){b})";
constexpr std::string_view kPlainNull = R"({b}NULL{b})";

// One limit pattern and the label that its matches produce.
struct PlainLimit {
  std::string_view pattern;
  std::string_view label;
};

// clang-format off
constexpr PlainLimit kPlainLimits[] = {
    {R"(if{s}*\({s}*{w}+{s}*>=?{s}*({d}+))", "range_check_upper"},
    {R"(if{s}*\({s}*{w}+{s}*<=?{s}*({d}+))", "range_check_lower"},
    {R"(if{s}*\({s}*({d}+){s}*<=?{s}*{w}+)", "range_check_lower"},
    {R"(if{s}*\({s}*({d}+){s}*>=?{s}*{w}+)", "range_check_upper"},
    {R"(#define{s}+{w}*MAX{w}*{s}+({d}+))",  "constant_max"},
    {R"(#define{s}+{w}*MIN{w}*{s}+({d}+))",  "constant_min"},
};
// clang-format on

// One value of each row of the integer-type table, its name left empty.
const BoundaryValue kTypeRows[] = {
    {"", "uint8_t", 0, 255, false},          {"", "uint16_t", 0, 65535, false},
    {"", "uint32_t", 0, 4294967295, false},  {"", "int8_t", -128, 127, true},
    {"", "int16_t", -32768, 32767, true},    {"", "int32_t", -2147483648, 2147483647, true},
};

// Succeeds only when from_chars consumes the whole text. An overflowing literal
// (result_out_of_range) and a run stopped early by a non-ASCII digit both give nullopt. In base 10
// a leading minus is accepted, so "-9223372036854775808" parses to kMin.
std::optional<int64_t> plain_integer(std::string_view text, int base) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// What the checker must find in a text, worked out from the plain patterns.
struct PlainFindings {
  std::vector<BoundaryValue> values;
  std::vector<PointerBoundary> pointers;
  std::unordered_set<int64_t> test_values;
  bool null_sentinel = false;
};

// The plain patterns, compiled once for all the texts.
class PlainScans {
 public:
  // Fails with the engine's message when a pattern does not compile.
  static Result<PlainScans> compile() {
    // Patterns are added in a fixed order: six declarations, six limits, then pointer, decimal,
    // hexadecimal and NULL. find() reads them back by position, so adding or reordering a pattern
    // here without doing the same in find() would shift every later scan.
    PlainScans scans;
    for (const BoundaryValue& type : kTypeRows) {
      // The first "{}" lies just after "{b}". The two characters at the slot are replaced by the
      // type name, for example "uint8_t".
      const size_t slot = kPlainDeclaration.find("{}");
      const std::string pattern = std::string(kPlainDeclaration.substr(0, slot)) +
                                  type.type_name + std::string(kPlainDeclaration.substr(slot + 2));
      if (auto done = scans.add(pattern); !done) return std::unexpected(done.error());
    }
    for (const PlainLimit& row : kPlainLimits) {
      if (auto done = scans.add(row.pattern); !done) return std::unexpected(done.error());
    }
    for (std::string_view pattern : {kPlainPointer, kPlainDecimal, kPlainHexadecimal, kPlainNull}) {
      if (auto done = scans.add(pattern); !done) return std::unexpected(done.error());
    }
    return scans;
  }

  // Each walk takes the next compiled pattern in turn, so the loops below must match compile() in
  // count and order. The first failing walk returns its error.
  Result<PlainFindings> find(std::string_view text) const {
    PlainFindings found;
    size_t next = 0;  // the patterns run in the order compile() added them
    const auto walk = [&](const std::function<void(const RegexMatch&)>& visit) {
      return regexes_[next++].for_each_match(text, visit);
    };
    for (const BoundaryValue& type : kTypeRows) {
      auto walked = walk([&](const RegexMatch& match) {
        const std::string_view name = *match.text(1);
        // Only the exact upper-case prefixes are skipped, which matches the "only the exact
        // upper-case prefix" row.
        if (name.starts_with("MAX_") || name.starts_with("MIN_")) return;
        BoundaryValue value = type;
        value.name = name;
        found.values.push_back(value);
      });
      if (!walked) return std::unexpected(walked.error());
    }
    for (const PlainLimit& row : kPlainLimits) {
      auto walked = walk([&](const RegexMatch& match) {
        // Captures are ASCII-parseable digit runs only, so n is never negative and n - 1 cannot
        // overflow. For "0x1F" the capture is "0", which gives -1 and 0.
        const auto n = plain_integer(*match.text(1), 10);
        if (!n) return;
        // constant_max counts as an upper label, so "#define MAX_LEN 64" gives [63, 64].
        const bool upper = row.label == "range_check_upper" || row.label == "constant_max";
        found.values.push_back({"constant_" + std::to_string(*n), std::string(row.label),
                                upper ? *n - 1 : *n, upper || *n == kMax ? *n : *n + 1, true});
      });
      if (!walked) return std::unexpected(walked.error());
    }
    std::unordered_set<std::string> seen;
    auto walked = walk([&](const RegexMatch& match) {
      // Group 1 is set only by the const alternative; otherwise the name is taken from group 2.
      // Together these decide the pointer type.
      const auto after_const = match.text(1);
      const std::string name(after_const ? *after_const : *match.text(2));
      // Only the first occurrence of a name is kept, whichever alternative it came from.
      if (seen.insert(name).second) {
        found.pointers.push_back({name, after_const ? "const char *" : "char *"});
      }
    });
    if (!walked) return std::unexpected(walked.error());
    walked = walk([&](const RegexMatch& match) {
      if (const auto n = plain_integer(*match.text(1), 10)) found.test_values.insert(*n);
    });
    if (!walked) return std::unexpected(walked.error());
    walked = walk([&](const RegexMatch& match) {
      // The "0x" or "0X" is dropped before parsing in base 16. Sixteen F digits exceed int64_t and
      // are dropped as well.
      if (const auto n = plain_integer(match.text(1)->substr(2), 16)) found.test_values.insert(*n);
    });
    if (!walked) return std::unexpected(walked.error());
    // NULL is the last pattern. Only its presence matters, so the scan stops at the first match.
    const auto null_found = regexes_[next].find_any(text);
    if (!null_found) return std::unexpected(null_found.error());
    found.null_sentinel = *null_found;
    return found;
  }

 private:
  // Compiles after with_unicode_classes has expanded the braced names, and returns the engine's
  // error when compiling fails.
  Result<void> add(std::string_view pattern) {
    auto regex = Regex::compile(with_unicode_classes(pattern));
    if (!regex) return std::unexpected(regex.error());
    regexes_.push_back(std::move(*regex));
    return {};
  }

  std::vector<Regex> regexes_;
};

// A fresh detector is used for detection, and an empty one for analysis, because only test_values
// and the NULL flag are compared, not coverage.
void expect_same_as_plain(const PlainScans& plain, std::string_view text) {
  const auto expected = plain.find(text);
  ASSERT_TRUE(expected.has_value()) << expected.error().message;
  BoundaryDetector detector;
  const auto detected = detector.detect_boundaries_in_text(text);
  ASSERT_TRUE(detected.has_value()) << detected.error().message;
  EXPECT_EQ(detector.boundary_values, expected->values);
  EXPECT_EQ(detector.pointer_boundaries, expected->pointers);
  const auto analysis = BoundaryDetector{}.analyze_test_coverage_of_text(text);
  ASSERT_TRUE(analysis.has_value()) << analysis.error().message;
  EXPECT_EQ(analysis->test_values, expected->test_values);
  EXPECT_EQ(analysis->null_sentinel_tested, expected->null_sentinel);
}

// Each text sits at a boundary of one pattern: a blank or separator that may or may not count as
// whitespace, a word character glued to a keyword, a repeated keyword, a combining mark, or a
// value at the int64_t limit.
TEST(BoundaryScans, FindWhatThePlainPatternsFindInTrickyTexts) {
  const auto plain = PlainScans::compile();
  ASSERT_TRUE(plain.has_value()) << plain.error().message;
  const char* const texts[] = {
      // Macro names: the whole word run, wherever MAX or MIN stands in it.
      "#define MAXMIN 5", "#define xMAX\u00A05", "#define MAX\n5", "#define MAX 5x",
      "#define  MAX_A  12 #define MIN 3", "#define MA X 5", "#defineMAX 5",
      "#define MAX#define MAX 5", "#define MAX \u0663", "#define MAX\u0301 9",
      "#define M\u0301AX 9", "#define MAX 5#define MIN 6", "##define MAX 1",
      // Range checks: signs, blanks and literals on either side.
      "if (x >= = 5)", "if (x > =5)", "if (x >=5)", "if(if(x>1)", "iif (a<2)", "if (12<x)",
      "if (1 < 2)", "if (x\u00A0>\u00A05)", "if (x >\u06635)", "if ((x > 1)", "if (x >> 1)",
      "if (x <= 5 <= y)", "if (7 >= 8 >= 9)", "if (x\n>\n\n4)", "if (_ < 0)", "if (x\u0301 > 3)",
      // Declarations: blanks, names and what may follow them.
      "uint8_t a\n;", "uint8_t\u180Ea;", "uint8_t MAX_ ;", "uint8_t  uint8_t b;",
      "int8_t a,uint8_t b;", "uint8_t a = uint8_t b;", "uint8_tuint8_t a;", "_uint8_t a;",
      "uint8_t uint8_t;", "int32_t\tx\t,", "uint16_t\u2028y=",
      // Pointers.
      "const char *const p;", "const char*p", "constchar *p", "const  char  ** p",
      "char\u00A0*\u00A0p", "const char char *q", "char *", "char **\n*x", "const\nchar*p",
      "const const char *p", "char*const*p",
      // Numbers and sentinels of the test.
      "1-2-3", "--1", "0x1g 0x1 x0x1", "12\u0663", "\u066312", "1\u0301", "-0x10", "0x",
      "0X1F-0x2", "9223372036854775807 -9223372036854775808 9223372036854775808",
      "NULL\u0301", "_NULL", "NULL_", "(NULL)", "NULL",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    expect_same_as_plain(*plain, text);
  }
}

// Random texts made mostly of near-matches: the shape of each scan with every
// part drawn from a few variants, some of them wrong, between random tokens.
class NearMatches {
 public:
  // The same seed and the same standard library give the same sequence of texts.
  explicit NearMatches(uint32_t seed) : random_(seed) {}

  std::string text() {
    std::string text;
    // Builds one to eight snippets, each followed by one glue string.
    for (size_t n = 1 + below(8); n > 0; --n) text += snippet() + any(kGlue);
    return text;
  }

 private:
  // The alphabet of the scans, also used as glue between the snippets.
  inline static const std::vector<std::string> kGlue = {
      "", " ", "\n", "\u00A0", ";", ",", "(", ">", "<", "=", "*", "-", "_", "a", "x", "0x",
      "7", "\u0663", "\u0301", "MAX", "MIN", "#define", "uint8_t", "int8_t", "char", "const",
      "if", "NULL", "\"",
  };

  // Returns a value from 0 to n - 1, so n must be at least 1.
  size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
  const std::string& any(const std::vector<std::string>& choices) {
    return choices[below(choices.size())];
  }

  // Mixes what may count as a blank (space, tab, newline, no-break space) with the Mongolian vowel
  // separator, which does not.
  std::string blanks() { return any({"", " ", "  ", "\u00A0", "\n", "\t ", "\u180E"}); }
  // Each extra part is added with chance 1 in 3, so a word has 1.5 parts on average. It may glue
  // MAX or MIN into longer names or combine a digit with letters.
  std::string word() {
    const std::vector<std::string> parts = {"x", "MAX", "MIN", "MAX_", "MIN_", "M", "AX", "_",
                                            "a\u0301", "7", "\u0663", "uint8_t", "if", "char"};
    std::string word = any(parts);
    while (below(3) == 0) word += any(parts);
    return word;
  }
  std::string digits() {
    return any({"0", "7", "42", "007", "\u0663", "1\u0663", "9223372036854775807",
                "9223372036854775808", "12x", "0x1F"});
  }
  // Gives the comparison rows either a name or a literal on each side, so both literal-first and
  // variable-first shapes arise.
  std::string operand() { return below(2) == 0 ? word() : digits(); }
  std::string stars() { return any({"", "*", "**", "* *"}); }

  // Cases 0 to 4 follow the shapes of the macro, range-check, declaration and two pointer
  // patterns. Case 5 builds signed, hexadecimal and suffixed numbers. The default covers case 6
  // and draws two glue strings.
  std::string snippet() {
    switch (below(7)) {
      case 0:
        // The value is left out one time in four, which tests a macro name with nothing after it.
        return "#define" + blanks() + word() + blanks() + (below(4) == 0 ? "" : digits());
      case 1:
        return any({"", "else ", "x", "#el"}) + "if" + blanks() + "(" + blanks() + operand() +
               blanks() + any({">", ">=", "<", "<=", "=", "==", ">>", "> =", "=>"}) + blanks() +
               operand();
      case 2:
        return any({"uint8_t", "int8_t", "uint16_t", "int32_t", "uint64_t"}) + blanks() +
               word() + blanks() + any({";", "=", ",", "", "[", ")"});
      case 3:
        return "const" + blanks() + "char" + blanks() + stars() + blanks() + word();
      case 4:
        return "char" + blanks() + stars() + blanks() + word();
      case 5:
        return any({"", "-", "--", "x-"}) + any({"", "0x", "0X"}) +
               any({"", "1F", "10", "ff", "g"}) + digits() + any({"", "x", "u", " ", "\u0301"});
      default:
        return any(kGlue) + any(kGlue);
    }
  }

  std::mt19937 random_;
};

// Each of the 400 texts is compared in turn.
TEST(BoundaryScans, FindWhatThePlainPatternsFindInRandomTexts) {
  const auto plain = PlainScans::compile();
  ASSERT_TRUE(plain.has_value()) << plain.error().message;
  NearMatches texts(20261214);  // fixed, so that a failure repeats
  for (int round = 0; round < 400; ++round) {
    const std::string text = texts.text();
    SCOPED_TRACE(text);
    expect_same_as_plain(*plain, text);
    // After the first round with a failure the loop stops, so the trace names one failing text.
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace tervo
