// Regular expressions over UTF-8 text: an owning wrapper of PCRE2, plus the
// checker's own Unicode character classes as pattern fragments.
#pragma once

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"

namespace tervo {

// The checker's classes. PCRE2's \d, \w, \s and \b disagree with them even
// under PCRE2_UCP (U+0301, U+203F and U+200D are words here, U+00B2 is not,
// U+180E is no space), so patterns spell them out with property classes.
inline constexpr std::string_view kDigitClass = R"(\p{Nd})";
inline constexpr std::string_view kWordClass =
    R"([\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\p{Join_Control}])";
inline constexpr std::string_view kSpaceClass = R"(\p{White_Space})";

// The boundary between a word character and a non-word character or an end of
// the text, as a lookaround pair over kWordClass.
std::string word_boundary();

// `pattern` with each "{d}", "{w}", "{s}" and "{b}" replaced by the digit,
// word and space class and the word boundary above; everything else,
// escapes with their braces (\x{b}) included, is kept. Lets pattern texts
// read like their usual shorthand.
std::string with_unicode_classes(std::string_view pattern);

// Bytes that PCRE2 has found to be valid UTF-8. Searches of them skip its
// check of the whole text, which on a long text costs more than most
// searches do, so that several patterns can share one check.
class Utf8Text {
 public:
  // The bytes, borrowed, or the error that a search of them gives when they
  // are not valid UTF-8.
  static Result<Utf8Text> check(std::string_view bytes);

  std::string_view bytes() const { return bytes_; }

 private:
  explicit Utf8Text(std::string_view bytes) : bytes_(bytes) {}

  std::string_view bytes_;
};

// A byte range [begin, end) of the text that was searched.
struct ByteSpan {
  size_t begin = 0;
  size_t end = 0;

  bool operator==(const ByteSpan&) const = default;
};

// One match, borrowed from the walk that found it: valid only inside the
// callback that receives it. Group 0 is the whole match.
class RegexMatch {
 public:
  // Groups of the pattern, group 0 included.
  size_t group_count() const { return group_count_; }
  // The group's bytes, or nothing when the group took no part in the match.
  std::optional<ByteSpan> span(size_t group) const;
  // The group's text, a slice of the searched text, or nothing when absent.
  std::optional<std::string_view> text(size_t group) const;

 private:
  friend class Regex;
  RegexMatch(std::string_view subject, const PCRE2_SIZE* ovector, size_t set_count,
             size_t group_count)
      : subject_(subject), ovector_(ovector), set_count_(set_count), group_count_(group_count) {}

  std::string_view subject_;
  const PCRE2_SIZE* ovector_;
  size_t set_count_;
  size_t group_count_;
};

// A compiled pattern: UTF-8 (PCRE2_UTF), no other flags, JIT-compiled where
// the platform allows. Movable, not copyable; frees the code when destroyed.
// Like the standard containers, it throws std::bad_alloc when the engine is
// refused memory.
class Regex {
 public:
  // Compiles `pattern` in PCRE2 syntax. Fails with the engine's message and
  // the offset where it stopped.
  static Result<Regex> compile(std::string_view pattern);

  // Whether the pattern matches anywhere in `text`. Text that is not valid
  // UTF-8 is an error.
  Result<bool> find_any(std::string_view text) const;
  Result<bool> find_any(Utf8Text text) const;

  // Calls `visit` for each match in `text` from left to right: leftmost-first,
  // never overlapping, each search resuming where the previous match ended
  // (after an empty match, one character further on). Fails on text that is
  // not valid UTF-8 or when the engine gives up; matches visited so far stay
  // visited.
  Result<void> for_each_match(std::string_view text,
                              const std::function<void(const RegexMatch&)>& visit) const;
  Result<void> for_each_match(Utf8Text text,
                              const std::function<void(const RegexMatch&)>& visit) const;

  // Capture groups of the pattern, group 0 not counted.
  uint32_t capture_count() const;

 private:
  struct CodeDeleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
  };
  explicit Regex(pcre2_code* code) : code_(code) {}

  // `first_options`: the PCRE2 options of the first search of the text.
  Result<bool> search(std::string_view text, uint32_t first_options) const;
  Result<void> walk(std::string_view text, uint32_t first_options,
                    const std::function<void(const RegexMatch&)>& visit) const;

  std::unique_ptr<pcre2_code, CodeDeleter> code_;
};

}  // namespace tervo
