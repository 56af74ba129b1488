// The report on standard output.
#pragma once

#include <ostream>
#include <string>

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

}  // namespace tervo
