// The registration of the module in the host game's module list, and its
// removal.
#include <algorithm>
#include <string>

#include "installer.h"

namespace install {

namespace {

constexpr std::string_view kHostFileInstall = "3rdParty.Dat";
constexpr std::string_view kHostFileUninstall = "3rdparty.dat";

// A registration line is kProgram's directory, this, and the LORD
// directory; the line after it is the module's name.
constexpr std::string_view kProgramEnd = "Yrk.EXE * ";
constexpr std::string_view kModuleName = "Yrkhaven";

constexpr int kInstalledDelayMs = 3000;
constexpr int kUninstalledDelayMs = 2000;

// Host file lines are read and copied in pieces of this many characters, so
// that no line, however long, makes memory grow.
constexpr std::size_t kPiece = 4096;

// The temporary file of an uninstall that ends before the file has taken
// the host file's place is removed (only the file this run made): the host
// file is still whole, and the half-copy would only confuse the next run.
class TemporaryFile {
 public:
  explicit TemporaryFile(dos::TextFile& file) : file_(file) {}
  ~TemporaryFile() {
    if (!used_) file_.RemoveMade();
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  void Used() { used_ = true; }

 private:
  dos::TextFile& file_;
  bool used_ = false;
};

}  // namespace

int PosFrom(int Start, std::string_view Pattern, std::string_view Line) {
  std::size_t from = static_cast<std::size_t>(std::max(Start, 1)) - 1;
  if (Pattern.empty() || from >= Line.size()) return 0;
  std::size_t at = Line.find(Pattern, from);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

// Takes the host file's lock for a whole install or uninstall; another run
// holding it ends this one with its plain line and the report for 5, before
// anything is changed. A host file that is missing or cannot be opened is
// left to the flow's own tested open.
void Installer::LockHostFile(dos::FileLock& lock, const std::string& name) {
  if (lock.Take(name) != dos::FileLock::State::Busy) return;
  if (command != nullptr) EndRefused(dos::InUseMessage(name), dos::kAccessDenied);
  con.WriteLine();
  con.EndInUse(name);
}

std::string Installer::HostFileShown() const { return LordPath + std::string(kHostFile); }

std::vector<std::string> Installer::ScratchFiles() const {
  return {LordPath + std::string(kTempFile), LordPath + dos::ScratchNameOf(std::string(kHostFile)),
          dos::ScratchNameOf(std::string(kConfigInstall))};
}

// Under the host file's lock, so never a scratch file another run is
// filling: it holds that lock until its file has taken its place.
void Installer::RemoveLeftovers() {
  for (const std::string& name : ScratchFiles()) dos::RemoveLeftover(fs, name);
}

void Installer::Wait(int ms) {
  if (command == nullptr) con.Delay(ms);
}

void Installer::Refuse(const std::vector<std::string>& lines) {
  if (command == nullptr) {
    for (const std::string& line : lines) con.WriteLine(line);
    con.ExitProgram(0);
  }
  // The lines may quote Yrk.CFG, the host file or the arguments.
  for (const std::string& line : lines) {
    if (!line.empty()) command->refusals << con.PlainForm(line) << "\n";
  }
  command->refusals.flush();
  con.ExitProgram(command->refused_status);
}

void Installer::EndRefused(const std::string& line, int code, unsigned at) {
  command->refusals << con.PlainForm(line) << "\n";
  command->refusals.flush();
  fs.Io().Fail(code);
  con.CheckIo(at);
  con.ExitProgram(code);
}

// Reads the host file line by line (in pieces, as the uninstall copies it),
// looking for what an uninstall would remove.
Registrations Installer::CountRegistrations(const std::string& host_name, const dos::FileLock* lock) {
  Registrations found;
  dos::TextFile host(fs);
  host.Assign(host_name);
  auto reset = [&] {
    if (lock != nullptr) {
      host.Reset(*lock);
    } else {
      host.Reset();
    }
  };
  reset();
  if ((found.error = con.TakeIoError()) != 0) return found;
  found.found = true;
  // A file that names the program nowhere holds nothing of it: one search
  // over large reads tells, and only a file that does is read line by line.
  const bool named = host.Holds(kProgram);
  con.CheckIo();
  if (!named) {
    host.Close();
    con.CheckIo();
    return found;
  }
  reset();
  con.CheckIo();
  const std::string registration = RegistrationLine();
  const RegistrationKeys keys{KeyOf(YrkPath, LordPath), KeyOf(LordPath)};
  bool after_registration = false;  // the line before was this registration
  for (;;) {
    // Lines that do not name the program count for nothing, unless one is
    // the name line after a registration.
    if (!after_registration) {
      const bool skipped = !host.ReadWrittenLines(kProgram).empty();
      con.CheckIo();
      if (skipped) continue;
    }
    bool end = host.Eof();
    con.CheckIo();
    if (end) break;
    std::string line;  // the line's start, enough to compare it with the registration
    std::string carry;
    bool names = false;
    for (bool ended = false; !ended;) {
      std::string piece = host.ReadPiece(kPiece, &ended);
      con.CheckIo();
      std::string window = carry + piece;
      names = names || PosFrom(1, kProgram, window) > 0;
      carry = window.substr(window.size() - std::min(window.size(), kProgram.size() - 1));
      if (line.size() <= registration.size()) line += piece;
    }
    if (after_registration && line == kModuleName) ++found.same;
    after_registration = RegistersThese(line, keys);
    if (const std::size_t at = line.find(kProgramEnd); names && at != std::string::npos) {
      found.programs.push_back(line.substr(0, std::min(at, kPathCapacity)));
    }
    if (names) ++found.lines;
    if (names && !after_registration && !found.other) found.other = line.substr(0, 2 * kPathCapacity + kProgramEnd.size());
  }
  host.Close();
  con.CheckIo();
  return found;
}

std::string Installer::RegistrationLine() const { return YrkPath + std::string(kProgramEnd) + LordPath; }

// Whether a host file line is the registration of these directories, in
// whatever spelling of them DOS takes, followed as the game follows them
// from its own directory.
bool Installer::RegistersThese(std::string_view line, const RegistrationKeys& keys) {
  const std::size_t at = line.find(kProgramEnd);
  if (at == std::string_view::npos) return false;
  return KeyOf(std::string(line.substr(0, at)), LordPath) == keys.module &&
         KeyOf(std::string(line.substr(at + kProgramEnd.size())), LordPath) == keys.lord;
}

// Whether Yrk.Cfg holds these directories as its two lines, as an install
// of them writes it, in whatever spelling leads to them from here.
bool Installer::ConfigHolds() {
  dos::TextFile config(fs);
  config.Assign(std::string(kConfigInstall));
  config.Reset();
  if (con.TakeIoError() != 0) return false;
  std::string first = config.ReadLine(kPiece);
  std::string second = config.ReadLine(kPiece);
  bool end = config.Eof();
  bool holds = con.TakeIoError() == 0 && end && KeyOf(first) == KeyOf(LordPath) && KeyOf(second) == KeyOf(YrkPath);
  config.Close();
  con.TakeIoError();
  return holds;
}

// Ends the run with the report of the create that would fail, before
// anything is written; a command names the file on its refusal stream.
void Installer::CheckConfigWritable() {
  const int code = dos::MayCreate(fs, std::string(kConfigInstall));
  if (code == 0) return;
  if (command != nullptr) {
    std::string line = dos::RefusedMessage(fs, std::string(kConfigInstall));
    EndRefused(line.empty() ? std::string(kConfigInstall) + " cannot be written: it is no regular file." : line, code);
  }
  // One whose owner could not be kept is named, and whom to run as.
  if (std::string line = dos::OwnerMessage(fs, std::string(kConfigInstall)); !line.empty()) {
    con.WriteLine();
    con.WriteLine(line);
  }
  fs.Io().Fail(code);
  con.CheckIo();
}

void Installer::WriteConfig() {
  CheckConfigWritable();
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

void Installer::InstallYrk() {
  const std::string host_name = LordPath + std::string(kHostFileInstall);
  dos::FileLock lock(fs);
  LockHostFile(lock, host_name);
  RemoveLeftovers();
  // A command installs once: a host file that holds these directories'
  // registration is left alone, and only a Yrk.Cfg that says otherwise is
  // written again. One that registers the module from other directories is
  // not given a second module entry: the operator says which one stays.
  const Registrations found = command != nullptr ? CountRegistrations(host_name, &lock) : Registrations{};
  if (found.same > 0) {
    if (ConfigHolds()) {
      con.WriteLine("Yrk is already installed in " + HostFileShown() + "; nothing changed.");
      return;
    }
    WriteConfig();
    con.WriteLine("Yrk is already installed in " + HostFileShown() + "; Yrk.Cfg written.");
    return;
  }
  if (found.other) {
    Refuse({HostFileShown() + " already registers Yrk from other directories:", "  " + *found.other,
            "Run --uninstall first, then --install again."});
  }
  // The registration goes into a copy of the host file that takes its place
  // at the close; Yrk.Cfg is written (and on the disk) before that, so an
  // end at any moment leaves at worst a Yrk.Cfg without a registration,
  // which the next install completes, never a registration no uninstall
  // finds.
  dos::TextFile host(fs);
  host.Assign(host_name);
  host.Append(&lock);
  if (int code = con.TakeIoError()) {
    // The copy is made as the file opens: a disk too full for it is a
    // failing write, reported as the writes after it are, not a missing file.
    if (code == dos::kDiskWriteError) {
      fs.Io().Fail(code);
      con.CheckIo();
    }
    std::string line = code == dos::kAccessDenied ? dos::OwnerMessage(fs, host_name) : "";
    if (line.empty()) line = HostFileShown() + " not found.  Check Lord Path.";
    Refuse({"", line, "", "Program Terminated with an Error..."});
  }
  WriteConfig();
  // A last line without its line end gets one, so the registration starts a
  // line of its own instead of joining another module's line.
  if (host.EndsMidLine()) {
    host.WriteLine("");
    con.CheckIo();
  }
  host.WriteLine(RegistrationLine());
  con.CheckIo();
  host.WriteLine(std::string(kModuleName));
  con.CheckIo();
  host.Close();
  con.CheckIo();

  // A command's line names the host file, so that the logs of several
  // boards can be told apart.
  if (command != nullptr) {
    con.WriteLine("Yrk has been installed into " + HostFileShown() + "; Yrk.Cfg written.");
  } else {
    con.WriteLine();
    con.WriteLine("Yrk has been installed into the LORD 3rdparty.dat file.");
  }
  Wait(kInstalledDelayMs);
}

void Installer::UninstallYrk() {
  dos::TextFile config(fs);
  config.Assign(std::string(kConfigUninstall));
  config.Reset();
  if (con.TakeIoError() != 0) {
    Refuse({"", "YRK.CFG not found.  Can't uninstall.  Edit 3RDPARTY.DAT manually to remove.", ""});
  }
  LordPath = config.ReadLine(kPathCapacity);
  con.CheckIo();
  // Whoever may change Yrk.CFG chooses the directory: it leads only to what
  // they control.
  dos::BoundWalks bound(fs, config);
  config.Close();
  con.CheckIo();

  const std::string host_name = LordPath + std::string(kHostFileUninstall);
  dos::FileLock lock(fs);
  LockHostFile(lock, host_name);
  RemoveLeftovers();
  // A command changes nothing where nothing is registered, and takes out
  // every registration: one pass leaves the second of two in a row. (A
  // host file that does not open is refused as U refuses it.)
  if (command != nullptr) {
    // Each pass takes out every registration it meets but the second of two
    // in a row, which it copies untested; another pass over the host file
    // it put in the old one's place (the lock taken again on it) takes that.
    Removal pass = RemoveRegistrations(host_name, lock);
    if (!pass.removed) {
      con.WriteLine("Yrk is not installed in " + HostFileShown() + "; nothing changed.");
      return;
    }
    for (int left = pass.left; left > 0; left = pass.left) {
      lock.Release();
      LockHostFile(lock, host_name);
      pass = RemoveRegistrations(host_name, lock);
      if (!pass.removed || pass.left >= left) break;
    }
    con.WriteLine("If Yrk was in there, its not anymore...");
    con.WriteLine("Yrk's registration was removed from " + HostFileShown() + ".");
    return;
  }
  RemoveRegistrations(host_name, lock);
  con.WriteLine();
  con.WriteLine("If Yrk was in there, its not anymore...");
  Wait(kUninstalledDelayMs);
  // A stop that came once the host file was rewritten ends the run as done,
  // the line above saying so: a change is never reported as a stop.
  if (con.BreakPending()) con.ExitProgram(0);
}

// The host file is read once, through the lock's own handle: the file the
// copy is made from is the one whose owner and permissions the copy takes,
// and the one its name must still name when the copy takes its place.
// Nothing is written before the first line to leave out: a host file that
// names the program nowhere is left as it is, with no copy made. The lines
// before that one, where each was as the copy writes it, are copied at once
// from the host file; where one was not, the copy starts over from the
// first line.
Removal Installer::RemoveRegistrations(const std::string& host_name, const dos::FileLock& lock) {
  const std::string temp_name = LordPath + std::string(kTempFile);
  dos::TextFile host(fs);
  host.Assign(host_name);
  host.Reset(lock);
  if (con.TakeIoError() != 0) Refuse({"", "3RDPARTY.DAT not found.  Can't uninstall.", ""});
  // A copy line by line would write out every hole as zero bytes.
  if (lock.Hollow()) Refuse({"", dos::HollowMessage(HostFileShown()), ""});
  // A copy that could not be given the host file's owner is refused before
  // a line of it is written.
  if (std::string line = dos::OwnerMessage(fs, host_name); !line.empty()) {
    if (command != nullptr) EndRefused(line, dos::kAccessDenied);
    con.WriteLine();
    con.WriteLine(line);
    fs.Io().Fail(dos::kAccessDenied);
    con.CheckIo();
  }
  dos::TextFile temp(fs);
  TemporaryFile cleanup(temp);
  temp.Assign(temp_name);
  Removal result;
  bool copying = false;         // the copy is begun: every line read goes into it
  bool as_written = true;       // until then, every line was as the copy writes it
  std::uint64_t unchanged = 0;  // and these are their bytes
  auto begin_copy = [&](std::uint64_t copied) {
    temp.Rewrite(dos::Creation::Scratch);
    con.CheckIo();
    if (copied > 0) {
      temp.WriteCopy(host, copied);
      con.CheckIo();
    }
    copying = true;
  };
  // One line, in pieces; a tested line that holds the program's name
  // anywhere (also across two pieces) is not copied, and the result says so.
  auto copy_line = [&](bool tested) {
    const std::uint64_t start = copying ? temp.Written() : 0;
    std::string carry;  // the end of the pieces before, for a name across two
    bool named = false;
    for (bool ended = false; !ended;) {
      std::string piece = host.ReadPiece(kPiece, &ended);
      con.CheckIo();
      if (!named) {
        std::string window = carry + piece;
        named = PosFrom(1, kProgram, window) > 0;
        carry = window.substr(window.size() - std::min(window.size(), kProgram.size() - 1));
        if (named && tested && copying) {
          temp.CutTo(start);
          con.CheckIo();
        }
      }
      if ((named && tested) || !copying) continue;
      if (!ended) {
        temp.WriteText(piece);
      } else if (!piece.empty() || temp.Written() > start) {
        temp.WriteLine(piece);  // no empty line is written
      }
      con.CheckIo();
    }
    if (named && !tested) ++result.left;
    return named && tested;
  };
  std::uint64_t chunk = host.ChunksRead();
  for (;;) {
    // Once a chunk: a stop asked for during the copy leaves the host file as
    // it was (the copy goes with the run).
    if (host.ChunksRead() != chunk) {
      chunk = host.ChunksRead();
      con.PollBreak();
    }
    std::string_view lines = host.ReadWrittenLines(kProgram);
    con.CheckIo();
    if (!lines.empty()) {
      if (copying) {
        temp.WriteText(lines);
        con.CheckIo();
      } else {
        unchanged += lines.size();
      }
      continue;
    }
    bool end = host.Eof();
    con.CheckIo();
    if (end) break;
    if (!copy_line(true)) {
      as_written = false;
      continue;
    }
    if (!copying) {
      if (!as_written) {
        host.Reset(lock);
        con.CheckIo();
        begin_copy(0);
        continue;
      }
      begin_copy(unchanged);
    }
    result.removed = true;
    // The registration's name line goes with it.
    host.ReadLine(0);
    con.CheckIo();
    // The line after the name line is copied untested, as the DOS installer
    // did (it read that line into the buffer and wrote it straight out):
    // the host file comes out as it always has, so a registration right
    // after another one stays until the next uninstall.
    copy_line(false);
  }
  host.Close();
  con.CheckIo();
  if (!copying) return result;
  temp.Close();
  con.CheckIo();
  con.PollBreak();
  // One atomic step: the host file holds either its old or its new content
  // at every moment, and keeps its own name and permissions.
  dos::Replace(fs, temp_name, host_name, &lock);
  con.CheckIo();
  cleanup.Used();
  return result;
}

}  // namespace install
