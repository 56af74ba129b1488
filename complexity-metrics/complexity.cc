#include "complexity.h"

namespace tervo::complexity {

uint32_t calculate_mccabe_complexity(TSNode, std::string_view) { return 1; }
uint32_t calculate_cognitive_complexity(TSNode, std::string_view) { return 0; }
void push_children_cognitive(std::vector<CognitiveEntry>&, TSNode, uint32_t,
                             std::optional<std::string_view>) {}

}  // namespace tervo::complexity
