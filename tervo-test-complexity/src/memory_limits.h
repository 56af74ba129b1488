// How much more memory the process may take, from every limit it runs under:
// its address-space and data limits, its control group (version 1 or 2, and
// every group above it) and the machine's available memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace tervo::memory {

// The soft limit of a resource of getrlimit; nothing when unlimited.
std::optional<uint64_t> soft_limit(int resource);

// Where the limits are read. Tests point it at a fake tree and fake limits.
struct SystemView {
  // proc/self/{status,cgroup,mountinfo} and proc/meminfo are read below it,
  // and the control groups' mount points are taken as relative to it.
  std::filesystem::path root = "/";
  std::function<std::optional<uint64_t>(int resource)> soft_limit = memory::soft_limit;
};

// What each source of a limit leaves; nothing where that source sets none.
struct Headroom {
  std::optional<uint64_t> address_space = std::nullopt;  // RLIMIT_AS less the mapped size
  std::optional<uint64_t> data = std::nullopt;           // RLIMIT_DATA less the data segment
  std::optional<uint64_t> cgroup = std::nullopt;         // the tightest group up to the root
  std::optional<uint64_t> machine = std::nullopt;        // MemAvailable

  // The least of them; UINT64_MAX when none sets a limit.
  uint64_t least() const;
};

Headroom read_headroom(const SystemView& view = {});

}  // namespace tervo::memory
