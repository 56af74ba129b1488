// One pre-order walk over the whole tree yields the metrics of every
// definition at once. Each contribution a node makes is added to running
// totals, and a definition's values are the growth of those totals between
// its entry and its exit. Three things make a contribution reach only some of
// the open definitions, and each is recorded as an exclusion for the outer
// ones:
// - an anonymous node hides its subtree from the cyclomatic count of every
//   definition above it;
// - an else clause hides its other children, and the if of an else-if, from
//   the cognitive count of every definition above it;
// - a definition's own walk starts with no previous operator, so a boolean
//   node that repeats the operator of a run begun above a definition counts
//   for the definitions inside that run and not for those above it.
// Cognitive contributions that grow with nesting are kept as a value at the
// walk's nesting plus a weight; a definition subtracts its own nesting once
// per weight.
#include "definition_walk.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "rules.h"
#include "syntax_tree.h"

namespace tervo::complexity {
namespace {

constexpr uint32_t kNoLevel = std::numeric_limits<uint32_t>::max();

// The rules of every symbol of one grammar, resolved once per walk.
class SymbolRules {
 public:
  struct Entry {
    KindRules rules;
    bool definition = false;
    // No rule of either metric names the kind: most nodes of any tree.
    bool inert = false;
  };

  SymbolRules(const TSLanguage* language, std::string_view definition_kind)
      : language_(language), definition_kind_(definition_kind) {
    const uint32_t count = ts_language_symbol_count(language);
    entries_.reserve(count);
    for (uint32_t symbol = 0; symbol < count; ++symbol) {
      entries_.push_back(resolve(static_cast<TSSymbol>(symbol)));
    }
    // The error symbol lies outside the numbered range.
    error_ = resolve(static_cast<TSSymbol>(-1));
    operator_field_ = ts_language_field_id_for_name(
        language, kOperatorField.data(), static_cast<uint32_t>(kOperatorField.size()));
  }

  const Entry& operator[](TSSymbol symbol) const {
    return symbol < entries_.size() ? entries_[symbol] : error_;
  }

  TSFieldId operator_field() const { return operator_field_; }

 private:
  Entry resolve(TSSymbol symbol) const {
    const char* name = ts_language_symbol_name(language_, symbol);
    if (name == nullptr) {
      Entry unnamed;
      unnamed.inert = true;
      return unnamed;
    }
    const KindRules rules = rules_of_kind(name);
    const bool definition = name == definition_kind_;
    const bool inert = !definition && rules.cyclomatic == CyclomaticRule::none &&
                       rules.cognitive == CognitiveRule::none;
    return {rules, definition, inert};
  }

  const TSLanguage* language_;
  std::string_view definition_kind_;
  std::vector<Entry> entries_;
  Entry error_;
  TSFieldId operator_field_ = 0;
};

// What a parent hands down to a child.
struct Context {
  uint32_t nesting = 0;
  // Operator of the boolean run the node is in; empty when there is none (no
  // counting operator is empty).
  std::string_view previous_operator;
  // The outermost open definition whose own walk sees no previous operator
  // here: the run reaches down into it from above.
  uint32_t run_from = kNoLevel;
  // Open definitions from these levels inward count the node.
  uint32_t cyclomatic_floor = 0;
  uint32_t cognitive_floor = 0;
  // False for the if of an else-if: its own rule is skipped.
  bool examined = true;

  bool operator==(const Context&) const = default;
};

// A node's children in the cognitive walk, given the node's own context.
Context passed_on(const Context& own, uint32_t nesting, std::string_view previous_operator,
                  uint32_t run_from) {
  Context children = own;
  children.nesting = nesting;
  children.previous_operator = previous_operator;
  children.run_from = run_from;
  children.examined = true;
  return children;
}

Context cleared(const Context& own, uint32_t nesting) {
  return passed_on(own, nesting, {}, kNoLevel);
}

// Sums of every contribution so far. `weight` counts the cognitive
// contributions that grow with nesting.
struct Totals {
  uint32_t cyclomatic = 0;
  uint32_t cognitive = 0;
  uint32_t weight = 0;

