/*
 * Tests for the command-line parser, its colour rule, the environment reader and the Jaro
 * similarity used for option suggestions. Each parser test feeds a list of words through
 * command(), which prepends the program path, and compares the whole Args, or the whole EarlyExit
 * (stream, exact text, status), against expected text built here. Expected error texts are
 * assembled from shared pieces (kMore, the two usage lines, bad_value,
 * unexpected_with_trailing_tip), so one change to the parser's wording shows up in many rows at
 * once. The styling tests alone pass non-default ParserStyling; everything else parses unstyled so
 * plain strings can be compared. ScopedVariable changes real process variables and puts them back
 * when it goes out of scope.
 */
#include "cli.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tervo {
namespace {

// Expected value for the rows that accept "NaN" and "nan". Because NaN never equals itself, these
// rows rely on same_float rather than ==.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
// Expected value for the infinity rows; negated for "-Infinity".
constexpr double kInf = std::numeric_limits<double>::infinity();

// Builds a full argument vector with `program` as arguments[0]. The default name is the same one
// the expected usage lines print, so most rows need not name the program.
std::vector<std::string> command(std::vector<std::string> words, std::string program = "tervo-test-complexity") {
  words.insert(words.begin(), std::move(program));
  return words;
}

// Floats compare bit for bit (-0.0 is not 0.0) except that any NaN equals any NaN.
bool same_float(double a, double b) {
  // Any NaN matches any other NaN, whatever its sign or payload; a NaN against a number is a
  // mismatch.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  // Comparing the bit patterns, not the values, makes the "negative zero" row fail if the parser
  // returned +0.0; with == the two zeros would compare equal.
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Replaces every occurrence of `from` in `text`, scanning left to right.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  // The next search starts after the inserted text, so a replacement that itself contains `from`
  // is not replaced again. For example, a program called "NAME" still yields one substitution for
  // each placeholder.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// ---------------------------------------------------------------------------
// Successful parses

Args defaults(std::string test_file, std::string source_file) {
  // The fixed values mirror the defaults shown in the help text: threshold 0.70, boundary
  // threshold 0.80, level "warn", both switches off. The braces follow the field order of Args.
  return Args{std::move(test_file), std::move(source_file), 0.7, 0.8, "warn", false, false};
}

// Lets a row state only what differs from the defaults for files "a.c" and "b.c".
template <typename Change>
Args with(Change change) {
  // Starts from the defaults, then lets the lambda change fields on the copy before it is
  // returned.
  Args args = defaults("a.c", "b.c");
  change(args);
  return args;
}

// Each row must parse successfully. Options may come before, between or after the two files, and
// values may be separate, glued or attached with '='. Numbers are only parsed here, so
// out-of-range values such as 5 pass and are left to later validation.
TEST(ParseCommandLine, FillsArgsFromEveryAllowedForm) {
  struct Row {
    const char* name;
    std::vector<std::string> words;
    Args expected;
  };
  // The negative-value rows work only because the value is glued or follows '='. As a separate
  // word, "-0.5" is read as an option and fails (see UnexpectedArguments). A lone "-" is an
  // ordinary word: it can be a file or a level value. Only the first "--" ends option parsing; a
  // second one becomes a file name.
  const std::vector<Row> rows = {
      {"defaults", {"a.c", "b.c"}, defaults("a.c", "b.c")},
      {"options after the files", {"a.c", "b.c", "-v", "-l", "error"},
       with([](Args& a) { a.verbose = true; a.level = "error"; })},
      {"options between the files", {"-v", "a.c", "--level", "error", "b.c"},
       with([](Args& a) { a.verbose = true; a.level = "error"; })},
      {"every option once",
       {"--threshold", "1.5", "--boundary-threshold", "0.25", "--level", "error", "--no-check-boundaries",
        "--verbose", "a.c", "b.c"},
       Args{"a.c", "b.c", 1.5, 0.25, "error", true, true}},
      {"long with separate value", {"--threshold", "0.5", "a.c", "b.c"}, with([](Args& a) { a.threshold = 0.5; })},
      {"long with attached value", {"--threshold=0.5", "a.c", "b.c"}, with([](Args& a) { a.threshold = 0.5; })},
      {"short with separate value", {"-t", "0.5", "a.c", "b.c"}, with([](Args& a) { a.threshold = 0.5; })},
      {"short with glued value", {"-t0.5", "a.c", "b.c"}, with([](Args& a) { a.threshold = 0.5; })},
      {"short with equals", {"-t=0.5", "a.c", "b.c"}, with([](Args& a) { a.threshold = 0.5; })},
      {"grouped switch then option", {"-vt", "0.5", "a.c", "b.c"},
       with([](Args& a) { a.verbose = true; a.threshold = 0.5; })},
      {"grouped with glued value", {"-vt0.5", "a.c", "b.c"},
       with([](Args& a) { a.verbose = true; a.threshold = 0.5; })},
      {"grouped with equals", {"-vb=0.5", "a.c", "b.c"},
       with([](Args& a) { a.verbose = true; a.boundary_threshold = 0.5; })},
      {"negative value glued", {"-t-0.5", "a.c", "b.c"}, with([](Args& a) { a.threshold = -0.5; })},
      {"negative value after equals", {"-t=-0.5", "a.c", "b.c"}, with([](Args& a) { a.threshold = -0.5; })},
      {"negative long value", {"--threshold=-0.5", "a.c", "b.c"}, with([](Args& a) { a.threshold = -0.5; })},
      {"negative zero", {"--threshold=-0", "a.c", "b.c"}, with([](Args& a) { a.threshold = -0.0; })},
      {"exponent", {"-t", "1e-1", "a.c", "b.c"}, with([](Args& a) { a.threshold = 0.1; })},
      {"upper end", {"-t", "2.0", "-b", "1.0", "a.c", "b.c"},
       with([](Args& a) { a.threshold = 2.0; a.boundary_threshold = 1.0; })},
      {"beyond the range is left to validation", {"-t", "5", "-b", "5", "a.c", "b.c"},
       with([](Args& a) { a.threshold = 5.0; a.boundary_threshold = 5.0; })},
      {"nan any case", {"-t", "NaN", "-b", "nan", "a.c", "b.c"},
       with([](Args& a) { a.threshold = kNan; a.boundary_threshold = kNan; })},
      {"infinities", {"-t", "inf", "-b=-Infinity", "a.c", "b.c"},
       with([](Args& a) { a.threshold = kInf; a.boundary_threshold = -kInf; })},
      {"level is any text", {"--level", "WARN", "a.c", "b.c"}, with([](Args& a) { a.level = "WARN"; })},
      {"level with trailing blank", {"--level", "warn ", "a.c", "b.c"}, with([](Args& a) { a.level = "warn "; })},
      {"empty level", {"-l=", "a.c", "b.c"}, with([](Args& a) { a.level = ""; })},
      {"glued level", {"-lerror", "a.c", "b.c"}, with([](Args& a) { a.level = "error"; })},
      {"level a lone hyphen", {"-l", "-", "a.c", "b.c"}, with([](Args& a) { a.level = "-"; })},
      {"non-ASCII level", {"-l", "w\xc3\xa4rn", "a.c", "b.c"}, with([](Args& a) { a.level = "w\xc3\xa4rn"; })},
      {"lone hyphen is a file", {"-", "b.c"}, defaults("-", "b.c")},
      {"double hyphen before hyphenated files", {"--", "-a.c", "--verbose"}, defaults("-a.c", "--verbose")},
      {"double hyphen between files", {"-v", "a.c", "--", "-b.c"},
       [] { Args a = defaults("a.c", "-b.c"); a.verbose = true; return a; }()},
      {"empty file names", {"", ""}, defaults("", "")},
      {"double hyphen is taken once", {"--", "--", "x"}, defaults("--", "x")},
  };
  // Each row runs with default styling, so no escape sequences can appear in an error message.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The {} styling means neither help nor errors are styled.
    const auto parsed = parse_command_line(command(row.words), {});
    // The streamed error text is built only when the assertion fails, so error() is read only when
    // parsed holds an EarlyExit.
    ASSERT_TRUE(parsed.has_value()) << parsed.error().text;
    EXPECT_EQ(parsed->test_file, row.expected.test_file);
    EXPECT_EQ(parsed->source_file, row.expected.source_file);
    // Compared through same_float so the negative-zero, NaN and infinity rows are checked exactly.
    EXPECT_TRUE(same_float(parsed->threshold, row.expected.threshold)) << parsed->threshold;
    EXPECT_TRUE(same_float(parsed->boundary_threshold, row.expected.boundary_threshold))
        << parsed->boundary_threshold;
    EXPECT_EQ(parsed->level, row.expected.level);
    EXPECT_EQ(parsed->no_check_boundaries, row.expected.no_check_boundaries);
    EXPECT_EQ(parsed->verbose, row.expected.verbose);
  }
}

// ---------------------------------------------------------------------------
// Help and version

// NAME stands for the invocation name.
const std::string kHelp =
    R"(Test quality analyzer for C unit tests - validates test complexity against source complexity

Usage: NAME [OPTIONS] <TEST_FILE> <SOURCE_FILE>

Arguments:
  <TEST_FILE>    Test file path (e.g., Test/test_battery_service.c)
  <SOURCE_FILE>  Source file path (e.g., Core/Src/modules/battery_service/battery_service.c)

Options:
  -t, --threshold <THRESHOLD>
          Minimum test-to-source complexity ratio (default: 0.70 = 70%) [default: 0.70]
  -b, --boundary-threshold <BOUNDARY_THRESHOLD>
          Minimum boundary test coverage ratio (default: 0.80 = 80%) [default: 0.80]
  -l, --level <LEVEL>
          Enforcement level: warn or error [default: warn]
      --no-check-boundaries
          Disable boundary value checking (boundary checking is enabled by default)
  -v, --verbose
          Verbose output (shows detailed per-function analysis)
  -h, --help
          Print help
  -V, --version
          Print version
)";

