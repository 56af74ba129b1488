// The report on standard output.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "analyzer.h"

namespace tervo {

struct Reporter {
  bool verbose = false;

  // Writes the report to standard output, coloured by the run's colour
  // decision. A failed write shows as a failed std::cout.
  void print_report(const AnalysisResult& result) const;

  // The report's exact bytes.
  std::string render(const AnalysisResult& result, bool colour) const;
};

// The last component of `path`, ignoring repeated and trailing slashes and
// "." components; the whole path when there is no such component (empty, a
// root, ".", or a path ending in "..").
std::string_view display_name(std::string_view path);

// `fraction` x 100 truncated toward zero and clamped to the int32 range; NaN
// gives 0.
int32_t truncated_percentage(double fraction);

// `value` rounded to the nearest integer, halfway cases to the even one, in
// plain decimal (never exponent form). NaN gives "0"; infinities "inf" and
// "-inf".
std::string rounded_integer_text(double value);

}  // namespace tervo
