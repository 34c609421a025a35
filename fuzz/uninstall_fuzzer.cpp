// UninstallYrk on any host file. The input is the host's 3RDPARTY.DAT (long
// lines, stray CR and LF, Ctrl-Z and all), in the directory that Yrk.CFG
// names through drive C.
//
// Holds: the uninstall returns; the host file keeps its name, and nothing
// else (no 3rdparty.cse) is left beside it; the new file is its lines, each
// with CR LF; no line is empty; every line was a line of the input, in
// order; a line holding "Yrk.EXE" is kept only right after a dropped pair;
// and the lines are exactly those that a reference copy loop keeps.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "console.h"
#include "files.h"
#include "fuzz_support.h"
#include "rig.h"
#include "installer.h"

namespace {

constexpr std::size_t kMaxInput = 16384;
constexpr char kHostDir[] = "lord";
constexpr char kHostName[] = "3RDPARTY.DAT";
constexpr char kConfig[] = "C:\\LORD\\\r\nC:\\LORD\\IGM\\YRK\\\r\n";
constexpr std::string_view kProgram = "Yrk.EXE";

// Reads the input as the text-file layer does: a line ends at CR (with an
// LF right after it) or at a bare LF, and Ctrl-Z ends the file.
class Lines {
 public:
  explicit Lines(std::string text) : text_(text.substr(0, text.find('\x1A'))) {}
  bool AtEnd() const { return pos_ >= text_.size(); }
  std::string Read() {
    std::string line;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '\n') break;
      if (c == '\r') {
        if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
        break;
      }
      line += c;
    }
    return line;
  }

 private:
  std::string text_;
  std::size_t pos_ = 0;
};

struct Kept {
  std::string line;
  bool after_pair;  // read right after a dropped pair, untested
};

std::vector<Kept> ReferenceCopy(const std::string& input) {
  std::vector<Kept> kept;
  Lines host(input);
  while (!host.AtEnd()) {
    std::string line = host.Read();
    bool after_pair = false;
    if (line.find(kProgram) != std::string::npos) {
      host.Read();
      line = host.Read();
      after_pair = true;
    }
    if (!line.empty()) kept.push_back({line, after_pair});
  }
  return kept;
}

std::vector<std::string> AllLines(const std::string& input) {
  std::vector<std::string> lines;
  Lines host(input);
  while (!host.AtEnd()) lines.push_back(host.Read());
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  fuzz::ResetScratch();
  const std::string input = fuzz::AsString(data, size);
  std::filesystem::create_directory(kHostDir);
  const std::string host_path = std::string(kHostDir) + "/" + kHostName;
  fuzz::WriteFile(host_path, input);
  fuzz::WriteFile("Yrk.CFG", kConfig);

  dos::DriveMap drives;
  drives.roots['C'] = fuzz::ScratchDir();
  harness::Held<install::Installer> run({}, drives);
  install::Installer& installer = run.program;
  try {
    installer.UninstallYrk();
  } catch (const dos::ProgramEnd&) {
    fuzz::Fail("the uninstall ended the program");
  }
  fuzz::Require(installer.LordPath == "C:\\LORD\\", "LordPath is not the first line of Yrk.CFG");

  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(kHostDir)) {
    names.push_back(entry.path().filename().string());
  }
  fuzz::Require(names.size() == 1 && names[0] == kHostName, "files other than the host file are left beside it");

  const std::string result = fuzz::ReadFile(host_path).value_or("");
  const std::vector<std::string> lines = AllLines(input);
  if (std::none_of(lines.begin(), lines.end(),
                   [](const std::string& line) { return line.find(kProgram) != std::string::npos; })) {
    fuzz::Require(result == input, "a host file that names the program nowhere was written");
    return 0;
  }
  std::vector<std::string> written;
  for (std::size_t pos = 0; pos < result.size();) {
    const std::size_t end = result.find("\r\n", pos);
    fuzz::Require(end != std::string::npos, "the new host file does not end with CR LF");
    const std::string line = result.substr(pos, end - pos);
    fuzz::Require(line.find_first_of("\r\n\x1A") == std::string::npos, "a written line holds CR, LF or Ctrl-Z");
    written.push_back(line);
    pos = end + 2;
  }

  std::size_t next = 0;
  for (const std::string& line : written) {
    fuzz::Require(!line.empty(), "an empty line was written");
    while (next < lines.size() && lines[next] != line) ++next;
    fuzz::Require(next < lines.size(), "a written line is not a line of the input, in order");
    ++next;
  }

  const std::vector<Kept> expected = ReferenceCopy(input);
  fuzz::Require(expected.size() == written.size(), "the number of lines kept differs from the reference");
  for (std::size_t i = 0; i < written.size(); ++i) {
    fuzz::Require(written[i] == expected[i].line, "a kept line differs from the reference");
    if (written[i].find(kProgram) != std::string::npos) {
      fuzz::Require(expected[i].after_pair, "a line holding Yrk.EXE was kept although it was tested");
    }
  }
  return 0;
}
