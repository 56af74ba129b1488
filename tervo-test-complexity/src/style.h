// Terminal styling of the report: ANSI-styled pieces of text and the run's
// decision whether to colour at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tervo {

// ANSI foreground colour codes; kNone leaves the colour alone.
enum class Colour : uint8_t {
  kNone = 0,
  kRed = 31,
  kGreen = 32,
  kYellow = 33,
  kBrightBlack = 90,
};

// Bold, one foreground colour, or both.
struct Style {
  bool bold = false;
  Colour colour = Colour::kNone;
};

// Ends every styled piece.
inline constexpr std::string_view kResetSequence = "\x1b[0m";

// ESC "[" codes joined by ";" (bold first) "m"; empty for a style with no
// codes.
std::string opening_sequence(Style style);

// Appends `text` styled: with `colour` off the text alone; with it on the
// opening sequence, the text with the opening sequence repeated after every
// embedded reset (so the style resumes), and the reset sequence. A style with
// no codes appends the text alone.
void append_styled(std::string& out, std::string_view text, Style style, bool colour);

// The colour-control variables as the process sees them: nothing when unset,
// otherwise the raw bytes of the value.
struct ReportColourEnvironment {
  std::optional<std::string_view> clicolor_force;
  std::optional<std::string_view> no_color;
  std::optional<std::string_view> clicolor;
};

// The report's colour rule: CLICOLOR_FORCE other than "0" forces colour;
// otherwise NO_COLOR switches it off; otherwise colour needs CLICOLOR other
// than "0" and a terminal on standard output. A value that is not valid UTF-8
// counts as unset.
bool decide_colour(const ReportColourEnvironment& environment, bool stdout_is_terminal);

// Reads the three variables from the process environment. The views point
// into the environment and are valid until it changes.
ReportColourEnvironment read_report_colour_environment();

// The colour rule for the current environment with `fd` standing for
// standard output. Not cached.
bool detect_colour(int fd);

// The run's colour decision for standard output, made on the first call and
// kept for the rest of the process.
bool colour_enabled();

}  // namespace tervo
