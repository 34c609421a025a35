// The registration of the module in the host game's module list, and its
// removal.
#include <algorithm>
#include <string>

#include "installer.h"

namespace install {

namespace {

constexpr std::string_view kHostFileInstall = "3rdParty.Dat";
constexpr std::string_view kHostFileUninstall = "3rdparty.dat";
constexpr std::string_view kTempFile = "3rdparty.cse";
constexpr std::string_view kConfigInstall = "Yrk.Cfg";
constexpr std::string_view kConfigUninstall = "Yrk.CFG";

// What marks a registration line; the line after it is the module's name.
constexpr std::string_view kProgram = "Yrk.EXE";
constexpr std::string_view kModuleName = "Yrkhaven";

constexpr int kInstalledDelayMs = 3000;
constexpr int kUninstalledDelayMs = 2000;

// The temporary file of an uninstall that ends before the file has taken
// the host file's place is removed: the host file is still whole, and the
// half-copy would only confuse the next run.
class TemporaryFile {
 public:
  TemporaryFile(dos::FileSystem& fs, std::string name) : fs_(fs), name_(std::move(name)) {}
  ~TemporaryFile() {
    if (!used_) dos::Erase(fs_, name_);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  void Used() { used_ = true; }

 private:
  dos::FileSystem& fs_;
  std::string name_;
  bool used_ = false;
};

}  // namespace

int PosFrom(int Start, std::string_view Pattern, std::string_view Line) {
  std::size_t from = static_cast<std::size_t>(std::max(Start, 1)) - 1;
  if (Pattern.empty() || from >= Line.size()) return 0;
  std::size_t at = Line.find(Pattern, from);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

void Installer::InstallYrk() {
  dos::TextFile host(fs);
  host.Assign(LordPath + std::string(kHostFileInstall));
  host.Append();
  if (con.TakeIoError() != 0) {
    con.WriteLine();
    con.WriteLine(LordPath + "3RDPARTY.DAT not found.  Check Lord Path.");
    con.WriteLine();
    con.WriteLine("Program Terminated with an Error...");
    con.ExitProgram(0);
  }
  // A last line without its line end gets one, so the registration starts a
  // line of its own instead of joining another module's line.
  if (host.EndsMidLine()) {
    host.WriteLine("");
    con.CheckIo();
  }
  host.WriteLine(YrkPath + std::string(kProgram) + " * " + LordPath);
  con.CheckIo();
  host.WriteLine(std::string(kModuleName));
  con.CheckIo();
  host.Close();
  con.CheckIo();

  con.WriteLine();
  con.WriteLine("Yrk has been installed into the LORD 3rdparty.dat file.");
  con.Delay(kInstalledDelayMs);

  dos::TextFile config(fs);
  config.Assign(std::string(kConfigInstall));
  config.Rewrite();
  con.CheckIo();
  config.WriteLine(LordPath);
  con.CheckIo();
  config.WriteLine(YrkPath);
  con.CheckIo();
  config.Close();
  con.CheckIo();
}

void Installer::UninstallYrk() {
  dos::TextFile config(fs);
  config.Assign(std::string(kConfigUninstall));
  config.Reset();
  if (con.TakeIoError() != 0) {
    con.WriteLine();
    con.WriteLine("YRK.CFG not found.  Can't uninstall.  Edit 3RDPARTY.DAT manually to remove.");
    con.WriteLine();
    con.ExitProgram(0);
  }
  LordPath = config.ReadLine().substr(0, kPathCapacity);
  con.CheckIo();
  config.Close();
  con.CheckIo();

  const std::string host_name = LordPath + std::string(kHostFileUninstall);
  const std::string temp_name = LordPath + std::string(kTempFile);
  dos::TextFile host(fs);
  host.Assign(host_name);
  host.Reset();
  if (con.TakeIoError() != 0) {
    con.WriteLine();
    con.WriteLine("3RDPARTY.DAT not found.  Can't uninstall.");
    con.WriteLine();
    con.ExitProgram(0);
  }
  TemporaryFile cleanup(fs, temp_name);
  dos::TextFile temp(fs);
  temp.Assign(temp_name);
  temp.Rewrite();
  con.CheckIo();

  // Lines come whole, whatever their length, so a long line is searched in
  // full and copied uncut.
  for (;;) {
    bool end = host.Eof();
    con.CheckIo();
    if (end) break;
    std::string line = host.ReadLine();
    con.CheckIo();
    if (PosFrom(1, kProgram, line) > 0) {
      host.ReadLine();
      con.CheckIo();
      line = host.ReadLine();
      con.CheckIo();
    }
    if (!line.empty()) {
      temp.WriteLine(line);
      con.CheckIo();
    }
  }
  host.Close();
  con.CheckIo();
  temp.Close();
  con.CheckIo();
  // One atomic step: the host file holds either its old or its new content
  // at every moment, and keeps its own name and permissions.
  dos::Replace(fs, temp_name, host_name);
  con.CheckIo();
  cleanup.Used();

  con.WriteLine();
  con.WriteLine("If Yrk was in there, its not anymore...");
  con.Delay(kUninstalledDelayMs);
}

}  // namespace install
