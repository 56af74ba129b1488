// The whole run, in process, on two files written from the input: whatever
// the files hold, the run must end with a report or an analysis error, never
// with a crash, a hang or a status other than 0 or 1.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "run.h"

namespace tervo::fuzz {
namespace {

namespace fs = std::filesystem;

// A private directory for the two files, made once per process and removed
// at its end.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "tervo-fuzz-XXXXXX").string();
    require(::mkdtemp(pattern.data()) != nullptr, "cannot make a scratch directory");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string write(std::string_view name, std::string_view bytes) const {
    const fs::path file = path_ / name;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    require(static_cast<bool>(out), "cannot write " + file.string());
    return file.string();
  }

 private:
  fs::path path_;
};

const ScratchDir& scratch() {
  static const ScratchDir dir;
  return dir;
}

// Takes every character, so writes to it never fail.
class Discard : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

// Keeps the run's warnings and errors out of libFuzzer's log while alive;
// sanitizer reports still reach the real standard error.
class QuietErrors {
 public:
  QuietErrors() : saved_(std::cerr.rdbuf(&discard_)) {}
  ~QuietErrors() { std::cerr.rdbuf(saved_); }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;

 private:
  Discard discard_;
  std::streambuf* saved_;
};

}  // namespace
}  // namespace tervo::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace tervo::fuzz;
  // The report goes to /dev/null, which never refuses a write; colour is
  // forced so the styled report is built too.
  const int null_fd = ::open("/dev/null", O_WRONLY);
  require(null_fd >= 0 && ::dup2(null_fd, STDOUT_FILENO) >= 0, "cannot send standard output to /dev/null");
  ::close(null_fd);
  ::setenv("CLICOLOR_FORCE", "1", 1);
  scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tervo::fuzz;
  const RunInput input = decode_run_input(as_text(data, size));
  const std::string source = scratch().write("fuzz.c", input.files.source);
  const std::string test = scratch().write("test_fuzz.c", input.files.test);
  int status = -1;
  {
    const QuietErrors quiet;
    status = tervo::run_command_line(input.arguments(test, source));
  }
  require(status == 0 || status == 1, "the run ended with status " + std::to_string(status));
  if (!input.level_error) require(status == 0, "a run under level warn ended with status 1");
  return 0;
}
