// The command line's decimal float grammar.
#pragma once

#include <string_view>

#include "error.h"

namespace tervo {

// Converts `text` to the nearest 64-bit float. Accepts an optional sign and
// then either decimal digits with an optional point and exponent or one of
// "inf", "infinity", "nan" in any case; nothing else, not even blanks.
// Overflow gives an infinity, underflow zero. Fails with "invalid float
// literal", or "cannot parse float from empty string" for "".
Result<double> parse_float(std::string_view text);

}  // namespace tervo
