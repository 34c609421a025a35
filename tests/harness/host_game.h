// The host game's files as the installer finds and leaves them, for the
// default directories C:\LORD\ and C:\LORD\IGM\YRK\, and the report a run
// ends with on a fatal error. Written out by hand, independent of the
// programs.
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace harness {

// Yrk.Cfg: the LORD directory, then the module's.
inline const std::string kConfig = "C:\\LORD\\\r\nC:\\LORD\\IGM\\YRK\\\r\n";
// Yrkhaven's two lines in 3RDPARTY.DAT: its program and LORD's directory,
// then its name.
inline const std::string kRegistration = "C:\\LORD\\IGM\\YRK\\Yrk.EXE * C:\\LORD\\\r\nYrkhaven\r\n";
// Another module's two lines, which every run must keep.
inline const std::string kOtherModule = "C:\\LORD\\IGM\\OTHER\\OTHER.EXE * C:\\LORD\\\r\nOther Module\r\n";

// `text` is the report of error `code` and nothing else:
// "Runtime error NNN at XXXX:XXXX." and the line end.
::testing::AssertionResult IsRuntimeReport(std::string_view text, int code, std::string_view line_end = "\n");

}  // namespace harness
