/*
 * Parses decimal float text in two steps: is_float_literal decides by the grammar alone whether
 * the text is accepted, and only then does strtod_l convert it under a freshly made "C" locale.
 * The locale sits in a unique_ptr whose deleter calls freelocale, so it is released on every
 * return.
 */
#include "float_text.h"

#include <cstdlib>
#include <locale.h>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

namespace tervo {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// lower_word must already be lower case; only ASCII letters in text are folded, so "InFiNiTy"
// matches "infinity".
bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_word[i]) return false;
  }
  return true;
}

std::size_t skip_digits(std::string_view text, std::size_t at) {
  while (at < text.size() && is_digit(text[at])) ++at;
  return at;
}

// The grammar is checked here rather than left to strtod, which would also
// take blanks, hexadecimal and "nan(...)".
bool is_float_literal(std::string_view text) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  const std::string_view body = text.substr(at);
  // The whole rest of the text must equal one of the words, so "infin" and "inf0" fall through and
  // are refused later.
  if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity") ||
      equals_ignoring_case(body, "nan")) {
    return true;
  }
  const std::size_t integer_end = skip_digits(text, at);
  // Integer and fraction digits are counted together: ".7" and "7." pass the zero-digit check
  // below, while "." and "-." do not.
  std::size_t digits = integer_end - at;
  at = integer_end;
  if (at < text.size() && text[at] == '.') {
    const std::size_t fraction_end = skip_digits(text, at + 1);
    digits += fraction_end - (at + 1);
    at = fraction_end;
  }
  if (digits == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const std::size_t exponent_end = skip_digits(text, at);
    // An exponent needs at least one digit, so "1e" and "1e+" fail.
    if (exponent_end == at) return false;
    at = exponent_end;
  }
  // Any leftover byte fails the text; for example, "1.2.3" stops at its second point.
  return at == text.size();
}

struct LocaleFree {
  void operator()(locale_t locale) const { freelocale(locale); }
};
using CLocale = std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleFree>;

}  // namespace

Result<double> parse_float(std::string_view text) {
  if (text.empty()) return std::unexpected(Error{"cannot parse float from empty string"});
  if (!is_float_literal(text)) return std::unexpected(Error{"invalid float literal"});
  // An explicit "C" locale keeps the decimal point a '.' whatever the
  // process locale is; strtod rounds correctly and saturates to inf / 0.
  const CLocale c_locale{newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr))};
  if (!c_locale) throw std::bad_alloc();
  // strtod_l needs a NUL-terminated string, which a string_view does not promise.
  const std::string terminated{text};
  return strtod_l(terminated.c_str(), nullptr, c_locale.get());
}

}  // namespace tervo
