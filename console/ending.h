// How a program ends. Every end is a ProgramEnd thrown where it is decided
// (Console::ExitProgram, Console::CheckIo, and at a key wait Ctrl-C, the end
// signal or the end of input) or a std::bad_alloc, and RunProgram catches it
// in the program's main function. In this order: the unwinding closes the
// files the procedures on the way opened, each replacement under way given
// up and its scratch file removed (files.h, step 7), the old file left
// whole; Host::End shows the last frame, restores the terminal and prints
// the tail; then, as main returns, the program's own files close (the
// editor's data files and their locks, convert's files) and the FileSystem
// removes every scratch file of the run that never took its place. The end
// signal (end_signal.h) is how a host's signal handlers ask for an end: every
// wait looks at it. Out of memory with no memory left even for the exception
// is ended by the host's terminate handler.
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