// Puts the shown program name in place of each NAME placeholder. For a run as
// "/opt/tools/qa-check", the caller passes "qa-check", which gives "Usage: qa-check [OPTIONS]
// ...".
std::string help_for(const std::string& name) { return replace_all(kHelp, "NAME", name); }

// The build defines the version in one place and hands it to the tests too.
const std::string kVersionLine = std::string("tervo-test-complexity ") + TERVO_VERSION + "\n";

// ---------------------------------------------------------------------------
// Early ends

struct Ending {
  // Row label, shown by SCOPED_TRACE.
  const char* name;
  std::vector<std::string> arguments;  // argv[0] included
  // The stream and status must match the text: standard output with 0 for help and version,
  // standard error with 2 for usage errors.
  Stream stream;
  std::string text;
  int status;
};

// `shown_name` is given separately from the arguments because the expected name is not always the
// last path part of arguments[0]. Unusable paths fall back to the default name.
Ending help_row(const char* name, std::vector<std::string> arguments, const std::string& shown_name) {
  return {name, std::move(arguments), Stream::standard_output, help_for(shown_name), 0};
}

// The expected text is the same line whatever the program path, because the version line names the
// tool directly.
Ending version_row(const char* name, std::vector<std::string> arguments) {
  return {name, std::move(arguments), Stream::standard_output, kVersionLine, 0};
}

