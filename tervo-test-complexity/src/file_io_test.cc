#include "file_io.h"

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace tervo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();

// A pipe whose reading end is reached by a path, as a shell's `<(printf ...)`
// hands it over. A writer thread feeds it and closes it, so a reader that
// waits for end-of-file also works for more bytes than the pipe holds.
class FedPipe {
 public:
  FedPipe() {
    if (::pipe(ends_) != 0) ADD_FAILURE() << "pipe: " << std::strerror(errno);
  }
  // A reader that stopped early leaves the writer blocked on a full pipe:
  // take what is left so it can finish.
  ~FedPipe() {
    if (writer_.joinable()) {
      char sink[4096];
      while (::read(ends_[0], sink, sizeof sink) > 0) {
      }
      writer_.join();
    }
    close_end(1);
    close_end(0);
  }
  FedPipe(const FedPipe&) = delete;
  FedPipe& operator=(const FedPipe&) = delete;

  std::string path() const { return "/dev/fd/" + std::to_string(ends_[0]); }

  void feed(std::string bytes) {
    writer_ = std::thread([this, bytes = std::move(bytes)] { write_and_close(bytes); });
  }

  // Writes now, from this thread, then closes the writing end.
  void write_and_close(std::string_view bytes) {
    if (testing::detail::write_all(ends_[1], bytes) != 0) ADD_FAILURE() << "cannot feed the pipe";
    close_end(1);
  }

 private:
  void close_end(int which) {
    if (ends_[which] >= 0) ::close(std::exchange(ends_[which], -1));
  }

  int ends_[2] = {-1, -1};
  std::thread writer_;
};

// Every byte value once, so nothing is taken for a terminator or translated.
std::string all_byte_values() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  return bytes;
}

Result<std::string> failure(std::string message) { return std::unexpected(Error{std::move(message)}); }

Result<std::string> too_large(const std::string& path, uint64_t size, uint64_t limit) {
  return failure("File too large: " + path + " (" + std::to_string(size) + " bytes, the limit is " +
                 std::to_string(limit) + " bytes)");
}

// Compares whole results without printing long contents.
void expect_read(const Result<std::string>& read, const Result<std::string>& expected) {
  ASSERT_EQ(read.has_value(), expected.has_value())
      << (read ? "read " + std::to_string(read->size()) + " bytes" : read.error().message);
  if (read) {
    EXPECT_TRUE(*read == *expected) << "read " << read->size() << " bytes of " << expected->size();
  } else {
    EXPECT_EQ(read.error().message, expected.error().message);
  }
}

// ---------------------------------------------------------------------------
// Content and the size limit

enum class Kind { kRegularFile, kPipe };

struct LimitRow {
  const char* name;
  Kind kind;
  std::string bytes;
  uint64_t limit;
  bool fits;
};

