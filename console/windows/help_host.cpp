/*
 * Supplies the Windows wording for help text as constants and two functions that build their
 * strings on each call, keeping no state.
 */
#include "help_host.h"

namespace dos::help_host {

const std::string_view kStops = "Ctrl-C, Ctrl-Break or closing the console window";

const std::string_view kDriveSetting =
    "  YRK_DRIVE_<letter>=DIR  the folder the DOS game sees as that drive\n"
    "                          (YRK_DRIVE_C=D:\\dosgames for C:), instead of\n"
    "                          the real drive\n";

const std::string_view kCharsetSetting =
    "  YRK_CHARSET=utf8|cp437|ascii  the character set of redirected output\n"
    "                          (a file, a pipe; default cp437, utf8 for a\n"
    "                          UTF-8 LANG); the console shows every character\n";

const std::string_view kPathQuote = "";

const std::string_view kHelpAlias = "/?";

// The letter goes in unchecked and in the case given: 'C' yields "set YRK_DRIVE_C=D:\dosgames",
// without a line end. Wrapping it in a string matters, since a literal plus a char would only
// offset the pointer.
std::string MapDriveExample(char letter) { return "set YRK_DRIVE_" + std::string(1, letter) + "=D:\\dosgames"; }

// The argument is ignored; the line brings its own newline, unlike MapDriveExample.
std::string MoreLine(std::string_view) { return "More in README.txt, beside the programs.\n"; }

}  // namespace dos::help_host