// Every usage error goes to standard error with status 2.
Ending usage_row(const char* name, std::vector<std::string> arguments, std::string text) {
  return {name, std::move(arguments), Stream::standard_error, std::move(text), 2};
}

// Ends every usage error. It opens with a blank line, so a message that includes a usage line
// shows a gap after it.
constexpr const char* kMore = "\nFor more information, try '--help'.\n";
// The usage line with "[OPTIONS]". The rows show it for the errors rejected with no options
// accepted yet, for repeats, for extra files and for invalid UTF-8.
constexpr const char* kHelpUsage = "\nUsage: tervo-test-complexity [OPTIONS] <TEST_FILE> <SOURCE_FILE>\n";
// The usage line without "[OPTIONS]". The rows show it for missing files, and for an unknown
// option that comes after a file was accepted.
constexpr const char* kShortUsage = "\nUsage: tervo-test-complexity <TEST_FILE> <SOURCE_FILE>\n";

// An invalid value prints no usage line: the error line is followed directly by kMore. `option` is
// the long name with its placeholder, even when the short form was typed.
std::string bad_value(const std::string& value, const std::string& option, const std::string& reason) {
  return "error: invalid value '" + value + "' for '" + option + "': " + reason + "\n" + kMore;
}

// The message for an unknown word with no similar option. The tip suggests "-- word" so the word
// is read as a file. The usage defaults to the "[OPTIONS]" form; rows that accepted a file or an
// option first pass a different one.
std::string unexpected_with_trailing_tip(const std::string& word, const std::string& usage = kHelpUsage) {
  return "error: unexpected argument '" + word + "' found\n\n  tip: to pass '" + word + "' as a value, use '-- " +
         word + "'\n" + usage + kMore;
}

// Checks all three EarlyExit fields for each row. Every row must end early; a successful parse
// fails the row and moves on to the next.
void expect_endings(const std::vector<Ending>& rows) {
  for (const Ending& row : rows) {
    SCOPED_TRACE(row.name);
    const auto parsed = parse_command_line(row.arguments, {});
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().stream, row.stream);
    EXPECT_EQ(parsed.error().text, row.text);
    EXPECT_EQ(parsed.error().status, row.status);
  }
}

// Help and version win even when the files are missing, and over any error found later in the
// words. Between the two, the first one given wins. The help shows the last part of the program
// path, skipping trailing "/" and "."; it falls back to the default name when the path is empty,
// ends in "..", or is not valid UTF-8.
TEST(ParseCommandLine, HelpAndVersion) {
  expect_endings({
      help_row("--help alone despite required files", command({"--help"}), "tervo-test-complexity"),
      help_row("-h prints the same help", command({"-h"}), "tervo-test-complexity"),
      help_row("help after the files", command({"a.c", "b.c", "--help"}), "tervo-test-complexity"),
      help_row("help before a bad value", command({"--help", "-t", "abc"}), "tervo-test-complexity"),
      help_row("help inside a group", command({"-vh"}), "tervo-test-complexity"),
      help_row("help shows a renamed program", command({"-h"}, "/opt/tools/qa-check"), "qa-check"),
      help_row("relative program path", command({"-h"}, "./bin/ttc"), "ttc"),
      help_row("trailing slash and dot are not names", command({"-h"}, "/opt/ttc/./"), "ttc"),
      help_row("program path not UTF-8", command({"-h"}, "/opt/\xff\xfe"), "tervo-test-complexity"),
      help_row("program path ending in ..", command({"-h"}, "/opt/.."), "tervo-test-complexity"),
      help_row("empty program path", command({"-h"}, ""), "tervo-test-complexity"),
      help_row("first of help and version wins", command({"--help", "--version"}), "tervo-test-complexity"),
      version_row("--version", command({"--version"})),
      version_row("-V with files", command({"a.c", "b.c", "-V"})),
      version_row("version never shows the invocation name", command({"-V"}, "/usr/bin/qa-check")),
      version_row("version before help", command({"-V", "-h"})),
  });
}

// An empty vector has no arguments[0] at all, so there is no program path to read. The parser must
// still run and name the tool by its default name.
TEST(ParseCommandLine, NoProgramPathStillParses) {
  const auto parsed = parse_command_line({}, {});
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error().text,
            "error: the following required arguments were not provided:\n  <TEST_FILE>\n  <SOURCE_FILE>\n\n"
            "Usage: tervo-test-complexity <TEST_FILE> <SOURCE_FILE>\n" +
                std::string(kMore));
}

