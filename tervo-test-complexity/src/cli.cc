/*
 * Turns the program's argument list into Args, or into an EarlyExit that carries the text, the
 * stream and the exit status for help, version or a usage error. Each option row in kOptions
 * drives parsing, the help layout, the usage lines and the similar-name tip. Parser takes words
 * one at a time and keeps state between them: an option still owed a value, which options were
 * given and in what order, and the positionals collected. Once all words are in, unset options get
 * their default texts, converted as if typed. Colour is chosen separately for standard output and
 * standard error from environment variables and whether each stream is a terminal.
 */
#include "cli.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <span>
#include <utility>

#include "float_text.h"
#include "registry.h"
#include "utf8.h"

namespace tervo {
namespace {

// Used as the fallback invocation name and as the first word of the version text.
constexpr std::string_view kCommandName = "tervo-test-complexity";
constexpr std::string_view kVersion = TERVO_VERSION;
constexpr std::string_view kAbout =
    "Test quality analyzer for C unit tests - validates test complexity against source complexity";

// ---------------------------------------------------------------------------
// The option table

enum class Action { store_float, store_text, set_true, print_help, print_version };

// The enumerators double as row indexes into kOptions and given_, so their order must match the
// table's rows.
enum class OptionId { threshold, boundary_threshold, level, no_check_boundaries, verbose, help, version };

struct OptionSpec {
  OptionId id;
  std::string_view long_name;
  char short_letter;              // '\0' when the option has a long name only
  std::string_view value_name;    // empty for a switch
  std::string_view default_text;  // empty when no default is shown
  std::string_view help;
  Action action;

