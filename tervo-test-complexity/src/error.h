// The error value of fallible operations: the exact message a user sees.
#pragma once

#include <expected>
#include <string>

namespace tervo {

struct Error {
  std::string message;
};

template <typename T>
using Result = std::expected<T, Error>;

// A file-system failure as users see it: the system's text for `error_number`
// and " (os error N)"; it names no path.
Error os_error(int error_number);

}  // namespace tervo
