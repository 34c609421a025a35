// The installer's frame: the main program, the banner, the menu, the two
// directory prompts and quitting.
#include <cctype>
#include <string>

#include "help_host.h"
#include "installer.h"

namespace install {

namespace {

constexpr std::size_t kTestRecordSize = 128;
constexpr int kRetryDelayMs = 3000;
constexpr std::uint8_t kSeparatorChar = 0xF0;
constexpr std::size_t kSeparatorLength = 19;

// A host directory typed at a prompt that no drive letter reaches.
constexpr std::string_view kNotOnADrive =
    "That directory is on no mapped drive, so the DOS game could not find it.";
constexpr std::string_view kHowToMap =
    "Map a drive above it first (export YRK_DRIVE_C=/srv/bbs), then try again.";
// One whose DOS path a DOS program could not open.
constexpr std::string_view kEightDotThree = "DOS names are 8.3 (8 characters, a dot, 3 more): ";
constexpr std::string_view kTooLong = " is too long.";
constexpr std::string_view kNotADosName = " is not one.";
constexpr std::string_view kPlainAscii = "DOS names here are plain ASCII: ";
constexpr std::string_view kEmulatorsDiffer =
    "Each DOS emulator shows other letters its own way: the game might not find it.";
constexpr std::string_view kDeviceBefore = "DOS takes ";
constexpr std::string_view kDeviceAfter = " for a device, as CON, NUL and LPT1 are, with any extension.";
// One whose DOS path names another directory on the way, one that differs
// from it only in case.
constexpr std::string_view kNoPathOfItsOwn = "has no DOS path of its own on drive ";
constexpr std::string_view kRenameOne =
    "DOS does not tell names apart by case: rename one of the two, then try again.";

}  // namespace

// What tells the two directory prompts apart.
struct DirectoryPrompt {
  std::string_view question;
  std::string_view label;
  std::string_view test_file;  // proves the directory right when it opens
  std::string_view failure;    // put before the directory when it does not
};

const DirectoryPrompt kLordPrompt = {
    "Enter the path to you're LORD data files. (eg. C:\\LORD)",
    "LORD Path: ",
    "Player.dat",
    "LORD files not found in ",
};

const DirectoryPrompt kYrkPrompt = {
    "Enter the path where you're Yrk files to. (eg. C:\\LORD\\IGM\\YRK)",
    "YRK Path: ",
    "Yrk.Exe",
    "Yrk files not found in ",
};

Installer::Installer(dos::Console& console, dos::FileSystem& files) : con(console), fs(files) {}

void Installer::Main() {
  LordPath = kDefaultLordPath;
  YrkPath = kDefaultYrkPath;
  InstallMenu();
}

void Installer::WriteBanner() {
  con.ClrScr();
  con.TextColor(dos::LightMagenta);
  con.WriteLine("Yrkhaven v2.1");
  con.TextColor(dos::Green);
  con.WriteLine("=-=-=-=-=-=-=-=-=-=");
  con.WriteLine();
}

void Installer::WriteMenu() {
  auto option = [&](std::string_view key, std::string_view text) {
    con.TextColor(dos::LightGreen);
    con.WriteText(key);
    con.TextColor(dos::Green);
    con.WriteText(text);
  };
  auto directory = [&](const std::string& path) {
    con.TextColor(dos::White);
    con.WriteText("(");
    con.WriteText(path);
    con.WriteLine(")");
  };
  auto separator = [&] {
    con.TextColor(dos::DarkGray);
    con.WriteLine();
    con.WriteText("     ");
    for (std::size_t i = 0; i < kSeparatorLength; ++i) con.WriteChar(kSeparatorChar);
    con.WriteLine();
    con.WriteLine();
  };

  con.WriteLine();
  con.WriteLine();
  option("  L", "] LORD Path ");
  directory(LordPath);
  option("  W", "] Yrkhaven Path ");
  directory(YrkPath);
  separator();
  option("  I", "] Install YRK Now!");
  con.WriteLine();
  option("  U", "] Uninstall YRK Now!");
  con.WriteLine();
  separator();
  option("  Q", "] Quit");
  con.WriteLine();
}

void Installer::InstallMenu() {
  for (;;) {
    WriteBanner();
    WriteMenu();
    bool acted = false;
    while (!acted) {
      // The zero of a key without a character falls through to the default
      // below; its scan code then comes as the next key and counts by value.
      MenuKey = static_cast<char>(con.ReadKey());
      acted = true;
      // One action is one flow: what it held is let go when it is done.
      const dos::FileSystem::HeldForFlow action(fs);
      switch (MenuKey) {
        case 'L': case 'l': EnterLordPath(); break;
        case 'W': case 'w': EnterYrkPath(); break;
        case 'I': case 'i': InstallYrk(); break;
        case 'U': case 'u': UninstallYrk(); break;
        case 'Q': case 'q': QuitInstall();
        default: acted = false; break;
      }
    }
  }
}

void Installer::EnterLordPath() { EnterPath(LordPath, kLordPrompt); }

void Installer::EnterYrkPath() { EnterPath(YrkPath, kYrkPrompt); }

void Installer::EnterPath(std::string& path, const DirectoryPrompt& prompt) {
  for (;;) {
    // Each attempt lets go of the directories it reached: a sysop may try
    // many paths before the right one.
    const dos::FileSystem::HeldForFlow attempt(fs);
    con.ClrScr();
    con.TextColor(dos::LightMagenta);
    con.WriteLine(prompt.question);
    con.WriteLine();
    con.TextColor(dos::White);
    con.WriteText(prompt.label);
    con.TextColor(dos::Yellow);
    std::optional<DirectoryRefusal> refusal = TakePath(path, con.ReadTextLine(kPathCapacity), prompt);
    if (!refusal) return;
    con.WriteLine();
    for (std::size_t i = 0; i < refusal->lines.size(); ++i) {
      con.WriteLine(refusal->lines[i] + (i == 0 && refusal->try_again ? ".. please try again." : ""));
    }
    con.Delay(kRetryDelayMs);
  }
}

std::optional<DirectoryRefusal> Installer::TakePath(std::string& path, const std::string& reply,
                                                    const DirectoryPrompt& prompt) {
  path = reply;
  // A host path is kept as the DOS path it has on its mapped drive, since
  // the DOS game reads what is stored; one that has no such path a DOS
  // program could use is asked for again.
  if (dos::FileSystem::IsHostPath(path)) {
    dos::DosDirectory dos_path = fs.DosDirectoryOf(path);
    if (std::vector<std::string> lines = DosPathRefusal(dos_path); !lines.empty()) return DirectoryRefusal{lines};
    path = dos_path.path.substr(0, kPathCapacity);
  }
  // '/' separates as '\\' does, so it closes a directory as well.
  if (path.empty() || (path.back() != '\\' && path.back() != '/')) path += '\\';
  if (FileOpens(path + std::string(prompt.test_file))) return std::nullopt;
  DirectoryRefusal refusal{{std::string(prompt.failure) + path}, true};
  // The likeliest first failure of all: a drive no setting maps.
  if (const std::string letter = UnmappedDrive(path); !letter.empty()) {
    refusal.lines.push_back("Drive " + letter + ": is not mapped: quit, set YRK_DRIVE_" + letter +
                            " to the directory the DOS game");
    refusal.lines.push_back("sees as " + letter + ":\\ (" + dos::help_host::MapDriveExample(letter[0]) +
                            "), and start again.");
  }
  return refusal;
}

std::string Installer::UnmappedDrive(const std::string& path) {
  if (dos::FileSystem::IsHostPath(path) || path.size() < 2 || path[1] != ':' ||
      !std::isalpha(static_cast<unsigned char>(path[0])) || fs.Resolve(path.substr(0, 2) + "\\").error == 0)
    return "";
  return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(path[0]))));
}

