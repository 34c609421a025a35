// convert, the player-file converter: rewrites YRKUSER.DAT in the current
// directory from the old 93-byte player records into the new 100-byte ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console.h"
#include "files.h"
#include "host.h"

namespace convert {

enum class FieldType { CountedString, Word, Integer, Longint, Boolean };

// One field of a player record as it lies on disk. A counted string's
// capacity is its width less the length byte.
struct Field {
  std::string_view name;
  std::size_t offset;
  std::size_t width;
  FieldType type;
};

inline constexpr std::size_t kOldRecordSize = 93;
inline constexpr std::size_t kNewRecordSize = 100;
// The records the conversion moves in one read and one write.
inline constexpr std::size_t kBlockRecords = 4096;

// The old record, YrkOld. The new record, YrkNew, holds the same fields at
// the same offsets and then the added flags.
inline constexpr Field YrkOldFields[] = {
    {"RealName", 0, 51, FieldType::CountedString},
    {"Handle", 51, 21, FieldType::CountedString},
    {"PlayDate", 72, 2, FieldType::Word},
    {"MCash", 74, 1, FieldType::Boolean},
    {"MCharm", 75, 1, FieldType::Boolean},
    {"FFights", 76, 2, FieldType::Integer},
    {"UFights", 78, 2, FieldType::Integer},
    {"MFairy", 80, 1, FieldType::Boolean},
    {"MBath", 81, 1, FieldType::Boolean},
    {"MSafe", 82, 1, FieldType::Boolean},
    {"MGems", 83, 1, FieldType::Boolean},
    {"Drink", 84, 1, FieldType::Boolean},
    {"Gems", 85, 4, FieldType::Longint},
    {"Gold", 89, 4, FieldType::Longint},
};
inline constexpr Field YrkNewAddedFields[] = {
    {"MHorse", 93, 1, FieldType::Boolean},
    {"Reserved1", 94, 1, FieldType::Boolean},
    {"Reserved2", 95, 1, FieldType::Boolean},
    {"Reserved3", 96, 1, FieldType::Boolean},
    {"Reserved4", 97, 1, FieldType::Boolean},
    {"Reserved5", 98, 1, FieldType::Boolean},
    {"Reserved6", 99, 1, FieldType::Boolean},
};

// Fills a new record (YrkNew, 100 bytes at new_record) from an old one
// (YrkOld, 93 bytes at old_record): counted strings by their length (a
// length above the capacity cut to it, zeros past the length), every other
// field byte for byte, the added flags false.
void FillNew(const std::uint8_t* old_record, std::uint8_t* new_record);

enum class Layout { Old, New };

// What reading a player file as records of one layout shows.
struct Reading {
  long records = 0;           // whole records read
  bool lengths_fit = true;    // every counted-string length within capacity
  long booleans = 0;          // Boolean bytes seen
  long clean_booleans = 0;    // of them, 0 or 1
};

// Adds one record of the given layout (93 or 100 bytes at `record`).
void Observe(Reading& reading, Layout layout, const std::uint8_t* record);

// Which layout a player file of `size` bytes holds, from its two readings.
// See converter.cpp for the rule.
Layout DetectLayout(std::int64_t size, const Reading& as_old, const Reading& as_new);

// The exit statuses of --status beside 0 (the new layout: nothing to do):
// told apart from a usage error (2), every DOS error number and 255.
inline constexpr int kOldLayoutStatus = 10;     // a conversion would run
inline constexpr int kNoPlayerFileStatus = 11;  // missing, empty, or no whole records

// Everything one run of the converter works on.
struct Converter {
  Converter(dos::Console& console, dos::FileSystem& files);

  // The whole run, from binding the two files to replacing the player file.
  void Main();
  // --status: the layout the player file holds and its players, read and
  // never changed; returns the exit status.
  int Status();
  // The conversion loop: every record of YRKUSER.DAT into YRKUSER.NEW, a
  // block of kBlockRecords at a time.
  void ConvertRecords();

  dos::Console& con;
  dos::FileSystem& fs;

  dos::RecordFile UOldFile;
  dos::RecordFile UNewFile;
  // Held from the first open to the end, so that no other run of these
  // tools converts or changes the player file meanwhile.
  dos::FileLock PlayerLock;

 private:
  std::int64_t PlayerFileSize();
  void EndIfInUse();
  // Ends with the report for 4 when the failure of a tested open is that.
  void EndIfStarved(int code);
  // What --status says of the player file; returns the exit status, and
  // sets `opened` when the file opened.
  int PlayerFileStatus(bool& opened);
  Reading ReadAs(Layout layout);
  // The layout of a player file of `size` bytes, as its first records read.
  Layout LayoutOf(std::int64_t size);
  // An empty line, the message, an empty line, and exit status 0.
  [[noreturn]] void EndWithMessage(std::string_view message);
};

// Runs the program on a host and a file system (whose pending I/O error the
// console shares) and returns the exit status.
int Run(dos::Host& host, dos::FileSystem& files);
// The same for --status.
int RunStatus(dos::Host& host, dos::FileSystem& files);

}  // namespace convert
