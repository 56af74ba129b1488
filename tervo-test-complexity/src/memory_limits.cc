#include "memory_limits.h"

#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tervo::memory {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kKilobyte = 1024;
// Version 1 writes "no limit" as the largest page-aligned long, whose exact
// value depends on the page size; no real limit comes near this.
constexpr uint64_t kNoGroupLimit = uint64_t{1} << 62;

std::optional<uint64_t> parse_number(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string> lines_of(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
  return lines;
}

// The first line of a one-value file such as memory.max; "max" and anything
// else that is not a number give nothing.
std::optional<uint64_t> read_value(const fs::path& path) {
  const std::vector<std::string> lines = lines_of(path);
  if (lines.empty()) return std::nullopt;
  return parse_number(lines.front());
}

// The number after `key` in a file of "key value [unit]" lines, such as
// /proc/meminfo ("MemAvailable:") or memory.stat ("inactive_file").
std::optional<uint64_t> read_keyed(const fs::path& path, std::string_view key) {
  for (const std::string& line : lines_of(path)) {
    std::istringstream fields(line);
    std::string name;
    std::string value;
    if (!(fields >> name >> value) || name != key) continue;
    return parse_number(value);
  }
  return std::nullopt;
}

uint64_t headroom(uint64_t limit, uint64_t used) { return limit > used ? limit - used : 0; }

std::optional<uint64_t> rlimit_headroom(const SystemView& view, int resource,
                                        std::string_view status_key) {
  const auto limit = view.soft_limit(resource);
  if (!limit) return std::nullopt;
  const auto used_kilobytes = read_keyed(view.root / "proc/self/status", status_key);
  return headroom(*limit, used_kilobytes.value_or(0) * kKilobyte);
}

std::optional<uint64_t> least(std::optional<uint64_t> a, std::optional<uint64_t> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// ---------------------------------------------------------------------------
// Control groups

// The files one version of control groups keeps its memory figures in.
struct GroupFiles {
  std::string_view limit;
  std::string_view usage;
  std::string_view inactive_file;  // key in memory.stat
};

constexpr GroupFiles kVersion2{"memory.max", "memory.current", "inactive_file"};
constexpr GroupFiles kVersion1{"memory.limit_in_bytes", "memory.usage_in_bytes",
                               "total_inactive_file"};

// A mount point or root of /proc/self/mountinfo, where "\040" and the like
// stand for the bytes they encode.
std::string unescape(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    const bool octal = field[i] == '\\' && i + 3 < field.size() &&
                       std::all_of(field.begin() + static_cast<ptrdiff_t>(i) + 1,
                                   field.begin() + static_cast<ptrdiff_t>(i) + 4,
                                   [](char c) { return c >= '0' && c <= '7'; });
    if (octal) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                               (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

bool lists(std::string_view comma_separated, std::string_view item) {
  while (!comma_separated.empty()) {
    const size_t comma = comma_separated.find(',');
    if (comma_separated.substr(0, comma) == item) return true;
    if (comma == std::string_view::npos) break;
    comma_separated.remove_prefix(comma + 1);
  }
  return false;
}

struct Mount {
  std::string root;   // the part of the hierarchy mounted
  fs::path point;     // where, relative to the view's root
};

// One line of /proc/self/mountinfo.
struct MountLine {
  std::string id;
  std::string parent;  // the mount it sits on
  Mount mount;
  bool version2;         // of the version 2 hierarchy
  bool version1_memory;  // of the version 1 hierarchy of the memory controller

  bool of(bool version2_wanted) const { return version2_wanted ? version2 : version1_memory; }
};

std::optional<MountLine> parse_mount_line(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> fields;
  for (std::string field; in >> field;) fields.push_back(std::move(field));
  const auto dash = std::find(fields.begin(), fields.end(), "-");
  if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 4) return std::nullopt;
  const std::string& type = dash[1];
  const std::string& options = dash[3];
  return MountLine{fields[0], fields[1],
                   Mount{unescape(fields[3]), fs::path(unescape(fields[4])).relative_path()},
                   type == "cgroup2", type == "cgroup" && lists(options, "memory")};
}

std::vector<MountLine> parse_mountinfo(const std::vector<std::string>& mountinfo) {
  std::vector<MountLine> lines;
  for (const std::string& text : mountinfo) {
    if (auto line = parse_mount_line(text)) lines.push_back(std::move(*line));
  }
  return lines;
}

// Whether `group` is `root` or lies below it, taking whole path components:
// "/docker/ab" holds "/docker/ab/x", not "/docker/abc".
bool holds(std::string_view root, std::string_view group) {
  if (!group.starts_with(root)) return false;
  return root.ends_with('/') || group.size() == root.size() || group[root.size()] == '/';
}

// A mount stacked on the same point hides the one below it: the files there
// are the upper mount's.
bool hidden(const MountLine& below, const std::vector<MountLine>& lines) {
  return std::any_of(lines.begin(), lines.end(), [&](const MountLine& above) {
    return &above != &below && above.parent == below.id && above.mount.point == below.mount.point;
  });
}

// The mount of the version 2 hierarchy, or of the version 1 hierarchy that
// holds the memory controller, that the process can see: one whose root
// holds `group`, else the first one seen.
std::optional<Mount> find_mount(const std::vector<MountLine>& lines, bool version2,
                                std::string_view group) {
  std::optional<Mount> first_seen;
  for (const MountLine& line : lines) {
    if (!line.of(version2) || hidden(line, lines)) continue;
    if (holds(line.mount.root, group)) return line.mount;
    if (!first_seen) first_seen = line.mount;
  }
  return first_seen;
}

// The process's group in the version 2 hierarchy ("0::/path") or in the
// version 1 hierarchy of the memory controller ("4:memory:/path").
std::optional<std::string> group_path(const std::vector<std::string>& cgroups, bool version2) {
  for (const std::string& line : cgroups) {
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string_view id = std::string_view(line).substr(0, first);
    const std::string_view controllers = std::string_view(line).substr(first + 1, second - first - 1);
    const bool wanted = version2 ? id == "0" && controllers.empty() : lists(controllers, "memory");
    if (wanted) return line.substr(second + 1);
  }
  return std::nullopt;
}

// What one group still allows. Page cache that has gone cold is reclaimed
// before the group's limit bites, so it does not count as used.
std::optional<uint64_t> group_headroom(const fs::path& dir, const GroupFiles& files) {
  const auto limit = read_value(dir / files.limit);
  if (!limit || *limit >= kNoGroupLimit) return std::nullopt;
  const uint64_t usage = read_value(dir / files.usage).value_or(0);
  const uint64_t inactive = read_keyed(dir / "memory.stat", files.inactive_file).value_or(0);
  return headroom(*limit, usage - std::min(usage, inactive));
}

// What /proc/self says of the process's control groups.
struct GroupTables {
  std::vector<MountLine> mounts;
  std::vector<std::string> cgroups;
};

// The groups from the top of the mount down to the process's own, each
// once. A group path that climbs out of the mount (the kernel writes none)
// leaves the top alone, as a group outside the mount does.
std::vector<fs::path> groups_down_to(const fs::path& top, std::string_view below) {
  std::vector<fs::path> groups{top};
  for (const fs::path& name : fs::path(below).relative_path().lexically_normal()) {
    if (name == "..") return {top};
    if (name.empty() || name == ".") continue;
    groups.push_back(groups.back() / name);
  }
  return groups;
}

// The tightest headroom from the process's group up to the top of the
// mounted hierarchy: a parent's limit binds its children too.
std::optional<uint64_t> hierarchy_headroom(const SystemView& view, const GroupTables& tables,
                                           bool version2) {
  const auto path = group_path(tables.cgroups, version2);
  if (!path) return std::nullopt;
  const auto mount = find_mount(tables.mounts, version2, *path);
  if (!mount) return std::nullopt;
  // Without a namespace of its own the process sees a path from the
  // hierarchy's root, which the mount may not start at; a group outside the
  // mount cannot be seen, so the mount's own top stands for it.
  const std::string_view below =
      holds(mount->root, *path) ? std::string_view(*path).substr(mount->root.size()) : "";
  const GroupFiles& files = version2 ? kVersion2 : kVersion1;
  const fs::path top = (view.root / mount->point).lexically_normal();
  std::optional<uint64_t> tightest;
  for (const fs::path& group : groups_down_to(top, below)) {
    tightest = least(tightest, group_headroom(group, files));
  }
  return tightest;
}

}  // namespace

std::optional<uint64_t> soft_limit(int resource) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return limit.rlim_cur;
}

uint64_t Headroom::least() const {
  return memory::least(memory::least(address_space, data), memory::least(cgroup, machine))
      .value_or(std::numeric_limits<uint64_t>::max());
}

Headroom read_headroom(const SystemView& view) {
  Headroom room;
  room.address_space = rlimit_headroom(view, RLIMIT_AS, "VmSize:");
  room.data = rlimit_headroom(view, RLIMIT_DATA, "VmData:");
  const GroupTables tables{parse_mountinfo(lines_of(view.root / "proc/self/mountinfo")),
                          lines_of(view.root / "proc/self/cgroup")};
  room.cgroup =
      least(hierarchy_headroom(view, tables, true), hierarchy_headroom(view, tables, false));
  if (const auto available = read_keyed(view.root / "proc/meminfo", "MemAvailable:")) {
    room.machine = *available * kKilobyte;
  }
  return room;
}

}  // namespace tervo::memory
