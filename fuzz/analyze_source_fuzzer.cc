// File analysis of arbitrary bytes in every grammar. The analysis must
// succeed, keep its invariants, and find the same definitions, lines and
// names as a plain pre-order walk of a parse of its own, written here from
// the rules rather than shared with the analyzer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "analyzer.h"
#include "fuzz_input.h"
#include "registry.h"
#include "utf8.h"

namespace tervo::fuzz {
namespace {

// Turns a release function into a deleter, so each tree-sitter handle below frees itself with its
// own call.
template <auto release>
struct Releaser {
  void operator()(auto* handle) const { release(handle); }
};
using Parser = std::unique_ptr<TSParser, Releaser<ts_parser_delete>>;
using Tree = std::unique_ptr<TSTree, Releaser<ts_tree_delete>>;
using Language = std::unique_ptr<const TSLanguage, Releaser<ts_language_delete>>;

// Owns one cursor for the reference walk; copying is deleted so the cursor is freed only once.
class Cursor {
 public:
  explicit Cursor(TSNode node) : cursor_(ts_tree_cursor_new(node)) {}
  ~Cursor() { ts_tree_cursor_delete(&cursor_); }
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;
  TSTreeCursor* get() { return &cursor_; }

 private:
  TSTreeCursor cursor_;
};

// What the reference walk expects for one definition: its name and its 1-based first and last
// line.
struct ReferenceFunction {
  std::string name;
  uint64_t start_line = 0;
  uint64_t end_line = 0;
};

// Indexed children rather than the analyzer's cursor walks, so a fault in a
// shared walking helper cannot hide from the comparison. Declarators have few
// children, so the quadratic lookup costs nothing.
std::vector<TSNode> children(TSNode node) {
  std::vector<TSNode> out;
  const uint32_t count = ts_node_child_count(node);
  out.reserve(count);
  for (uint32_t i = 0; i < count; ++i) out.push_back(ts_node_child(node, i));
  return out;
}

std::string_view kind(TSNode node) { return ts_node_type(node); }

// The first identifier under a declarator; a nested "unknown" is no answer.
std::string declarator_name(TSNode node, std::string_view source) {
  // Searches children in order; an identifier that is not valid UTF-8 is passed over and the
  // search goes on, and a nested declarator answers only if it found a name.
  for (TSNode child : children(node)) {
    if (kind(child) == "identifier") {
      const uint32_t start = ts_node_start_byte(child);
      const std::string_view text = source.substr(start, ts_node_end_byte(child) - start);
      if (is_valid_utf8(text)) return std::string(text);
    } else if (kind(child) == "pointer_declarator" || kind(child) == "function_declarator") {
      std::string nested = declarator_name(child, source);
      if (nested != "unknown") return nested;
    }
  }
  return "unknown";
}

// Follows a chain of pointer declarators down to a function declarator; nullopt when the chain
// holds none, so the caller can try the definition's next child.
std::optional<std::string> name_through_pointers(TSNode node, std::string_view source) {
  for (TSNode child : children(node)) {
    if (kind(child) == "function_declarator") return declarator_name(child, source);
    if (kind(child) == "pointer_declarator") {
      if (auto name = name_through_pointers(child, source)) return name;
    }
  }
  return std::nullopt;
}

// Only a direct function declarator, or pointer declarators leading to one, can name a definition;
// any other shape gives "unknown".
std::string definition_name(TSNode definition, std::string_view source) {
  for (TSNode child : children(definition)) {
    if (kind(child) == "function_declarator") return declarator_name(child, source);
    if (kind(child) == "pointer_declarator") {
      if (auto name = name_through_pointers(child, source)) return *name;
    }
  }
  return "unknown";
}

std::vector<ReferenceFunction> reference_functions(const std::string& path, std::string_view source) {
  // Parses the input afresh with the grammar the path picks, apart from the analyzer's own parse.
  const Parser parser(ts_parser_new());
  const Language language(registry::language_for_file(path));
  ts_parser_set_language(parser.get(), language.get());
  const Tree tree(ts_parser_parse_string(parser.get(), nullptr, source.data(),
                                         static_cast<uint32_t>(source.size())));
  std::vector<ReferenceFunction> found;
  Cursor cursor(ts_tree_root_node(tree.get()));
  // Pre-order walk: descend when there is a child, else move to the next sibling, climbing parents
  // until one has a next sibling; failing to climb above the root ends the walk.
  for (;;) {
    const TSNode node = ts_tree_cursor_current_node(cursor.get());
    if (kind(node) == "function_definition") {
      // Tree-sitter rows count from 0, so 1 is added to give line numbers.
      found.push_back({definition_name(node, source), uint64_t{ts_node_start_point(node).row} + 1,
                       uint64_t{ts_node_end_point(node).row} + 1});
    }
    if (ts_tree_cursor_goto_first_child(cursor.get())) continue;
    while (!ts_tree_cursor_goto_next_sibling(cursor.get())) {
      if (!ts_tree_cursor_goto_parent(cursor.get())) return found;
    }
  }
}

void check(const FileAnalysis& analysis, const SourceFile& file) {
  require(analysis.path == file.path, "the analysis names another path");
  const std::vector<ReferenceFunction> expected = reference_functions(file.path, file.bytes);
  require(analysis.functions.size() == expected.size(),
          "found " + std::to_string(analysis.functions.size()) + " definitions, the walk found " +
              std::to_string(expected.size()));
  uint32_t cyclomatic = 0;
  uint32_t cognitive = 0;
  // Compares definition by definition, so the analyzer must list them in the same pre-order as the
  // walk, not only the same set.
  for (size_t i = 0; i < expected.size(); ++i) {
    const FunctionMetrics& function = analysis.functions[i];
    const std::string where = "definition " + std::to_string(i) + ": ";
    require(is_valid_utf8(function.name), where + "name is not valid UTF-8");
    require(function.name == expected[i].name,
            where + "named '" + function.name + "', expected '" + expected[i].name + "'");
    require(function.start_line >= 1 && function.start_line <= function.end_line,
            where + "bad line span");
    require(function.start_line == expected[i].start_line && function.end_line == expected[i].end_line,
            where + "line span differs from the walk's");
    // Every definition has at least one path through it, so a value of 0 means a miscount.
    require(function.cyclomatic >= 1, where + "cyclomatic complexity below 1");
    cyclomatic += function.cyclomatic;  // the totals wrap, so the sums do too
    cognitive += function.cognitive;
  }
  require(analysis.total_cyclomatic == cyclomatic, "cyclomatic total is not the sum");
  require(analysis.total_cognitive == cognitive, "cognitive total is not the sum");
}

}  // namespace
}  // namespace tervo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tervo::fuzz;
  // Decodes the fuzz bytes into a path and file contents; the path picks the grammar in both
  // parses.
  const SourceFile file = decode_source_file(as_text(data, size));
  const tervo::Result<tervo::FileAnalysis> analysis = tervo::analyze_source(file.path, file.bytes);
  // Analysis must not fail on any input; the message is built every time but reads the error only
  // when there is one.
  require(analysis.has_value(),
          "analysis of " + file.path + " failed: " + (analysis ? "" : analysis.error().message));
  check(*analysis, file);
  return 0;
}
