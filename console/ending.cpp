#include "ending.h"

#include <cstdio>

namespace dos {

std::string FatalReport(int code, unsigned location) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.", code,
                (location >> 16) & 0xFFFFu, location & 0xFFFFu);
  return text;
}

}  // namespace dos
