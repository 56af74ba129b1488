/*
 * Table-driven tests of parse_float: rows of accepted texts with the double each must yield, nan
 * spellings checked with isnan, and rows of refused texts with the exact error message expected.
 * SCOPED_TRACE puts each row's name on any failure raised inside its loop iteration.
 */
#include "float_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tervo {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// The two refusal messages parse_float gives; refused rows compare against them exactly.
constexpr const char* kInvalid = "invalid float literal";
constexpr const char* kEmpty = "cannot parse float from empty string";

struct Accepted {
  const char* name;
  std::string text;
  double expected;  // compared bit for bit, so -0.0 and 0.0 differ
};

TEST(ParseFloat, AcceptsTheDecimalGrammar) {
  // Rows cover sign, point and exponent forms, overflow to infinity, underflow to zero, the
  // extreme finite and subnormal values, and correct rounding at a halfway point.
  const std::vector<Accepted> rows = {
      {"plain decimal", "0.7", 0.7},
      {"default text", "0.70", 0.7},
      {"no integer part", ".7", 0.7},
      {"no fraction digits", "7.", 7.0},
      {"integer", "2", 2.0},
      {"negative exponent", "7e-1", 0.7},
      {"upper-case exponent", "0.07E1", 0.7},
      {"exponent with plus", "1e+1", 10.0},
      {"leading plus", "+0.5", 0.5},
      {"leading minus", "-0.5", -0.5},
      {"negative zero", "-0", -0.0},
      {"positive zero", "+0.0", 0.0},
      {"leading zeros", "007.50", 7.5},
      {"one tenth", "1e-1", 0.1},
      {"just above two", "2.0000001", 2.0000001},
      {"overflow", "1e400", kInf},
      {"negative overflow", "-1e400", -kInf},
      {"huge exponent digits", "1e99999999999999999999", kInf},
      {"underflow", "1e-400", 0.0},
      {"negative underflow", "-1e-400", -0.0},
      {"smallest subnormal", "4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
      {"largest finite", "1.7976931348623157e308", std::numeric_limits<double>::max()},
      // Halfway between 1 and the next double rounds to even (down); a
      // single extra digit far to the right tips it up.
      {"halfway rounds to even", "1.00000000000000011102230246251565404236316680908203125", 1.0},
      {"just past halfway rounds up", "1.000000000000000111022302462515654042363166809082031251",
       std::nextafter(1.0, 2.0)},
      {"inf", "inf", kInf},
      {"infinity mixed case", "InFiNiTy", kInf},
      {"negative inf", "-INF", -kInf},
      {"positive infinity", "+infinity", kInf},
  };
  for (const Accepted& row : rows) {
    SCOPED_TRACE(row.name);
    const Result<double> parsed = parse_float(row.text);
    // An assertion, so a failed parse ends the test before *parsed is read.
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    // Comparing bit patterns makes "-0" and "-1e-400" fail if they gave +0.0, which == would
    // accept.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*parsed), std::bit_cast<std::uint64_t>(row.expected))
        << *parsed << " vs " << row.expected;
  }
}

TEST(ParseFloat, NanInAnyCase) {
  for (const char* text : {"nan", "NaN", "NAN", "+nan", "-nAn"}) {
    SCOPED_TRACE(text);
    const Result<double> parsed = parse_float(text);
    ASSERT_TRUE(parsed.has_value());
    // No expected value: a NaN compares unequal even to itself, so only its kind is checked.
    EXPECT_TRUE(std::isnan(*parsed));
  }
}

TEST(ParseFloat, RefusesEverythingElse) {
  struct Refused {
    const char* name;
    std::string text;
    const char* reason;
  };
  // Blanks, hexadecimal and nan payloads are listed because strtod alone would take some of them;
  // the grammar check has to refuse them first.
  const std::vector<Refused> rows = {
      {"empty", "", kEmpty},
      {"word", "abc", kInvalid},
      {"hexadecimal", "0x1", kInvalid},
      {"hexadecimal float", "0x1p3", kInvalid},
      {"digit separator", "1_0", kInvalid},
      {"leading blank", " 0.5", kInvalid},
      {"trailing blank", "0.5 ", kInvalid},
      {"trailing newline", "0.5\n", kInvalid},
      {"tab", "\t1", kInvalid},
      {"sign only", "-", kInvalid},
      {"plus only", "+", kInvalid},
      {"point only", ".", kInvalid},
      {"signed point", "-.", kInvalid},
      {"two signs", "+-1", kInvalid},
      {"two points", "1.2.3", kInvalid},
      {"exponent without digits", "1e", kInvalid},
      {"exponent sign without digits", "1e+", kInvalid},
      {"exponent without mantissa", "e5", kInvalid},
      {"point then exponent only", ".e1", kInvalid},
      {"fractional exponent", "1e1.5", kInvalid},
      {"nan with payload", "nan(1)", kInvalid},
      {"nan with empty payload", "nan()", kInvalid},
      {"abbreviated infinity", "infin", kInvalid},
      {"inf with trailing text", "inf0", kInvalid},
      {"comma decimal", "0,5", kInvalid},
      {"embedded NUL", std::string("1\0", 2), kInvalid},
      {"percent", "70%", kInvalid},
      {"full-width digit", "\xef\xbc\x91", kInvalid},
  };
  for (const Refused& row : rows) {
    SCOPED_TRACE(row.name);
    const Result<double> parsed = parse_float(row.text);
    // The streamed *parsed is evaluated only when the assertion fails, that is when a value is
    // present, so it prints the number that was wrongly accepted.
    ASSERT_FALSE(parsed.has_value()) << *parsed;
    // The empty text must give its own message, and every other row the generic one.
    EXPECT_EQ(parsed.error().message, row.reason);
  }
}

}  // namespace
}  // namespace tervo
