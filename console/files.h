// The DOS file system on either host, Linux or Windows: DOS paths resolved
// without regard to case, drive letters mapped to host directories, host
// failures turned into DOS error numbers, and the record-file and text-file
// operations the programs use. Every operation reports failure through the pending I/O error;
// nothing here throws or prints.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host_files.h"
#include "ioerror.h"

namespace dos {

// Drive letters to host directories. From the environment: YRK_DRIVE_C=/srv/bbs
// makes C:\ the host directory /srv/bbs (likewise for every letter A to Z).
// A drive without a directory does not exist: its paths are not found (3).
struct DriveMap {
  std::map<char, std::string> roots;  // upper-case letter -> host directory
  static DriveMap FromEnvironment();
};

// Test-only: make the N-th file operation (counted from 1 over every
// operation of every file of one FileSystem) fail with a chosen DOS error.
// The failing operation touches nothing on disk. A failing open (Reset,
// Rewrite, Append) and a failing Close leave the file closed, as a real
// failure of them does.
// `before`, when set, runs just before operation `before_at`: what another
// process might do at that moment.
struct FaultPlan {
  long fail_at = 0;  // 0: never
  int code = 0;
  long count = 0;    // operations seen so far
  long before_at = 0;
  std::function<void()> before{};
};

struct Resolved {
  int error = 0;          // 0, or the DOS error number
  std::string host_path;  // the host path, existing names in their own case
  // The directory that holds the path's last name, as the run holds it, and
  // that name in it ("." for a path that names a directory).
  hostfs::DirectoryHandle dir;
  std::string name;
};

// See FileSystem::DosDirectoryOf.
struct DosDirectory {
  enum class Problem {
    None,
    OnNoDrive,     // no mapped drive holds it
    NameTooLong,   // `name` has more than 8 characters, or more than 3 after its dot
    NameNotDos,    // `name` holds a character or a second dot DOS refuses
    NameNotAscii,  // `name` holds a byte above 0x7F
    DeviceName,    // `name` is a DOS device's (CON, LPT1, ...), with any extension
    TakenByOther,  // `taken` names the host directory `other` instead of `directory`
  };
  Problem problem = Problem::None;
  std::string path;       // the DOS path ("C:\LORD\"), empty on no drive
  std::string name;       // the name at fault, as the host spells it
  std::string taken;      // the DOS path up to the directory at fault ("C:\LORD\")
  std::string directory;  // that directory, the one the typed path goes through
  std::string other;      // the host directory that takes its DOS path
};

class FileSystem {
 public:
  explicit FileSystem(IoStatus& io, DriveMap drives = DriveMap::FromEnvironment());
  // The scratch files this run made that never took their place are
  // removed (each only while its name still names it).
  ~FileSystem();
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  IoStatus& Io() { return io_; }
  FaultPlan& Faults() { return faults_; }

  // Resolves a DOS path component by component without regard to case; '\'
  // and '/' both separate. Forms:
  //   "C:\LORD\X"  from the host directory of drive C:
  //   "C:X"        also from the drive's directory (there is no current
  //                directory per drive)
  //   "\LORD\X"    from the root of the current drive: the directory of the
  //                mapped drive that holds the working directory, else "/"
  //   "/srv/x"     a host path (where IsHostPath; else as "\srv\x")
  //   "LORD\X"     from the working directory (the result stays relative)
  // Where several entries match without regard to case, the first in byte
  // order is taken, whatever case the name is spelt in, so every spelling
  // names the same file. ".." above a drive's root (or the host root, or
  // the current drive's root for a relative path) stays at the root. A final
  // component that does not exist is kept as given, so the path can be
  // created; a trailing separator makes the path name a directory. Errors: 3
  // for an unmapped drive, a missing or non-directory intermediate
  // component, an empty component in the middle, a NUL byte, or a name
  // longer than the host allows; 2 for an empty path; 5 for another user's
  // link on the way.
  // Each directory on the way is opened the first time the run reaches it
  // and then held under the host path it was reached by, for the whole run
  // or until the flow that reached it first ends (HeldForFlow): every later
  // name looked up there is looked up in that very directory, whatever has
  // been renamed or swapped since.
  Resolved Resolve(const std::string& dos_path) const;

  // Whether a typed path is the host's own ("/srv/x" on Linux), not a DOS
  // path; on Windows, where host paths are DOS paths, none is.
  static bool IsHostPath(const std::string& path);