  Totals& operator+=(const Totals& other) {
    cyclomatic += other.cyclomatic;
    cognitive += other.cognitive;
    weight += other.weight;
    return *this;
  }
};

struct OpenDefinition {
  size_t index;      // into the results
  uint32_t nesting;  // the cognitive nesting the walk examined it at
  Totals at_entry;
  // What was added while it was open but does not reach it.
  Totals excluded;
};

enum class TryVerdict : uint8_t { undecided, counts, does_not_count };

// A node on the path from the root, with the state of the rules that read
// its children.
struct Frame {
  const KindRules* rules;
  uint32_t cyclomatic_floor;  // the node's own
  uint32_t cognitive_floor;
  Context children;
  bool named;
  bool examined;
  bool definition;
  bool reads_children;
  bool cyclomatic_token_seen = false;
  bool cognitive_token_seen = false;
  // The if of an else-if: the first if child of an else clause.
  const void* else_if_target = nullptr;
  TryVerdict try_verdict = TryVerdict::undecided;
  bool has_handler = false;
  std::string_view last_run_operator = {};
  // Descendants on the path below this node that neither change what their
  // children inherit nor read their children: they share this frame, so a
  // long chain of them (a sum of a million terms) costs no memory.
  uint32_t plain_below = 0;
};

// Whether a node's rules read its children or act when it is left.
bool reads_children(const KindRules& rules, bool named, bool examined) {
  if (named) {
    switch (rules.cyclomatic) {
      case CyclomaticRule::operator_tokens:
      case CyclomaticRule::try_expression:
      case CyclomaticRule::exit_when:
      case CyclomaticRule::select_else:
        return true;
      default:
        break;
    }
  }
  if (examined) {
    switch (rules.cognitive) {
      case CognitiveRule::if_branch:
      case CognitiveRule::else_clause:
      case CognitiveRule::operator_runs:
      case CognitiveRule::exit_when:
        return true;
      default:
        break;
    }
  }
  return false;
}

class DefinitionWalk {
 public:
  DefinitionWalk(const SymbolRules& symbols, std::string_view source)
      : symbols_(symbols), source_(source) {}

  std::vector<DefinitionMetrics> run(TSNode root) {
    ts::Cursor cursor(root);
    TSTreeCursor* c = cursor.get();
    enter(root);
    for (;;) {
      if (ts_tree_cursor_goto_first_child(c)) {
        enter(ts_tree_cursor_current_node(c));
        continue;
      }
      for (;;) {
        leave();
        if (ts_tree_cursor_goto_next_sibling(c)) {
          enter(ts_tree_cursor_current_node(c));
          break;
        }
        if (!ts_tree_cursor_goto_parent(c)) return std::move(results_);
      }
    }
  }

 private:
  void enter(TSNode node) {
    const SymbolRules::Entry& entry = symbols_[ts_node_symbol(node)];
    const KindRules& rules = entry.rules;
    const bool named = ts_node_is_named(node);
    Frame* parent = frames_.empty() ? nullptr : &frames_.back();
    // The common case, decided before any context is built: a node no rule
    // names, under a parent that does not read its children, hands its
    // children what it got (an anonymous one only when it has none).
    if (parent != nullptr && entry.inert &&
        (parent->plain_below > 0 || !parent->reads_children) &&
        (named || ts_node_child_count(node) == 0)) {
      ++parent->plain_below;
      return;
    }
    Context own = parent == nullptr        ? Context{}
                  : parent->plain_below > 0 ? parent->children
                                            : observe_child(*parent, rules, node, named);

    const auto level = static_cast<uint32_t>(definitions_.size());
    // The if of an else-if is examined only by its own walk, if it is a
    // definition: there it sits one level above its children.
    const bool examined = own.examined || entry.definition;
    if (entry.definition) {
      // Its own walk starts without a previous operator.
      own.run_from = std::min(own.run_from, level);
      open_definition(node, own.examined ? own.nesting : own.nesting - 1u);
    }
    const std::string_view op = operator_text(node, rules, named, examined);

    Context children;
    uint32_t cognitive_floor = own.cognitive_floor;
    if (own.examined) {
      children = apply_cognitive(rules, own, op);
    } else {
      children = cleared(own, own.nesting);
      if (entry.definition) {
        cognitive_floor = level;
        Context self = own;
        self.nesting = own.nesting - 1u;
        self.cognitive_floor = level;
        apply_cognitive(rules, self, op);
      }
    }
    if (named) {
      apply_cyclomatic(rules, own.cyclomatic_floor, op);
    } else {
      // Nothing under an anonymous node counts for the definitions above it.
      children.cyclomatic_floor = static_cast<uint32_t>(definitions_.size());
    }

    const bool reads = reads_children(rules, named, examined);
    if (parent != nullptr && !entry.definition && !reads && children == own &&
        own == parent->children) {
      ++parent->plain_below;
      return;
    }
    const void* else_if_target = nullptr;
    if (examined && rules.cognitive == CognitiveRule::else_clause) {
      else_if_target = find_else_if_target(node);
    }
    frames_.push_back(Frame{.rules = &rules,
                            .cyclomatic_floor = own.cyclomatic_floor,
                            .cognitive_floor = cognitive_floor,
                            .children = children,
                            .named = named,
                            .examined = examined,
                            .definition = entry.definition,
                            .reads_children = reads,
                            .else_if_target = else_if_target});
  }

