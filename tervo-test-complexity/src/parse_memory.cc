#include "parse_memory.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <string>

#include <tree_sitter/api.h>

namespace tervo::parse_memory {
namespace {

// tree-sitter's allocator hooks are process-wide plain functions, so the
// count they keep is too. Each thread gathers its changes and hands them on
// a megabyte at a time: two parsers allocating at once would otherwise
// fight over one cache line millions of times.
std::atomic<int64_t> g_tree_sitter_bytes{0};
thread_local int64_t t_unshared_bytes = 0;
constexpr int64_t kShareEvery = int64_t{1} << 20;

thread_local std::string_view t_current_file;

void count_change(int64_t change) {
  t_unshared_bytes += change;
  if (t_unshared_bytes >= kShareEvery || t_unshared_bytes <= -kShareEvery) {
    g_tree_sitter_bytes.fetch_add(t_unshared_bytes, std::memory_order_relaxed);
    t_unshared_bytes = 0;
  }
}

int64_t usable(void* block) {
  return block == nullptr ? 0 : static_cast<int64_t>(malloc_usable_size(block));
}

// The budget check cancels a parse long before this; reaching it means the
// system refused far less than the budget. tree-sitter cannot take a null
// pointer, so the run ends here, as the budget would have ended it.
[[noreturn]] void allocation_failed() {
  const std::string line = "Error: " + out_of_memory_message(t_current_file) + "\n";
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
  ::_exit(1);
}

void* counted_malloc(size_t size) {
  void* block = std::malloc(size);
  if (block == nullptr && size != 0) allocation_failed();
  count_change(usable(block));
  return block;
}

void* counted_calloc(size_t count, size_t size) {
  void* block = std::calloc(count, size);
  if (block == nullptr && count != 0 && size != 0) allocation_failed();
  count_change(usable(block));
  return block;
}

void* counted_realloc(void* old_block, size_t size) {
  const int64_t old_size = usable(old_block);
  void* block = std::realloc(old_block, size);
  if (block == nullptr && size != 0) allocation_failed();
  count_change(usable(block) - old_size);
  return block;
}

void counted_free(void* block) {
  count_change(-usable(block));
  std::free(block);
}

constexpr uint64_t kUnlimited = std::numeric_limits<uint64_t>::max();

uint64_t headroom(uint64_t limit, uint64_t used) { return limit > used ? limit - used : 0; }

uint64_t soft_limit(int resource) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnlimited;
  return limit.rlim_cur;
}

// Address space and data segment in use, from /proc/self/statm.
struct VirtualMemory {
  uint64_t total = 0;
  uint64_t data = 0;
};

VirtualMemory virtual_memory() {
  std::ifstream statm("/proc/self/statm");
  uint64_t size = 0, resident = 0, shared = 0, text = 0, library = 0, data = 0;
  if (!(statm >> size >> resident >> shared >> text >> library >> data)) return {};
  const auto page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  return {size * page, data * page};
}

std::optional<uint64_t> read_number(const std::string& path) {
  std::ifstream in(path);
  uint64_t value = 0;
  if (!(in >> value)) return std::nullopt;  // also "max"
  return value;
}

// What the control group (version 2) still allows.
uint64_t cgroup_headroom() {
  std::ifstream cgroups("/proc/self/cgroup");
  std::string line;
  while (std::getline(cgroups, line)) {
    if (!line.starts_with("0::")) continue;
    const std::string dir = "/sys/fs/cgroup" + line.substr(3);
    const auto max = read_number(dir + "/memory.max");
    const auto current = read_number(dir + "/memory.current");
    if (max && current) return headroom(*max, *current);
  }
  return kUnlimited;
}

uint64_t machine_available() {
  std::ifstream meminfo("/proc/meminfo");
  std::string name;
  uint64_t kilobytes = 0;
  std::string unit;
  while (meminfo >> name >> kilobytes) {
    std::getline(meminfo, unit);
    if (name == "MemAvailable:") return kilobytes * 1024;
  }
  return kUnlimited;
}

}  // namespace

void count_tree_sitter_allocations() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    ts_set_allocator(counted_malloc, counted_calloc, counted_realloc, counted_free);
  });
}

int64_t tree_sitter_bytes() {
  return g_tree_sitter_bytes.load(std::memory_order_relaxed) + t_unshared_bytes;
}

uint64_t available_bytes() {
  const VirtualMemory used = virtual_memory();
  uint64_t available = machine_available();
  if (const uint64_t limit = soft_limit(RLIMIT_AS); limit != kUnlimited) {
    available = std::min(available, headroom(limit, used.total));
  }
  if (const uint64_t limit = soft_limit(RLIMIT_DATA); limit != kUnlimited) {
    available = std::min(available, headroom(limit, used.data));
  }
  return std::min(available, cgroup_headroom());
}

CurrentFile::CurrentFile(std::string_view path) { t_current_file = path; }
CurrentFile::~CurrentFile() { t_current_file = {}; }

std::string out_of_memory_message(std::string_view path) {
  return "Out of memory while analyzing file: " + std::string(path);
}

}  // namespace tervo::parse_memory
