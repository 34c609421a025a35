/*
 * Checks a fatal error's report piece by piece: fixed head, address, line end. The code is padded
 * to three digits, so 5 is looked for as 005.
 */
#include "host_game.h"

#include <cstdio>
#include <regex>

namespace harness {

::testing::AssertionResult IsRuntimeReport(std::string_view text, int code, std::string_view line_end) {
  char head[32];
  std::snprintf(head, sizeof head, "Runtime error %03d at ", code);
  static const std::regex kAddress("[0-9A-F]{4}:[0-9A-F]{4}\\.");
  const std::string_view rest = text.substr(std::min(text.size(), std::string_view(head).size()));
  // The exact length rules out trailing text: with "\n", 10 address characters plus 1 make 11.
  const bool address = rest.size() == 10 + line_end.size() &&
                       std::regex_match(std::string(rest.substr(0, 10)), kAddress) && rest.ends_with(line_end);
  if (text.starts_with(head) && address) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "not the report of " << code << ": \"" << text << "\"";
}

}  // namespace harness
