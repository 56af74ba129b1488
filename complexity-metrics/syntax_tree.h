// Owning wrappers for tree-sitter handles and the child walks that every
// traversal in the checker shares.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include <tree_sitter/api.h>

namespace tervo::ts {

struct ParserDeleter {
  void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};
struct TreeDeleter {
  void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};
struct LanguageDeleter {
  void operator()(const TSLanguage* language) const { ts_language_delete(language); }
};

using Parser = std::unique_ptr<TSParser, ParserDeleter>;
using Tree = std::unique_ptr<TSTree, TreeDeleter>;
using Language = std::unique_ptr<const TSLanguage, LanguageDeleter>;

// A TSTreeCursor is returned by value yet owns heap memory, so it gets a
// move-only owner of its own.
class Cursor {
 public:
  explicit Cursor(TSNode node);
  ~Cursor();
  Cursor(Cursor&& other) noexcept;
  Cursor& operator=(Cursor&& other) noexcept;
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  TSTreeCursor* get() { return &cursor_; }

 private:
  TSTreeCursor cursor_;
  bool owned_ = true;
};

// Walks all children of a node, named and anonymous, in order, with a cursor
// of its own:  for (ChildWalk walk(node); auto child = walk.next();) ...
class ChildWalk {
 public:
  explicit ChildWalk(TSNode parent);
  std::optional<TSNode> next();

 private:
  Cursor cursor_;
  uint32_t remaining_;
};

// Walks the named children of a node in order, skipping anonymous tokens.
class NamedChildWalk {
 public:
  explicit NamedChildWalk(TSNode parent);
  std::optional<TSNode> next();

 private:
  Cursor cursor_;
  uint32_t remaining_;
};

// The node's bytes in `source`, unchecked: callers compare them with ASCII
// texts or validate them before use.
inline std::string_view node_bytes(TSNode node, std::string_view source) {
  const uint32_t start = ts_node_start_byte(node);
  const uint32_t end = ts_node_end_byte(node);
  return source.substr(start, end - start);
}

inline std::string_view kind(TSNode node) { return ts_node_type(node); }

}  // namespace tervo::ts