// Missing files are reported only after all the words have been read, so a bad value or an unknown
// option reported during the scan wins. The short usage line lists the options accepted so far, in
// the order they were first given, using their long forms.
TEST(ParseCommandLine, MissingFiles) {
  expect_endings({
      usage_row("one file", command({"a.c"}),
                "error: the following required arguments were not provided:\n  <SOURCE_FILE>\n\n"
                "Usage: tervo-test-complexity <TEST_FILE> <SOURCE_FILE>\n" +
                    std::string(kMore)),
      usage_row("no file", command({}),
                "error: the following required arguments were not provided:\n  <TEST_FILE>\n  <SOURCE_FILE>\n\n"
                "Usage: tervo-test-complexity <TEST_FILE> <SOURCE_FILE>\n" +
                    std::string(kMore)),
      usage_row("options given appear in the order first given", command({"-l", "error", "-vt", "0.5", "a.c"}),
                "error: the following required arguments were not provided:\n  <SOURCE_FILE>\n\n"
                "Usage: tervo-test-complexity --level <LEVEL> --verbose --threshold <THRESHOLD> "
                "<TEST_FILE> <SOURCE_FILE>\n" +
                    std::string(kMore)),
      usage_row("renamed program", command({"--no-check-boundaries"}, "bin/qa"),
                "error: the following required arguments were not provided:\n  <TEST_FILE>\n  <SOURCE_FILE>\n\n"
                "Usage: qa --no-check-boundaries <TEST_FILE> <SOURCE_FILE>\n" +
                    std::string(kMore)),
      usage_row("a bad value wins over missing files", command({"-t", "abc"}),
                bad_value("abc", "--threshold <THRESHOLD>", "invalid float literal")),
      usage_row("an unknown option wins over missing files", command({"--foo"}),
                unexpected_with_trailing_tip("--foo")),
  });
}

// Numbers use a strict grammar: hexadecimal, surrounding blanks, digit separators, NaN payloads, a
// lone "-" and "%" are all refused. Empty values get their own reason. In a group like "-tv",
// everything after the value-taking letter is its value, so "v" is what fails. Only one '=' is
// removed, so "-t==1" offers "=1".
TEST(ParseCommandLine, BadFloatValues) {
  const std::string threshold = "--threshold <THRESHOLD>";
  const std::string boundary = "--boundary-threshold <BOUNDARY_THRESHOLD>";
  const std::string invalid = "invalid float literal";
  expect_endings({
      usage_row("word", command({"--threshold", "abc", "a.c", "b.c"}), bad_value("abc", threshold, invalid)),
      usage_row("hexadecimal", command({"-t", "0x1", "a.c", "b.c"}), bad_value("0x1", threshold, invalid)),
      usage_row("leading blank", command({"-t", " 0.5", "a.c", "b.c"}), bad_value(" 0.5", threshold, invalid)),
      usage_row("trailing blank", command({"-t", "0.5 ", "a.c", "b.c"}), bad_value("0.5 ", threshold, invalid)),
      usage_row("digit separator", command({"-t", "1_0", "a.c", "b.c"}), bad_value("1_0", threshold, invalid)),
      usage_row("nan payload", command({"-t", "nan(1)", "a.c", "b.c"}), bad_value("nan(1)", threshold, invalid)),
      usage_row("lone hyphen as value", command({"-t", "-", "a.c", "b.c"}), bad_value("-", threshold, invalid)),
      usage_row("empty after equals", command({"--threshold=", "a.c", "b.c"}),
                bad_value("", threshold, "cannot parse float from empty string")),
      usage_row("empty after short equals", command({"-t=", "a.c", "b.c"}),
                bad_value("", threshold, "cannot parse float from empty string")),
      usage_row("empty separate word", command({"-b", "", "a.c", "b.c"}),
                bad_value("", boundary, "cannot parse float from empty string")),
      usage_row("boundary threshold", command({"a.c", "b.c", "-b", "80%"}), bad_value("80%", boundary, invalid)),
      usage_row("rest of a group is the value", command({"-tv", "a.c", "b.c"}), bad_value("v", threshold, invalid)),
      usage_row("only one equals is stripped", command({"-t==1", "a.c", "b.c"}), bad_value("=1", threshold, invalid)),
      usage_row("bad value before help", command({"-t", "abc", "--help"}), bad_value("abc", threshold, invalid)),
  });
}

// A word after a value-taking option that starts with '-' (other than a lone "-") is not taken as
// its value. That is why "-t -0.5" reports "-0": the word is read as a group of short letters, and
// '0' is the first unknown one. The same happens to '=' after a switch letter ("-v=1" reports
// "-="). An unknown long option is shown whole, including "=bar". An extra file gets no tip.
TEST(ParseCommandLine, UnexpectedArguments) {
  expect_endings({
      usage_row("unknown long option", command({"--foo", "a.c", "b.c"}), unexpected_with_trailing_tip("--foo")),
      usage_row("a file before makes the short form", command({"a.c", "--foo", "b.c"}),
                unexpected_with_trailing_tip("--foo", kShortUsage)),
      usage_row("both files before make the short form", command({"a.c", "b.c", "--foo"}),
                unexpected_with_trailing_tip("--foo", kShortUsage)),
      usage_row("files and options before", command({"a.c", "-l", "error", "b.c", "--foo"}),
                unexpected_with_trailing_tip(
                    "--foo", "\nUsage: tervo-test-complexity --level <LEVEL> <TEST_FILE> <SOURCE_FILE>\n")),
      usage_row("options before make the short form", command({"-v", "-t", "1", "--foo"}),
                unexpected_with_trailing_tip(
                    "--foo",
                    "\nUsage: tervo-test-complexity --verbose --threshold <THRESHOLD> <TEST_FILE> <SOURCE_FILE>\n")),
      usage_row("unknown long option with a value shows the whole word", command({"--foo=bar"}),
                unexpected_with_trailing_tip("--foo=bar")),
      usage_row("negative number as its own word", command({"-t", "-0.5", "a.c", "b.c"}),
                unexpected_with_trailing_tip("-0")),
      usage_row("negative number after a long option", command({"--threshold", "-0.5", "a.c", "b.c"}),
                unexpected_with_trailing_tip("-0")),
      usage_row("unknown short letter", command({"-x", "a.c", "b.c"}), unexpected_with_trailing_tip("-x")),
      usage_row("first unknown letter of a group", command({"-vxy", "a.c", "b.c"}),
                unexpected_with_trailing_tip("-x")),
      usage_row("equals after a switch letter", command({"-v=1", "a.c", "b.c"}), unexpected_with_trailing_tip("-=")),
      usage_row("non-ASCII letter", command({"-\xc3\xa9", "a.c", "b.c"}),
                unexpected_with_trailing_tip("-\xc3\xa9")),
      usage_row("renamed program in the usage line", command({"--foo"}, "/usr/local/bin/qa-check"),
                unexpected_with_trailing_tip("--foo",
                                             "\nUsage: qa-check [OPTIONS] <TEST_FILE> <SOURCE_FILE>\n")),
      usage_row("third positional", command({"a.c", "b.c", "c.c"}),
                "error: unexpected argument 'c.c' found\n" + std::string(kHelpUsage) + kMore),
      usage_row("third positional after double hyphen", command({"a.c", "--", "b.c", "--verbose"}),
                "error: unexpected argument '--verbose' found\n" + std::string(kHelpUsage) + kMore),
      usage_row("third positional before help", command({"a.c", "b.c", "c.c", "--help"}),
                "error: unexpected argument 'c.c' found\n" + std::string(kHelpUsage) + kMore),
      usage_row("unknown option before help", command({"--foo", "--help"}), unexpected_with_trailing_tip("--foo")),
  });
}

