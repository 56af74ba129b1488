// Snippets parsed for the metric tests, and the check that the one-walk
// measurement of definitions agrees with the metrics of each node.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "complexity.h"
#include "definition_walk.h"
#include "registry.h"
#include "syntax_tree.h"

namespace tervo::complexity::testing {

// A snippet parsed with the grammar that its file name picks. Members are
// released tree first, then grammar, then parser.
class ParsedSnippet {
 public:
  ParsedSnippet(std::string_view file_name, std::string source)
      : source_(std::move(source)),
        parser_(ts_parser_new()),
        language_(registry::language_for_file(file_name)) {
    if (!language_) return;
    ts_parser_set_language(parser_.get(), language_.get());
    tree_.reset(ts_parser_parse_string(parser_.get(), nullptr, source_.data(),
                                       static_cast<uint32_t>(source_.size())));
  }

  bool parsed() const { return tree_ != nullptr; }
  const std::string& source() const { return source_; }
  TSNode root() const { return ts_tree_root_node(tree_.get()); }

  // Every node, named or anonymous, in pre-order.
  std::vector<TSNode> nodes() const {
    std::vector<TSNode> order;
    std::vector<TSNode> stack{root()};
    while (!stack.empty()) {
      const TSNode node = stack.back();
      stack.pop_back();
      order.push_back(node);
      const std::size_t first_child = stack.size();
      for (ts::ChildWalk walk(node); const auto child = walk.next();) stack.push_back(*child);
      std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first_child), stack.end());
    }
    return order;
  }

  // The first node of `kind`, named or anonymous, in pre-order.
  std::optional<TSNode> first_of_kind(std::string_view kind) const {
    for (const TSNode node : nodes()) {
      if (ts::kind(node) == kind) return node;
    }
    return std::nullopt;
  }

 private:
  std::string source_;
  ts::Parser parser_;
  ts::Language language_;
  ts::Tree tree_;
};

// Takes each kind that occurs in the snippet as the definition kind in turn
// (so definitions nest in every way the tree allows: inside boolean runs,
// inside one another, as the if of an else-if, as anonymous tokens) and
// checks that the one walk finds the same nodes, in the same order, with the
// values that the two metrics give for each node on its own.
inline void expect_walk_agrees_with_node_metrics(const ParsedSnippet& snippet) {
  ASSERT_TRUE(snippet.parsed());
  const std::vector<TSNode> nodes = snippet.nodes();
  std::set<std::string_view> kinds;
  for (const TSNode node : nodes) kinds.insert(ts::kind(node));
  for (const std::string_view kind : kinds) {
    SCOPED_TRACE("definition kind " + std::string(kind));
    const auto measured = measure_definitions(snippet.root(), snippet.source(), kind);
    std::size_t next = 0;
    for (const TSNode node : nodes) {
      if (ts::kind(node) != kind) continue;
      ASSERT_LT(next, measured.size());
      const DefinitionMetrics& got = measured[next++];
      ASSERT_TRUE(ts_node_eq(got.node, node)) << "definition " << next << " is another node";
      EXPECT_EQ(got.cyclomatic, calculate_mccabe_complexity(node, snippet.source()))
          << "definition " << next;
      EXPECT_EQ(got.cognitive, calculate_cognitive_complexity(node, snippet.source()))
          << "definition " << next;
    }
    EXPECT_EQ(next, measured.size());
  }
}

}  // namespace tervo::complexity::testing
