// The colour-code writer: texts with embedded codes, a backtick followed by
// one code character, that switch the foreground colour in mid-line. A pending I/O error ends the program at the first write,
// with the caller's line as the report's location.
#pragma once

#include <string_view>

#include "console.h"

namespace dos {

// Prints s with its colour codes applied, without a line end.
void Cwrite(Console& con, std::string_view s,
            unsigned line = __builtin_LINE());
// The same, followed by a line end.
void cwriteLn(Console& con, std::string_view s,
              unsigned line = __builtin_LINE());

}  // namespace dos
