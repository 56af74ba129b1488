// Whole-file reads with the checker's error texts.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "error.h"

namespace tervo {

// A file's bytes, and whether it is a regular file: anything else (a pipe, a
// device) may give other bytes, or wait for ever, when it is read again.
struct FileBytes {
  std::string bytes;
  bool regular = false;
};

// The file's bytes as they are. Fails with the file system's text, or with
// "File too large: ..." when the file holds more than `size_limit` bytes.
Result<FileBytes> read_file(const std::string& path,
                            uint64_t size_limit = std::numeric_limits<uint64_t>::max());

// read_file's bytes alone.
Result<std::string> read_file_bytes(const std::string& path,
                                    uint64_t size_limit = std::numeric_limits<uint64_t>::max());

// `bytes` when they are valid UTF-8; otherwise the error read_file_text gives.
Result<std::string_view> as_text(std::string_view bytes);

// The file as UTF-8 text; invalid bytes fail with "stream did not contain
// valid UTF-8".
Result<std::string> read_file_text(const std::string& path);

}  // namespace tervo
