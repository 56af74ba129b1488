// Small helpers shared by the checker's tests.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>  // tests that include this header rely on it
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <gtest/gtest.h>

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

namespace detail {

// Writes all of `bytes`, retrying short and interrupted writes; 0 on
// success, else the error number.
inline int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace detail

// A fresh directory, removed with all its content when the object goes.
// When it cannot be made, the test fails, `path()` is empty and `write`
// writes nothing, so no test scribbles into the working directory.
class TempDir {
 public:
  // Under the system's temporary folder.
  TempDir() {
    std::error_code error;
    const std::filesystem::path parent = std::filesystem::temp_directory_path(error);
    if (error) {
      ADD_FAILURE() << "no temporary folder: " << error.message();
      return;
    }
    make(parent);
  }
  // Under `parent`.
  explicit TempDir(const std::filesystem::path& parent) { make(parent); }
  ~TempDir() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `bytes` to a file of that name in the directory; returns its path.
  // A file that cannot be written whole is a test failure.
  std::string write(std::string_view name, std::string_view bytes) const {
    if (path_.empty()) {
      ADD_FAILURE() << "cannot write " << name << ": there is no temporary directory";
      return {};
    }
    const std::string file = (path_ / name).string();
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      ADD_FAILURE() << "cannot open " << file << ": " << std::strerror(errno);
      return file;
    }
    int error = detail::write_all(fd, bytes);
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) ADD_FAILURE() << "cannot write " << file << ": " << std::strerror(error);
    return file;
  }

 private:
  void make(const std::filesystem::path& parent) {
    if (parent.empty()) {
      ADD_FAILURE() << "no parent folder for a temporary directory";
      return;
    }
    std::string pattern = (parent / "tervo-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "cannot make a directory in " << parent.string() << ": " << std::strerror(errno);
      return;
    }
    path_ = pattern;
  }

  std::filesystem::path path_;
};

}  // namespace tervo::testing
