#include "run.h"

#include <sys/stat.h>

#include <cerrno>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer.h"
#include "error.h"
#include "memory_budget.h"
#include "reporter.h"
#include "style.h"

namespace tervo {
namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kInternalFailure = 101;

// Writes and flushes; false when the stream could not take the text.
bool write_flushed(std::ostream& out, std::string_view text) {
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  return static_cast<bool>(out);
}

// A write the run depends on failed: say so where that still works.
int internal_failure(std::string_view stream_name, int error_number) {
  std::string message = "Error: failed to write to " + std::string(stream_name);
  if (error_number != 0) message += ": " + os_error(error_number).message;
  std::cerr.clear();
  write_flushed(std::cerr, message + "\n");
  return kInternalFailure;
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;  // follows symbolic links
}

// The first value that may not be used, in the order users are told about
// them; nullopt when all are good. NaN fails both range tests.
std::optional<std::string> validation_error(const Args& args) {
  if (!(args.threshold >= 0.0 && args.threshold <= 2.0)) {
    return "Error: threshold must be between 0.0 and 2.0";
  }
  if (!(args.boundary_threshold >= 0.0 && args.boundary_threshold <= 1.0)) {
    return "Error: boundary-threshold must be between 0.0 and 1.0";
  }
  if (args.level != "warn" && args.level != "error") {
    return "Error: level must be 'warn' or 'error'";
  }
  if (!exists(args.test_file)) return "Error: Test file not found: " + args.test_file;
  if (!exists(args.source_file)) return "Error: Source file not found: " + args.source_file;
  return std::nullopt;
}

// The message of a file that ran out of memory, written in pieces: there
// may be no memory left to join them.
int out_of_memory(std::string_view path) {
  std::cerr << "Error: " << memory::kOutOfMemory << path << '\n' << std::flush;
  return kFailure;
}

int analyze_and_report(const Args& args, const std::optional<memory::Plan>& given) {
  // The limits are read once, before any thread starts, so that every stage
  // is measured against the same budget.
  const memory::Plan plan = given ? *given : memory::Plan::measure();
  const bool check_boundaries = !args.no_check_boundaries;
  auto analyzer = TestQualityAnalyzer::create(args.test_file, args.source_file, args.threshold,
                                              args.boundary_threshold,
                                              AnalysisOptions{check_boundaries, plan});
  if (!analyzer) {
    write_flushed(std::cerr, "Error: " + analyzer.error().message + "\n");
    return kFailure;
  }

  // Rendered whole before any of it is written, so that running out of
  // memory leaves standard output empty.
  AnalysisResult result;
  std::string report;
  if (const auto file = memory::within(plan.left(), args.test_file, [&] {
        result = analyzer->analyze(check_boundaries);
        report = Reporter{args.verbose}.render(result, colour_enabled());
      })) {
    return out_of_memory(*file);
  }

  errno = 0;
  if (!write_flushed(std::cout, report)) return internal_failure("standard output", errno);

  return !result.passed && args.level == "error" ? kFailure : kSuccess;
}

}  // namespace

int run(const Args& args, std::optional<memory::Plan> plan) {
  if (auto message = validation_error(args)) {
    errno = 0;
    if (!write_flushed(std::cerr, *message + "\n")) {
      return internal_failure("standard error", errno);
    }
    return kFailure;
  }
  try {
    return analyze_and_report(args, plan);
  } catch (const std::bad_alloc&) {
    // Between the stages, where no budget applies: only a system that gives
    // far less than its limits promise gets here.
    return out_of_memory(args.test_file);
  }
}

int run_command_line(const std::vector<std::string>& arguments) {
  auto args = parse_command_line(arguments, detect_parser_styling());
  if (!args) {
    // Help, version and usage errors end the run whether or not they could be
    // written.
    const EarlyExit& exit = args.error();
    write_flushed(exit.stream == Stream::standard_output ? std::cout : std::cerr, exit.text);
    return exit.status;
  }
  return run(*args);
}

}  // namespace tervo

