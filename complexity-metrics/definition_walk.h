// Both metrics of every definition in a tree, found and measured in one walk.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

namespace tervo::complexity {

struct DefinitionMetrics {
  TSNode node;  // borrowed from the walked tree
  uint32_t cyclomatic;
  uint32_t cognitive;
};

// Every node of kind `definition_kind` (named or anonymous) at or below
// `root`, in pre-order, with the values that calculate_mccabe_complexity and
// calculate_cognitive_complexity give for it. Every node is visited once,
// however deeply definitions nest in one another; `source` is the text the
// tree was parsed from.
std::vector<DefinitionMetrics> measure_definitions(TSNode root, std::string_view source,
                                                   std::string_view definition_kind);

}  // namespace tervo::complexity
