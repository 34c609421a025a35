/*
 * Builds a child's environment from the test's own: the variables a test must state itself are
 * dropped first, then the given settings are added, so a setting may bring back a dropped name
 * such as TERM.
 */
#include "program.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "program_host.h"

namespace harness {

namespace {

// Names are compared without case: Windows keeps them so.
bool StartsWith(std::string_view entry, std::string_view prefix) {
  return entry.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), entry.begin(), [](char a, char b) {
           return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
         });
}

bool IsVariable(std::string_view entry, std::string_view name) {
  // The length check keeps the index in range, and the '=' keeps LANG from matching LANGUAGE=en.
  return entry.size() > name.size() && StartsWith(entry, name) && entry[name.size()] == '=';
}

bool StatedByTheTest(std::string_view entry) {
  return IsVariable(entry, "LANG") || IsVariable(entry, "LANGUAGE") || IsVariable(entry, "TERM") ||
         StartsWith(entry, "LC_") || StartsWith(entry, "TMUX") || StartsWith(entry, "YRK_");
}

}  // namespace

std::vector<std::string> ChildEnvironment(const Environment& settings) {
  std::vector<std::string> env = host::OwnEnvironment();
  std::erase_if(env, StatedByTheTest);
  for (const auto& [name, value] : settings) {
    // Earlier entries of the name go first, so TERM=a followed by TERM=b leaves only TERM=b.
    std::erase_if(env, [&name = name](const std::string& entry) { return IsVariable(entry, name); });
    env.push_back(name + "=" + value);
  }
  return env;
}

}  // namespace harness
