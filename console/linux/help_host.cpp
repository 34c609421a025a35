/*
 * Supplies the Linux wording for help text: fixed fragments, plus two functions that build a line
 * around the caller's drive letter or manual name.
 */
#include "help_host.h"

namespace dos::help_host {

const std::string_view kStops = "Ctrl-C, SIGINT, SIGTERM, SIGHUP or another\n       signal that would end it";

const std::string_view kDriveSetting =
    "  YRK_DRIVE_<letter>=DIR  the host directory of a DOS drive (YRK_DRIVE_C for\n"
    "                          C:), for DOS paths typed or given as DIR\n";

const std::string_view kCharsetSetting =
    "  YRK_CHARSET=utf8|cp437|ascii  the terminal's character set for the\n"
    "                          screens (default: from the locale)\n";

const std::string_view kPathQuote = "'";

const std::string_view kHelpAlias = "";

// The letter becomes a one-character string first, as adding a char to a literal would only move
// its pointer; 'C' gives export YRK_DRIVE_C=/srv/bbs.
std::string MapDriveExample(char letter) { return "export YRK_DRIVE_" + std::string(1, letter) + "=/srv/bbs"; }

// The view is copied because a literal and a string_view cannot be joined with +.
std::string MoreLine(std::string_view manual) { return "The manual: man " + std::string(manual) + "\n"; }

}  // namespace dos::help_host