// A tip names the option most similar to the typed word. It replaces the trailing "--" tip, and
// "--foo" still gets the trailing tip (see NothingIsSimilarToFoo). Prefixes are not accepted as
// abbreviations. The usage line lists the options given plus the suggested one, each only once.
// Comparison is case-sensitive, so "--HELP" gets no suggestion.
TEST(ParseCommandLine, SimilarOptionTip) {
  // Builds the similar-option error. `usage` is the option part of the short usage line, placed
  // between the program name and the file placeholders.
  const auto similar = [](const std::string& word, const std::string& suggestion, const std::string& usage) {
    return "error: unexpected argument '" + word + "' found\n\n  tip: a similar argument exists: '" + suggestion +
           "'\n\nUsage: tervo-test-complexity " + usage + " <TEST_FILE> <SOURCE_FILE>\n" + kMore;
  };
  expect_endings({
      usage_row("misspelt option", command({"--treshold", "0.5", "a.c", "b.c"}),
                similar("--treshold", "--threshold", "--threshold <THRESHOLD>")),
      usage_row("abbreviation is refused", command({"--thresh", "0.5", "a.c", "b.c"}),
                similar("--thresh", "--threshold", "--threshold <THRESHOLD>")),
      usage_row("abbreviated switch", command({"a.c", "b.c", "--verb"}), similar("--verb", "--verbose", "--verbose")),
      usage_row("suggestion follows the options given", command({"-v", "--levl", "error"}),
                similar("--levl", "--level", "--verbose --level <LEVEL>")),
      usage_row("suggestion already given is listed once", command({"-t", "1", "-v", "--treshold=1"}),
                similar("--treshold=1", "--threshold", "--threshold <THRESHOLD> --verbose")),
      usage_row("most similar wins", command({"--boundary-treshold", "1"}),
                similar("--boundary-treshold", "--boundary-threshold",
                        "--boundary-threshold <BOUNDARY_THRESHOLD>")),
      usage_row("switch without short letter", command({"--no-check-boundary"}),
                similar("--no-check-boundary", "--no-check-boundaries", "--no-check-boundaries")),
      usage_row("equal similarity goes to the later option", command({"--vers"}),
                similar("--vers", "--version", "--version")),
      usage_row("case matters", command({"--HELP"}), unexpected_with_trailing_tip("--HELP")),
  });
}

