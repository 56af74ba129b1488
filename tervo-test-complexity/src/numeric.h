// Float-to-integer conversions with the checker's fixed rules: truncate
// toward zero, saturate at the integer's range, and NaN gives 0.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace tervo {

template <typename Int>
Int saturating_cast(double value) {
  if (std::isnan(value)) return 0;
  constexpr double low = static_cast<double>(std::numeric_limits<Int>::min());
  // The largest value plus one is exact in a double, so compare against it.
  constexpr double past_high = static_cast<double>(std::numeric_limits<Int>::max()) + 1.0;
  if (value <= low) return std::numeric_limits<Int>::min();
  if (value >= past_high) return std::numeric_limits<Int>::max();
  return static_cast<Int>(value);  // truncates toward zero
}

}  // namespace tervo
