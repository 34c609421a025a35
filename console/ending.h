// Every way a program ends unwinds to its main function as one of these
// exceptions, so open files are released and the terminal is restored before
// the process exits.
#pragma once

#include <string>
#include <string_view>

namespace dos {

struct ProgramEnd {
  int status;
  // Printed after the terminal is restored: the fatal report, "^C", or nothing.
  std::string tail;
};

// The run-time error that ends a program out of memory (DOS's heap overflow).
inline constexpr int kHeapOverflow = 203;

// The fatal I/O error report for a pending error number. The location names
// the check that found the error: the source line of its call, in hex.
std::string FatalReport(int code, unsigned location);
// The report of a heap overflow, made without allocating: for the end of a
// program that has no memory left even for the exception that would unwind it.
std::string_view HeapOverflowReport();

}  // namespace dos
