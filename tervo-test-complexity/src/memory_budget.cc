#include "memory_budget.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <utility>

#include <tree_sitter/api.h>

#include "memory_limits.h"

namespace tervo::memory {
namespace {

constexpr int64_t kNoCeiling = std::numeric_limits<int64_t>::max();

// Half of the headroom is the budget; the other half is for what no count
// sees: the allocator's headers and free lists, thread stacks and arenas,
// and a parse running on past its limit until its next progress check.
constexpr uint64_t kBudgetShare = 2;
// Below this the two files are analysed one after the other: a thread's
// stack and allocator arena reserve tens of megabytes of address space each,
// which a tight limit cannot spare.
constexpr uint64_t kSideBySideHeadroom = uint64_t{1} << 30;

// The allocation hooks are process-wide plain functions, so their counts
// live here. Each thread counts alone, so that what a stage is allowed never
// depends on what another thread is doing at that moment.
struct ThreadCount {
  int64_t held = 0;
  int64_t ceiling = kNoCeiling;
  std::string_view file;
  std::optional<std::string_view> refused;  // the file of the first refusal
};

constinit thread_local ThreadCount t_count;
std::atomic<int64_t> g_handed_over{0};

int64_t usable(void* block) {
  return block == nullptr ? 0 : static_cast<int64_t>(malloc_usable_size(block));
}

int64_t saturating_add(int64_t a, uint64_t b) {
  const uint64_t room = static_cast<uint64_t>(kNoCeiling - std::max<int64_t>(a, 0));
  return b >= room ? kNoCeiling : a + static_cast<int64_t>(b);
}

void note_refusal() {
  if (!t_count.refused) t_count.refused = t_count.file;
}

bool allowed(size_t size) {
  return size <= static_cast<uint64_t>(kNoCeiling) &&
         saturating_add(t_count.held, size) <= t_count.ceiling;
}

void* allocate(size_t size, size_t alignment) {
  if (!allowed(size)) {
    note_refusal();
    return nullptr;
  }
  const size_t bytes = std::max<size_t>(size, 1);
  void* block = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    block = std::malloc(bytes);
  } else if (::posix_memalign(&block, alignment, bytes) != 0) {
    block = nullptr;
  }
  if (block == nullptr) {
    note_refusal();
    return nullptr;
  }
  t_count.held += usable(block);
  return block;
}

void release(void* block) {
  t_count.held -= usable(block);
  std::free(block);
}

// tree-sitter cannot take a null pointer, and its allocations are not
// refused: the parse is cancelled at its next progress check instead. A
// system that refuses far less than the budget ends the run here, with the
// message the budget would have given.
[[noreturn]] void allocation_failed() {
  [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, "Error: ", 7);
  written = ::write(STDERR_FILENO, kOutOfMemory.data(), kOutOfMemory.size());
  written = ::write(STDERR_FILENO, t_count.file.data(), t_count.file.size());
  written = ::write(STDERR_FILENO, "\n", 1);
  ::_exit(1);
}

void* tree_sitter_malloc(size_t size) {
  void* block = std::malloc(size);
  if (block == nullptr && size != 0) allocation_failed();
  t_count.held += usable(block);
  return block;
}

void* tree_sitter_calloc(size_t count, size_t size) {
  void* block = std::calloc(count, size);
  if (block == nullptr && count != 0 && size != 0) allocation_failed();
  t_count.held += usable(block);
  return block;
}

void* tree_sitter_realloc(void* old_block, size_t size) {
  const int64_t old_size = usable(old_block);
  void* block = std::realloc(old_block, size);
  if (block == nullptr && size != 0) allocation_failed();
  t_count.held += usable(block) - old_size;
  return block;
}

void tree_sitter_free(void* block) { release(block); }

}  // namespace

TreeSitterAllocator tree_sitter_allocator() {
  return {tree_sitter_malloc, tree_sitter_calloc, tree_sitter_realloc, tree_sitter_free};
}

void count_tree_sitter_allocations() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    const TreeSitterAllocator counted = tree_sitter_allocator();
    ts_set_allocator(counted.malloc, counted.calloc, counted.realloc, counted.free);
  });
}

int64_t held_bytes() { return g_handed_over.load(std::memory_order_acquire) + t_count.held; }

namespace {

// Its destructor runs when the thread ends, after the thread's own state
// (which the starting thread allocated) has been freed.
struct HandOver {
  ~HandOver() {
    g_handed_over.fetch_add(t_count.held, std::memory_order_acq_rel);
    t_count.held = 0;
  }
};

thread_local HandOver t_hand_over;

}  // namespace

void hand_over_at_exit() { [[maybe_unused]] HandOver* const armed = &t_hand_over; }

bool over_limit() {
  if (t_count.held <= t_count.ceiling) return false;
  note_refusal();
  return true;
}

Limit::Limit(uint64_t bytes, std::string_view file)
    : saved_ceiling_(t_count.ceiling), saved_file_(t_count.file) {
  t_count.ceiling = std::min(t_count.ceiling, saturating_add(t_count.held, bytes));
  t_count.file = file;
}

Limit::~Limit() {
  t_count.ceiling = saved_ceiling_;
  t_count.file = saved_file_;
}

namespace detail {

std::optional<std::string_view> take_refusal() { return std::exchange(t_count.refused, {}); }

void restore_refusal(std::optional<std::string_view> earlier) { t_count.refused = earlier; }

}  // namespace detail

Plan Plan::measure() { return for_headroom(read_headroom().least()); }

Plan Plan::for_headroom(uint64_t headroom) {
  return Plan{headroom / kBudgetShare, headroom >= kSideBySideHeadroom, held_bytes()};
}

Plan Plan::fixed(uint64_t budget, bool side_by_side) {
  return Plan{budget, side_by_side, held_bytes()};
}

uint64_t Plan::left() const {
  const int64_t taken = held_bytes() - base;
  if (taken <= 0) return budget;
  return budget > static_cast<uint64_t>(taken) ? budget - static_cast<uint64_t>(taken) : 0;
}

std::string out_of_memory_message(std::string_view path) {
  return std::string(kOutOfMemory) + std::string(path);
}

}  // namespace tervo::memory

// ---------------------------------------------------------------------------
// Every allocation of the program is counted, the standard library's too.

void* operator new(size_t size) {
  void* block = tervo::memory::allocate(size, alignof(std::max_align_t));
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* operator new[](size_t size) { return ::operator new(size); }

void* operator new(size_t size, std::align_val_t alignment) {
  void* block = tervo::memory::allocate(size, static_cast<size_t>(alignment));
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* operator new[](size_t size, std::align_val_t alignment) {
  return ::operator new(size, alignment);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return tervo::memory::allocate(size, alignof(std::max_align_t));
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return tervo::memory::allocate(size, alignof(std::max_align_t));
}

void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return tervo::memory::allocate(size, static_cast<size_t>(alignment));
}

void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return tervo::memory::allocate(size, static_cast<size_t>(alignment));
}

void operator delete(void* block) noexcept { tervo::memory::release(block); }
void operator delete[](void* block) noexcept { tervo::memory::release(block); }
void operator delete(void* block, size_t) noexcept { tervo::memory::release(block); }
void operator delete[](void* block, size_t) noexcept { tervo::memory::release(block); }
void operator delete(void* block, std::align_val_t) noexcept { tervo::memory::release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { tervo::memory::release(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept {
  tervo::memory::release(block);
}
void operator delete[](void* block, size_t, std::align_val_t) noexcept {
  tervo::memory::release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept { tervo::memory::release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  tervo::memory::release(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  tervo::memory::release(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  tervo::memory::release(block);
}
