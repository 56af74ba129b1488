/*
 * Reads whole files into memory with POSIX open, fstat and read, and reports each failure as an
 * Error carrying the system's text. read_file does the work: it refuses an oversized regular file
 * by its size before reading, then reads in a loop that checks the limit again as bytes arrive.
 * read_file_bytes keeps only the bytes, and read_file_text adds the UTF-8 check of as_text.
 */
#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "utf8.h"

namespace tervo {

Error os_error(int error_number) {
  return Error{std::string(std::strerror(error_number)) + " (os error " +
               std::to_string(error_number) + ")"};
}

namespace {

// Owns a descriptor and closes it on every return from read_file; a negative value from a failed
// open is never closed, and copying is deleted so no descriptor is closed twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

Error too_large(const std::string& path, uint64_t size, uint64_t limit) {
  return Error{"File too large: " + path + " (" + std::to_string(size) +
               " bytes, the limit is " + std::to_string(limit) + " bytes)"};
}

}  // namespace

Result<FileBytes> read_file(const std::string& path, uint64_t size_limit) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(os_error(errno));
  struct stat info {};
  // Asks the open descriptor rather than the path, so the size and type describe the very file
  // that is then read.
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(os_error(errno));
  const bool regular = S_ISREG(info.st_mode);
  // Example: with limit 3, a 4-byte regular file fails here before any byte is read.
  if (regular && static_cast<uint64_t>(info.st_size) > size_limit) {
    return std::unexpected(too_large(path, static_cast<uint64_t>(info.st_size), size_limit));
  }
  // One spare byte lets the loop see end-of-file without growing the buffer.
  std::string bytes(regular ? static_cast<size_t>(info.st_size) + 1 : size_t{1} << 16, '\0');
  size_t used = 0;
  for (;;) {
    // A pipe's buffer starts at 65536 bytes and doubles each time it fills: 131072, then 262144,
    // and so on.
    if (used == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = ::read(fd.get(), bytes.data() + used, bytes.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
    // Pipes and growing files have no size up front.
    if (used > size_limit) return std::unexpected(too_large(path, used, size_limit));
  }
  bytes.resize(used);
  return FileBytes{std::move(bytes), regular};
}

Result<std::string> read_file_bytes(const std::string& path, uint64_t size_limit) {
  auto file = read_file(path, size_limit);
  if (!file) return std::unexpected(std::move(file.error()));
  return std::move(file->bytes);
}

Result<std::string_view> as_text(std::string_view bytes) {
  if (!is_valid_utf8(bytes)) return std::unexpected(Error{"stream did not contain valid UTF-8"});
  return bytes;
}

Result<std::string> read_file_text(const std::string& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return bytes;
  // Only validates; the returned string is the one held in bytes, since text merely views it.
  if (auto text = as_text(*bytes); !text) return std::unexpected(std::move(text.error()));
  return bytes;
}

}  // namespace tervo
