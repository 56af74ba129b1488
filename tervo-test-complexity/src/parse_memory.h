// Keeps a parse inside the memory the process may use. tree-sitter aborts the
// process when an allocation fails, so its allocations are counted and a
// parse is cancelled once the count passes a budget drawn from the limits
// the process runs under.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tervo::parse_memory {

// Routes tree-sitter's allocations through the counting functions. Safe to
// call from any thread, any number of times; takes effect once.
void count_tree_sitter_allocations();

// Bytes that tree-sitter holds now, over every thread; what other threads
// changed in the last megabyte may not show yet.
int64_t tree_sitter_bytes();

// Bytes the process can still take: the least of what its address-space and
// data limits, its control group and the machine's available memory leave.
uint64_t available_bytes();

// Names the file whose parse the calling thread is running, for the last
// resort message when an allocation fails outright; cleared when it goes.
class CurrentFile {
 public:
  explicit CurrentFile(std::string_view path);
  ~CurrentFile();
  CurrentFile(const CurrentFile&) = delete;
  CurrentFile& operator=(const CurrentFile&) = delete;
};

// The message of a file that does not fit.
std::string out_of_memory_message(std::string_view path);

}  // namespace tervo::parse_memory
