// Whole-file reads with the checker's error texts.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "error.h"

namespace tervo {

// The file's bytes as they are. Fails with the file system's text, or with
// "File too large: ..." when the file holds more than `size_limit` bytes.
Result<std::string> read_file_bytes(const std::string& path,
                                    uint64_t size_limit = std::numeric_limits<uint64_t>::max());

// The file as UTF-8 text; invalid bytes fail with "stream did not contain
// valid UTF-8".
Result<std::string> read_file_text(const std::string& path);

}  // namespace tervo
