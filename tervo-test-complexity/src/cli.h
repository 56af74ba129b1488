// The command line: option table, parsing, help, version and usage errors.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tervo {

// The seven command-line values, filled completely by a successful parse.
struct Args {
  std::string test_file;
  std::string source_file;
  double threshold = 0.0;
  double boundary_threshold = 0.0;
  std::string level;
  bool no_check_boundaries = false;
  bool verbose = false;
};

// Which standard stream an early end writes to.
enum class Stream { standard_output, standard_error };

// An end of the run decided by the command line itself: the help or version
// (status 0) or a usage error (status 2). `text` is written as is.
struct EarlyExit {
  Stream stream = Stream::standard_output;
  std::string text;
  int status = 0;
};

// Whether the help (on standard output) and the usage errors (on standard
// error) carry terminal styling.
struct ParserStyling {
  bool help = false;
  bool errors = false;
};

// Parses the process arguments; `arguments[0]` is the program path and names
// the command in usage lines. Words are raw bytes and may be invalid UTF-8.
std::expected<Args, EarlyExit> parse_command_line(const std::vector<std::string>& arguments,
                                                  ParserStyling styling);

// The colour-control variables the parser's styling looks at; nullopt when unset.
struct ParserColourEnvironment {
  std::optional<std::string> no_color = std::nullopt;
  std::optional<std::string> clicolor_force = std::nullopt;
  std::optional<std::string> clicolor = std::nullopt;
  std::optional<std::string> term = std::nullopt;
  std::optional<std::string> ci = std::nullopt;
};

// Whether the parser styles its text for a stream, by the parser's own rule
// (which also looks at TERM and CI, unlike the report's).
bool parser_styles_stream(const ParserColourEnvironment& environment, bool stream_is_terminal);

// The colour-control variables of this process.
ParserColourEnvironment read_parser_colour_environment();

// The parser's styling for this process's standard output and standard error.
ParserStyling detect_parser_styling();

// Jaro similarity of two UTF-8 texts, compared by code point: 1 for equal
// texts, 0 when nothing matches.
double jaro_similarity(std::string_view a, std::string_view b);

}  // namespace tervo
