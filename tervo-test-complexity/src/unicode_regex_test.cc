/*
 * Tests the Regex wrapper and its Unicode classes. Each class is checked against a table of
 * characters, the word boundary against its byte offsets, and the walk against left-to-right match
 * lists. Every walk and search runs both on plain text and on text already passed through
 * Utf8Text::check, and the two must give the same results. Compile and UTF-8 errors are compared
 * by their exact message. The last tests run compiling and matching inside memory::within limits
 * and expect std::bad_alloc. The helpers compiled, all_matches, run_within and interpreted are
 * shared by several tests.
 */
#include "unicode_regex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "memory_budget.h"

namespace tervo {
namespace {

// Callers assert on the result, so a pattern that fails to compile is a test
// failure with the engine's message.
Result<Regex> compiled(std::string_view pattern) {
  // Expands the "{d}", "{w}", "{s}" and "{b}" placeholders before compiling, so every test pattern
  // except the compile-error one may use them.
  return Regex::compile(with_unicode_classes(pattern));
}

void expect_whole_match(std::string_view class_pattern, std::string_view text, bool expected) {
  SCOPED_TRACE(class_pattern);
  // \A and \z anchor the class to the whole text, so the verdict is whether the text is exactly
  // one character of the class. A character of several bytes, such as the two-byte U+0663, must
  // match as one character, not as a part of it.
  const auto regex = compiled(std::string(R"(\A)") + std::string(class_pattern) + R"(\z)");
  ASSERT_TRUE(regex.has_value()) << regex.error().message;
  const auto found = regex->find_any(text);
  ASSERT_TRUE(found.has_value()) << found.error().message;
  EXPECT_EQ(*found, expected);
}

// ---------------------------------------------------------------------------
// Unicode classes

struct ClassRow {
  const char* name;
  const char* character;
  // Expected verdicts of {d}, {w} and {s} for the single character in `character`.
  bool digit;
  bool word;
  bool space;
};

// clang-format off
const ClassRow kClassRows[] = {
    {"ASCII letter",                "a",            false, true,  false},
    {"underscore",                  "_",            false, true,  false},
    {"ASCII digit",                 "7",            true,  true,  false},
    {"Arabic-Indic three",          "\u0663",       true,  true,  false},
    {"fullwidth five",              "\uFF15",       true,  true,  false},
    {"superscript two (No)",        "\u00B2",       false, false, false},
    {"Latin e acute",               "\u00E9",       false, true,  false},
    {"CJK ideograph",               "\u4E2D",       false, true,  false},
    {"Roman numeral one (Nl)",      "\u2160",       false, true,  false},
    {"combining acute (Mn)",        "\u0301",       false, true,  false},
    {"undertie (Pc)",               "\u203F",       false, true,  false},
    {"zero-width joiner",           "\u200D",       false, true,  false},
    {"zero-width non-joiner",       "\u200C",       false, true,  false},
    {"hyphen-minus",                "-",            false, false, false},
    {"emoji",                       "\U0001F600",   false, false, false},
    {"space",                       " ",            false, false, true},
    {"tab",                         "\t",           false, false, true},
    {"line feed",                   "\n",           false, false, true},
    {"vertical tab",                "\v",           false, false, true},
    {"next line",                   "\u0085",       false, false, true},
    {"no-break space",              "\u00A0",       false, false, true},
    {"line separator",              "\u2028",       false, false, true},
    {"ideographic space",           "\u3000",       false, false, true},
    {"Mongolian vowel separator",   "\u180E",       false, false, false},
    {"zero-width space",            "\u200B",       false, false, false},
};
// clang-format on

TEST(UnicodeClasses, MatchTheCheckersDefinitions) {
  // Every row is tested against all three classes, so a character is also checked for staying out
  // of the classes it does not belong to.
  for (const ClassRow& row : kClassRows) {
    SCOPED_TRACE(row.name);
    expect_whole_match("{d}", row.character, row.digit);
    expect_whole_match("{w}", row.character, row.word);
    expect_whole_match("{s}", row.character, row.space);
  }
}

struct BoundaryRow {
  const char* name;
  std::string text;
  // Offsets are in bytes and run from 0 to the text's size, the end included.
  std::vector<size_t> offsets;  // every byte offset where {b} holds
};

TEST(UnicodeClasses, WordBoundaryFallsBetweenWordAndNonWord) {
  const BoundaryRow rows[] = {
      {"empty text", "", {}},
      {"words and a space", "ab cd", {0, 2, 3, 5}},
      {"combining mark continues the word", "a\u0301b", {0, 4}},
      {"joiner continues the word", "a\u200Db", {0, 5}},
      {"superscript ends the word", "x\u00B2", {0, 1}},
      {"punctuation only", "(-)", {}},
  };
  const auto boundary = compiled("{b}");
  ASSERT_TRUE(boundary.has_value()) << boundary.error().message;
  for (const BoundaryRow& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<size_t> offsets;
    const auto walked = boundary->for_each_match(
        row.text, [&](const RegexMatch& match) { offsets.push_back(match.span(0)->begin); });
    ASSERT_TRUE(walked.has_value()) << walked.error().message;
    EXPECT_EQ(offsets, row.offsets);
  }
}

TEST(UnicodeClasses, PlaceholdersExpandAndOtherBracesStay) {
  // "a{2}" stays a quantifier, "{x}" stays literal and "\p{Nd}" keeps its braces; only "{d}" is
  // replaced.
  EXPECT_EQ(with_unicode_classes(R"(a{2}{d}\p{Nd}{x})"), R"(a{2}\p{Nd}\p{Nd}{x})");
  // The braces of "\x{b}" and the escaped "\{d}" are kept, and "\d{2}" keeps its quantifier. After
  // the complete escapes "\(" and "\A", the next "{s}" and "{d}" are still expanded.
  EXPECT_EQ(with_unicode_classes(R"(\x{b}\{d}\({s}\d{2}\A{d})"),
            std::string(R"(\x{b}\{d}\()") + std::string(kSpaceClass) + R"(\d{2}\A)" +
                std::string(kDigitClass));
  EXPECT_EQ(with_unicode_classes("{w}{s}"), std::string(kWordClass) + std::string(kSpaceClass));
  EXPECT_EQ(with_unicode_classes("{b}"), word_boundary());
}

// ---------------------------------------------------------------------------
// Matching

using Groups = std::vector<std::optional<ByteSpan>>;

// Every match of `pattern` in `text` with all its groups, or the error of
// compiling or walking.
template <typename Text>
Result<std::vector<Groups>> all_matches(std::string_view pattern, Text text) {
  // One body serves both overloads. Text is std::string_view for the unchecked walk and Utf8Text
  // for the checked one.
  const auto regex = compiled(pattern);
  if (!regex) return std::unexpected(regex.error());
  std::vector<Groups> found;
  auto walked = regex->for_each_match(text, [&](const RegexMatch& match) {
    Groups groups;
    // One entry per group, group 0 included. A group that took no part in the match is stored as
    // nullopt.
    for (size_t group = 0; group < match.group_count(); ++group) groups.push_back(match.span(group));
    found.push_back(groups);
  });
  // On error the matches collected so far are dropped, and only the error is returned.
  if (!walked) return std::unexpected(walked.error());
  return found;
}

struct WalkRow {
  const char* name;
  const char* pattern;
  std::string text;
  std::vector<Groups> expected;
};

TEST(Regex, WalksLeftmostFirstGreedyNonOverlappingMatches) {
  const auto span = [](size_t begin, size_t end) { return std::optional<ByteSpan>({begin, end}); };
  const std::optional<ByteSpan> absent;
  const WalkRow rows[] = {
      {"no match", "z", "abc", {}},
      {"first alternative wins", "a|ab", "ab", {{span(0, 1)}}},
      {"greedy run", "a+", "aaa", {{span(0, 3)}}},
      {"greedy run backtracks", "a+ab", "aaab", {{span(0, 4)}}},
      {"resumes after the match", "aa", "aaaaa", {{span(0, 2)}, {span(2, 4)}}},
      {"matches never overlap", "aba", "ababa", {{span(0, 3)}}},
      {"absent groups", "(a)|(b)", "ab",
       {{span(0, 1), span(0, 1), absent}, {span(1, 2), absent, span(1, 2)}}},
      {"trailing group absent", "(a)(x)?", "a", {{span(0, 1), span(0, 1), absent}}},
      {"lookbehind sees the text before the resume point", "(?<=a)b", "abab",
       {{span(1, 2)}, {span(3, 4)}}},
      {"spans count bytes", "(\u00E9+)", "x\u00E9\u00E9", {{span(1, 5), span(1, 5)}}},
      {"empty matches step one character", "x*", "\u00E9a",
       {{span(0, 0)}, {span(2, 2)}, {span(3, 3)}}},
      {"match spans lines", "a{s}+b", "a\n\n b", {{span(0, 5)}}},
  };
  for (const WalkRow& row : rows) {
    SCOPED_TRACE(row.name);
    // The explicit string_view fixes Text, so this call takes the overload that validates the text
    // itself.
    const auto found = all_matches(row.pattern, std::string_view(row.text));
    ASSERT_TRUE(found.has_value()) << found.error().message;
    EXPECT_EQ(*found, row.expected);
    // Text that has passed the check once is walked alike without it.
    const auto checked = Utf8Text::check(row.text);
    ASSERT_TRUE(checked.has_value()) << checked.error().message;
    const auto found_checked = all_matches(row.pattern, *checked);
    ASSERT_TRUE(found_checked.has_value()) << found_checked.error().message;
    EXPECT_EQ(*found_checked, row.expected);
  }
}

TEST(Regex, GroupTextIsASliceOfTheSearchedText) {
  // The optional second group lets "b=" match with group 2 absent.
  const auto regex = compiled("({w}+)=({d}+)?");
  ASSERT_TRUE(regex.has_value()) << regex.error().message;
  std::vector<std::string> names;
  std::vector<std::optional<std::string_view>> values;
  const auto walked = regex->for_each_match("a=1 b= c=22", [&](const RegexMatch& match) {
    // Group 1 takes part in every match, so dereferencing it here does not hit an empty optional.
    names.emplace_back(*match.text(1));
    values.push_back(match.text(2));
  });
  ASSERT_TRUE(walked.has_value()) << walked.error().message;
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
  // An absent group gives nullopt, not an empty string_view.
  EXPECT_EQ(values, (std::vector<std::optional<std::string_view>>{"1", std::nullopt, "22"}));
  // Two capture groups; group 0 is not counted.
  EXPECT_EQ(regex->capture_count(), 2u);
}

TEST(Regex, FindsAnyMatch) {
  // "IS_NULL" fails because the underscore is a word character, which leaves no boundary before
  // the N.
  const auto regex = compiled("{b}NULL{b}");
  ASSERT_TRUE(regex.has_value()) << regex.error().message;
  const struct {
    const char* text;
    bool found;
  } rows[] = {{"p == NULL", true}, {"IS_NULL", false}, {"", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const auto found = regex->find_any(row.text);
    ASSERT_TRUE(found.has_value()) << found.error().message;
    EXPECT_EQ(*found, row.found);
    const auto checked = Utf8Text::check(row.text);
    ASSERT_TRUE(checked.has_value()) << checked.error().message;
    const auto found_checked = regex->find_any(*checked);
    ASSERT_TRUE(found_checked.has_value()) << found_checked.error().message;
    EXPECT_EQ(*found_checked, row.found);
  }
}

TEST(Regex, CompileErrorNamesTheEngineMessageAndOffset) {
  // Compiled without placeholder expansion. The offset 3 is the end of the three-byte pattern,
  // where the closing parenthesis is still missing.
  const auto regex = Regex::compile("a(b");
  ASSERT_FALSE(regex.has_value());
  EXPECT_EQ(regex.error().message,
            "Invalid regular expression at offset 3: missing closing parenthesis");
}

TEST(Regex, InvalidUtf8TextIsAnError) {
  const auto regex = compiled("a");
  ASSERT_TRUE(regex.has_value()) << regex.error().message;
  const std::string text = "a\xFF";
  const std::string message = "Regular expression match failed: UTF-8 error: illegal byte (0xfe or 0xff)";
  const auto found = regex->find_any(text);
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error().message, message);
  int visits = 0;
  // No visit happens even though "a" at offset 0 would match, so the text is rejected before any
  // match is reported.
  const auto walked = regex->for_each_match(text, [&](const RegexMatch&) { ++visits; });
  ASSERT_FALSE(walked.has_value());
  EXPECT_EQ(walked.error().message, message);
  EXPECT_EQ(visits, 0);
}

struct Utf8CheckRow {
  const char* name;
  std::string text;
  std::string message;  // empty: valid
};

// Utf8Text::check must give the same message as a search of the same bytes. The surrogate placed
// after 10000 ASCII bytes shows that the whole text is checked, not just its start.
TEST(Utf8Text, FailsAsASearchOfTheTextWould) {
  const Utf8CheckRow rows[] = {
      {"empty", "", ""},
      {"multibyte characters", "\u0663\u00A0\U0001F600", ""},
      {"illegal byte", "a\xFF", "Regular expression match failed: UTF-8 error: illegal byte (0xfe or 0xff)"},
      {"overlong form", "\xC0\x80", "Regular expression match failed: UTF-8 error: overlong 2-byte sequence"},
      {"surrogate far from the start", std::string(10000, 'x') + "\xED\xA0\x80",
       "Regular expression match failed: UTF-8 error: code points 0xd800-0xdfff are not defined"},
      {"truncated character", "\xE2\x82",
       "Regular expression match failed: UTF-8 error: 1 byte missing at end"},
  };
  for (const Utf8CheckRow& row : rows) {
    SCOPED_TRACE(row.name);
    const auto checked = Utf8Text::check(row.text);
    if (row.message.empty()) {
      ASSERT_TRUE(checked.has_value()) << checked.error().message;
      // The same data pointer shows the bytes are borrowed, not copied.
      EXPECT_EQ(checked->bytes().data(), row.text.data());
      EXPECT_EQ(checked->bytes().size(), row.text.size());
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error().message, row.message);
    }
  }
}

TEST(Regex, MovedPatternStillMatches) {
  auto first = compiled("b");
  ASSERT_TRUE(first.has_value()) << first.error().message;
  // Only `second` is used after the move; it now owns the compiled code.
  Regex second = std::move(*first);
  const auto found = second.find_any("abc");
  ASSERT_TRUE(found.has_value()) << found.error().message;
  EXPECT_TRUE(*found);
}

// ---------------------------------------------------------------------------
// Memory

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1024 * kKiB;

// What a step run within a limit came to: std::bad_alloc thrown or a value
// returned, and the file `within` named. Checked outside the limit, where a
// failing assertion has the memory to say so.
template <typename T>
struct Bounded {
  // Set only when step threw std::bad_alloc; `returned` stays empty in that case.
  bool threw = false;
  std::optional<T> returned;
  // The result of memory::within. The tests below expect the file name when memory was refused and
  // nullopt when it was not.
  std::optional<std::string_view> refused;
};

template <typename T>
Bounded<T> run_within(uint64_t bytes, std::string_view file, const std::function<T()>& step) {
  Bounded<T> outcome;
  outcome.refused = memory::within(bytes, file, [&] {
    try {
      // emplace is reached only when step returns, so `returned` and `threw` are never both set by
      // one run.
      outcome.returned.emplace(step());
    } catch (const std::bad_alloc&) {
      outcome.threw = true;
    }
  });
  return outcome;
}

struct CompileLimitRow {
  const char* name;
  uint64_t limit;
  bool refused;
};

TEST(RegexMemory, CompilingCountsAgainstTheLimit) {
  std::string alternation = "w0";
  // Builds "w0|w1|...|w2999", 3000 alternatives, large enough that 16 KiB cannot hold the compiled
  // pattern.
  for (int i = 1; i < 3000; ++i) alternation += "|w" + std::to_string(i);
  const CompileLimitRow rows[] = {
      {"a few thousand alternatives in 16 KiB", 16 * kKiB, true},
      {"a few thousand alternatives in 16 MiB", 16 * kMiB, false},
  };
  for (const CompileLimitRow& row : rows) {
    SCOPED_TRACE(row.name);
    const auto compiled = run_within<Result<Regex>>(
        row.limit, "patterns.c", [&] { return Regex::compile(alternation); });
    // A refused compile has no value to inspect, so only the throw and the named file are checked.
    if (row.refused) {
      EXPECT_TRUE(compiled.threw);
      EXPECT_EQ(compiled.refused, "patterns.c");
      continue;
    }
    EXPECT_EQ(compiled.refused, std::nullopt);
    ASSERT_TRUE(compiled.returned.has_value());
    ASSERT_TRUE(compiled.returned->has_value()) << compiled.returned->error().message;
    // "w2999" is the last alternative, so the search must reach the end of the alternation to find
    // it.
    const auto found = (*compiled.returned)->find_any("x = w2999;");
    ASSERT_TRUE(found.has_value()) << found.error().message;
    EXPECT_TRUE(*found);
  }
}

// `pattern` compiled in the least memory that compiles it, which leaves the
// JIT compiler, asking last, none for its working memory. Its matches are
// then interpreted, and take their backtracking frames from the pattern's
// allocator; the JIT matcher takes none, running on a stack of its own.
std::optional<Regex> interpreted(std::string_view pattern) {
  // Tries budgets from 0 up to 64 KiB in steps of 8 bytes and keeps the first one under which
  // compiling returns a pattern. Budgets that throw or fail are skipped.
  for (uint64_t bytes = 0; bytes <= 64 * kKiB; bytes += 8) {
    auto compiled =
        run_within<Result<Regex>>(bytes, "pattern", [&] { return Regex::compile(pattern); });
    if (compiled.returned && compiled.returned->has_value()) {
      // Moves the Regex out of the optional Result; the Bounded outcome dies with this iteration.
      return std::move(**compiled.returned);
    }
  }
  return std::nullopt;
}

struct MatchLimitRow {
  const char* name;
  std::function<Result<size_t>(const Regex&, const std::string&)> count_matches;
};

TEST(RegexMemory, AMatchRefusedMemoryThrowsBadAlloc) {
  // On text of 2000 "a"/"b" characters followed by "c", the one match needs backtracking state for
  // every repeat.
  const auto regex = interpreted("(?:a|b)*c");
  ASSERT_TRUE(regex.has_value());
  // Backtracking over every character: about a mebibyte of frames.
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "ab";
  text += "c";
  // Both entry points are reduced to a match count: find_any yields 1 or 0, and for_each_match
  // counts its visits.
  const MatchLimitRow rows[] = {
      {"find_any",
       [](const Regex& regex, const std::string& text) -> Result<size_t> {
         const auto found = regex.find_any(text);
         if (!found) return std::unexpected(found.error());
         return *found ? 1 : 0;
       }},
      {"for_each_match",
       [](const Regex& regex, const std::string& text) -> Result<size_t> {
         size_t count = 0;
         const auto walked = regex.for_each_match(text, [&](const RegexMatch&) { ++count; });
         if (!walked) return std::unexpected(walked.error());
         return count;
       }},
  };
  const struct {
    const char* name;
    uint64_t bytes;
  } limits[] = {
      {"no room for the match data", 0},
      {"room for the match data, not the first frames", 4 * kKiB},
      {"room for the first frames, not for growing them", 64 * kKiB},
  };
  for (const MatchLimitRow& row : rows) {
    SCOPED_TRACE(row.name);
    // With no limit, each entry point finds the whole text as its one match, so any failure under
    // a limit comes from the limit alone.
    const auto ample = row.count_matches(*regex, text);
    ASSERT_TRUE(ample.has_value()) << ample.error().message;
    EXPECT_EQ(*ample, 1u);
    for (const auto& limit : limits) {
      SCOPED_TRACE(limit.name);
      const auto tight = run_within<Result<size_t>>(
          limit.bytes, "text.c", [&] { return row.count_matches(*regex, text); });
      // When no throw happened, the message tells whether nothing came back, a count came back, or
      // an error came back.
      EXPECT_TRUE(tight.threw) << (!tight.returned              ? "nothing returned"
                                   : tight.returned->has_value() ? "a count returned"
                                                                 : tight.returned->error().message);
      // The refusal must be reported under the name given to run_within for this step.
      EXPECT_EQ(tight.refused, "text.c");
    }
  }
}

}  // namespace
}  // namespace tervo