// A second use of any option is refused at the second word, before its value is read; the "abc" in
// one row is never parsed. A value-taking option with nothing usable after it (end of words,
// another option, or "--") reports a missing value. Attaching a value to a switch with '=' has its
// own error.
TEST(ParseCommandLine, RepeatsAndMissingValues) {
  // A repeat always prints the "[OPTIONS]" usage line, whatever was accepted before it.
  const auto repeated = [](const std::string& option) {
    return "error: the argument '" + option + "' cannot be used multiple times\n" + kHelpUsage + kMore;
  };
  // A missing value, like a bad value, prints no usage line.
  const auto no_value = [](const std::string& option) {
    return "error: a value is required for '" + option + "' but none was supplied\n" + std::string(kMore);
  };
  expect_endings({
      usage_row("switch twice", command({"-v", "-v", "a.c", "b.c"}), repeated("--verbose")),
      usage_row("switch twice in a group", command({"-vv", "a.c", "b.c"}), repeated("--verbose")),
      usage_row("long and short of one switch", command({"--verbose", "a.c", "b.c", "-v"}), repeated("--verbose")),
      usage_row("switch without short letter", command({"--no-check-boundaries", "--no-check-boundaries"}),
                repeated("--no-check-boundaries")),
      usage_row("option twice", command({"-t", "0.5", "-t", "0.6", "a.c", "b.c"}),
                repeated("--threshold <THRESHOLD>")),
      usage_row("option twice in two forms", command({"--level=warn", "-lerror"}), repeated("--level <LEVEL>")),
      usage_row("repeat is found before its value", command({"-b", "1", "-b", "abc"}),
                repeated("--boundary-threshold <BOUNDARY_THRESHOLD>")),
      usage_row("option at the end", command({"a.c", "b.c", "-t"}), no_value("--threshold <THRESHOLD>")),
      usage_row("option before a switch", command({"-t", "-v", "a.c", "b.c"}), no_value("--threshold <THRESHOLD>")),
      usage_row("option before help", command({"-l", "--help"}), no_value("--level <LEVEL>")),
      usage_row("option before double hyphen", command({"-b", "--", "a.c", "b.c"}),
                no_value("--boundary-threshold <BOUNDARY_THRESHOLD>")),
      // A third file after "--" shows whether the value was missed at "--"
      // itself or only at the end of the words.
      usage_row("-t before double hyphen and three files", command({"-t", "--", "a.c", "b.c", "c.c"}),
                no_value("--threshold <THRESHOLD>")),
      usage_row("-b before double hyphen and three files", command({"-b", "--", "a.c", "b.c", "c.c"}),
                no_value("--boundary-threshold <BOUNDARY_THRESHOLD>")),
      usage_row("-l before double hyphen and three files", command({"-l", "--", "a.c", "b.c", "c.c"}),
                no_value("--level <LEVEL>")),
      usage_row("--threshold before double hyphen and three files",
                command({"--threshold", "--", "a.c", "b.c", "c.c"}), no_value("--threshold <THRESHOLD>")),
      usage_row("--boundary-threshold before double hyphen and three files",
                command({"--boundary-threshold", "--", "a.c", "b.c", "c.c"}),
                no_value("--boundary-threshold <BOUNDARY_THRESHOLD>")),
      usage_row("--level before double hyphen and three files", command({"--level", "--", "a.c", "b.c", "c.c"}),
                no_value("--level <LEVEL>")),
      usage_row("end of a group before double hyphen and three files",
                command({"-vt", "--", "a.c", "b.c", "c.c"}), no_value("--threshold <THRESHOLD>")),
      usage_row("switch given a value", command({"--verbose=yes", "a.c", "b.c"}),
                "error: unexpected value 'yes' for '--verbose' found; no more were expected\n\n"
                "Usage: tervo-test-complexity --verbose <TEST_FILE> <SOURCE_FILE>\n" +
                    std::string(kMore)),
      usage_row("help given a value", command({"-l", "x", "--help=me"}),
                "error: unexpected value 'me' for '--help' found; no more were expected\n\n"
                "Usage: tervo-test-complexity --level <LEVEL> --help <TEST_FILE> <SOURCE_FILE>\n" +
                    std::string(kMore)),
  });
}

// Words are checked for valid UTF-8 in order, and the first problem stops the parse. A bad word
// ends the run before any later word is seen, and an error reported on an earlier word wins over
// bad bytes in a later one. The message names no word and always uses the "[OPTIONS]" usage line.
TEST(ParseCommandLine, InvalidUtf8Arguments) {
  const std::string text = "error: invalid UTF-8 was detected in one or more arguments\n" +
                           std::string(kHelpUsage) + kMore;
  expect_endings({
      usage_row("file name", command({"a.c", "b\xff.c"}), text),
      usage_row("option value", command({"-l", "w\xc3"}), text),
      usage_row("attached value", command({"--threshold=\xa0"}), text),
      usage_row("after double hyphen", command({"--", "\xed\xa0\x80"}), text),
      usage_row("unknown option", command({"--f\xc0\xaf"}), text),
      usage_row("a word after the problem is not reached", command({"\xff", "--foo"}), text),
      usage_row("a problem before the word wins", command({"--foo", "\xff"}), unexpected_with_trailing_tip("--foo")),
  });
}

// ---------------------------------------------------------------------------
// Styling

TEST(ParseCommandLine, StyledHelpSnapshot) {
  // With help styling on, only the headings, the program name and the option names carry escape
  // sequences. The descriptions and value placeholders stay plain, so this text must match byte
  // for byte.
  const std::string expected =
      "Test quality analyzer for C unit tests - validates test complexity against source complexity\n"
      "\n"
      "\x1b[1;4mUsage:\x1b[0m \x1b[1mqa\x1b[0m [OPTIONS] <TEST_FILE> <SOURCE_FILE>\n"
      "\n"
      "\x1b[1;4mArguments:\x1b[0m\n"
      "  <TEST_FILE>    Test file path (e.g., Test/test_battery_service.c)\n"
      "  <SOURCE_FILE>  Source file path (e.g., Core/Src/modules/battery_service/battery_service.c)\n"
      "\n"
      "\x1b[1;4mOptions:\x1b[0m\n"
      "  \x1b[1m-t\x1b[0m, \x1b[1m--threshold\x1b[0m <THRESHOLD>\n"
      "          Minimum test-to-source complexity ratio (default: 0.70 = 70%) [default: 0.70]\n"
      "  \x1b[1m-b\x1b[0m, \x1b[1m--boundary-threshold\x1b[0m <BOUNDARY_THRESHOLD>\n"
      "          Minimum boundary test coverage ratio (default: 0.80 = 80%) [default: 0.80]\n"
      "  \x1b[1m-l\x1b[0m, \x1b[1m--level\x1b[0m <LEVEL>\n"
      "          Enforcement level: warn or error [default: warn]\n"
      "      \x1b[1m--no-check-boundaries\x1b[0m\n"
      "          Disable boundary value checking (boundary checking is enabled by default)\n"
      "  \x1b[1m-v\x1b[0m, \x1b[1m--verbose\x1b[0m\n"
      "          Verbose output (shows detailed per-function analysis)\n"
      "  \x1b[1m-h\x1b[0m, \x1b[1m--help\x1b[0m\n"
      "          Print help\n"
      "  \x1b[1m-V\x1b[0m, \x1b[1m--version\x1b[0m\n"
      "          Print version\n";
  // Help styling is on and error styling off, so the help text is the one that is styled.
  const auto parsed = parse_command_line(command({"--help"}, "qa"), {.help = true, .errors = false});
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error().text, expected);
}

