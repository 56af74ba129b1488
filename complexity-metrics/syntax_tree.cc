/*
 * Gives tree-sitter cursors a move-only owner and builds two forward walks over a node's children
 * on top of it. A Cursor deletes its cursor only while it still owns it; a move hands ownership to
 * the target and clears it in the source. Each walk counts down the parent's child count, named or
 * all, to decide when to stop, instead of testing the sibling move.
 */
#include "syntax_tree.h"

#include <utility>

namespace tervo::ts {

Cursor::Cursor(TSNode node) : cursor_(ts_tree_cursor_new(node)) {
  ts_tree_cursor_reset(&cursor_, node);
}

Cursor::~Cursor() {
  if (owned_) ts_tree_cursor_delete(&cursor_);
}

Cursor::Cursor(Cursor&& other) noexcept
    : cursor_(other.cursor_), owned_(std::exchange(other.owned_, false)) {}

Cursor& Cursor::operator=(Cursor&& other) noexcept {
  if (this != &other) {
    if (owned_) ts_tree_cursor_delete(&cursor_);
    cursor_ = other.cursor_;
    owned_ = std::exchange(other.owned_, false);
  }
  return *this;
}

ChildWalk::ChildWalk(TSNode parent)
    : cursor_(parent), remaining_(ts_node_child_count(parent)) {
  if (remaining_ > 0) ts_tree_cursor_goto_first_child(cursor_.get());
}

std::optional<TSNode> ChildWalk::next() {
  if (remaining_ == 0) return std::nullopt;
  TSNode child = ts_tree_cursor_current_node(cursor_.get());
  ts_tree_cursor_goto_next_sibling(cursor_.get());
  --remaining_;
  return child;
}

NamedChildWalk::NamedChildWalk(TSNode parent)
    : cursor_(parent), remaining_(ts_node_named_child_count(parent)) {
  if (remaining_ > 0) ts_tree_cursor_goto_first_child(cursor_.get());
}

std::optional<TSNode> NamedChildWalk::next() {
  if (remaining_ == 0) return std::nullopt;
  // Steps past anonymous tokens to the next named child; if no sibling follows, the break leaves
  // the cursor on the last one.
  while (!ts_node_is_named(ts_tree_cursor_current_node(cursor_.get()))) {
    if (!ts_tree_cursor_goto_next_sibling(cursor_.get())) break;
  }
  TSNode child = ts_tree_cursor_current_node(cursor_.get());
  ts_tree_cursor_goto_next_sibling(cursor_.get());
  --remaining_;
  return child;
}

}  // namespace tervo::ts
