#include "utf8.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

namespace tervo {
namespace {

struct Row {
  const char* name;
  std::string bytes;
  bool valid;
};

// Every edge of the encoding: the last and first code point of each length,
// the overlong form just below each length's range, the surrogate gap, the
// top of Unicode, bytes that can never appear, and sequences cut short.
// clang-format off
const Row kRows[] = {
  {"empty text",                         "",                     true},
  {"NUL is a code point",                std::string("\0", 1),   true},
  {"U+007F last one-byte",               "\x7F",                 true},
  {"U+0080 first two-byte",              "\xC2\x80",             true},
  {"C0 80 overlong NUL",                 "\xC0\x80",             false},
  {"C1 BF overlong U+007F",              "\xC1\xBF",             false},
  {"U+07FF last two-byte",               "\xDF\xBF",             true},
  {"U+0800 first three-byte",            "\xE0\xA0\x80",         true},
  {"E0 9F BF overlong U+07FF",           "\xE0\x9F\xBF",         false},
  {"E0 80 80 overlong NUL",              "\xE0\x80\x80",         false},
  {"E1 80 80 is not overlong",           "\xE1\x80\x80",         true},
  {"U+D7FF before the surrogates",       "\xED\x9F\xBF",         true},
  {"U+D800 first surrogate",             "\xED\xA0\x80",         false},
  {"U+DFFF last surrogate",              "\xED\xBF\xBF",         false},
  {"U+E000 after the surrogates",        "\xEE\x80\x80",         true},
  {"U+FFFF last three-byte",             "\xEF\xBF\xBF",         true},
  {"U+10000 first four-byte",            "\xF0\x90\x80\x80",     true},
  {"F0 8F BF BF overlong U+FFFF",        "\xF0\x8F\xBF\xBF",     false},
  {"F0 80 80 80 overlong NUL",           "\xF0\x80\x80\x80",     false},
  {"F1 80 80 80 is not overlong",        "\xF1\x80\x80\x80",     true},
  {"U+10FFFF last code point",           "\xF4\x8F\xBF\xBF",     true},
  {"U+110000 above Unicode",             "\xF4\x90\x80\x80",     false},
  {"F5 lead",                            "\xF5\x80\x80\x80",     false},
  {"F7 lead",                            "\xF7\xBF\xBF\xBF",     false},
  {"F8 lead",                            "\xF8\x88\x80\x80\x80", false},
  {"FF byte",                            "\xFF",                 false},
  {"lone continuation 80",               "\x80",                 false},
  {"lone continuation BF",               "\xBF",                 false},
  {"second byte not a continuation",     "\xC3\x28",             false},
  {"second byte above BF",               "\xC3\xC0",             false},
  {"third byte not a continuation",      "\xE2\x82\x28",         false},
  {"third byte of four not continuing",  "\xF0\x9F\x28\x80",     false},
  {"fourth byte not a continuation",     "\xF0\x9F\x98\x28",     false},
  {"fourth byte a new lead",             "\xF0\x9F\x98\xC3\xA9", false},
  {"two-byte cut after the lead",        "\xC3",                 false},
  {"three-byte cut after the lead",      "\xE2",                 false},
  {"three-byte cut after two",           "\xE2\x82",             false},
  {"four-byte cut after three",          "\xF0\x9F\x98",         false},
  {"mixed lengths in a row",             "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", true},
  {"bad sequence after good ones",       "a\xC3\xA9\xED\xA0\x80", false},
};
// clang-format on

// A heap block of exactly the text's size, so that a read past the end is
// caught by the address sanitizer instead of landing on a terminating NUL.
bool valid_in_exact_buffer(std::string_view bytes) {
  const auto buffer = std::make_unique_for_overwrite<char[]>(bytes.size());
  bytes.copy(buffer.get(), bytes.size());
  return is_valid_utf8(std::string_view(buffer.get(), bytes.size()));
}

TEST(IsValidUtf8, EdgesOfTheEncoding) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(valid_in_exact_buffer(row.bytes), row.valid);
  }
}

// The same rows between ASCII letters: the verdict must not depend on where
// a sequence stands, and a cut-short sequence now meets a letter instead of
// the end of the text.
TEST(IsValidUtf8, EdgesBetweenAsciiText) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(valid_in_exact_buffer("ab" + row.bytes + "yz"), row.valid);
  }
}

}  // namespace
}  // namespace tervo
