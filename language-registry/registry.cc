/*
 * Maps a path's file extension to a tree-sitter grammar through one fixed table. file_name drops
 * empty and "." components from the end of the path. file_extension takes the text after the last
 * dot of that name. language_for_file compares that text with each row and calls the matching
 * row's entry function. known_extensions exposes the table's extension column in the same order.
 */
#include "registry.h"

#include <array>

extern "C" {
const TSLanguage* tree_sitter_ada(void);
const TSLanguage* tree_sitter_c(void);
const TSLanguage* tree_sitter_c_sharp(void);
const TSLanguage* tree_sitter_cpp(void);
const TSLanguage* tree_sitter_fortran(void);
const TSLanguage* tree_sitter_go(void);
const TSLanguage* tree_sitter_java(void);
const TSLanguage* tree_sitter_javascript(void);
const TSLanguage* tree_sitter_kotlin(void);
const TSLanguage* tree_sitter_lua(void);
const TSLanguage* tree_sitter_php(void);
const TSLanguage* tree_sitter_python(void);
const TSLanguage* tree_sitter_rust(void);
const TSLanguage* tree_sitter_scala(void);
const TSLanguage* tree_sitter_swift(void);
const TSLanguage* tree_sitter_tsx(void);
const TSLanguage* tree_sitter_typescript(void);
}

namespace tervo::registry {
namespace {

struct Entry {
  std::string_view extension;
  // Called on every lookup that matches this row. Several rows share one function, as c and h do.
  const TSLanguage* (*entry)();
};

// Exact, case-sensitive extensions only: "h" is C, "sc" is Scala, and Fortran
// alone has upper-case forms.
// clang-format off
constexpr std::array kExtensions = {
    Entry{"c",     tree_sitter_c},
    Entry{"h",     tree_sitter_c},
    Entry{"cc",    tree_sitter_cpp},
    Entry{"cpp",   tree_sitter_cpp},
    Entry{"cxx",   tree_sitter_cpp},
    Entry{"hpp",   tree_sitter_cpp},
    Entry{"hxx",   tree_sitter_cpp},
    Entry{"cs",    tree_sitter_c_sharp},
    Entry{"go",    tree_sitter_go},
    Entry{"java",  tree_sitter_java},
    Entry{"js",    tree_sitter_javascript},
    Entry{"mjs",   tree_sitter_javascript},
    Entry{"cjs",   tree_sitter_javascript},
    Entry{"jsx",   tree_sitter_javascript},
    Entry{"ts",    tree_sitter_typescript},
    Entry{"tsx",   tree_sitter_tsx},
    Entry{"py",    tree_sitter_python},
    Entry{"rs",    tree_sitter_rust},
    Entry{"php",   tree_sitter_php},
    Entry{"lua",   tree_sitter_lua},
    Entry{"kt",    tree_sitter_kotlin},
    Entry{"kts",   tree_sitter_kotlin},
    Entry{"sc",    tree_sitter_scala},
    Entry{"scala", tree_sitter_scala},
    Entry{"swift", tree_sitter_swift},
    Entry{"f90",   tree_sitter_fortran},
    Entry{"f95",   tree_sitter_fortran},
    Entry{"f03",   tree_sitter_fortran},
    Entry{"f08",   tree_sitter_fortran},
    Entry{"F90",   tree_sitter_fortran},
    Entry{"F95",   tree_sitter_fortran},
    Entry{"F03",   tree_sitter_fortran},
    Entry{"F08",   tree_sitter_fortran},
    Entry{"adb",   tree_sitter_ada},
    Entry{"ada",   tree_sitter_ada},
    Entry{"ads",   tree_sitter_ada},
};
// clang-format on
static_assert(kExtensions.size() == 36);

// Computed at compile time, so known_extensions can return a span over static storage that lasts
// the whole program.
constexpr auto kExtensionNames = [] {
  std::array<std::string_view, kExtensions.size()> names{};
  for (size_t i = 0; i < kExtensions.size(); ++i) names[i] = kExtensions[i].extension;
  return names;
}();

}  // namespace

// "dir/x.py/" and "dir/x.py/." both end in "x.py".
std::optional<std::string_view> file_name(std::string_view path) {
  while (!path.empty()) {
    const size_t slash = path.rfind('/');
    // Trace of "dir/x.py/.": the last component "." is skipped, then the empty one after the
    // slash, then "x.py" is returned.
    const std::string_view last =
        slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (!last.empty() && last != ".") {
      // A ".." ends the search instead of being skipped, because the name it refers to is not in
      // the string.
      if (last == "..") return std::nullopt;
      return last;
    }
    // A single component that was empty or "." leaves nothing left to strip, so there is no name.
    if (slash == std::string_view::npos) break;
    path = path.substr(0, slash);
  }
  return std::nullopt;
}

std::optional<std::string_view> file_extension(std::string_view path) {
  const auto name = file_name(path);
  if (!name) return std::nullopt;
  const size_t dot = name->rfind('.');
  // A dot at 0 is a leading dot, so ".bashrc" has no extension. "..c" has its last dot at 1 and
  // gives "c", and "name." gives an empty extension.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name->substr(dot + 1);
}

std::span<const std::string_view> known_extensions() { return kExtensionNames; }

const TSLanguage* language_for_file(std::string_view path) {
  const auto extension = file_extension(path);
  if (!extension) return nullptr;
  // The table is ASCII, so an extension that is not valid UTF-8 can never
  // compare equal and needs no separate check.
  for (const Entry& row : kExtensions) {
    // The comparison is whole and case-sensitive: "F90" matches its own row, while "C" matches
    // none.
    if (row.extension == *extension) return row.entry();
  }
  return nullptr;
}

}  // namespace tervo::registry