  void leave() {
    Frame& frame = frames_.back();
    if (frame.plain_below > 0) {
      --frame.plain_below;
      return;
    }
    if (frame.named && frame.rules->cyclomatic == CyclomaticRule::try_expression) {
      add_cyclomatic(try_decisions(frame), frame.cyclomatic_floor);
    }
    if (frame.definition) close_definition();
    frames_.pop_back();
  }

  const void* find_else_if_target(TSNode else_clause) const {
    for (ts::ChildWalk walk(else_clause); const auto child = walk.next();) {
      if (symbols_[ts_node_symbol(*child)].rules.else_if_target) return child->id;
    }
    return nullptr;
  }

  static uint32_t try_decisions(const Frame& frame) {
    switch (frame.try_verdict) {
      case TryVerdict::counts:
        return 1;
      case TryVerdict::does_not_count:
        return 0;
      case TryVerdict::undecided:
        break;
    }
    // A try that carries its own handlers is counted through them.
    return frame.has_handler ? 0 : 1;
  }

  // The text of a boolean node's operator when it is in the node's set for
  // either metric; empty otherwise.
  std::string_view operator_text(TSNode node, const KindRules& rules, bool named,
                                 bool examined) const {
    const bool cyclomatic = named && rules.cyclomatic == CyclomaticRule::boolean;
    const bool cognitive = examined && rules.cognitive == CognitiveRule::boolean;
    if (!cyclomatic && !cognitive) return {};
    const TSNode op = ts_node_child_by_field_id(node, symbols_.operator_field());
    if (ts_node_is_null(op)) return {};
    return ts::node_bytes(op, source_);
  }

  static bool in_set(std::span<const std::string_view> set, std::string_view text) {
    return !text.empty() && std::ranges::find(set, text) != set.end();
  }

  // The rules of a parent that read its children, and the context the child
  // gets.
  Context observe_child(Frame& parent, const KindRules& child, TSNode node, bool named) {
    Context context = parent.children;
    if (parent.named) observe_cyclomatic(parent, child, node, named);
    if (!parent.examined) return context;
    switch (parent.rules->cognitive) {
      case CognitiveRule::if_branch:
        if (!named && child.else_token && !parent.cognitive_token_seen) {
          parent.cognitive_token_seen = true;
          add_cognitive(1, 0, parent.cognitive_floor);
        }
        break;
      case CognitiveRule::exit_when:
        if (!named && child.when_token && !parent.cognitive_token_seen) {
          parent.cognitive_token_seen = true;
          add_cognitive(1, 0, parent.cognitive_floor);
        }
        break;
      case CognitiveRule::operator_runs:
        if (!named && child.logical_operator_token) {
          const std::string_view kind = ts::kind(node);
          if (kind == parent.last_run_operator) break;
          parent.last_run_operator = kind;
          add_cognitive(1, 0, parent.cognitive_floor);
        }
        break;
      case CognitiveRule::else_clause:
        if (parent.else_if_target == nullptr) break;
        if (node.id == parent.else_if_target) {
          // The if of an else-if is skipped; its children join the chain.
          context.examined = false;
        } else {
          // The else clause's other children are never examined, so they
          // count only for definitions of their own.
          context.cognitive_floor = static_cast<uint32_t>(definitions_.size());
        }
        break;
      default:
        break;
    }
    return context;
  }

  void observe_cyclomatic(Frame& parent, const KindRules& child, TSNode node, bool named) {
    switch (parent.rules->cyclomatic) {
      case CyclomaticRule::operator_tokens:
        if (!named && child.logical_operator_token) add_cyclomatic(1, parent.cyclomatic_floor);
        break;
      case CyclomaticRule::exit_when:
        if (!named && child.when_token && !parent.cyclomatic_token_seen) {
          parent.cyclomatic_token_seen = true;
          add_cyclomatic(1, parent.cyclomatic_floor);
        }
        break;
      case CyclomaticRule::select_else:
        if (!named && child.else_token && !parent.cyclomatic_token_seen) {
          parent.cyclomatic_token_seen = true;
          add_cyclomatic(1, parent.cyclomatic_floor);
        }
        break;
      case CyclomaticRule::try_expression:
        if (!named || parent.try_verdict != TryVerdict::undecided) break;
        if (child.try_operator) {
          parent.try_verdict = ts::node_bytes(node, source_) == kOptionalTry
                                   ? TryVerdict::counts
                                   : TryVerdict::does_not_count;
        } else if (child.handler_clause) {
          parent.has_handler = true;
        }
        break;
      default:
        break;
    }
  }

