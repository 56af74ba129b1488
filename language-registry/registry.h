// Which tree-sitter grammar reads which file: the only place that knows the
// grammars' entry functions.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include <tree_sitter/api.h>

namespace tervo::registry {

// The grammar that the extension of `path` names, or nullptr when the path
// has no file name, no extension, or one outside the table. The caller owns
// the handle and releases it with ts_language_delete.
const TSLanguage* language_for_file(std::string_view path);

// Every extension that language_for_file knows, in table order, so tools can
// name a file of each grammar without a table of their own.
std::span<const std::string_view> known_extensions();

// The path's last component that names something: empty and "." components
// do not count, and a path ending in ".." (or naming only a root) has none.
std::optional<std::string_view> file_name(std::string_view path);

// The extension of the path's file name as the lookup sees it: trailing
// separators and "." components do not count, a leading dot starts no
// extension, and a dot in a directory name never counts.
std::optional<std::string_view> file_extension(std::string_view path);

}  // namespace tervo::registry
