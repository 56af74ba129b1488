// The whole run of the command, in process: command line, validation,
// analysis, report and exit status.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli.h"
#include "memory_budget.h"

namespace tervo {

// Validates `args`, analyses both files and writes the report on std::cout;
// returns the exit status (0, 1, or 101 when a write the run depends on
// fails). Diagnostics go to std::cerr. Memory is spent by `plan`, given by
// tests, or read from the process's limits when absent.
int run(const Args& args, std::optional<memory::Plan> plan = std::nullopt);

// Parses the process arguments (`arguments[0]` is the program path), then
// runs; returns the exit status, 2 for a usage error.
int run_command_line(const std::vector<std::string>& arguments);

}  // namespace tervo