  // The DOS path of a host directory ("/srv/bbs/lord/" -> "C:\LORD\") on
  // the mapped drive that holds it (the deepest where several do), with its
  // names in upper case as DOS shows them and a closing backslash; empty
  // when no mapped drive holds it. Links in either path are resolved first
  // where the directory exists, by the walk every path takes (trusted links
  // only); where that finds no drive, or another user's link stops it, the
  // paths are compared as written.
  std::string DosPathOf(const std::string& host_directory) const;

  // Whether a host directory typed at a prompt can be stored as its DOS
  // path (DosPathOf): it must lie on a mapped drive, every name of that path
  // must be one DOS can hold (8.3, plain ASCII, no device's), and each step
  // of the path must lead to the directory the typed path goes through
  // there (a name that differs from it only in case, earlier in byte order,
  // would take the DOS path instead). The first name at fault, from the
  // drive's root down, is the one reported. Directories that do not exist
  // are only checked for their names.
  DosDirectory DosDirectoryOf(const std::string& host_directory) const;

  // Holds the directories a flow reaches (one attempt at a prompt, one
  // action of a menu) while it lasts: when it ends, those it reached first
  // are let go (a file still open keeps its own), so that a long run does
  // not gather a directory for every path ever typed. Directories held
  // before it began stay held.
  class HeldForFlow {
   public:
    explicit HeldForFlow(const FileSystem& fs) : fs_(fs), first_(fs.held_taken_) {}
    ~HeldForFlow() { fs_.ReleaseHeldSince(first_); }
    HeldForFlow(const HeldForFlow&) = delete;
    HeldForFlow& operator=(const HeldForFlow&) = delete;

   private:
    const FileSystem& fs_;
    long first_;
  };

  // The entries this run holds locks on (FileLock): a later lookup of the
  // same DOS name in that directory takes the locked entry, so that a twin
  // differing only in case, put there meanwhile, is never the file read or
  // replaced in its place.
  void NoteLocked(const Resolved& where);
  void ForgetLocked(const Resolved& where);

  // Counts one operation for the fault plan; returns the injected error or 0.
  int InjectedFault();

  // The scratch files this run created: a second handle on each is kept,
  // so that the replace works on the very file the run wrote.
  void NoteScratch(const Resolved& where, hostfs::File& file);
  // The handle kept on the scratch file of that name this run made (empty
  // when there is none, or it was taken already).
  hostfs::FileHandle* ScratchAt(const Resolved& where);
  // Forgets a scratch file: it took its place or was removed.
  void ForgetScratch(const Resolved& where);

 private:
  struct Scratch {
    hostfs::DirectoryHandle dir;
    std::string name;
    hostfs::FileId id;
    hostfs::FileHandle file;
  };
  // Where a host directory lies on the mapped drives: the drive's letter
  // (0 for none), the drive's directory and the names below it, both as
  // the host spells them.
  struct OnDrive {
    char letter = 0;
    std::vector<std::string> root;
    std::vector<std::string> names;
  };
  OnDrive DriveOf(const std::string& host_directory) const;
  OnDrive DriveAmong(const std::string& host_directory, bool links_resolved) const;
  static std::string HeldKey(const std::string& name);
  hostfs::DirectoryHandle HeldDirectory(const std::string& host_path, hostfs::Directory* parent,
                                        const std::string& name, int* error) const;
  IoStatus& io_;
  DriveMap drives_;
  FaultPlan faults_;
  struct Held {
    hostfs::DirectoryHandle dir;
    long taken;  // the how-manieth directory held (held_taken_ then)
  };
  void ReleaseHeldSince(long first) const;
  std::string LockedEntry(const hostfs::Directory* dir, const std::string& name) const;
  mutable std::map<std::string, Held> held_;
  mutable long held_taken_ = 0;
  std::vector<Scratch> scratch_;
  std::vector<std::pair<hostfs::DirectoryHandle, std::string>> locked_;
};

// How Rewrite creates: a file created or emptied in place, or a scratch file
// (3rdparty.cse, YRKUSER.NEW) that is always a new regular file created
// exclusively by this run, never reached through a link.
enum class Creation { OrEmpty, Scratch };

// The file a Rewrite made, so that only that one is ever removed again.
struct Made {
  hostfs::DirectoryHandle dir;
  std::string name;
  hostfs::FileId id;
};

// A file of fixed-size records, as a Pascal typed file: Assign binds a name,
// Reset opens an existing file for reading and writing, Rewrite creates or
// empties one. Reset or Rewrite on an open file closes it first. Every Read
// and Write goes straight to the host, one record (or one block of records)
// each, with no buffering. Operations on a file that is not open fail with
// 103.
class RecordFile {
 public:
  // record_size must be above 0.
  RecordFile(FileSystem& fs, std::size_t record_size);
  // Destruction releases an open file without reporting anything.
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  void Assign(const std::string& dos_name);
  // On a file that is still open, the same file is kept and read again from
  // its first record (nothing is opened by name again), once its name is
  // checked to still name it and it may still be written: else it is closed
  // and the failure recorded as an open's (2 for a name that has gone or
  // names another file, 5 for a file made read-only).
  void Reset();
  // Reset for a run that only reads: an existing file opened for reading
  // alone, so that a read-only one opens too (a write to it then fails). On
  // a file that is still open, the same file is read again from its first
  // record.
  void ResetForReading();
  // An existing file under another case is emptied under its own name.
  void Rewrite(Creation how = Creation::OrEmpty);
  // After a Rewrite that failed to be finished: the file this run made is
  // closed and removed, if the name still names it. Reports nothing and is
  // no operation of the fault plan.
  void RemoveMade();
  // One whole record at the current position: short read 100, short write
  // 101. The position moves by the bytes actually moved, so a read of a
  // partial last record leaves the position at the end of the file.
  void Read(void* record);
  void Write(const void* record);
  // Blocks of records in one transfer each, as one operation of the fault
  // plan. ReadRecords gives up to `count` whole records and returns how
  // many; bytes past the last whole one stay unread, so a partial last
  // record fails the read that comes to it (100) as Read does, and so does
  // a read with no whole record left. WriteRecords stores `count` records.
  std::size_t ReadRecords(void* records, std::size_t count);
  void WriteRecords(const void* records, std::size_t count);
  long FilePos();   // in whole records; 103 when not open
  long FileSize();  // in whole records; 103 when not open
  // The position in whole records has reached the size in whole records: a
  // partial last record counts as no record. True when not open (with 103).
  bool Eof();
  // No byte left after the position: a partial last record is not yet the
  // end, and reading it fails with 100. True when not open (with 103).
  bool EofBytes();
  void Close();
  bool IsOpen() const { return file_ != nullptr; }