// Snapshots of styled usage errors. The error label, the offending word, the tip, the usage line
// and the "--help" hint each get their own escape sequences. Value placeholders and the reason
// stay plain.
TEST(ParseCommandLine, StyledUsageErrorSnapshots) {
  struct Row {
    const char* name;
    std::vector<std::string> words;
    std::string text;
  };
  // The shared closing line in its styled form, with "--help" wrapped.
  const std::string more = "\nFor more information, try '\x1b[1m--help\x1b[0m'.\n";
  const std::vector<Row> rows = {
      {"similar option with short-form usage",
       {"-v", "--treshold", "1"},
       "\x1b[1;31merror:\x1b[0m unexpected argument '\x1b[33m--treshold\x1b[0m' found\n"
       "\n"
       "  \x1b[32mtip:\x1b[0m a similar argument exists: '\x1b[32m--threshold\x1b[0m'\n"
       "\n"
       "\x1b[1;4mUsage:\x1b[0m \x1b[1mqa\x1b[0m \x1b[1m--verbose\x1b[0m \x1b[1m--threshold\x1b[0m <THRESHOLD> "
       "<TEST_FILE> <SOURCE_FILE>\n" +
           more},
      {"trailing tip with help-form usage",
       {"-x"},
       "\x1b[1;31merror:\x1b[0m unexpected argument '\x1b[33m-x\x1b[0m' found\n"
       "\n"
       "  \x1b[32mtip:\x1b[0m to pass '\x1b[33m-x\x1b[0m' as a value, use '\x1b[32m-- -x\x1b[0m'\n"
       "\n"
       "\x1b[1;4mUsage:\x1b[0m \x1b[1mqa\x1b[0m [OPTIONS] <TEST_FILE> <SOURCE_FILE>\n" +
           more},
      {"missing files",
       {},
       "\x1b[1;31merror:\x1b[0m the following required arguments were not provided:\n"
       "  \x1b[32m<TEST_FILE>\x1b[0m\n"
       "  \x1b[32m<SOURCE_FILE>\x1b[0m\n"
       "\n"
       "\x1b[1;4mUsage:\x1b[0m \x1b[1mqa\x1b[0m <TEST_FILE> <SOURCE_FILE>\n" +
           more},
      {"invalid value",
       {"-b", "x"},
       "\x1b[1;31merror:\x1b[0m invalid value '\x1b[33mx\x1b[0m' for '\x1b[1m--boundary-threshold\x1b[0m "
       "<BOUNDARY_THRESHOLD>': invalid float literal\n" +
           more},
      {"repeat",
       {"-l", "a", "-l", "b"},
       "\x1b[1;31merror:\x1b[0m the argument '\x1b[33m--level <LEVEL>\x1b[0m' cannot be used multiple times\n"
       "\n"
       "\x1b[1;4mUsage:\x1b[0m \x1b[1mqa\x1b[0m [OPTIONS] <TEST_FILE> <SOURCE_FILE>\n" +
           more},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Only error styling is on; none of these rows prints help.
    const auto parsed = parse_command_line(command(row.words, "qa"), {.help = false, .errors = true});
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().text, row.text);
  }
}

// Each styling flag affects only the text for its own stream. Help with error styling is plain,
// the version line is never styled, and an error with help styling is plain.
TEST(ParseCommandLine, EachStreamFollowsItsOwnStyling) {
  const auto help = parse_command_line(command({"-h"}), {.help = false, .errors = true});
  ASSERT_FALSE(help.has_value());
  EXPECT_EQ(help.error().text, help_for("tervo-test-complexity"));

  const auto version = parse_command_line(command({"-V"}), {.help = true, .errors = true});
  ASSERT_FALSE(version.has_value());
  EXPECT_EQ(version.error().text, kVersionLine);

  const auto error = parse_command_line(command({"-x"}), {.help = true, .errors = false});
  ASSERT_FALSE(error.has_value());
  EXPECT_EQ(error.error().text, unexpected_with_trailing_tip("-x"));
}

