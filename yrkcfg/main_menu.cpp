// The editor's frame: the main program, the screen header and the main menu.
#include <string>

#include "colour_writer.h"
#include "editor.h"

namespace yrkcfg {

namespace {

constexpr char kCorner = '\xFE';
constexpr char kRule = '\xC4';
constexpr char kSide = '\xB3';
constexpr int kRuleLength = 73;

// Gives 75 columns: one corner, 73 rule characters, one corner. The CP437 characters are single
// bytes, so the string's length is also its width on screen.
std::string BoxRule() { return std::string(1, kCorner) + std::string(kRuleLength, kRule) + kCorner; }

// Who asked for the items to be configurable.
constexpr std::string_view kAcknowledgement[] = {
    "   `2Many thanks to the night caller from The Lantern Room BBS, who asked",
    "   that the items of `0Yrkhaven `2be made configurable by the sysop.",
    "   This editor is the answer to that request.",
};

}  // namespace

Editor::Editor(dos::Console& console, dos::FileSystem& files)
    : con(console),
      fs(files),
      WFile(files, kNameRecordSize),
      AFile(files, kNameRecordSize),
      RFile(files, kRouletteRecordSize) {}

void Editor::WriteHeader(std::string_view Menu) {
  con.ClrScr();
  dos::cwriteLn(con, " `8" + BoxRule());
  dos::Cwrite(con, std::string(" ") + kSide);
  // Two blanks, the 15 characters of the title and 56 blanks fill the 73 columns between the
  // sides; the colour code takes no column. A change to the title or to kRuleLength needs another
  // count of blanks.
  dos::Cwrite(con, "  `$Yrkhaven Editor" + std::string(56, ' '));
  dos::cwriteLn(con, std::string("`8") + kSide);
  dos::cwriteLn(con, " " + BoxRule());
  dos::cwriteLn(con, "");
  dos::cwriteLn(con, "   `@" + std::string(Menu));
  dos::cwriteLn(con, "");
}

// Each pass redraws the whole menu, so an editor that returns, or a key with no meaning here,
// leads back to a fresh screen.
void Editor::MainMenu() {
  bool Done = false;
  while (!Done) {
    WriteHeader("Main Menu");
    dos::cwriteLn(con, "   `0W`2:  Weapons Editor");
    dos::cwriteLn(con, "   `0A`2:  Armour Editor");
    dos::cwriteLn(con, "   `0R`2:  Roulette Editor");
    dos::cwriteLn(con, "");
    dos::cwriteLn(con, "   `0Q`2:  Quit & Save");
    dos::cwriteLn(con, "");
    dos::cwriteLn(con, "   `0X`2:  Exit NO Save");
    for (int i = 0; i < 3; ++i) dos::cwriteLn(con, "");
    for (std::string_view line : kAcknowledgement) dos::cwriteLn(con, line);

    char Option = static_cast<char>(con.ReadKey());
    switch (Option) {
      case 'W': case 'w': WeaponEdit(); break;
      case 'A': case 'a': ArmourEdit(); break;
      case 'R': case 'r': RouletteEdit(); break;
      case 'Q': case 'q':
        // The editors change only the tables in memory; Q writes them out through this call, and X
        // differs by skipping it.
        SaveDataFiles();
        Done = true;
        break;
      case 'X': case 'x': Done = true; break;
      default: break;
    }
  }
}

// The tables have to be loaded before the menu opens the editors that show them. The empty title
// puts up the frame alone for the time of the load.
void Editor::Main() {
  WriteHeader("");
  ReadDataFile();
  MainMenu();
  con.ClrScr();
  NameBeforeReport(Unsaved);
  dos::cwriteLn(con, "`2All done.  See ya later.");
  dos::cwriteLn(con, "");
  // Keeps the colour of the farewell line from carrying over to what is printed after it.
  con.TextColor(dos::LightGray);
  con.NormVideo();
}

int Run(dos::Host& host, dos::FileSystem& files) {
  dos::Console console(host, files.Io());
  Editor editor(console, files);
  // The lambda holds editor by reference, which is valid as long as it runs before RunProgram
  // returns.
  return dos::RunProgram(console, [&] { editor.Main(); });
}

}  // namespace yrkcfg
