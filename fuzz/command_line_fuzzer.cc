// Command-line parsing of any argument vector. Every outcome must have the
// shape its status promises; a successful parse must be one the words could
// give and must come back unchanged from a canonical spelling of itself; and
// styling may only add escape sequences to the plain texts.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"
#include "fuzz_input.h"
#include "utf8.h"

namespace tervo::fuzz {
namespace {

using Parsed = std::expected<Args, EarlyExit>;

// Fixed texts that frame early exits: help begins with the about line, version is a single line,
// and usage errors end with the hint.
constexpr std::string_view kAbout =
    "Test quality analyzer for C unit tests - validates test complexity against source complexity\n";
constexpr std::string_view kVersionLine = "tervo-test-complexity 1.15.0\n";
constexpr std::string_view kErrorEnd = "\nFor more information, try '--help'.\n";

// The text without its SGR sequences (ESC '[' parameters 'm').
std::string without_styling(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Removes ESC [ followed by digits and semicolons up to an 'm'; an escape without a closing
    // 'm' stays in the text.
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      const size_t end = text.find_first_not_of("0123456789;", i + 2);
      if (end != std::string_view::npos && text[end] == 'm') {
        i = end;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Status 0 means help or version on standard output; every other early exit must be a usage error
// with status 2 on standard error, framed by "error: " and the hint.
void check_early_exit(const EarlyExit& exit) {
  if (exit.status == 0) {
    require(exit.stream == Stream::standard_output, "help or version on standard error");
    require(exit.text == kVersionLine || exit.text.starts_with(kAbout), "status 0 without help or version");
    return;
  }
  require(exit.status == 2, "early exit with status " + std::to_string(exit.status));
  require(exit.stream == Stream::standard_error, "usage error on standard output");
  require(exit.text.starts_with("error: ") && exit.text.ends_with(kErrorEnd),
          "usage error out of frame: " + exit.text);
}

// NaN equals NaN here, and 0.0 and -0.0 differ, so a round trip must keep the sign of zero.
bool same_number(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

bool same_args(const Args& a, const Args& b) {
  return a.test_file == b.test_file && a.source_file == b.source_file &&
         same_number(a.threshold, b.threshold) &&
         same_number(a.boundary_threshold, b.boundary_threshold) && a.level == b.level &&
         a.no_check_boundaries == b.no_check_boundaries && a.verbose == b.verbose;
}

// The shortest text that converts back to the same float; "nan", "inf" and
// their signed forms for the rest.
std::string float_text(double value) {
  // 64 bytes hold any shortest double text, so to_chars has room here.
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

// One spelling of `args` that no word can misread: values attached, files
// after "--".
std::vector<std::string> canonical_words(const Args& args) {
  // Values ride inside their option word after '=', and the files follow "--", so a file name that
  // looks like an option or a value that starts with '-' cannot be misread.
  std::vector<std::string> words = {"tervo-test-complexity",
                                    "--threshold=" + float_text(args.threshold),
                                    "--boundary-threshold=" + float_text(args.boundary_threshold),
                                    "--level=" + args.level};
  if (args.no_check_boundaries) words.emplace_back("--no-check-boundaries");
  if (args.verbose) words.emplace_back("--verbose");
  words.emplace_back("--");
  words.push_back(args.test_file);
  words.push_back(args.source_file);
  return words;
}

bool option_word_holds(const std::vector<std::string>& words, std::string_view long_name,
                       char letter) {
  // Looks only at words before "--". A long word counts if its name starts with long_name, and a
  // short word counts if it holds the letter anywhere, so this only tells whether some word could
  // have asked; with '\0' a short word counts only if it holds a NUL byte.
  for (size_t i = 1; i < words.size() && words[i] != "--"; ++i) {
    const std::string& word = words[i];
    if (word.starts_with("--") ? word.substr(2).starts_with(long_name)
                               : word.size() > 1 && word[0] == '-' && word.find(letter) != std::string::npos) {
      return true;
    }
  }
  return false;
}

void check_args(const Args& args, const std::vector<std::string>& words) {
  // Word 0 is the program name and is skipped throughout.
  for (size_t i = 1; i < words.size(); ++i) require(is_valid_utf8(words[i]), "accepted a word that is not UTF-8");
  bool test_seen = false;
  bool source_seen = false;
  for (size_t i = 1; i < words.size(); ++i) {
    test_seen = test_seen || words[i] == args.test_file;
    source_seen = source_seen || words[i] == args.source_file;
  }
  require(test_seen && source_seen, "a file name that is not one of the words");
  require(!args.verbose || option_word_holds(words, "verbose", 'v'), "verbose without a word asking");
  require(!args.no_check_boundaries || option_word_holds(words, "no-check-boundaries", '\0'),
          "boundary check off without a word asking");
  // With no word that could set them, threshold and level must keep their defaults of 0.70 and
  // warn.
  if (!option_word_holds(words, "threshold", 't')) require(args.threshold == 0.70, "threshold not the default");
  if (!option_word_holds(words, "level", 'l')) require(args.level == "warn", "level not the default");

  const Parsed again = parse_command_line(canonical_words(args), ParserStyling{});
  require(again.has_value(), "the canonical spelling does not parse: " + (again ? "" : again.error().text));
  require(same_args(*again, args), "the canonical spelling parses to other values");
}

void check_styling(const Parsed& plain, const Parsed& styled) {
  require(plain.has_value() == styled.has_value(), "styling changed the outcome");
  if (plain) {
    require(same_args(*plain, *styled), "styling changed the values");
    return;
  }
  require(plain.error().status == styled.error().status && plain.error().stream == styled.error().stream,
          "styling changed the status or stream");
  // Both texts are stripped before the comparison, so only SGR sequences may differ between the
  // plain and styled text.
  require(without_styling(styled.error().text) == without_styling(plain.error().text),
          "styling changed more than escape sequences");
}

// The similarity behind "did you mean" hints stays a similarity.
void check_similarity(const std::vector<std::string>& words) {
  for (size_t i = 1; i < words.size(); ++i) {
    if (!is_valid_utf8(words[i])) continue;
    // Words that are not UTF-8 are skipped; each remaining word is scored against itself and
    // against one long option name.
    const double to_itself = jaro_similarity(words[i], words[i]);
    require(to_itself == 1.0, "a word is not fully similar to itself");
    const double to_option = jaro_similarity(words[i], "boundary-threshold");
    require(to_option >= 0.0 && to_option <= 1.0, "similarity outside 0 to 1");
  }
}

}  // namespace
}  // namespace tervo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tervo::fuzz;
  const std::vector<std::string> words = decode_words(as_text(data, size));
  // Parses twice, once plain and once with help and error styling on, so the two outcomes can be
  // compared.
  const Parsed plain = tervo::parse_command_line(words, tervo::ParserStyling{});
  // A failed parse must be a well-framed early exit, and a successful one must be explained by the
  // words.
  if (plain) {
    check_args(*plain, words);
  } else {
    check_early_exit(plain.error());
  }
  check_styling(plain, tervo::parse_command_line(words, tervo::ParserStyling{.help = true, .errors = true}));
  check_similarity(words);
  return 0;
}
