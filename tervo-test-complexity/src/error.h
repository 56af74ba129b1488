// The error value of fallible operations: the exact message a user sees.
#pragma once

#include <expected>
#include <string>

namespace tervo {

// Out of memory is the one failure a caller branches on: it may succeed
// once other work has let go of its memory.
enum class ErrorKind { other, out_of_memory };

struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::other;
};

template <typename T>
using Result = std::expected<T, Error>;

// A file-system failure as users see it: the system's text for `error_number`
// and " (os error N)"; it names no path.
Error os_error(int error_number);

}  // namespace tervo