// The rows pin the order of the rule. A non-empty NO_COLOR turns styling off first. Then a
// non-empty CLICOLOR_FORCE turns it on, whatever its value and even on a pipe. Otherwise a stream
// that is not a terminal is plain, and CLICOLOR=0 is plain. On a terminal, styling needs TERM set
// to something other than "dumb", or CLICOLOR set, or CI set; an empty value counts as set for
// those three.
TEST(ParserStylesStream, FollowsTheRuleInOrder) {
  struct Row {
    const char* name;
    ParserColourEnvironment environment;
    bool terminal;
    bool styled;
  };
  const std::vector<Row> rows = {
      {"NO_COLOR beats CLICOLOR_FORCE", {.no_color = "1", .clicolor_force = "1", .term = "xterm"}, true, false},
      {"empty NO_COLOR is ignored", {.no_color = "", .term = "xterm"}, true, true},
      {"CLICOLOR_FORCE styles a pipe", {.clicolor_force = "1"}, false, true},
      {"CLICOLOR_FORCE=0 still forces", {.clicolor_force = "0"}, false, true},
      {"CLICOLOR_FORCE beats CLICOLOR=0", {.clicolor_force = "1", .clicolor = "0"}, false, true},
      {"empty CLICOLOR_FORCE is ignored", {.clicolor_force = ""}, false, false},
      {"CLICOLOR=0 beats a terminal", {.clicolor = "0", .term = "xterm", .ci = "1"}, true, false},
      {"not a terminal", {.clicolor = "1", .term = "xterm", .ci = "1"}, false, false},
      {"terminal with TERM", {.term = "xterm-256color"}, true, true},
      {"empty TERM is not dumb", {.term = ""}, true, true},
      {"dumb TERM alone", {.term = "dumb"}, true, false},
      {"dumb TERM with CLICOLOR", {.clicolor = "1", .term = "dumb"}, true, true},
      {"empty CLICOLOR counts as set", {.clicolor = ""}, true, true},
      {"dumb TERM with CI", {.term = "dumb", .ci = "true"}, true, true},
      {"empty CI counts as set", {.ci = ""}, true, true},
      {"terminal without any variable", {}, true, false},
      {"nothing at all", {}, false, false},
  };
  // The environment is passed in as a value, so these rows never touch the real process variables.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(parser_styles_stream(row.environment, row.terminal), row.styled);
  }
}

// Sets a variable for the life of the object and puts the old value back.
class ScopedVariable {
 public:
  // `name` is stored as a pointer, not copied, so it must outlive the object; the string literals
  // used here do.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv runs, because the pointer from getenv may stop being
    // valid once the variable changes.
    if (const char* old = std::getenv(name)) old_ = old;
    // A null `value` means the variable should be unset for the scope, which lets a test check the
    // nullopt case.
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Restores the old state: sets the saved value again, or unsets a variable that was absent
  // before.
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  // Copying is deleted so the restore runs once for each change; a copy would restore, or unset, a
  // second time.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  // nullopt means the variable was absent before, which is different from an empty string.
  std::optional<std::string> old_;
};

// Each variable gets a different value, and CLICOLOR is unset, so reading one variable under
// another's name, or mixing up empty and unset, makes a check fail.
TEST(ReadParserColourEnvironment, ReadsEachVariableByName) {
  const ScopedVariable no_color{"NO_COLOR", "n"};
  const ScopedVariable force{"CLICOLOR_FORCE", ""};
  const ScopedVariable clicolor{"CLICOLOR", nullptr};
  const ScopedVariable term{"TERM", "vt100"};
  const ScopedVariable ci{"CI", "c"};
  const ParserColourEnvironment environment = read_parser_colour_environment();
  EXPECT_EQ(environment.no_color, "n");
  EXPECT_EQ(environment.clicolor_force, "");
  EXPECT_EQ(environment.clicolor, std::nullopt);
  EXPECT_EQ(environment.term, "vt100");
  EXPECT_EQ(environment.ci, "c");
}

// ---------------------------------------------------------------------------
// Jaro similarity

TEST(JaroSimilarity, KnownValues) {
  // Worked example for MARTHA and MARHTA: all six letters match and the swapped "TH" counts as one
  // transposition, so (6/6 + 6/6 + 5/6) / 3 = 17/18. For "thresh" and "threshold", the window is
  // 9/2 - 1 = 3 and all six letters match in place, giving (1 + 6/9 + 1) / 3.
  struct Row {
    const char* a;
    const char* b;
    double expected;
  };
  // For "ab" and "ba", the window is 2/2 - 1 = 0, so only same-position characters can match, and
  // there are none. In the code-point row, the first text is two code points long and only its
  // first matches, so (1/2 + 1/2 + 1) / 3 = 2/3; counting bytes would give a different value.
  const std::vector<Row> rows = {
      {"", "", 1.0},
      {"a", "", 0.0},
      {"", "a", 0.0},
      {"abc", "abc", 1.0},
      {"abc", "xyz", 0.0},
      {"MARTHA", "MARHTA", 17.0 / 18.0},
      {"DWAYNE", "DUANE", 37.0 / 45.0},
      {"DIXON", "DICKSONX", 23.0 / 30.0},
      {"CRATE", "TRACE", 11.0 / 15.0},
      // Characters beyond the match window do not count.
      {"ab", "ba", 0.0},
      {"thresh", "threshold", (1.0 + 6.0 / 9.0 + 1.0) / 3.0},
      {"vers", "verbose", (1.0 + 4.0 / 7.0 + 1.0) / 3.0},
      {"vers", "version", (1.0 + 4.0 / 7.0 + 1.0) / 3.0},
      // Code points, not bytes: "a\xc3\xbc" is two characters long.
      {"a\xc3\xbc", "ab", 2.0 / 3.0},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9", 1.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " / " + row.b);
    // The tolerance allows for rounding, since the expected values are computed with
    // floating-point division.
    EXPECT_NEAR(jaro_similarity(row.a, row.b), row.expected, 1e-12);
    // Both argument orders are checked, so the function must be symmetric.
    EXPECT_NEAR(jaro_similarity(row.b, row.a), row.expected, 1e-12);
  }
}

// Every option name, without its leading hyphens, stays at or below 0.7 against "foo". The rows
// expecting the trailing tip for "--foo" rely on this.
TEST(JaroSimilarity, NothingIsSimilarToFoo) {
  for (const char* name :
       {"threshold", "boundary-threshold", "level", "no-check-boundaries", "verbose", "help", "version"}) {
    SCOPED_TRACE(name);
    EXPECT_LE(jaro_similarity("foo", name), 0.7);
  }
}

}  // namespace
}  // namespace tervo