 private:
  friend class FileLock;
  bool KnowSize();

  FileSystem& fs_;
  std::size_t record_size_;
  std::string name_;
  hostfs::FileHandle file_;
  // Kept here to save system calls per record: the position in bytes, and
  // the file's size, asked once after the open and again only after a short
  // read (the file is locked or private to the run, so nothing else grows it).
  std::size_t pos_ = 0;
  std::uint64_t size_ = 0;
  bool size_known_ = false;
  Resolved where_;  // where the open file was found
  Made made_;
};

// A text file of CP437 lines. Lines are written with CR LF. Reading ends a
// line at CR (an LF right after it belongs to the line end) or at a bare LF;
// Ctrl-Z ends the file. Lines come back in pieces of a bounded length, so
// no line of the file makes memory grow. Writes are collected in memory and reach the file when a few KiB have
// gathered and at Close, so a full disk may show at a later WriteLine or at
// Close (101). Operations on a file that is not open, or not open in the
// direction asked, fail with 103.
class TextFile {
 public:
  explicit TextFile(FileSystem& fs);
  ~TextFile();
  // Destruction releases an open file silently, dropping what is collected
  // and undoing an unfinished append.
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  void Assign(const std::string& dos_name);
  void Reset();  // open an existing file for reading
  void Rewrite(Creation how = Creation::OrEmpty);  // create or empty, for writing
  void RemoveMade();  // as RecordFile::RemoveMade
  // Open an existing file with read and write access for appending; a Ctrl-Z
  // among the last 128 bytes is cut off just before the first such byte, so
  // the new lines take its place. An append that does not end in a
  // successful Close (a full disk, an end on an error or a signal) is undone:
  // the file is put back exactly as it was.
  void Append();
  // After Append: the file's last byte is neither CR nor LF, so a line
  // written now would join the last line.
  bool EndsMidLine() const { return ends_mid_line_; }
  // The first `max` characters of the next line; the rest of it is skipped.
  // At the end of the file: an empty line.
  std::string ReadLine(std::size_t max);
  // The next at most `max` characters of the current line; *line_ended says
  // whether its line end (or the end of the data) followed them, so the
  // next piece starts a new line.
  std::string ReadPiece(std::size_t max, bool* line_ended);
  void WriteLine(const std::string& line);
  // Text without a line end, to build a line from pieces.
  void WriteText(const std::string& text);
  // While writing: the bytes written so far, and the written text cut back
  // to such a count (neither is an operation of the fault plan).
  std::uint64_t Written() const { return written_ + buffer_.size(); }
  void CutTo(std::uint64_t written);
  // At the end of the data or before a Ctrl-Z. True when not open for
  // reading (with 103).
  bool Eof();
  void Close();
  bool IsOpen() const { return file_ != nullptr; }

