// tervo-test-complexity: checks that a C unit test carries enough of its
// source's decision logic and tries the source's boundary values.
#include <csignal>
#include <string>
#include <vector>

#include "run.h"

int main(int argc, char** argv) {
  // A write into a closed pipe must fail like any other write, not kill us.
  std::signal(SIGPIPE, SIG_IGN);
  return tervo::run_command_line(std::vector<std::string>(argv, argv + argc));
}