// Says why a typed host directory cannot be stored, if it cannot: the lines
// of the refusal, or none.
std::vector<std::string> Installer::DosPathRefusal(const dos::DosDirectory& dos_path) {
  using Problem = dos::DosDirectory::Problem;
  std::vector<std::string> lines;
  switch (dos_path.problem) {
    case Problem::None: break;
    case Problem::OnNoDrive:
      lines.push_back(std::string(kNotOnADrive));
      lines.push_back(std::string(kHowToMap));
      break;
    case Problem::NameTooLong:
      lines.push_back(std::string(kEightDotThree) + dos_path.name + std::string(kTooLong));
      break;
    case Problem::NameNotDos:
      lines.push_back(std::string(kEightDotThree) + dos_path.name + std::string(kNotADosName));
      break;
    case Problem::NameNotAscii:
      lines.push_back(std::string(kPlainAscii) + dos_path.name + std::string(kNotADosName));
      lines.push_back(std::string(kEmulatorsDiffer));
      break;
    case Problem::DeviceName:
      lines.push_back(std::string(kDeviceBefore) + dos_path.name + std::string(kDeviceAfter));
      break;
    case Problem::TakenByOther:
      lines.push_back(dos_path.directory);
      lines.push_back(std::string(kNoPathOfItsOwn) + dos_path.taken.substr(0, 2) + ", as " + dos_path.taken + " is");
      lines.push_back(dos_path.other);
      lines.push_back(std::string(kRenameOne));
      break;
  }
  return lines;
}

// Whether an existing file opens for reading and writing; any failure, a
// missing directory or refused access included, counts as not found.
bool Installer::FileOpens(const std::string& name) {
  dos::RecordFile file(fs, kTestRecordSize);
  file.Assign(name);
  file.Reset();
  if (con.TakeIoError() != 0) return false;
  file.Close();
  con.CheckIo();
  return true;
}

void Installer::QuitInstall() {
  con.ClrScr();
  con.ExitProgram(0);
}

int Run(dos::Host& host, dos::FileSystem& files) {
  dos::Console console(host, files.Io());
  Installer installer(console, files);
  return dos::RunProgram(console, [&] { installer.Main(); });
}

}  // namespace install
