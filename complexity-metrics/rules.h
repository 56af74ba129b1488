// The rules of both metrics as one record per node kind, for walks that
// resolve every kind of a grammar once instead of comparing names per node.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tervo::complexity {

// How a named node adds to the cyclomatic count.
enum class CyclomaticRule : uint8_t {
  none,
  decision,
  boolean,
  operator_tokens,
  try_expression,
  exit_when,
  select_else,
};

// How a node adds to the cognitive count and what its children inherit;
// `none` passes everything through unchanged.
enum class CognitiveRule : uint8_t {
  none,
  flat,
  structural,
  if_branch,
  else_clause,
  else_like,
  nesting_only,
  try_block,
  boolean,
  operator_runs,
  exit_when,
};

// Everything either metric asks of one node kind: its own rules, and what it
// means when it stands as a child under a node whose rule looks at children.
struct KindRules {
  CyclomaticRule cyclomatic = CyclomaticRule::none;
  CognitiveRule cognitive = CognitiveRule::none;
  // The operator texts that count, for the boolean kinds.
  std::span<const std::string_view> cyclomatic_operators;
  std::span<const std::string_view> cognitive_operators;
  bool logical_operator_token = false;  // Ada's "and", "or", "xor"
  bool when_token = false;
  bool else_token = false;
  bool try_operator = false;
  bool handler_clause = false;
  bool else_if_target = false;  // the if an else clause may hold
};

// The rules of `kind`, by exact comparison of whole names.
KindRules rules_of_kind(std::string_view kind);

// The field under which a boolean node holds its operator.
inline constexpr std::string_view kOperatorField = "operator";

// The one text of Swift's "try_operator" that branches.
inline constexpr std::string_view kOptionalTry = "try?";

}  // namespace tervo::complexity
