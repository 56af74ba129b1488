// Cyclomatic (McCabe) and cognitive complexity of one syntax-tree node, under
// one rule set that spans the node vocabularies of every grammar the checker
// carries. Both walks are iterative, so nesting depth is bounded by memory.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

namespace tervo::complexity {

// 1 plus the decision points in the subtree of `node`, modulo 2^32. `source`
// is the text that node's tree was parsed from.
uint32_t calculate_mccabe_complexity(TSNode node, std::string_view source);

// Flow breaks in the subtree of `node`, each structure weighted by its
// nesting, modulo 2^32.
uint32_t calculate_cognitive_complexity(TSNode node, std::string_view source);

// One pending node of the cognitive walk and the context its parent gave it.
struct CognitiveEntry {
  TSNode node;
  uint32_t nesting;
  // Operator of the nearest counting boolean node above, a slice of the
  // source; absent once a structure clears the run.
  std::optional<std::string_view> previous_operator;
};

// Appends one entry per child of `node`, in child order, each carrying the
// given context.
void push_children_cognitive(std::vector<CognitiveEntry>& stack, TSNode node, uint32_t nesting,
                             std::optional<std::string_view> previous_operator);

// Which nodes a rule table's kinds are meant to match.
enum class KindMatch { named, anonymous, named_or_anonymous };

// One rule table of a metric, exposed so that the tables themselves can be
// checked against the grammars. The kinds point into static storage.
struct RuleTable {
  std::string_view name;
  std::span<const std::string_view> kinds;
  KindMatch match;
};

// The tables that pick the cyclomatic rule of a node; a kind belongs to at
// most one of them.
std::vector<RuleTable> cyclomatic_node_tables();

// The tables that pick the cognitive rule of a node; a kind belongs to at
// most one of them.
std::vector<RuleTable> cognitive_node_tables();

// The child kinds that some rules of either metric look for below a node.
std::vector<RuleTable> child_kind_tables();

}  // namespace tervo::complexity