// A regular file is measured before reading; a pipe has no size up front,
// so its limit is checked as the bytes arrive. Both must agree at the edge.
// clang-format off
const std::vector<LimitRow> kLimitRows = {
  {"empty file",                        Kind::kRegularFile, "",                          kNoLimit, true},
  {"every byte value from a file",      Kind::kRegularFile, all_byte_values(),           kNoLimit, true},
  {"file as large as the limit",        Kind::kRegularFile, "abc",                       3,        true},
  {"file one byte over the limit",      Kind::kRegularFile, "abcd",                      3,        false},
  {"empty file under a zero limit",     Kind::kRegularFile, "",                          0,        true},
  {"empty pipe",                        Kind::kPipe,        "",                          kNoLimit, true},
  {"every byte value from a pipe",      Kind::kPipe,        all_byte_values(),           kNoLimit, true},
  {"pipe as large as the limit",        Kind::kPipe,        "abc",                       3,        true},
  {"pipe one byte over the limit",      Kind::kPipe,        "abcd",                      3,        false},
  {"pipe under a zero limit",           Kind::kPipe,        "a",                         0,        false},
  // More than the first buffer for a pipe holds, so it has to grow.
  {"long pipe",                         Kind::kPipe,        std::string(200'000, 'x'),   kNoLimit, true},
  {"long pipe exactly at the limit",    Kind::kPipe,        std::string(200'000, 'y'),   200'000,  true},
};
// clang-format on

TEST(ReadFileBytes, ReturnsTheBytesUpToTheLimit) {
  for (const LimitRow& row : kLimitRows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    FedPipe pipe;
    std::string path;
    if (row.kind == Kind::kRegularFile) {
      path = dir.write("a.c", row.bytes);
    } else {
      path = pipe.path();
      pipe.feed(row.bytes);
    }
    expect_read(read_file_bytes(path, row.limit),
                row.fits ? Result<std::string>(row.bytes) : too_large(path, row.bytes.size(), row.limit));
  }
}

// A pipe fed without end must not be read to its end: the read stops within
// one more buffer of the limit, and the count it reports is what it read.
TEST(ReadFileBytes, APipeFedFarPastItsLimitStopsSoonAfterIt) {
  constexpr uint64_t kLimit = 100'000;
  constexpr size_t kFed = size_t{16} << 20;
  FedPipe pipe;
  pipe.feed(std::string(kFed, 'x'));
  const auto read = read_file_bytes(pipe.path(), kLimit);
  ASSERT_FALSE(read) << "read " << read->size() << " bytes";
  const std::string prefix = "File too large: " + pipe.path() + " (";
  const std::string suffix = " bytes, the limit is " + std::to_string(kLimit) + " bytes)";
  const std::string& message = read.error().message;
  ASSERT_TRUE(message.starts_with(prefix) && message.ends_with(suffix)) << message;
  const uint64_t count =
      std::stoull(message.substr(prefix.size(), message.size() - prefix.size() - suffix.size()));
  EXPECT_GT(count, kLimit);
  EXPECT_LE(count, kLimit + (uint64_t{1} << 20)) << "read on towards the " << kFed << " fed";
}

// A pipe's writer is gone once it has been read, so its bytes must be kept;
// a regular file can be read again.
TEST(ReadFile, TellsARegularFileFromAPipe) {
  TempDir dir;
  FedPipe pipe;
  pipe.feed("int a;\n");
  const auto piped = read_file(pipe.path());
  ASSERT_TRUE(piped);
  EXPECT_EQ(piped->bytes, "int a;\n");
  EXPECT_FALSE(piped->regular);
  const auto regular = read_file(dir.write("a.c", "int a;\n"));
  ASSERT_TRUE(regular);
  EXPECT_EQ(regular->bytes, "int a;\n");
  EXPECT_TRUE(regular->regular);
}

// ---------------------------------------------------------------------------
// Errors of the file system

TEST(ReadFileBytes, FileSystemErrorsNameTheErrorNotThePath) {
  TempDir dir;
  const std::string file = dir.write("a.c", "int a;\n");
  fs::create_directory(dir.path() / "dir.c");
  struct Row {
    const char* name;
    std::string path;
    std::string message;
  };
  const std::vector<Row> rows = {
      {"missing file", (dir.path() / "gone.c").string(), "No such file or directory (os error 2)"},
      {"empty path", "", "No such file or directory (os error 2)"},
      {"directory", (dir.path() / "dir.c").string(), "Is a directory (os error 21)"},
      {"path through a regular file", file + "/x.c", "Not a directory (os error 20)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    expect_read(read_file_bytes(row.path), failure(row.message));
  }
}

// ---------------------------------------------------------------------------
// Interrupted reads

std::atomic<int> g_interruptions{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler touches it");

// A no-op handler installed without SA_RESTART, so that a blocked read
// returns EINTR instead of being restarted by the kernel; the old handler
// comes back with the object.
class InterruptingHandler {
 public:
  explicit InterruptingHandler(int signal_number) : signal_number_(signal_number) {
    struct sigaction action {};
    action.sa_handler = [](int) { g_interruptions.fetch_add(1); };
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    installed_ = ::sigaction(signal_number_, &action, &old_) == 0;
  }
  ~InterruptingHandler() {
    if (installed_) ::sigaction(signal_number_, &old_, nullptr);
  }
  InterruptingHandler(const InterruptingHandler&) = delete;
  InterruptingHandler& operator=(const InterruptingHandler&) = delete;

  bool installed() const { return installed_; }

 private:
  int signal_number_;
  struct sigaction old_ {};
  bool installed_ = false;
};

// Whether the thread sleeps inside read(2), by the kernel's own account; the
// file shows a system call only while the thread is blocked in it. nullopt
// when the kernel does not say.
std::optional<bool> blocked_in_read(pid_t thread) {
  std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/syscall");
  std::string number;
  if (!(file >> number)) return std::nullopt;
  return number == std::to_string(SYS_read);
}

// Waits, within a bound that only guards against a hang, for `done`.
template <typename Condition>
bool eventually(Condition done) {
  for (int attempt = 0; attempt < 10'000; ++attempt) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(ReadFileBytes, RetriesAReadInterruptedByASignal) {
  const InterruptingHandler handler(SIGUSR1);
  ASSERT_TRUE(handler.installed());
  g_interruptions = 0;
  FedPipe pipe;
  const pid_t reader = ::gettid();
  const pthread_t reader_thread = ::pthread_self();

  // While the reader waits on the empty pipe, interrupt it; only once the
  // handler has run does the data arrive, so the first read cannot succeed.
  bool observable = true;
  bool interrupted = false;
  std::thread interrupter([&] {
    observable = blocked_in_read(reader).has_value();
    if (observable && eventually([&] { return blocked_in_read(reader) == true; })) {
      ::pthread_kill(reader_thread, SIGUSR1);
      interrupted = eventually([] { return g_interruptions.load() > 0; });
    }
    pipe.write_and_close("late bytes");
  });
  const Result<std::string> read = read_file_bytes(pipe.path());
  interrupter.join();

  if (!observable) GTEST_SKIP() << "the kernel does not show which system call a thread sleeps in";
  ASSERT_TRUE(interrupted) << "the read was never seen blocked, or the signal never arrived";
  expect_read(read, "late bytes");
}

// ---------------------------------------------------------------------------
// Text

TEST(ReadFileText, AcceptsOnlyUtf8) {
  TempDir dir;
  struct Row {
    const char* name;
    std::string path;
    Result<std::string> expected;
  };
  const std::vector<Row> rows = {
      {"UTF-8 text", dir.write("utf8.c", "/* caf\xc3\xa9 */\n"), "/* caf\xc3\xa9 */\n"},
      {"Latin-1 byte", dir.write("latin1.c", "/* caf\xe9 */\n"),
       failure("stream did not contain valid UTF-8")},
      {"sequence cut at the end of the file", dir.write("cut.c", "x\xe2\x82"),
       failure("stream did not contain valid UTF-8")},
      {"file-system error passes through", (dir.path() / "gone.c").string(),
       failure("No such file or directory (os error 2)")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    expect_read(read_file_text(row.path), row.expected);
  }
}

}  // namespace
}  // namespace tervo
