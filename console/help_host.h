// The parts of --help that differ between hosts: how a program is stopped
// from outside, what a drive letter is, what the character-set setting
// governs, how a DOS path is quoted in an example, which arguments ask for
// help, and where to read more.
#pragma once

#include <string>
#include <string_view>

namespace dos::help_host {

// The ways of stopping a program that end it with status 255.
extern const std::string_view kStops;
// The YRK_DRIVE_<letter> and YRK_CHARSET lines of the environment section
// (on a Windows console the cells are Unicode: the setting is for output
// that is redirected).
extern const std::string_view kDriveSetting;
extern const std::string_view kCharsetSetting;
// What quotes a DOS path in an example command line: a POSIX shell takes a
// backslash as an escape, cmd does not.
extern const std::string_view kPathQuote;
// An argument that asks for help as --help does ("/?"), or empty.
extern const std::string_view kHelpAlias;
// The command that maps drive `letter` in the host's shell, with an example
// directory ("export YRK_DRIVE_C=/srv/bbs"), for the lines that say so.
std::string MapDriveExample(char letter);
// The closing line of --help, for the manual page named `manual`.
std::string MoreLine(std::string_view manual);

}  // namespace dos::help_host
