// Small helpers shared by the checker's tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>
#include <unistd.h>

#include "file_io.h"

namespace tervo::testing {

inline std::string testdata(std::string_view relative) {
  return std::string(TERVO_TESTDATA) + "/" + std::string(relative);
}

// The bytes of a fixture file; an empty text and a test failure when it
// cannot be read.
inline std::string read_testdata(std::string_view relative) {
  auto bytes = read_file_bytes(testdata(relative));
  if (!bytes) {
    ADD_FAILURE() << "cannot read " << testdata(relative) << ": " << bytes.error().message;
    return {};
  }
  return std::move(*bytes);
}

// A fresh directory under the system's temporary folder, removed with all
// its content when the object goes.
class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tervo-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `bytes` to a file of that name in the directory; returns its path.
  std::string write(std::string_view name, std::string_view bytes) const {
    const std::filesystem::path file = path_ / name;
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file.string();
  }

 private:
  std::filesystem::path path_;
};

}  // namespace tervo::testing
