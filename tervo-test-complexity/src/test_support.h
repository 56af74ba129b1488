// Small helpers shared by the checker's tests.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>  // tests that include this header rely on it
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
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

// A comment holding `count` lines "uint8_t vN;": many boundaries for the
// boundary check, one node for the parse.
inline std::string declarations_in_comment(int count) {
  std::string text = "/*\n";
  for (int i = 0; i < count; ++i) text += "uint8_t v" + std::to_string(i) + ";\n";
  return text + "*/\n";
}

// A file of `bytes` bytes (at least 5) that is one comment: much text, one
// node for the parse.
inline std::string one_comment(size_t bytes) {
  return "/*" + std::string(bytes - 5, 'x') + "*/\n";
}

// The least budget, to within `step` bytes, that `fits`, searched below
// 256 MiB: what is refused never shrinks as the budget grows.
template <typename Fits>
uint64_t least_fitting(uint64_t step, Fits fits) {
  uint64_t too_small = 0;
  uint64_t enough = uint64_t{256} << 20;
  if (!fits(enough)) {
    ADD_FAILURE() << "does not fit even 256 MiB";
    return enough;
  }
  while (enough - too_small > step) {
    const uint64_t middle = too_small + (enough - too_small) / 2;
    (fits(middle) ? enough : too_small) = middle;
  }
  return enough;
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

  // Makes a named pipe of that name in the directory; returns its path. A
  // pipe that cannot be made is a test failure.
  std::string fifo(std::string_view name) const {
    if (path_.empty()) {
      ADD_FAILURE() << "cannot make " << name << ": there is no temporary directory";
      return {};
    }
    const std::string file = (path_ / name).string();
    if (::mkfifo(file.c_str(), 0644) != 0) {
      ADD_FAILURE() << "cannot make " << file << ": " << std::strerror(errno);
    }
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

// Hands `bytes` to the first reader of the named pipe at `path`, from a
// thread of its own, and then closes the pipe so that the reader sees its
// end. It never blocks: a reader that does not come, or stops reading, is
// given up on at finish().
class PipeWriter {
 public:
  PipeWriter(std::string path, std::string bytes)
      : thread_([this, path = std::move(path), bytes = std::move(bytes)](std::stop_token stop) {
          delivered_ = feed(stop, path, bytes);
        }) {}

  // Stops waiting for a reader; whether one took every byte.
  bool finish() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
    return delivered_;
  }

 private:
  static bool feed(const std::stop_token& stop, const std::string& path, std::string_view bytes) {
    // A reader that goes early must not end the test process with SIGPIPE.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

    // Opened without waiting, a pipe fails with ENXIO until it has a reader.
    int fd = -1;
    while ((fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
      if (errno != ENXIO && errno != EINTR) {
        ADD_FAILURE() << "cannot open " << path << ": " << std::strerror(errno);
        return false;
      }
      if (stop.stop_requested()) return false;
      ::poll(nullptr, 0, 1);
    }
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n >= 0) {
        bytes.remove_prefix(static_cast<size_t>(n));
      } else if (errno == EAGAIN && !stop.stop_requested()) {
        pollfd room{fd, POLLOUT, 0};
        ::poll(&room, 1, 10);
      } else if (errno != EINTR) {
        break;  // the reader has gone, or is given up on
      }
    }
    ::close(fd);
    // Taken while blocked, so that it never reaches the process.
    const timespec no_wait{};
    ::sigtimedwait(&pipe_signal, nullptr, &no_wait);
    return bytes.empty();
  }

  std::atomic<bool> delivered_ = false;  // set before the thread starts
  std::jthread thread_;
};

}  // namespace tervo::testing