 private:
  int Peek();  // the next byte, or -1 at the end of the data
  std::string NextPiece(std::size_t max, bool* line_ended);
  bool CanRead();
  int Flush();
  void Drop();
  void Release();
  void UndoAppend();

  FileSystem& fs_;
  std::string name_;
  hostfs::FileHandle file_;
  bool writing_ = false;
  std::string buffer_;  // read-ahead, or lines not yet written
  std::size_t buffer_pos_ = 0;
  bool at_end_ = false;
  bool ends_mid_line_ = false;  // see EndsMidLine
  std::uint64_t written_ = 0;   // bytes before the buffer (after Append: the file's old end)
  // An append not yet closed: where the new lines start, the old size, and
  // the old bytes from there on (the Ctrl-Z tail, at most 128 bytes).
  bool appending_ = false;
  std::uint64_t append_from_ = 0;
  std::uint64_t append_old_size_ = 0;
  std::string append_old_tail_;
  Made made_;
};

// Deletes a file by DOS name. A directory is refused with 5.
void Erase(FileSystem& fs, const std::string& dos_name);
// Renames a file; the new name is created as given. A new name that already
// exists (in any case) is refused with 5: nothing is overwritten.
void Rename(FileSystem& fs, const std::string& from, const std::string& to);
// Replaces target by source in one atomic step: source is flushed to disk,
// takes target's owner and group (where the host allows) and permissions
// (never set-user-ID, set-group-ID or sticky), then target's own name (its
// existing case). At every moment target holds either its old or its new
// content. A target that does not exist is created under the name as given;
// one the user may not write, another user's link or anything but a regular
// file is refused with 5 and left alone (see hostfs::Replace). Returns true
// when target was renamed over, so that after a failure false means target
// still holds its old content (another program may have changed the names
// on the way).
bool Replace(FileSystem& fs, const std::string& source, const std::string& target);

}  // namespace dos

namespace dos {

// 0 when the tools may create or replace the file (see hostfs::MayWrite),
// else the DOS error its create would fail with. No operation of the fault
// plan: it changes nothing.
int MayCreate(FileSystem& fs, const std::string& dos_name);

// An advisory lock on one file that the other runs of these tools respect,
// held until the lock goes (or the process ends: a killed run leaves none).
// No operation of the fault plan.
class FileLock {
 public:
  enum class State { Locked, Busy, Missing, Unlockable };
  explicit FileLock(FileSystem& fs) : fs_(fs) {}
  ~FileLock() { Release(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // Takes the lock on an existing file without waiting: Busy when another
  // run holds it, Missing when there is no such file yet, Unlockable when
  // the file cannot be opened to lock it (the flow's own open then reports).
  // After the lock is had the name is checked to still name the locked file,
  // as a run before may have replaced the file by a rename meanwhile.
  State Take(const std::string& dos_name);
  // Holds the lock that the open file's Rewrite took (CreateOrEmpty locks
  // what it creates) for as long as this lock lives.
  void Adopt(RecordFile& file);
  bool Held() const { return file_ != nullptr; }
  void Release();

 private:
  void Note(const Resolved& where);

  FileSystem& fs_;
  hostfs::FileHandle file_;
  Resolved where_;  // the locked entry, once noted with the file system
  bool noted_ = false;
};

// A DOS directory as DOS tells directories apart: its letters in one case,
// '/' as '\', with its closing backslash, so that every spelling of one
// directory gives one key ("c:/lord" and "C:\LORD\" both "C:\LORD\").
std::string DirectoryKey(std::string_view dos_directory);

// Which existing file a name names, found as Resolve finds it and opened
// for reading (a link or a second name of a file counts as that file): 0
// with *id set, or the DOS error of that open. No operation of the fault
// plan: it changes nothing.
int IdentityOf(FileSystem& fs, const std::string& dos_name, hostfs::FileId* id);

// The plain line for a file whose lock another run holds.
std::string InUseMessage(const std::string& dos_name);

// The plain line for an existing file that refused to open for writing with
// 5: held by another program where another program keeps it from being
// written (on Windows, one that shares it not) or MayCreate allows it, else
// read-only to this user; empty where the
// name is no regular file or a link to one, which has no plain line.
std::string RefusedMessage(FileSystem& fs, const std::string& dos_name);

}  // namespace dos
