/*
 * Formats the fatal report in a fixed buffer, handed out as an owned string or a view of static
 * storage.
 */
#include "ending.h"

#include <cstdio>

namespace dos {

namespace {

// Exactly holds an 11-character code such as -2147483648 with its NUL, so snprintf's length stays
// within the buffer.
constexpr std::size_t kReportSize = 40;

// Formats into out without allocating; the report's length.
std::size_t FormatReport(char (&out)[kReportSize], int code, unsigned location) {
  // Location 300 (0x12C) prints as 0000:012C.
  const int n = std::snprintf(out, sizeof out, "Runtime error %03d at %04X:%04X.", code, (location >> 16) & 0xFFFFu,
                              location & 0xFFFFu);
  return n < 0 ? 0 : static_cast<std::size_t>(n);
}

}  // namespace

std::string FatalReport(int code, unsigned location) {
  char text[kReportSize];
  return std::string(text, FormatReport(text, code, location));
}

std::string_view HeapOverflowReport() {
  // Static, because the returned view points into it.
  static char text[kReportSize];
  static const std::size_t size = FormatReport(text, kHeapOverflow, 0);
  return {text, size};
}

}  // namespace dos