  // A switch is exactly a row with an empty value_name; no separate flag records this.
  bool takes_value() const { return !value_name.empty(); }
};

// One row per option, in help order; parsing, help, usage lines and the
// similar-option tip all read this table. Help and version come last, as
// the parser's own additions.
// clang-format off
constexpr std::array kOptions{
  OptionSpec{OptionId::threshold,           "threshold",           't',  "THRESHOLD",          "0.70", "Minimum test-to-source complexity ratio (default: 0.70 = 70%)",              Action::store_float},
  OptionSpec{OptionId::boundary_threshold,  "boundary-threshold",  'b',  "BOUNDARY_THRESHOLD", "0.80", "Minimum boundary test coverage ratio (default: 0.80 = 80%)",                 Action::store_float},
  OptionSpec{OptionId::level,               "level",               'l',  "LEVEL",              "warn", "Enforcement level: warn or error",                                           Action::store_text},
  OptionSpec{OptionId::no_check_boundaries, "no-check-boundaries", '\0', "",                   "",     "Disable boundary value checking (boundary checking is enabled by default)", Action::set_true},
  OptionSpec{OptionId::verbose,             "verbose",             'v',  "",                   "",     "Verbose output (shows detailed per-function analysis)",                      Action::set_true},
  OptionSpec{OptionId::help,                "help",                'h',  "",                   "",     "Print help",                                                                 Action::print_help},
  OptionSpec{OptionId::version,             "version",             'V',  "",                   "",     "Print version",                                                              Action::print_version},
};
// clang-format on

struct PositionalSpec {
  // Shown in angle brackets in usage and help; the row order is the order positionals are filled.
  std::string_view value_name;
  std::string_view help;
};

// clang-format off
constexpr std::array kPositionals{
  PositionalSpec{"TEST_FILE",   "Test file path (e.g., Test/test_battery_service.c)"},
  PositionalSpec{"SOURCE_FILE", "Source file path (e.g., Core/Src/modules/battery_service/battery_service.c)"},
};
// clang-format on

constexpr std::size_t index_of(OptionId id) { return static_cast<std::size_t>(id); }

// Evaluated at compile time; it fails on the first row whose id differs from its position.
constexpr bool table_is_indexed_by_id() {
  for (std::size_t i = 0; i < kOptions.size(); ++i) {
    if (index_of(kOptions[i].id) != i) return false;
  }
  return true;
}
static_assert(table_is_indexed_by_id(), "kOptions rows must follow OptionId order");

// Exact, case-sensitive match; an empty name, as from "--=x", matches no row.
const OptionSpec* find_long(std::string_view name) {
  for (const OptionSpec& option : kOptions) {
    if (option.long_name == name) return &option;
  }
  return nullptr;
}

// The letter is one whole code point, so a multi-byte letter never equals a one-byte view and
// finds nothing; rows without a short letter are skipped.
const OptionSpec* find_short(std::string_view letter) {
  for (const OptionSpec& option : kOptions) {
    if (option.short_letter != '\0' && letter == std::string_view(&option.short_letter, 1)) {
      return &option;
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Code points

std::size_t code_point_length(unsigned char lead) {
  // Sequence length from the lead byte: 0xF0 and up gives 4, 0xE0–0xEF gives 3, 0xC0–0xDF gives 2,
  // and ASCII or a stray continuation byte gives 1. For example, "é" starts with 0xC3, so it is 2
  // bytes.
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Splits valid UTF-8 into code points; a truncated sequence at the end is
// kept as it is, so the split never reads past the text.
std::vector<std::string_view> code_points(std::string_view text) {
  std::vector<std::string_view> points;
  while (!text.empty()) {
    // Clamping to what is left keeps a cut-off tail whole: "\xE2\x82" at the end gives min(3, 2) =
    // 2.
    const std::size_t length =
        std::min(code_point_length(static_cast<unsigned char>(text.front())), text.size());
    points.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return points;
}

// ---------------------------------------------------------------------------
// Styling

class Painter {
 public:
  // When off, paint returns the text unchanged, which is what lets plain_long_form measure widths.
  explicit Painter(bool on) : on_(on) {}

  std::string bold(std::string_view text) const { return paint("1", text); }
  std::string heading(std::string_view text) const { return paint("1;4", text); }
  std::string error_label(std::string_view text) const { return paint("1;31", text); }
  std::string offending(std::string_view text) const { return paint("33", text); }
  std::string good(std::string_view text) const { return paint("32", text); }

 private:
  // Escape codes add bytes that take no columns, so callers align using plain forms, never painted
  // ones.
  std::string paint(std::string_view sgr, std::string_view text) const {
    std::string out;
    if (on_) out.append("\x1b[").append(sgr).append("m");
    out.append(text);
    if (on_) out.append("\x1b[0m");
    return out;
  }

  bool on_;
};

std::string angle(std::string_view value_name) {
  return std::string("<").append(value_name).append(">");
}

// "--threshold <THRESHOLD>" or "--verbose", with only the name styled.
std::string long_form(const Painter& painter, const OptionSpec& option) {
  // Only "--name" is styled; the value placeholder stays plain.
  std::string out = painter.bold(std::string("--").append(option.long_name));
  if (option.takes_value()) out.append(" ").append(angle(option.value_name));
  return out;
}

std::string plain_long_form(const OptionSpec& option) { return long_form(Painter{false}, option); }

// Each positional gets a leading space: " <TEST_FILE> <SOURCE_FILE>".
std::string positionals_usage() {
  std::string out;
  for (const PositionalSpec& positional : kPositionals) {
    out.append(" ").append(angle(positional.value_name));
  }
  return out;
}

std::string help_form_usage(const Painter& painter, std::string_view name) {
  return painter.bold(name) + " [OPTIONS]" + positionals_usage();
}

// Lists only the options given so far, in typed order, instead of "[OPTIONS]".
std::string short_form_usage(const Painter& painter, std::string_view name,
                             std::span<const OptionSpec* const> given) {
  std::string out = painter.bold(name);
  for (const OptionSpec* option : given) out.append(" ").append(long_form(painter, *option));
  return out + positionals_usage();
}

// ---------------------------------------------------------------------------
// Help

// Help texts are laid out for a fixed width, never the terminal's, so the
// output is the same everywhere.
constexpr std::size_t kLayoutWidth = 100;
constexpr std::size_t kLead = 2;            // spaces before an argument
constexpr std::size_t kGap = 2;             // spaces between an argument and its help
constexpr std::size_t kShortPart = 4;       // "-t, " or four spaces
// Column where a help starts when helps are moved below their options.
constexpr std::size_t kNextLineIndent = 10;

// Appends " [default: X]" only for rows that have a default text.
std::string help_note(const OptionSpec& option) {
  std::string out{option.help};
  if (!option.default_text.empty()) out.append(" [default: ").append(option.default_text).append("]");
  return out;
}

std::size_t long_form_width(const OptionSpec& option) { return plain_long_form(option).size(); }

// Helps go below their options, all at once, when the option column takes
// over 40 % of the width and some help would not fit beside it.
bool helps_on_next_line(std::size_t longest_long_form) {
  // Columns used before a help starts. With the longest form "--boundary-threshold
  // <BOUNDARY_THRESHOLD>" (41), this is 2 + 4 + 41 + 2 = 49, which is over 40% of 100. The
  // threshold help then counts 61 + 11 + 4 = 76, more than the 51 left, so every help goes to the
  // next line.
  const std::size_t taken = kLead + kShortPart + longest_long_form + kGap;
  if (taken > kLayoutWidth || taken * 10 <= kLayoutWidth * 4) return false;
  for (const OptionSpec& option : kOptions) {
    std::size_t width = option.help.size();
    if (!option.default_text.empty()) width += std::string_view("[default: ]").size() + option.default_text.size();
    if (width > kLayoutWidth - taken) return true;
  }
  return false;
}

// Sections in fixed order: about text, usage, positionals aligned to the widest one, then options
// aligned to the longest long form or with helps moved below.
std::string help_text(const Painter& painter, std::string_view name) {
  std::string out{kAbout};
  out.append("\n\n").append(painter.heading("Usage:")).append(" ").append(help_form_usage(painter, name));
  out.append("\n\n").append(painter.heading("Arguments:")).append("\n");

  std::size_t widest_positional = 0;
  for (const PositionalSpec& positional : kPositionals) {
    widest_positional = std::max(widest_positional, angle(positional.value_name).size());
  }
  for (const PositionalSpec& positional : kPositionals) {
    const std::string form = angle(positional.value_name);
    // Pads to the widest form plus the gap: "<TEST_FILE>" (11) next to "<SOURCE_FILE>" (13) gets
    // 13 − 11 + 2 = 4 spaces.
    out.append(kLead, ' ').append(form).append(widest_positional - form.size() + kGap, ' ');
    out.append(positional.help).append("\n");
  }

  out.append("\n").append(painter.heading("Options:")).append("\n");
  std::size_t longest = 0;
  for (const OptionSpec& option : kOptions) longest = std::max(longest, long_form_width(option));
  const bool next_line = helps_on_next_line(longest);
  for (const OptionSpec& option : kOptions) {
    out.append(kLead, ' ');
    // Rows without a short letter get four spaces, so all long names start in the same column.
    if (option.short_letter != '\0') {
      out.append(painter.bold(std::string("-") + option.short_letter)).append(", ");
    } else {
      out.append(kShortPart, ' ');
    }
    out.append(long_form(painter, option));
    if (next_line) {
      out.append("\n").append(kNextLineIndent, ' ');
    } else {
      // Padding uses plain widths, because the painted form also holds escape bytes.
      out.append(longest - long_form_width(option) + kGap, ' ');
    }
    out.append(help_note(option)).append("\n");
  }
  return out;
}

std::string version_text() { return std::string(kCommandName).append(" ").append(kVersion).append("\n"); }

// ---------------------------------------------------------------------------
// Invocation name

// The last component of the program path, as a shell user typed or linked
// it; "." and empty components are not names.
std::string invocation_name(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return std::string(kCommandName);
  const auto name = registry::file_name(arguments.front());
  // When no usable file name comes back, or the name is not valid UTF-8, the fixed command name is
  // used.
  if (!name || !is_valid_utf8(*name)) return std::string(kCommandName);
  return std::string(*name);
}

// ---------------------------------------------------------------------------
// Parsing

using Step = std::expected<void, EarlyExit>;

// Holds the state of one pass over the words; one instance serves one parse call.
class Parser {
 public:
  Parser(std::string name, ParserStyling styling)
      : name_(std::move(name)), help_painter_(styling.help), error_painter_(styling.errors) {}

  // Stops at the first failing word. An option left owing a value is reported before missing
  // positionals, so "a b -t" is a missing-value error.
  std::expected<Args, EarlyExit> parse(std::span<const std::string> words) {
    for (const std::string& word : words) {
      if (Step step = take_word(word); !step) return std::unexpected(std::move(step.error()));
    }
    if (pending_ != nullptr) return std::unexpected(missing_value(*pending_));
    if (positionals_.size() < kPositionals.size()) return std::unexpected(missing_positionals());
    return finish();
  }

 private:
  // Order matters: UTF-8 is checked even after "--". A lone "-" is a positional. A plain word
  // fills a pending value before it can count as a positional. Because "-0.5" after "-t" is read
  // as a short group, a negative value must be written "-t-0.5" or "--threshold=-0.5".
  Step take_word(std::string_view word) {
    if (!is_valid_utf8(word)) return std::unexpected(invalid_utf8());
    if (only_positionals_) return take_positional(word);
    if (word == "--") {
      // "--" is never taken as the owed value; it ends options only once nothing is pending.
      if (pending_ != nullptr) return std::unexpected(missing_value(*pending_));
      only_positionals_ = true;
      return {};
    }
    if (word.starts_with("--")) return take_long(word);
    if (word.size() > 1 && word.front() == '-') return take_short_group(word);
    if (pending_ != nullptr) {
      // Clears the pending slot before converting, so the word is used as a value only once.
      const OptionSpec& option = *std::exchange(pending_, nullptr);
      return take_value(option, word);
    }
    return take_positional(word);
  }

  // Splits at the first '=' only, so the value may itself contain '='. note runs before the value
  // checks, so a repeat is reported first.
  Step take_long(std::string_view word) {
    const std::string_view body = word.substr(2);
    const std::size_t equals = body.find('=');
    const OptionSpec* option = find_long(body.substr(0, equals));
    if (option == nullptr) return std::unexpected(unknown_long(word, body.substr(0, equals)));
    if (Step step = note(*option); !step) return step;
    if (equals != std::string_view::npos) {
      const std::string_view value = body.substr(equals + 1);
      if (!option->takes_value()) return std::unexpected(unneeded_value(*option, value));
      return take_value(*option, value);
    }
    if (option->takes_value()) {
      pending_ = option;
      return {};
    }
    return act(*option);
  }

  // Walks the group one code point at a time. Switches act at once and the walk goes on, so "-vh"
  // sets verbose and then prints help.
  Step take_short_group(std::string_view word) {
    std::string_view rest = word.substr(1);
    while (!rest.empty()) {
      const std::string_view letter =
          rest.substr(0, code_point_length(static_cast<unsigned char>(rest.front())));
      rest.remove_prefix(letter.size());
      const OptionSpec* option = find_short(letter);
      if (option == nullptr) return std::unexpected(unknown_short(std::string("-").append(letter)));
      if (Step step = note(*option); !step) return step;
      if (!option->takes_value()) {
        if (Step step = act(*option); !step) return step;
        continue;
      }
      // The rest of the group is the value: "-t0.5", "-t=0.5", "-vt0.5".
      if (rest.empty()) {
        pending_ = option;
        return {};
      }
      // Strips one '=' only: "-t==1" yields the value "=1".
      if (rest.starts_with('=')) rest.remove_prefix(1);
      return take_value(*option, rest);
    }
    return {};
  }

  // A third positional is refused with the full usage.
  Step take_positional(std::string_view word) {
    if (positionals_.size() == kPositionals.size()) {
      return std::unexpected(usage_error(
          "unexpected argument '" + error_painter_.offending(word) + "' found", {}, help_usage()));
    }
    positionals_.emplace_back(word);
    return {};
  }

  // Every recognised option passes here once per appearance: a word that
  // starts an option cannot be the value still owed to the one before.
  Step note(const OptionSpec& option) {
    // A new option while a value is still owed means that value was never given. Repeats are
    // refused, so "-v -v" is an error. given_order_ feeds the short usage forms.
    if (pending_ != nullptr) return std::unexpected(missing_value(*pending_));
    const std::size_t index = index_of(option.id);
    if (given_[index]) {
      return std::unexpected(usage_error("the argument '" + error_painter_.offending(plain_long_form(option)) +
                                             "' cannot be used multiple times",
                                         {}, help_usage()));
    }
    given_[index] = true;
    given_order_.push_back(&option);
    return {};
  }

  // Help and version end parsing the moment they are seen, with status 0 on standard output, so
  // later words are never checked. Value-taking rows do nothing here; their values arrive through
  // take_value.
  Step act(const OptionSpec& option) {
    switch (option.action) {
      case Action::print_help:
        return std::unexpected(EarlyExit{Stream::standard_output, help_text(help_painter_, name_), 0});
      case Action::print_version:
        return std::unexpected(EarlyExit{Stream::standard_output, version_text(), 0});
      case Action::set_true:
        flag(option.id) = true;
        return {};
      case Action::store_float:
      case Action::store_text:
        break;
    }
    return {};
  }

  Step take_value(const OptionSpec& option, std::string_view value) {
    // The level text is stored as typed; nothing here checks it against warn or error.
    if (option.action == Action::store_text) {
      args_.level = value;
      return {};
    }
    Result<double> number = parse_float(value);
    if (!number) {
      return std::unexpected(usage_error("invalid value '" + error_painter_.offending(value) + "' for '" +
                                             long_form(error_painter_, option) + "': " + number.error().message,
                                         {}, {}));
    }
    // Only store_float rows get here, and number_field maps those to their field.
    number_field(option.id) = *number;
    return {};
  }

  // parse has already checked that both positionals exist. Only rows with a default text and no
  // typed value are filled: threshold, boundary threshold and level.
  std::expected<Args, EarlyExit> finish() {
    args_.test_file = positionals_[0];
    args_.source_file = positionals_[1];
    for (const OptionSpec& option : kOptions) {
      if (!given_[index_of(option.id)] && !option.default_text.empty()) {
        // The defaults are texts converted like typed values; they are ours
        // and always convert.
        if (Step step = take_value(option, option.default_text); !step) return std::unexpected(step.error());
      }
    }
    return std::move(args_);
  }

  // Any id other than threshold maps to boundary_threshold; only the two store_float rows call
  // this.
  double& number_field(OptionId id) {
    return id == OptionId::threshold ? args_.threshold : args_.boundary_threshold;
  }

  // Any id other than verbose maps to no_check_boundaries; only set_true rows reach this.
  bool& flag(OptionId id) { return id == OptionId::verbose ? args_.verbose : args_.no_check_boundaries; }

  // -- usage errors ---------------------------------------------------------

  std::string help_usage() const { return help_form_usage(error_painter_, name_); }

  std::string short_usage(std::span<const OptionSpec* const> options) const {
    return short_form_usage(error_painter_, name_, options);
  }

  std::string trailing_tip(std::string_view word) const {
    return "to pass '" + error_painter_.offending(word) + "' as a value, use '" +
           error_painter_.good(std::string("-- ").append(word)) + "'";
  }

  // A name with no close match gets the "-- word" tip. A close match gets a suggestion, and the
  // usage lists the options given so far plus the suggested one.
  EarlyExit unknown_long(std::string_view word, std::string_view name) const {
    const std::string message = "unexpected argument '" + error_painter_.offending(word) + "' found";
    const OptionSpec* similar = most_similar_option(name);
    if (similar == nullptr) {
      // Any word before it, a file name as much as an option, earns the
      // short form.
      const bool nothing_before = given_order_.empty() && positionals_.empty();
      const std::string usage = nothing_before ? help_usage() : short_usage(given_order_);
      return usage_error(message, trailing_tip(word), usage);
    }
    std::vector<const OptionSpec*> shown = given_order_;
    // The suggestion is added to the usage only when not already given, so it is never listed
    // twice.
    if (!given_[index_of(similar->id)]) shown.push_back(similar);
    const std::string tip = "a similar argument exists: '" +
                            error_painter_.good(std::string("--").append(similar->long_name)) + "'";
    return usage_error(message, tip, short_usage(shown));
  }

  // Short letters get no suggestion and always the full usage.
  EarlyExit unknown_short(const std::string& letter) const {
    return usage_error("unexpected argument '" + error_painter_.offending(letter) + "' found",
                       trailing_tip(letter), help_usage());
  }

  EarlyExit unneeded_value(const OptionSpec& option, std::string_view value) const {
    return usage_error("unexpected value '" + error_painter_.offending(value) + "' for '" +
                           long_form(error_painter_, option) + "' found; no more were expected",
                       {}, short_usage(given_order_));
  }

  // No tip and no usage line, only the message and the help hint.
  EarlyExit missing_value(const OptionSpec& option) const {
    return usage_error("a value is required for '" + long_form(error_painter_, option) + "' but none was supplied",
                       {}, {});
  }

  // Lists only the positionals still missing: with one given, only <SOURCE_FILE> appears.
  EarlyExit missing_positionals() const {
    std::string message = "the following required arguments were not provided:";
    for (std::size_t i = positionals_.size(); i < kPositionals.size(); ++i) {
      message.append("\n  ").append(error_painter_.good(angle(kPositionals[i].value_name)));
    }
    return usage_error(message, {}, short_usage(given_order_));
  }

  EarlyExit invalid_utf8() const {
    return usage_error("invalid UTF-8 was detected in one or more arguments", {}, help_usage());
  }

  // Layout: error line, optional tip, optional usage, then the --help hint; always standard error
  // with status 2.
  EarlyExit usage_error(const std::string& message, const std::optional<std::string>& tip,
                        const std::optional<std::string>& usage) const {
    std::string text = error_painter_.error_label("error:") + " " + message + "\n";
    if (tip) text.append("\n  ").append(error_painter_.good("tip:")).append(" ").append(*tip).append("\n");
    if (usage) text.append("\n").append(error_painter_.heading("Usage:")).append(" ").append(*usage).append("\n");
    text.append("\nFor more information, try '").append(error_painter_.bold("--help")).append("'.\n");
    return EarlyExit{Stream::standard_error, std::move(text), 2};
  }

  // Of the long names more than 0.7 Jaro-similar to `name`, the most similar;
  // a tie goes to the later row.
  static const OptionSpec* most_similar_option(std::string_view name) {
    const OptionSpec* best = nullptr;
    double best_similarity = 0.0;
    for (const OptionSpec& option : kOptions) {
      const double similarity = jaro_similarity(name, option.long_name);
      // An empty name scores 0.0 against every row, so "--=x" gets no suggestion.
      if (similarity > 0.7 && (best == nullptr || similarity >= best_similarity)) {
        best = &option;
        best_similarity = similarity;
      }
    }
    return best;
  }

  std::string name_;
  Painter help_painter_;
  Painter error_painter_;
  Args args_;
  // Indexed by index_of(id); this is how repeats are spotted.
  std::array<bool, kOptions.size()> given_{};
  // Points into the static table, so entries stay valid for the parser's whole life.
  std::vector<const OptionSpec*> given_order_;
  std::vector<std::string> positionals_;
  const OptionSpec* pending_ = nullptr;  // an option still owed its value
  bool only_positionals_ = false;        // after "--"
};

// Unset gives nullopt while set-but-empty gives "", and parser_styles_stream treats the two
// differently.
std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

// The first argument is the program path and is used only for the name. An empty list parses no
// words and ends in a missing-positionals error.
std::expected<Args, EarlyExit> parse_command_line(const std::vector<std::string>& arguments,
                                                  ParserStyling styling) {
  Parser parser{invocation_name(arguments), styling};
  const std::span<const std::string> words{arguments};
  return parser.parse(words.empty() ? words : words.subspan(1));
}

// Checked in order: a non-empty NO_COLOR wins over everything, and a non-empty CLICOLOR_FORCE
// colours even a pipe. CLICOLOR=0 turns colour off. After that the stream must be a terminal, plus
// one of: TERM set and not "dumb", CLICOLOR set, or CI set. A terminal with TERM=dumb and neither
// CLICOLOR nor CI set gets no colour.
bool parser_styles_stream(const ParserColourEnvironment& environment, bool stream_is_terminal) {
  if (environment.no_color && !environment.no_color->empty()) return false;
  if (environment.clicolor_force && !environment.clicolor_force->empty()) return true;
  if (environment.clicolor && *environment.clicolor == "0") return false;
  if (!stream_is_terminal) return false;
  if (environment.term && *environment.term != "dumb") return true;
  if (environment.clicolor) return true;
  if (environment.ci) return true;
  return false;
}

ParserColourEnvironment read_parser_colour_environment() {
  return ParserColourEnvironment{
      .no_color = environment_value("NO_COLOR"),
      .clicolor_force = environment_value("CLICOLOR_FORCE"),
      .clicolor = environment_value("CLICOLOR"),
      .term = environment_value("TERM"),
      .ci = environment_value("CI"),
  };
}

// Decided per stream, because help goes to standard output and errors to standard error.
ParserStyling detect_parser_styling() {
  const ParserColourEnvironment environment = read_parser_colour_environment();
  return ParserStyling{
      .help = parser_styles_stream(environment, isatty(STDOUT_FILENO) == 1),
      .errors = parser_styles_stream(environment, isatty(STDERR_FILENO) == 1),
  };
}

// Works on code points, so a multi-byte character counts once. Two empty texts score 1.0, and one
// empty text scores 0.0.
double jaro_similarity(std::string_view a, std::string_view b) {
  const std::vector<std::string_view> left = code_points(a);
  const std::vector<std::string_view> right = code_points(b);
  if (left.empty() && right.empty()) return 1.0;
  if (left.empty() || right.empty()) return 0.0;

  // Characters match when equal and no further apart than this window.
  const std::size_t longer = std::max(left.size(), right.size());
  // Half the longer length minus one, floored at 0, so texts of up to 3 code points only match at
  // equal positions.
  const std::size_t window = longer / 2 == 0 ? 0 : longer / 2 - 1;
  std::vector<bool> left_matched(left.size(), false);
  std::vector<bool> right_matched(right.size(), false);
  std::size_t matches = 0;
  for (std::size_t i = 0; i < left.size(); ++i) {
    const std::size_t from = i > window ? i - window : 0;
    const std::size_t to = std::min(right.size(), i + window + 1);
    for (std::size_t j = from; j < to; ++j) {
      // Greedy: each left character takes the first unmatched equal character in its window.
      if (!right_matched[j] && left[i] == right[j]) {
        left_matched[i] = right_matched[j] = true;
        ++matches;
        break;
      }
    }
  }
  if (matches == 0) return 0.0;

  // Matched characters that appear in a different order, counted in pairs.
  std::size_t out_of_order = 0;
  std::size_t j = 0;
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (!left_matched[i]) continue;
    while (!right_matched[j]) ++j;
    if (left[i] != right[j]) ++out_of_order;
    ++j;
  }
  // Each swapped pair shows up as two mismatches. For "MARTHA" and "MARHTA": 6 matches, T/H and
  // H/T mismatch, giving 1 transposition and (1 + 1 + 5/6) / 3 ≈ 0.944.
  const std::size_t transpositions = out_of_order / 2;

  const double m = static_cast<double>(matches);
  return (m / static_cast<double>(left.size()) + m / static_cast<double>(right.size()) +
          (m - static_cast<double>(transpositions)) / m) /
         3.0;
}

}  // namespace tervo