  void apply_cyclomatic(const KindRules& rules, uint32_t floor, std::string_view op) {
    switch (rules.cyclomatic) {
      case CyclomaticRule::decision:
        add_cyclomatic(1, floor);
        break;
      case CyclomaticRule::boolean:
        if (in_set(rules.cyclomatic_operators, op)) add_cyclomatic(1, floor);
        break;
      default:
        break;  // the rules that read children add as the children come
    }
  }

  // Adds the node's own cognitive contribution and returns what its children
  // inherit.
  Context apply_cognitive(const KindRules& rules, const Context& own, std::string_view op) {
    const uint32_t nesting = own.nesting;
    const uint32_t deeper = nesting + 1u;  // wraps like the result
    const uint32_t floor = own.cognitive_floor;
    switch (rules.cognitive) {
      case CognitiveRule::none:
      case CognitiveRule::operator_runs:
      case CognitiveRule::exit_when:
        break;
      case CognitiveRule::flat:
        add_cognitive(1, 0, floor);
        break;
      case CognitiveRule::structural:
      case CognitiveRule::if_branch:
        add_cognitive(deeper, 1, floor);
        return cleared(own, deeper);
      case CognitiveRule::else_clause:
      case CognitiveRule::else_like:
        add_cognitive(1, 0, floor);
        return cleared(own, nesting);
      case CognitiveRule::nesting_only:
        return cleared(own, deeper);
      case CognitiveRule::try_block:
        return cleared(own, nesting);
      case CognitiveRule::boolean:
        if (!in_set(rules.cognitive_operators, op)) break;
        if (op == own.previous_operator) {
          // Seen from above, the run goes on; a definition inside the run
          // starts its own.
          add_cognitive(1, 0, std::max(floor, own.run_from));
        } else {
          add_cognitive(1, 0, floor);
        }
        return passed_on(own, nesting, op, kNoLevel);
    }
    return passed_on(own, nesting, own.previous_operator, own.run_from);
  }

  // A contribution that reaches the open definitions from `floor` inward.
  void add_cyclomatic(uint32_t value, uint32_t floor) {
    if (floor >= definitions_.size()) return;
    totals_.cyclomatic += value;
    if (floor > 0) definitions_[floor - 1].excluded.cyclomatic += value;
  }

  // `value` is taken at the walk's nesting; `weight` says whether it grows
  // with nesting.
  void add_cognitive(uint32_t value, uint32_t weight, uint32_t floor) {
    if (floor >= definitions_.size()) return;
    totals_.cognitive += value;
    totals_.weight += weight;
    if (floor > 0) {
      definitions_[floor - 1].excluded.cognitive += value;
      definitions_[floor - 1].excluded.weight += weight;
    }
  }

  void open_definition(TSNode node, uint32_t nesting) {
    definitions_.push_back({results_.size(), nesting, totals_, {}});
    results_.push_back({node, 0, 0});
  }

  void close_definition() {
    const OpenDefinition definition = definitions_.back();
    definitions_.pop_back();
    const Totals& excluded = definition.excluded;
    const uint32_t weight = totals_.weight - definition.at_entry.weight - excluded.weight;
    DefinitionMetrics& metrics = results_[definition.index];
    metrics.cyclomatic =
        1u + (totals_.cyclomatic - definition.at_entry.cyclomatic - excluded.cyclomatic);
    metrics.cognitive = totals_.cognitive - definition.at_entry.cognitive -
                        excluded.cognitive - definition.nesting * weight;
    // What did not reach this definition does not reach the ones around it.
    if (!definitions_.empty()) definitions_.back().excluded += excluded;
  }

  const SymbolRules& symbols_;
  std::string_view source_;
  std::vector<Frame> frames_;
  std::vector<OpenDefinition> definitions_;
  std::vector<DefinitionMetrics> results_;
  Totals totals_;
};

}  // namespace

std::vector<DefinitionMetrics> measure_definitions(TSNode root, std::string_view source,
                                                   std::string_view definition_kind) {
  const SymbolRules symbols(ts_node_language(root), definition_kind);
  return DefinitionWalk(symbols, source).run(root);
}

}  // namespace tervo::complexity
