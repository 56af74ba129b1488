#include "memory_limits.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include "test_support.h"

namespace tervo::memory {

namespace {

using testing::TempDir;

// One mebibyte, 1 << 20 = 1048576 bytes; the rows build their sizes as multiples of it, so
// expected headrooms such as 260 * kMiB come out exact.
constexpr uint64_t kMiB = uint64_t{1} << 20;

// A hybrid host as CI machines have it: version 1 controllers, the memory
// one among them, with an empty version 2 hierarchy beside them.
constexpr const char* kHybridMounts =
    "32 23 0:29 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "37 32 0:34 / /sys/fs/cgroup/devices rw,relatime - cgroup cgroup rw,devices\n"
    "42 32 0:39 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
// Lines of proc/self/cgroup in the form id:controllers:path; the memory controller's group is
// /ci/job, and the "0::/" line is the version 2 entry, which sits at that hierarchy's root.
constexpr const char* kHybridGroups =
    "5:devices:/ci/job\n"
    "4:memory:/ci/job\n"
    "0::/\n";

// A host with only the version 2 hierarchy, mounted at /sys/fs/cgroup with its root "/", so group
// paths map directly below that folder.
constexpr const char* kVersion2Mounts =
    "30 23 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";

struct Row {
  // Passed to SCOPED_TRACE, so a failing comparison names the case it came from.
  const char* name;
  // Keys are relative paths joined to the temporary root. That root must stay relative, or the
  // join would discard it. Files a row leaves out are expected to make their source report
  // nothing.
  std::map<std::string, std::string> files;  // below the fake root
  std::optional<uint64_t> address_space_limit;
  std::optional<uint64_t> data_limit;
  // Built with designated initializers, so every field a row does not name stays nullopt and is
  // asserted to be absent.
  Headroom expected;
};

// Renders a size the way proc files do, in whole kilobytes. The division truncates, so 40 MiB
// becomes "40960 kB"; every size passed in is a multiple of 1024, so nothing is lost.
std::string kilobytes(uint64_t bytes) { return std::to_string(bytes / 1024) + " kB"; }

// Covers every source of a limit, one at a time. Each row's figures are chosen so the expected
// value shows which usage is subtracted. For the first version 2 row, 300 MiB less (120 MiB
// current less 20 MiB inactive_file) gives 200 MiB.
TEST(ReadHeadroom, EachSourceOfALimit) {
  // Across the rows the tightest group on the way up wins. With a parent at 150 less 100 and an
  // unlimited child, 50 MiB remains. With a parent at 200 less 20 and a child at 100 less 10, 90
  // MiB remains. The mount rows expect a group path to be taken relative to the root field of the
  // mountinfo line that holds it, with \040 read as a space. A later mount on the same point hides
  // an earlier one. When no visible mount holds the group, the first one seen stands for it.
  const Row rows[] = {
      {"no limit anywhere", {}, std::nullopt, std::nullopt, {}},
      {"address space: the limit less the mapped size",
       {{"proc/self/status", "Name:\tx\nVmSize:\t" + kilobytes(40 * kMiB) + "\nVmData:\t" +
                                 kilobytes(2 * kMiB) + "\n"}},
       300 * kMiB, std::nullopt, {.address_space = 260 * kMiB}},
      {"data segment: the limit less the data in use",
       {{"proc/self/status", "VmSize:\t" + kilobytes(40 * kMiB) + "\nVmData:\t" +
                                 kilobytes(2 * kMiB) + "\n"}},
       std::nullopt, 100 * kMiB, {.data = 98 * kMiB}},
      {"address space already used up",
       {{"proc/self/status", "VmSize:\t" + kilobytes(400 * kMiB) + "\n"}},
       300 * kMiB, std::nullopt, {.address_space = 0}},
      {"machine: MemAvailable",
       {{"proc/meminfo", "MemTotal:       32000000 kB\nMemFree:         1000 kB\n"
                         "MemAvailable:    2048 kB\n"}},
       std::nullopt, std::nullopt, {.machine = 2 * kMiB}},
      {"version 2: the group's limit less its usage, cold page cache not counted",
       {{"proc/self/mountinfo", kVersion2Mounts},
        {"proc/self/cgroup", "0::/ci/job\n"},
        {"sys/fs/cgroup/ci/job/memory.max", std::to_string(300 * kMiB) + "\n"},
        {"sys/fs/cgroup/ci/job/memory.current", std::to_string(120 * kMiB) + "\n"},
        {"sys/fs/cgroup/ci/job/memory.stat",
         "anon 1000\nactive_file 5\ninactive_file " + std::to_string(20 * kMiB) + "\n"}},
       std::nullopt, std::nullopt, {.cgroup = 200 * kMiB}},
      {"version 2: a parent's tighter limit binds",
       {{"proc/self/mountinfo", kVersion2Mounts},
        {"proc/self/cgroup", "0::/ci/job\n"},
        {"sys/fs/cgroup/ci/memory.max", std::to_string(150 * kMiB) + "\n"},
        {"sys/fs/cgroup/ci/memory.current", std::to_string(100 * kMiB) + "\n"},
        {"sys/fs/cgroup/ci/job/memory.max", "max\n"},
        {"sys/fs/cgroup/ci/job/memory.current", std::to_string(90 * kMiB) + "\n"}},
       std::nullopt, std::nullopt, {.cgroup = 50 * kMiB}},
      {"version 2: a child's tighter limit binds",
       {{"proc/self/mountinfo", kVersion2Mounts},
        {"proc/self/cgroup", "0::/ci/job\n"},
        {"sys/fs/cgroup/ci/memory.max", std::to_string(200 * kMiB) + "\n"},
        {"sys/fs/cgroup/ci/memory.current", std::to_string(20 * kMiB) + "\n"},
        {"sys/fs/cgroup/ci/job/memory.max", std::to_string(100 * kMiB) + "\n"},
        {"sys/fs/cgroup/ci/job/memory.current", std::to_string(10 * kMiB) + "\n"}},
       std::nullopt, std::nullopt, {.cgroup = 90 * kMiB}},
      {"version 2: \"max\" is no limit",
       {{"proc/self/mountinfo", kVersion2Mounts},
        {"proc/self/cgroup", "0::/ci/job\n"},
        {"sys/fs/cgroup/ci/job/memory.max", "max\n"},
        {"sys/fs/cgroup/ci/job/memory.current", "4096\n"}},
       std::nullopt, std::nullopt, {}},
      {"version 1: the memory controller's group",
       {{"proc/self/mountinfo", kHybridMounts},
        {"proc/self/cgroup", kHybridGroups},
        {"sys/fs/cgroup/memory/ci/job/memory.limit_in_bytes", std::to_string(300 * kMiB) + "\n"},
        {"sys/fs/cgroup/memory/ci/job/memory.usage_in_bytes", std::to_string(130 * kMiB) + "\n"},
        {"sys/fs/cgroup/memory/ci/job/memory.stat",
         "cache 1\ninactive_file 7\ntotal_inactive_file " + std::to_string(30 * kMiB) + "\n"},
        // No limit above the job: the largest page-aligned long.
        {"sys/fs/cgroup/memory/ci/memory.limit_in_bytes", "9223372036854771712\n"},
        {"sys/fs/cgroup/memory/ci/memory.usage_in_bytes", std::to_string(500 * kMiB) + "\n"},
        {"sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"}},
       std::nullopt, std::nullopt, {.cgroup = 200 * kMiB}},
      {"version 1: unlimited",
       {{"proc/self/mountinfo", kHybridMounts},
        {"proc/self/cgroup", kHybridGroups},
        {"sys/fs/cgroup/memory/ci/job/memory.limit_in_bytes", "9223372036854771712\n"},
        {"sys/fs/cgroup/memory/ci/job/memory.usage_in_bytes", "4096\n"}},
       std::nullopt, std::nullopt, {}},
      {"version 1: a container's mount starts at its own group",
       {{"proc/self/mountinfo",
         "36 32 0:33 /docker/abc /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n"},
        {"proc/self/cgroup", "4:memory:/docker/abc\n"},
        {"sys/fs/cgroup/memory/memory.limit_in_bytes", std::to_string(64 * kMiB) + "\n"},
        {"sys/fs/cgroup/memory/memory.usage_in_bytes", std::to_string(4 * kMiB) + "\n"}},
       std::nullopt, std::nullopt, {.cgroup = 60 * kMiB}},
      {"version 1: a subgroup below a container's mount",
       {{"proc/self/mountinfo",
         "36 32 0:33 /docker/abc /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n"},
        {"proc/self/cgroup", "4:memory:/docker/abc/sub\n"},
        {"sys/fs/cgroup/memory/memory.limit_in_bytes", std::to_string(64 * kMiB) + "\n"},
        {"sys/fs/cgroup/memory/memory.usage_in_bytes", std::to_string(4 * kMiB) + "\n"},
        {"sys/fs/cgroup/memory/sub/memory.limit_in_bytes", std::to_string(10 * kMiB) + "\n"},
        {"sys/fs/cgroup/memory/sub/memory.usage_in_bytes", std::to_string(1 * kMiB) + "\n"}},
       std::nullopt, std::nullopt, {.cgroup = 9 * kMiB}},
      // The mount's root is a prefix of the group's name but not a group
      // above it, so the group cannot be seen and the mount's top stands in.
      {"version 1: a mount of a sibling whose name starts the group's",
       {{"proc/self/mountinfo",
         "36 32 0:33 /docker/ab /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n"},
        {"proc/self/cgroup", "4:memory:/docker/abc\n"},
        {"sys/fs/cgroup/memory/memory.limit_in_bytes", std::to_string(64 * kMiB) + "\n"},
        {"sys/fs/cgroup/memory/memory.usage_in_bytes", std::to_string(4 * kMiB) + "\n"},
        {"sys/fs/cgroup/memory/c/memory.limit_in_bytes", std::to_string(10 * kMiB) + "\n"},
        {"sys/fs/cgroup/memory/c/memory.usage_in_bytes", std::to_string(1 * kMiB) + "\n"}},
       std::nullopt, std::nullopt, {.cgroup = 60 * kMiB}},
      // The mount's top is a group of its own, and its limit binds every
      // group below it.
      {"version 1: the limit on the mount's top binds a group below it",
       {{"proc/self/mountinfo",
         "36 32 0:33 /x/top /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n"},
        {"proc/self/cgroup", "4:memory:/x/top/sub\n"},
        {"sys/fs/cgroup/memory/memory.limit_in_bytes", std::to_string(400 * kMiB) + "\n"},
        {"sys/fs/cgroup/memory/memory.usage_in_bytes", std::to_string(100 * kMiB) + "\n"},
        {"sys/fs/cgroup/memory/sub/memory.limit_in_bytes", "9223372036854771712\n"},
        {"sys/fs/cgroup/memory/sub/memory.usage_in_bytes", std::to_string(90 * kMiB) + "\n"}},
       std::nullopt, std::nullopt, {.cgroup = 300 * kMiB}},
      {"version 1: the limit on the mount's top binds a group two below it",
       {{"proc/self/mountinfo",
         "36 32 0:33 /x/top /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n"},
        {"proc/self/cgroup", "4:memory:/x/top/sub/job\n"},
        {"sys/fs/cgroup/memory/memory.limit_in_bytes", std::to_string(400 * kMiB) + "\n"},
        {"sys/fs/cgroup/memory/memory.usage_in_bytes", std::to_string(100 * kMiB) + "\n"},
        {"sys/fs/cgroup/memory/sub/memory.limit_in_bytes", std::to_string(500 * kMiB) + "\n"},
        {"sys/fs/cgroup/memory/sub/memory.usage_in_bytes", std::to_string(90 * kMiB) + "\n"},
        {"sys/fs/cgroup/memory/sub/job/memory.limit_in_bytes", "9223372036854771712\n"}},
       std::nullopt, std::nullopt, {.cgroup = 300 * kMiB}},
      {"version 2: the limit on the mount's top binds a group below it",
       {{"proc/self/mountinfo",
         "30 23 0:26 /x/top /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n"},
        {"proc/self/cgroup", "0::/x/top/sub\n"},
        {"sys/fs/cgroup/memory.max", std::to_string(400 * kMiB) + "\n"},
        {"sys/fs/cgroup/memory.current", std::to_string(100 * kMiB) + "\n"},
        {"sys/fs/cgroup/sub/memory.max", "max\n"},
        {"sys/fs/cgroup/sub/memory.current", std::to_string(90 * kMiB) + "\n"}},
       std::nullopt, std::nullopt, {.cgroup = 300 * kMiB}},
      {"version 2: the limit on the hierarchy's root binds every group",
       {{"proc/self/mountinfo", kVersion2Mounts},
        {"proc/self/cgroup", "0::/ci/job\n"},
        {"sys/fs/cgroup/memory.max", std::to_string(400 * kMiB) + "\n"},
        {"sys/fs/cgroup/memory.current", std::to_string(100 * kMiB) + "\n"},
        {"sys/fs/cgroup/ci/memory.max", "max\n"},
        {"sys/fs/cgroup/ci/job/memory.max", "max\n"}},
       std::nullopt, std::nullopt, {.cgroup = 300 * kMiB}},
      // The kernel writes no such path; a group outside the mount is not read.
      {"version 1: a group path that climbs out of the mount",
       {{"proc/self/mountinfo",
         "36 32 0:33 / /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n"},
        {"proc/self/cgroup", "4:memory:/../other\n"},
        {"sys/fs/cgroup/memory/memory.limit_in_bytes", std::to_string(64 * kMiB) + "\n"},
        {"sys/fs/cgroup/memory/memory.usage_in_bytes", std::to_string(4 * kMiB) + "\n"},
        {"sys/fs/cgroup/other/memory.limit_in_bytes", std::to_string(10 * kMiB) + "\n"}},
       std::nullopt, std::nullopt, {.cgroup = 60 * kMiB}},
      // mountinfo escapes the root's space; /proc/self/cgroup does not.
      {"version 1: an escaped mount root",
       {{"proc/self/mountinfo",
         "36 32 0:33 /x/p6\\040top /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n"},
        {"proc/self/cgroup", "4:memory:/x/p6 top/sub\n"},
        {"sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
        {"sys/fs/cgroup/memory/sub/memory.limit_in_bytes", std::to_string(100 * kMiB) + "\n"},
        {"sys/fs/cgroup/memory/sub/memory.usage_in_bytes", std::to_string(10 * kMiB) + "\n"}},
       std::nullopt, std::nullopt, {.cgroup = 90 * kMiB}},
      {"version 1: an escape that ends the mount point",
       {{"proc/self/mountinfo", "36 32 0:33 / /cg\\040 rw - cgroup cgroup rw,memory\n"},
        {"proc/self/cgroup", "4:memory:/\n"},
        {"cg /memory.limit_in_bytes", std::to_string(10 * kMiB) + "\n"},
        {"cg /memory.usage_in_bytes", std::to_string(2 * kMiB) + "\n"}},
       std::nullopt, std::nullopt, {.cgroup = 8 * kMiB}},
      {"version 1: an escaped mount point",
       {{"proc/self/mountinfo", "36 32 0:33 / /cg\\040mem rw - cgroup cgroup rw,memory\n"},
        {"proc/self/cgroup", "4:memory:/\n"},
        {"cg mem/memory.limit_in_bytes", std::to_string(10 * kMiB) + "\n"},
        {"cg mem/memory.usage_in_bytes", std::to_string(1 * kMiB) + "\n"}},
       std::nullopt, std::nullopt, {.cgroup = 9 * kMiB}},
      // A mount stacked on the hierarchy's point hides it: the files there
      // are the upper mount's, so the group is read through it.
      {"version 1: the group's parent mounted over the hierarchy",
       {{"proc/self/mountinfo",
         "36 32 0:33 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"
         "90 36 0:33 /G /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"},
        {"proc/self/cgroup", "4:memory:/G/sub\n"},
        {"sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
        {"sys/fs/cgroup/memory/sub/memory.limit_in_bytes", std::to_string(400 * kMiB) + "\n"},
        {"sys/fs/cgroup/memory/sub/memory.usage_in_bytes", std::to_string(100 * kMiB) + "\n"}},
       std::nullopt, std::nullopt, {.cgroup = 300 * kMiB}},
      // The hidden first line holds the group, the last line does not: only
      // the mount between them shows the group's own folder.
      {"version 1: a sibling mounted over the hierarchy, the group seen elsewhere",
       {{"proc/self/mountinfo",
         "36 32 0:33 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"
         "91 25 0:33 /G /mnt/g rw - cgroup cgroup rw,memory\n"
         "92 36 0:33 /G/other /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"},
        {"proc/self/cgroup", "4:memory:/G/sub\n"},
        {"sys/fs/cgroup/memory/memory.limit_in_bytes", std::to_string(64 * kMiB) + "\n"},
        {"sys/fs/cgroup/memory/memory.usage_in_bytes", std::to_string(4 * kMiB) + "\n"},
        {"mnt/g/memory.limit_in_bytes", "9223372036854771712\n"},
        {"mnt/g/sub/memory.limit_in_bytes", std::to_string(400 * kMiB) + "\n"},
        {"mnt/g/sub/memory.usage_in_bytes", std::to_string(100 * kMiB) + "\n"}},
       std::nullopt, std::nullopt, {.cgroup = 300 * kMiB}},
      {"version 1: a sibling mounted elsewhere",
       {{"proc/self/mountinfo",
         "36 32 0:33 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"
         "92 25 0:33 /G/other /mnt/other rw - cgroup cgroup rw,memory\n"},
        {"proc/self/cgroup", "4:memory:/G/job\n"},
        {"sys/fs/cgroup/memory/G/job/memory.limit_in_bytes", std::to_string(400 * kMiB) + "\n"},
        {"sys/fs/cgroup/memory/G/job/memory.usage_in_bytes", std::to_string(100 * kMiB) + "\n"},
        {"mnt/other/memory.limit_in_bytes", std::to_string(64 * kMiB) + "\n"},
        {"mnt/other/memory.usage_in_bytes", std::to_string(4 * kMiB) + "\n"}},
       std::nullopt, std::nullopt, {.cgroup = 300 * kMiB}},
      {"version 2: a sibling mounted over the hierarchy, the group seen elsewhere",
       {{"proc/self/mountinfo",
         "30 23 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
         "96 30 0:26 /G/other /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
         "95 25 0:26 /G /mnt/g rw - cgroup2 cgroup2 rw\n"},
        {"proc/self/cgroup", "0::/G/sub\n"},
        {"sys/fs/cgroup/memory.max", std::to_string(64 * kMiB) + "\n"},
        {"sys/fs/cgroup/memory.current", std::to_string(4 * kMiB) + "\n"},
        {"mnt/g/memory.max", "max\n"},
        {"mnt/g/sub/memory.max", std::to_string(400 * kMiB) + "\n"},
        {"mnt/g/sub/memory.current", std::to_string(100 * kMiB) + "\n"}},
       std::nullopt, std::nullopt, {.cgroup = 300 * kMiB}},
      {"version 2: a sibling mounted elsewhere",
       {{"proc/self/mountinfo",
         "30 23 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
         "96 25 0:26 /G/other /mnt/other rw - cgroup2 cgroup2 rw\n"},
        {"proc/self/cgroup", "0::/G/job\n"},
        {"sys/fs/cgroup/G/job/memory.max", std::to_string(400 * kMiB) + "\n"},
        {"sys/fs/cgroup/G/job/memory.current", std::to_string(100 * kMiB) + "\n"},
        {"mnt/other/memory.max", std::to_string(64 * kMiB) + "\n"},
        {"mnt/other/memory.current", std::to_string(4 * kMiB) + "\n"}},
       std::nullopt, std::nullopt, {.cgroup = 300 * kMiB}},
      // Only a mount on the same point hides one.
      {"version 2: a mount on a folder inside the hierarchy",
       {{"proc/self/mountinfo",
         "30 23 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
         "31 30 0:27 / /sys/fs/cgroup/misc rw - tmpfs tmpfs rw\n"},
        {"proc/self/cgroup", "0::/ci/job\n"},
        {"sys/fs/cgroup/ci/job/memory.max", std::to_string(400 * kMiB) + "\n"},
        {"sys/fs/cgroup/ci/job/memory.current", std::to_string(100 * kMiB) + "\n"}},
       std::nullopt, std::nullopt, {.cgroup = 300 * kMiB}},
      // Nothing the process can see holds its group: the first mount seen
      // stands for it.
      {"version 1: only siblings can be seen",
       {{"proc/self/mountinfo",
         "36 32 0:33 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"
         "92 36 0:33 /G/other /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"
         "93 25 0:33 /G/third /mnt/third rw - cgroup cgroup rw,memory\n"},
        {"proc/self/cgroup", "4:memory:/G/sub\n"},
        {"sys/fs/cgroup/memory/memory.limit_in_bytes", std::to_string(64 * kMiB) + "\n"},
        {"sys/fs/cgroup/memory/memory.usage_in_bytes", std::to_string(4 * kMiB) + "\n"},
        {"mnt/third/memory.limit_in_bytes", std::to_string(20 * kMiB) + "\n"},
        {"mnt/third/memory.usage_in_bytes", std::to_string(10 * kMiB) + "\n"}},
       std::nullopt, std::nullopt, {.cgroup = 60 * kMiB}},
      {"usage above the limit leaves nothing",
       {{"proc/self/mountinfo", kVersion2Mounts},
        {"proc/self/cgroup", "0::/\n"},
        {"sys/fs/cgroup/memory.max", "1000\n"},
        {"sys/fs/cgroup/memory.current", "5000\n"}},
       std::nullopt, std::nullopt, {.cgroup = 0}},
  };
  // Each row runs in isolation; nothing from an earlier row is reused.
  for (const Row& row : rows) {
    // Scoped to the loop body, so the trace is dropped before the next row starts.
    SCOPED_TRACE(row.name);
    // Declared inside the loop, so each row gets its own root and no row can see another row's
    // files.
    TempDir root;
    for (const auto& [relative, content] : row.files) {
      // For example, "sys/fs/cgroup/ci/job/memory.max" lands several folders deep below the root.
      // Names with spaces, such as "cg /memory.limit_in_bytes", are kept as written.
      const std::filesystem::path path = root.path() / relative;
      // The parent folders must exist before the file is written, since most keys sit several
      // levels deep.
      std::filesystem::create_directories(path.parent_path());
      // Given the relative key, not the joined path, so the root itself resolves it.
      root.write(relative, content);
    }
    // Starts from the defaults and replaces both fields, so nothing on the real host is read for
    // these rows.
    SystemView view;
    // Every proc and control-group read in read_headroom now resolves below the temporary folder.
    view.root = root.path();
    // Captures row by reference. That is sound only because read_headroom is called within the
    // same iteration, while row is still alive.
    view.soft_limit = [&row](int resource) -> std::optional<uint64_t> {
      // Makes the address-space field depend only on the row's limit and the VmSize in its fake
      // status file: 300 MiB less 40 MiB gives 260 MiB.
      if (resource == RLIMIT_AS) return row.address_space_limit;
      // The data field works the same way against VmData: 100 MiB less 2 MiB gives 98 MiB.
      if (resource == RLIMIT_DATA) return row.data_limit;
      // Any other resource reads as unlimited, so it cannot change a result.
      return std::nullopt;
    };
    // Uses the row's view, not the default one, so the result depends only on the row's files and
    // limits.
    const Headroom room = read_headroom(view);
    // Each field is checked on its own, so a failure points at the one source that differs rather
    // than at the whole struct.
    EXPECT_EQ(room.address_space, row.expected.address_space);
    EXPECT_EQ(room.data, row.expected.data);
    EXPECT_EQ(room.cgroup, row.expected.cgroup);
    EXPECT_EQ(room.machine, row.expected.machine);
  }
}

// least() must take the minimum over only the sources that are set, and fall back to UINT64_MAX
// when none is.
TEST(ReadHeadroom, TheLeastOfTheSourcesDecides) {
  // A local type that shadows the file's Row inside this test; it holds a ready-made Headroom
  // instead of files.
  struct Row {
    const char* name;
    Headroom room;
    // The value least() must return for this row's Headroom.
    uint64_t least;
  };
  // In the mixed rows exactly one field holds the smallest value, 2, so each row shows that field
  // taking part. "nothing left" shows that a headroom of 0 is taken as a real minimum and not
  // treated as unset.
  const Row rows[] = {
      {"no limit", {}, std::numeric_limits<uint64_t>::max()},
      {"the address space", {.address_space = 2, .data = 7, .cgroup = 3, .machine = 9}, 2},
      {"the data limit", {.address_space = 5, .data = 2, .cgroup = 3, .machine = 9}, 2},
      {"the control group", {.address_space = 5, .data = 7, .cgroup = 2, .machine = 9}, 2},
      {"the machine", {.address_space = 5, .data = 7, .cgroup = 3, .machine = 2}, 2},
      {"the data limit alone", {.data = 7}, 7},
      {"the machine alone", {.machine = 9}, 9},
      {"nothing left", {.address_space = 0, .machine = 9}, 0},
  };
  // Needs no files: least() reads only the struct's own fields.
  for (const Row& row : rows) {
    // Names the failing case, as in the first test.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.room.least(), row.least);
  }
}

// The real system, whatever it sets, reads without failing, and an
// address-space limit shows.
TEST(ReadHeadroom, TheRealSystem) {
  // Keeps the default root of "/", so the host's real proc and control-group files are read.
  SystemView view;
  // Only the address-space limit is injected; the host's real limits could be anything, so they
  // are kept out of the result.
  view.soft_limit = [](int resource) -> std::optional<uint64_t> {
    // A limit of half the range. Any real mapped size leaves more than a quarter of it, which is
    // what the check below relies on.
    if (resource == RLIMIT_AS) return std::numeric_limits<uint64_t>::max() / 2;
    // Returning nullopt for RLIMIT_DATA keeps the data field empty on every host.
    return std::nullopt;
  };
  // The control-group field is not checked, since it depends on the host.
  const Headroom room = read_headroom(view);
  // ASSERT stops the test here when the field is empty, so the dereference below never reads an
  // empty optional.
  ASSERT_TRUE(room.address_space);
  // Holds as long as the process maps less than a quarter of the 64-bit range, which is what the
  // injected limit leaves room for.
  EXPECT_GT(*room.address_space, std::numeric_limits<uint64_t>::max() / 4);
  // Expects the host's /proc/meminfo to carry a MemAvailable line.
  EXPECT_TRUE(room.machine);
}

}  // namespace
}  // namespace tervo::memory
