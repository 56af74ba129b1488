#include "style.h"

#include <unistd.h>

#include <cstdlib>

#include "utf8.h"

namespace tervo {

namespace {

// A value that is not valid UTF-8 is treated as if the variable were unset.
std::optional<std::string_view> usable(std::optional<std::string_view> value) {
  if (value && !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

std::optional<std::string_view> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

}  // namespace

std::string opening_sequence(Style style) {
  std::string codes;
  if (style.bold) codes += "1";
  if (style.colour != Colour::kNone) {
    if (!codes.empty()) codes += ';';
    codes += std::to_string(static_cast<int>(style.colour));
  }
  if (codes.empty()) return {};
  return "\x1b[" + codes + "m";
}

void append_styled(std::string& out, std::string_view text, Style style, bool colour) {
  const std::string opening = colour ? opening_sequence(style) : std::string();
  if (opening.empty()) {
    out += text;
    return;
  }
  out += opening;
  // Without re-opening, a reset inside the text would leave the rest of the
  // piece unstyled.
  for (size_t at = text.find(kResetSequence); at != std::string_view::npos;
       at = text.find(kResetSequence)) {
    out += text.substr(0, at + kResetSequence.size());
    out += opening;
    text.remove_prefix(at + kResetSequence.size());
  }
  out += text;
  out += kResetSequence;
}

bool decide_colour(const ReportColourEnvironment& environment, bool stdout_is_terminal) {
  const auto force = usable(environment.clicolor_force);
  if (force && *force != "0") return true;
  if (usable(environment.no_color)) return false;
  const auto clicolor = usable(environment.clicolor);
  return (!clicolor || *clicolor != "0") && stdout_is_terminal;
}

ReportColourEnvironment read_report_colour_environment() {
  return {environment_value("CLICOLOR_FORCE"), environment_value("NO_COLOR"),
          environment_value("CLICOLOR")};
}

bool detect_colour(int fd) {
  return decide_colour(read_report_colour_environment(), isatty(fd) == 1);
}

bool colour_enabled() {
  // A function-local static is initialised once under the compiler's guard;
  // neither the environment nor standard output changes during a run.
  static const bool enabled = detect_colour(STDOUT_FILENO);
  return enabled;
}

}  // namespace tervo
