// Keeps a run inside the memory it may use, with one outcome whatever the
// thread timing. Every allocation (operator new, and tree-sitter's and the
// regex engine's, routed here) is counted per thread in the bytes the
// allocator hands out, and a stage of the run is refused what would take its
// count past its limit: operator new throws std::bad_alloc, and a parse is
// cancelled at its next progress check. What the stages hold decides, never
// what the process happens to map, which other threads change at any time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>

namespace tervo::memory {

// Routes tree-sitter's allocations through the count. Safe to call from any
// thread, any number of times; takes effect once.
void count_tree_sitter_allocations();

// The counting functions count_tree_sitter_allocations hands tree-sitter.
struct TreeSitterAllocator {
  void* (*malloc)(size_t size);
  void* (*calloc)(size_t count, size_t size);
  void* (*realloc)(void* block, size_t size);
  void (*free)(void* block);
};
TreeSitterAllocator tree_sitter_allocator();

// Bytes held by what this thread allocated, less what it freed, plus what
// finished threads handed over. Exact while no other thread is running.
int64_t held_bytes();

// Makes the calling thread add its count to the process's as it ends, after
// the last of its frees, so that held_bytes on the thread that joins it sees
// exactly what it left behind. A worker's first call.
void hand_over_at_exit();

// Whether this thread holds more than its limit allows. A parse asks as it
// goes and gives up; the first yes is recorded as a refusal.
bool over_limit();

// While alive, the calling thread may hold at most `bytes` more than it does
// now (the tighter of this and an enclosing limit holds), and `file` is the
// file being handled, named when an allocation is refused. `file` is
// borrowed: it must outlive the `within` that reports the refusal.
class Limit {
 public:
  Limit(uint64_t bytes, std::string_view file);
  ~Limit();
  Limit(const Limit&) = delete;
  Limit& operator=(const Limit&) = delete;

 private:
  int64_t saved_ceiling_;
  std::string_view saved_file_;
};

namespace detail {
// The first refusal since the last take, which clears it; restore puts back
// one taken earlier, for an enclosing `within`.
std::optional<std::string_view> take_refusal();
void restore_refusal(std::optional<std::string_view> earlier);
}  // namespace detail

// Runs `work` allowed `bytes` more. Returns the file being handled when the
// first allocation was refused, or nothing when none was. A refused
// allocation decides even when `work` caught the std::bad_alloc itself.
template <typename Work>
std::optional<std::string_view> within(uint64_t bytes, std::string_view file, Work&& work) {
  const auto earlier = detail::take_refusal();
  bool thrown = false;
  try {
    const Limit limit(bytes, file);
    work();
  } catch (const std::bad_alloc&) {
    thrown = true;
  }
  auto refused = detail::take_refusal();
  detail::restore_refusal(earlier);
  if (!refused && thrown) refused = file;
  return refused;
}

// How a run spends the memory it may take: its budget, counted from when the
// plan was made, and whether the two files may be analysed at once.
struct Plan {
  uint64_t budget = UINT64_MAX;
  bool side_by_side = true;
  int64_t base = 0;  // held_bytes when the plan was made

  // From the limits the process runs under, read now, before any thread.
  static Plan measure();
  // From a headroom given (the bytes the process may still take).
  static Plan for_headroom(uint64_t headroom);
  // A budget fixed by a test, counted from now.
  static Plan fixed(uint64_t budget, bool side_by_side);

  // What the budget leaves now.
  uint64_t left() const;
};

// The message of a file that does not fit: this, then the path.
inline constexpr std::string_view kOutOfMemory = "Out of memory while analyzing file: ";
std::string out_of_memory_message(std::string_view path);

}  // namespace tervo::memory
