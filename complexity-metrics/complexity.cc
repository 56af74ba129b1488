#include "complexity.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "rules.h"
#include "syntax_tree.h"

namespace tervo::complexity {
namespace {

using Kinds = std::span<const std::string_view>;

// ---------------------------------------------------------------------------
// Looking up a kind
// ---------------------------------------------------------------------------

// One table of kinds that share a rule.
template <typename Rule>
struct KindGroup {
  std::string_view name;
  Kinds kinds;
  Rule rule;
};

template <typename Rule>
struct KindRule {
  std::string_view kind;
  Rule rule;
};

template <typename Rule, std::size_t G>
constexpr std::size_t total_kinds(const std::array<KindGroup<Rule>, G>& groups) {
  std::size_t total = 0;
  for (const auto& group : groups) total += group.kinds.size();
  return total;
}

// All groups of one metric merged into one table sorted by kind, so a node
// finds its rule with one binary search over whole names.
template <std::size_t N, typename Rule, std::size_t G>
constexpr std::array<KindRule<Rule>, N> sorted_lookup(const std::array<KindGroup<Rule>, G>& groups) {
  std::array<KindRule<Rule>, N> lookup{};
  std::size_t next = 0;
  for (const auto& group : groups) {
    for (const std::string_view kind : group.kinds) lookup[next++] = {kind, group.rule};
  }
  std::ranges::sort(lookup, {}, &KindRule<Rule>::kind);
  return lookup;
}

// A kind listed twice would make the binary search pick a rule at random.
template <typename Rule, std::size_t N>
constexpr bool each_kind_once(const std::array<KindRule<Rule>, N>& lookup) {
  return std::ranges::adjacent_find(lookup, {}, &KindRule<Rule>::kind) == lookup.end();
}

template <typename Rule, std::size_t N>
std::optional<Rule> find_rule(const std::array<KindRule<Rule>, N>& lookup, std::string_view kind) {
  const auto it = std::ranges::lower_bound(lookup, kind, {}, &KindRule<Rule>::kind);
  if (it == lookup.end() || it->kind != kind) return std::nullopt;
  return it->rule;
}

// The small sets (operators, child tokens) are searched in order; every test
// is still a comparison of whole strings.
bool contains(Kinds set, std::string_view text) {
  return std::ranges::find(set, text) != set.end();
}

template <typename Rule, std::size_t G>
std::vector<RuleTable> tables_of(const std::array<KindGroup<Rule>, G>& groups, KindMatch match) {
  std::vector<RuleTable> tables;
  tables.reserve(groups.size());
  for (const auto& group : groups) tables.push_back({group.name, group.kinds, match});
  return tables;
}

// ---------------------------------------------------------------------------
// Boolean operators
// ---------------------------------------------------------------------------

// A boolean kind and the texts of its "operator" child that make it a
// decision. Every entry is ASCII, so a text equal to one is valid UTF-8
// without a separate check.
struct OperatorSet {
  std::string_view kind;
  Kinds operators;
};

// clang-format off
// Short-circuit operators branch; "??" and "?:" pick an operand by a null
// test, which is a branch too.
constexpr std::array<std::string_view, 6> kCyclomaticBinaryOperators = {"&&", "||", "??", "?:", "and", "or"};
// The cognitive metric counts runs of logical operators only, so the Elvis
// operator is left out.
constexpr std::array<std::string_view, 5> kCognitiveBinaryOperators  = {"&&", "||", "??", "and", "or"};
constexpr std::array<std::string_view, 2> kWordOperators             = {"and", "or"};
constexpr std::array<std::string_view, 2> kSymbolOperators           = {"&&", "||"};
// Fortran is case-insensitive, yet only the all-lower and all-upper spellings
// count: the rule compares exact texts.
constexpr std::array<std::string_view, 4> kFortranOperators          = {".and.", ".or.", ".AND.", ".OR."};

constexpr std::array<OperatorSet, 4> kCyclomaticBooleans = {{
    {"binary_expression",  kCyclomaticBinaryOperators},  // C family, Go, Java, JavaScript, Rust, PHP, Lua
    {"boolean_operator",   kWordOperators},              // Python
    {"infix_expression",   kSymbolOperators},            // Scala (Kotlin and Swift name no operator field)
    {"logical_expression", kFortranOperators},           // Fortran
}};

constexpr std::array<OperatorSet, 4> kCognitiveBooleans = {{
    {"binary_expression",  kCognitiveBinaryOperators},
    {"boolean_operator",   kWordOperators},
    {"infix_expression",   kSymbolOperators},
    {"logical_expression", kFortranOperators},
}};
// clang-format on

template <std::size_t N>
constexpr std::array<std::string_view, N> kinds_of(const std::array<OperatorSet, N>& sets) {
  std::array<std::string_view, N> kinds{};
  std::ranges::transform(sets, kinds.begin(), &OperatorSet::kind);
  return kinds;
}

constexpr auto kCyclomaticBooleanKinds = kinds_of(kCyclomaticBooleans);
constexpr auto kCognitiveBooleanKinds = kinds_of(kCognitiveBooleans);

// The operator text of a boolean node when it is one of its kind's set.
template <std::size_t N>
std::optional<std::string_view> counting_operator(TSNode node, std::string_view source,
                                                  const std::array<OperatorSet, N>& sets) {
  const auto set = std::ranges::find(sets, ts::kind(node), &OperatorSet::kind);
  if (set == sets.end()) return std::nullopt;
  const TSNode op = ts_node_child_by_field_name(node, kOperatorField.data(),
                                                static_cast<uint32_t>(kOperatorField.size()));
  if (ts_node_is_null(op)) return std::nullopt;
  const std::string_view text = ts::node_bytes(op, source);
  if (!contains(set->operators, text)) return std::nullopt;
  return text;
}

// ---------------------------------------------------------------------------
// Child kinds that rules look for
// ---------------------------------------------------------------------------

// clang-format off
// Ada writes its logical operators as keyword tokens directly under an
// "expression" node, one token per operator.
constexpr std::array<std::string_view, 3> kLogicalOperatorTokens = {"and", "or", "xor"};
// Ada's "exit when" leaves a loop on a condition; a bare "exit" always does.
constexpr std::array<std::string_view, 1> kWhenToken             = {"when"};
// An "else" keyword opens a second path: the else part of an Ada select, or
// an alternative held directly by an if node (Java, Go, Kotlin, Scala, Ada).
constexpr std::array<std::string_view, 1> kElseToken             = {"else"};
// Swift marks try, try? and try! with this node; only try? branches.
constexpr std::array<std::string_view, 1> kTryOperator           = {"try_operator"};
// A try that carries its own handlers is counted through them, not itself.
constexpr std::array<std::string_view, 3> kHandlerClauses        = {"catch_block", "catch_clause", "finally_clause"};
// clang-format on

bool has_anonymous_child(TSNode node, Kinds kinds) {
  for (ts::ChildWalk walk(node); const auto child = walk.next();) {
    if (!ts_node_is_named(*child) && contains(kinds, ts::kind(*child))) return true;
  }
  return false;
}

// Makes room for `extra` more entries, growing geometrically so that a deep
// tree's many small pushes stay linear overall.
template <typename T>
void make_room(std::vector<T>& stack, std::size_t extra) {
  const std::size_t needed = stack.size() + extra;
  if (needed > stack.capacity()) stack.reserve(std::max(needed, 2 * stack.capacity()));
}

// ---------------------------------------------------------------------------
// Cyclomatic rules
// ---------------------------------------------------------------------------

// clang-format off
// Each of these opens one more path through the code, so each adds one.
// Conditionals and their else-if branches: every branch is a path.
constexpr auto kConditionals = std::to_array<std::string_view>({
    "arithmetic_if_statement", "elif_clause",             "else_if_clause",
    "elseif_clause",           "elseif_statement",        "elsewhere_clause",
    "elsif_statement_item",    "guard",                   "guard_statement",
    "if_expression",           "if_statement",            "where_statement",
});
// Loops: the body runs or is skipped.
constexpr auto kLoops = std::to_array<std::string_view>({
    "do_statement",           "do_while_expression",    "do_while_statement",
    "enhanced_for_statement", "for_expression",         "for_in_statement",
    "for_range_loop",         "for_statement",          "foreach_statement",
    "loop_expression",        "loop_statement",         "repeat_statement",
    "repeat_while_statement", "while_expression",       "while_statement",
});
// Multi-way branches and their alternatives. A C switch counts once, since its
// "case_statement" labels are not listed; Ada counts each alternative.
constexpr auto kMultiWayBranches = std::to_array<std::string_view>({
    "asynchronous_select",         "case_statement_alternative",  "conditional_entry_call",
    "expression_switch_statement", "match_expression",            "match_statement",
    "select_alternative",          "select_case_statement",       "select_rank_statement",
    "select_statement",            "select_type_statement",       "switch_expression",
    "switch_statement",            "timed_entry_call",            "type_switch_statement",
    "when_expression",
});
// Jumps leave the structured flow.
constexpr auto kJumps = std::to_array<std::string_view>({
    "goto_statement",
});
// Raising leaves the normal path; a handler is the path that catches it.
constexpr auto kExceptions = std::to_array<std::string_view>({
    "catch_block",       "except_clause",     "exception_handler", "raise_expression",
    "raise_statement",   "throw_expression",  "throw_statement",
});
// Conditional and null-safe expressions pick one of two values.
constexpr auto kConditionalExpressions = std::to_array<std::string_view>({
    "conditional_access_expression",     "conditional_expression",
    "nullsafe_member_access_expression", "optional_chain",
    "ternary_expression",
});

// Kinds whose count depends on their children.
constexpr std::array<std::string_view, 1> kOperatorTokenExpressions = {"expression"};        // Ada
constexpr std::array<std::string_view, 1> kTryExpressions           = {"try_expression"};    // Rust, Kotlin, Scala, Swift
constexpr std::array<std::string_view, 1> kExitStatements           = {"exit_statement"};    // Ada, PHP
constexpr std::array<std::string_view, 1> kSelectiveAccepts         = {"selective_accept"};  // Ada

constexpr auto kCyclomaticGroups = std::to_array<KindGroup<CyclomaticRule>>({
    {"conditionals",            kConditionals,             CyclomaticRule::decision},
    {"loops",                   kLoops,                    CyclomaticRule::decision},
    {"multi-way branches",      kMultiWayBranches,         CyclomaticRule::decision},
    {"jumps",                   kJumps,                    CyclomaticRule::decision},
    {"exceptions",              kExceptions,               CyclomaticRule::decision},
    {"conditional expressions", kConditionalExpressions,   CyclomaticRule::decision},
    {"boolean operators",       kCyclomaticBooleanKinds,   CyclomaticRule::boolean},
    {"operator tokens",         kOperatorTokenExpressions, CyclomaticRule::operator_tokens},
    {"try expressions",         kTryExpressions,           CyclomaticRule::try_expression},
    {"exit statements",         kExitStatements,           CyclomaticRule::exit_when},
    {"selective accepts",       kSelectiveAccepts,         CyclomaticRule::select_else},
});
// clang-format on

static_assert(kConditionals.size() + kLoops.size() + kMultiWayBranches.size() + kJumps.size() +
                  kExceptions.size() + kConditionalExpressions.size() ==
              56);

constexpr auto kCyclomaticLookup =
    sorted_lookup<total_kinds(kCyclomaticGroups)>(kCyclomaticGroups);
static_assert(each_kind_once(kCyclomaticLookup));

uint32_t count_anonymous_children(TSNode node, Kinds kinds) {
  uint32_t count = 0;
  for (ts::ChildWalk walk(node); const auto child = walk.next();) {
    if (!ts_node_is_named(*child) && contains(kinds, ts::kind(*child))) ++count;
  }
  return count;
}

uint32_t try_expression_decisions(TSNode node, std::string_view source) {
  for (ts::NamedChildWalk walk(node); const auto child = walk.next();) {
    if (contains(kTryOperator, ts::kind(*child))) {
      return ts::node_bytes(*child, source) == kOptionalTry ? 1 : 0;
    }
  }
  for (ts::NamedChildWalk walk(node); const auto child = walk.next();) {
    if (contains(kHandlerClauses, ts::kind(*child))) return 0;
  }
  return 1;
}

// The decisions that one named node adds by itself.
uint32_t visit_node_mccabe_one(TSNode node, std::string_view source) {
  const auto rule = find_rule(kCyclomaticLookup, ts::kind(node));
  if (!rule) return 0;
  switch (*rule) {
    case CyclomaticRule::none:
      return 0;
    case CyclomaticRule::decision:
      return 1;
    case CyclomaticRule::boolean:
      return counting_operator(node, source, kCyclomaticBooleans) ? 1 : 0;
    case CyclomaticRule::operator_tokens:
      return count_anonymous_children(node, kLogicalOperatorTokens);
    case CyclomaticRule::try_expression:
      return try_expression_decisions(node, source);
    case CyclomaticRule::exit_when:
      return has_anonymous_child(node, kWhenToken) ? 1 : 0;
    case CyclomaticRule::select_else:
      return has_anonymous_child(node, kElseToken) ? 1 : 0;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Cognitive rules
// ---------------------------------------------------------------------------

// clang-format off
// Breaks in the flow that cost the same at any depth.
constexpr auto kFlat = std::to_array<std::string_view>({
    "arithmetic_if_statement", "goto_statement",          "guard",
    "raise_expression",        "raise_statement",         "throw_expression",
    "throw_statement",
});
// Loops, multi-way branches and handlers: the reader must hold the enclosing
// context, so each costs one plus its depth and deepens what it holds.
constexpr auto kStructural = std::to_array<std::string_view>({
    "asynchronous_select",         "case_statement",              "catch_block",
    "catch_clause",                "conditional_entry_call",      "do_statement",
    "do_while_expression",         "do_while_statement",          "enhanced_for_statement",
    "except_clause",               "exception_handler",           "expression_switch_statement",
    "for_expression",              "for_in_statement",            "for_range_loop",
    "for_statement",               "foreach_statement",           "guard_statement",
    "loop_expression",             "loop_statement",              "match_expression",
    "match_statement",             "repeat_statement",            "repeat_while_statement",
    "select_case_statement",       "select_rank_statement",       "select_statement",
    "select_type_statement",       "selective_accept",            "switch_expression",
    "switch_statement",            "timed_entry_call",            "type_switch_statement",
    "when_expression",             "where_statement",             "while_expression",
    "while_statement",
});
// Structural, and an else held directly by the if is one more path.
constexpr auto kIfs = std::to_array<std::string_view>({
    "if_expression", "if_statement",
});
// An else costs one; an else-if is read as part of its chain, not as a
// nested if.
constexpr auto kElseClauses = std::to_array<std::string_view>({
    "else_clause",
});
// Further branches of a chain cost one whatever their depth.
constexpr auto kElseLike = std::to_array<std::string_view>({
    "elif_clause",          "else_if_clause",       "elseif_clause",        "elseif_statement",
    "elsewhere_clause",     "elsif_statement_item",
});
// Functions written inside functions cost nothing themselves but deepen
// everything in them.
constexpr auto kNestingOnly = std::to_array<std::string_view>({
    "annotated_lambda",            "anonymous_function",          "anonymous_method_expression",
    "arrow_function",              "closure_expression",          "func_literal",
    "lambda",                      "lambda_expression",           "lambda_literal",
    "local_function_statement",
});
// A try block is free (its handlers are what count) but ends a boolean run.
constexpr auto kTryBlocks = std::to_array<std::string_view>({
    "try_statement",
});
// Ada's operator tokens and exit conditions, counted from their children.
constexpr std::array<std::string_view, 1> kOperatorRunExpressions = {"expression"};
constexpr std::array<std::string_view, 1> kExitConditions         = {"exit_statement"};

constexpr auto kCognitiveGroups = std::to_array<KindGroup<CognitiveRule>>({
    {"flat",              kFlat,                    CognitiveRule::flat},
    {"structural",        kStructural,              CognitiveRule::structural},
    {"if",                kIfs,                     CognitiveRule::if_branch},
    {"else clause",       kElseClauses,             CognitiveRule::else_clause},
    {"else-like",         kElseLike,                CognitiveRule::else_like},
    {"nesting-only",      kNestingOnly,             CognitiveRule::nesting_only},
    {"try",               kTryBlocks,               CognitiveRule::try_block},
    {"boolean operators", kCognitiveBooleanKinds,   CognitiveRule::boolean},
    {"operator runs",     kOperatorRunExpressions,  CognitiveRule::operator_runs},
    {"exit conditions",   kExitConditions,          CognitiveRule::exit_when},
});
// clang-format on

static_assert(total_kinds(kCognitiveGroups) == 70);

constexpr auto kCognitiveLookup = sorted_lookup<total_kinds(kCognitiveGroups)>(kCognitiveGroups);
static_assert(each_kind_once(kCognitiveLookup));

// Changes of operator among an Ada expression's tokens: a run of one operator
// is read as one condition.
uint32_t operator_runs(TSNode node) {
  uint32_t runs = 0;
  std::optional<std::string_view> last;
  for (ts::ChildWalk walk(node); const auto child = walk.next();) {
    const std::string_view kind = ts::kind(*child);
    if (ts_node_is_named(*child) || !contains(kLogicalOperatorTokens, kind)) continue;
    if (kind != last) {
      ++runs;
      last = kind;
    }
  }
  return runs;
}

// The if of an else-if, when the else clause holds one directly.
std::optional<TSNode> else_if_target(TSNode else_clause) {
  for (ts::ChildWalk walk(else_clause); const auto child = walk.next();) {
    if (contains(kIfs, ts::kind(*child))) return child;
  }
  return std::nullopt;
}

// Applies the rule of one entry: pushes what it leads to and returns what it
// adds.
uint32_t visit_node_cognitive(std::vector<CognitiveEntry>& stack, const CognitiveEntry& entry,
                              std::string_view source) {
  const TSNode node = entry.node;
  const uint32_t nesting = entry.nesting;
  // Depth wraps around like the result.
  const uint32_t deeper = nesting + 1u;
  const auto rule = find_rule(kCognitiveLookup, ts::kind(node));
  if (!rule) {
    push_children_cognitive(stack, node, nesting, entry.previous_operator);
    return 0;
  }
  switch (*rule) {
    case CognitiveRule::none:
      push_children_cognitive(stack, node, nesting, entry.previous_operator);
      return 0;
    case CognitiveRule::flat:
      push_children_cognitive(stack, node, nesting, entry.previous_operator);
      return 1;
    case CognitiveRule::structural:
      push_children_cognitive(stack, node, deeper, std::nullopt);
      return deeper;
    case CognitiveRule::if_branch:
      push_children_cognitive(stack, node, deeper, std::nullopt);
      return deeper + (has_anonymous_child(node, kElseToken) ? 1u : 0u);
    case CognitiveRule::else_clause:
      // The if of an else-if is skipped: its children join the chain's level.
      push_children_cognitive(stack, else_if_target(node).value_or(node), nesting, std::nullopt);
      return 1;
    case CognitiveRule::else_like:
      push_children_cognitive(stack, node, nesting, std::nullopt);
      return 1;
    case CognitiveRule::nesting_only:
      push_children_cognitive(stack, node, deeper, std::nullopt);
      return 0;
    case CognitiveRule::try_block:
      push_children_cognitive(stack, node, nesting, std::nullopt);
      return 0;
    case CognitiveRule::boolean: {
      const auto op = counting_operator(node, source, kCognitiveBooleans);
      if (!op) {
        push_children_cognitive(stack, node, nesting, entry.previous_operator);
        return 0;
      }
      push_children_cognitive(stack, node, nesting, op);
      return entry.previous_operator == op ? 0 : 1;
    }
    case CognitiveRule::operator_runs:
      push_children_cognitive(stack, node, nesting, entry.previous_operator);
      return operator_runs(node);
    case CognitiveRule::exit_when:
      push_children_cognitive(stack, node, nesting, entry.previous_operator);
      return has_anonymous_child(node, kWhenToken) ? 1 : 0;
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Public operations
// ---------------------------------------------------------------------------

uint32_t calculate_mccabe_complexity(TSNode node, std::string_view source) {
  uint32_t count = 1;
  std::vector<TSNode> stack{node};
  while (!stack.empty()) {
    const TSNode current = stack.back();
    stack.pop_back();
    // An anonymous token is a leaf of punctuation or keywords, never a
    // decision, so nothing under it is looked at.
    if (!ts_node_is_named(current)) continue;
    count += visit_node_mccabe_one(current, source);
    make_room(stack, ts_node_child_count(current));
    for (ts::ChildWalk walk(current); const auto child = walk.next();) stack.push_back(*child);
  }
  return count;
}

uint32_t calculate_cognitive_complexity(TSNode node, std::string_view source) {
  uint32_t result = 0;
  std::vector<CognitiveEntry> stack{{node, 0, std::nullopt}};
  while (!stack.empty()) {
    const CognitiveEntry entry = stack.back();
    stack.pop_back();
    result += visit_node_cognitive(stack, entry, source);
  }
  return result;
}

void push_children_cognitive(std::vector<CognitiveEntry>& stack, TSNode node, uint32_t nesting,
                             std::optional<std::string_view> previous_operator) {
  make_room(stack, ts_node_child_count(node));
  for (ts::ChildWalk walk(node); const auto child = walk.next();) {
    stack.push_back({*child, nesting, previous_operator});
  }
}

KindRules rules_of_kind(std::string_view kind) {
  KindRules rules;
  rules.cyclomatic = find_rule(kCyclomaticLookup, kind).value_or(CyclomaticRule::none);
  rules.cognitive = find_rule(kCognitiveLookup, kind).value_or(CognitiveRule::none);
  if (const auto set = std::ranges::find(kCyclomaticBooleans, kind, &OperatorSet::kind);
      set != kCyclomaticBooleans.end()) {
    rules.cyclomatic_operators = set->operators;
  }
  if (const auto set = std::ranges::find(kCognitiveBooleans, kind, &OperatorSet::kind);
      set != kCognitiveBooleans.end()) {
    rules.cognitive_operators = set->operators;
  }
  rules.logical_operator_token = contains(kLogicalOperatorTokens, kind);
  rules.when_token = contains(kWhenToken, kind);
  rules.else_token = contains(kElseToken, kind);
  rules.try_operator = contains(kTryOperator, kind);
  rules.handler_clause = contains(kHandlerClauses, kind);
  rules.else_if_target = contains(kIfs, kind);
  return rules;
}

std::vector<RuleTable> cyclomatic_node_tables() {
  // Only named nodes are examined: the walk drops anonymous tokens unread.
  return tables_of(kCyclomaticGroups, KindMatch::named);
}

std::vector<RuleTable> cognitive_node_tables() {
  // Every node is examined, so an anonymous token such as Swift's "guard"
  // keyword matches like a named node.
  return tables_of(kCognitiveGroups, KindMatch::named_or_anonymous);
}

std::vector<RuleTable> child_kind_tables() {
  return {
      {"logical operator tokens", kLogicalOperatorTokens, KindMatch::anonymous},
      {"exit condition token", kWhenToken, KindMatch::anonymous},
      {"alternative token", kElseToken, KindMatch::anonymous},
      {"try operator", kTryOperator, KindMatch::named},
      {"handler clauses", kHandlerClauses, KindMatch::named},
      {"else-if targets", kIfs, KindMatch::named_or_anonymous},
  };
}

}  // namespace tervo::complexity
