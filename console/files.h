// The DOS file system on either host, Linux or Windows: DOS paths resolved
// without regard to case, drive letters mapped to host directories, host
// failures turned into DOS error numbers, and the record-file and text-file
// operations the programs use. Every operation reports failure through the
// pending I/O error; nothing here throws or prints.
//
// How a path is walked
// ====================
//
// On a BBS machine the game runs as its own user, who can change the game's
// directories, while the operator often runs these tools as root. Any name
// there may have been planted, and may be swapped while a run goes on. So
// every path is walked one way (path_walk.cpp, the same on every host; the
// host layer below follows no link at all):
//
// 1. The walk starts from a directory the run holds (the root, a drive's
//    directory, the working directory) and takes one name at a time, each
//    looked up in the directory held by the step before, never by a path
//    again. A directory is held once reached; renamed or swapped afterwards,
//    it can make an operation fail but never lead it elsewhere.
//
// 2. Each name is held first by a handle that opens nothing (Linux: O_PATH),
//    and asked what it is on that handle.
//
// 3. A symbolic link (on Windows, a link or a junction) is judged by who
//    controls that step, each unless root (the system's owner) or the
//    running user: the owner of the directory it was found in, who may
//    rename any entry there; the owner of every directory above that one,
//    up to the root, since whoever controls a step may have renamed what is
//    below it into place (root's own directories, and root's links in
//    them); whoever controlled a link followed on the way there, whose
//    target chose the rest; and the link's own owner. Where anyone besides
//    the directory's owner may add entries to it (writable by group or
//    others, sticky bit or not: the sticky bit keeps no one from moving in
//    a link of someone else's from a directory of their own), no link found
//    there is followed, not even root's own. Where one such user controls
//    the step, the link is followed only if what it leads to is that user's
//    own: a link of root's moved into the game user's directory, or found
//    in a directory of root's there, leads nowhere, and the operator's link
//    to a file the game user owns keeps working. Where two such users do,
//    no link is followed. The operator's links in directories only root and
//    the operator control, all the way up, are followed as ever. A link
//    with a second name (a hard link to a link) is never followed: who made
//    that name cannot be told. The target is read from the very link that
//    was judged and walked by these same rules, name by name: from the root
//    for an absolute target, from the link's directory for a relative one.
//    One counter bounds the links met on the way to one name (3 past it).
//    The directories above are found by their ".." entries (on Windows,
//    by the held directory's path), when a link is met; where the host
//    cannot look higher (Windows, at some of its roots), the climb ends.
//
// 4. The walk ends at a held directory and a last name that is no link. What
//    is there is checked on its handle before anything opens it: a FIFO, a
//    device, a socket or a directory is refused with 5 without being opened,
//    and a file with a second name is neither read nor written through any
//    of its names (where anyone may link anyone's file, a planted name cannot
//    be told from the real one). Only then is the very file held reopened for
//    reading or writing (no name looked up again, no terminal ever taken).
//    A file marked read-only (no write bit for anyone; on Windows the
//    attribute) is never written, replaced or cleared out of a scratch
//    name's way, by any user, root included, as DOS's read-only attribute
//    bound everyone; for writing, the rule is asked again of the open file.
//
// 5. A path read from a file another user may change (the LORD directory in
//    Yrk.CFG) is walked bound to that user (BoundWalks): it may end only at a
//    file of theirs, or make a new one only where that user alone, or no
//    user but root and the running user, controls the directory and every
//    one above it. Who may change the file is judged on the file as it was
//    read (its owner on its own descriptor), its directory and every one
//    above, by the rule of step 3: where more than one user could, or
//    anyone (a directory writable by group or others, sticky or not; an
//    access list's grants to named users show in the group bits), the paths
//    it gave lead nowhere.
//
// A scratch file's name is never walked: it is made, exclusively, right
// where the name is.
//
// How a file is written
// =====================
//
// Every file the tools change (the data files, Yrk.Cfg, 3RDPARTY.DAT,
// YRKUSER.DAT, an exported document) is written one way; nothing is ever
// written in place or appended to. Creation::Replace, RecordFile::Revise and
// TextFile::Append do all of it; a flow with a scratch name of its own
// (3rdparty.cse, YRKUSER.NEW, FILE.new) does steps 2 and 3 itself and leaves
// the rest to dos::Replace.
//
// 1. The file to be replaced is reached by the walk and held open: for the
//    save, the very file the load locked; for uninstall and convert, the one
//    their lock holds. It must be one whose owner and group the new file can
//    be given: where the run is not root and the file is not the runner's,
//    the replace is refused with 5 before anything is written, and the flow
//    names the owner (OwnerMessage). A file another run holds locked is
//    refused too.
//
// 2. The new content goes into a scratch file made exclusively in the held
//    directory (the one the walk ended in): for a name that is new, an
//    unnamed file where the host has them (Linux: O_TMPFILE; no one can open
//    it, so it has a plain create's permissions from the start); else one
//    readable by the run's user alone, of the fixed name ScratchNameOf(name)
//    or the flow's own.
//    A leftover of that name (a regular file, or a link, never what the link
//    leads to) is removed first. The scratch file is locked at once, so the
//    name's lock passes to it with the rename (FileLock::Adopt keeps both).
//
// 3. It is filled: where the flow keeps old bytes (the save's records past
//    those it writes, the host file an install adds to), they are copied
//    from the held file, region by region, holes left holes. A file far
//    larger than the disk it takes is not copied line by line or record by
//    record (FileLock::Hollow). The Linux host starts the disk on every
//    8 MiB written or copied, so the flush of step 4 waits only for the
//    last of it.
//
// 4. At the close, and only if no operation on it failed (else step 7), it
//    is given the held file's permissions (never set-user-ID, set-group-ID
//    or sticky), owner, group and access list (a named scratch file for a
//    new name: 0666 less the umask), and flushed to the disk.
//
// 5. The name must still name the held file (else 5, and nothing moves);
//    the scratch file is renamed over it within its directory, or, for a new
//    name, linked to it (a name taken meanwhile: 5, and it is left alone).
//    Where the name is a link into another directory, a copy is made there,
//    under the same scratch name, from the scratch file's handle.
//
// 6. The directory is flushed. Only then is the operation done.
//
// Between two files a flow writes, the order leaves what every flow can
// take: install writes Yrk.Cfg before it replaces the host file, so a crash
// leaves at worst a Yrk.Cfg with no registration, which the next install
// completes.
//
// Who removes what
// ================
//
// 7. A replacement that does not get to step 5 (a failed operation, an end
//    on an error or a signal, whose unwinding closes the file) removes its
//    own scratch file at once, while its name still names it; an unnamed one
//    goes with its handle. The old file is left as it was.
// 8. A flow's own scratch file that never took its place is removed by the
//    flow where it gives up (RemoveMade), and in any case by the FileSystem
//    when it goes at the end of main, only while its name still names it.
// 9. What a kill or a power cut leaves (a scratch file of its fixed name)
//    is removed by the next run of the same flow at step 2, which then
//    finishes the work; yrk-install --status names one it sees.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host_files.h"
#include "ioerror.h"
#include "dos_paths.h"
#include "path_walk.h"

namespace dos {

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
  // Counts one operation; returns the error injected into it, or 0.
  int Next();
};

// The scratch files a run made, so that each one that never takes its
// place is removed when the run ends (each only while its name still names
// it).
class ScratchFiles {
 public:
  ScratchFiles() = default;
  ~ScratchFiles();
  ScratchFiles(const ScratchFiles&) = delete;
  ScratchFiles& operator=(const ScratchFiles&) = delete;

  // The scratch files this run created, so that each one that never takes
  // its place is removed when the run ends. With `keep_handle`, a second
  // handle on it is kept, so that a replace by name (dos::Replace) works on
  // the very file the run wrote.
  void NoteScratch(const Resolved& where, hostfs::File& file, bool keep_handle = true);
  // The handle kept on the scratch file of that name this run made: null
  // when there is none, or it was taken already (*error 0), or when no
  // second handle could be had (*error that failure's).
  hostfs::FileHandle* ScratchAt(const Resolved& where, int* error);
  // Forgets a scratch file: it took its place or was removed.
  void ForgetScratch(const Resolved& where);

 private:
  struct Scratch {
    hostfs::DirectoryHandle dir;
    std::string name;
    hostfs::FileId id;
    hostfs::FileHandle file;
    int error = 0;  // why there is no second handle, where one was asked for
  };
  std::vector<Scratch> scratch_;
};

// The DOS file system of one run: its DOS paths, its scratch files, the
// pending I/O error its files report through, and the fault plan.
class FileSystem : public DosPaths, public ScratchFiles {
 public:
  explicit FileSystem(IoStatus& io, DriveMap drives = DriveMap::FromEnvironment());
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  IoStatus& Io() { return io_; }
  FaultPlan& Faults() { return faults_; }

  // Counts one operation for the fault plan; returns the injected error or 0.
  int InjectedFault() { return faults_.Next(); }

 private:
  IoStatus& io_;
  FaultPlan faults_;
};

// How Rewrite makes a file.
enum class Creation {
  // The file is replaced by the steps at the head of this header: the new
  // content goes into a file private to the run (an unnamed one where the
  // name is new, else the scratch file ScratchNameOf(name) beside it) that
  // takes the name at Close; until then the name keeps its old file, whole.
  // An existing file that another run holds locked, that could not be given
  // its owner back, or that this user may not write, is refused with 5.
  Replace,
  // A scratch file of its own name (3rdparty.cse, YRKUSER.NEW), a new
  // regular file created exclusively by this run, never reached through a
  // link, that dos::Replace later puts in another file's place.
  Scratch,
};

// The fixed name of the scratch file that replaces `name` ("Yrk.Cfg" ->
// "Yrk.Cfg.new"): one name per file, so that the next run of the same flow
// finds and removes what a crash left.
std::string ScratchNameOf(const std::string& name);

// The file a Rewrite made, so that only that one is ever removed again.
struct Made {
  hostfs::DirectoryHandle dir;
  std::string name;
  hostfs::FileId id;
};

// A replacement under way (Creation::Replace, RecordFile::Revise,
// TextFile::Append): the name the new file takes, and the file it replaces
// as the run holds it open (empty for a new name).
struct Replacement {
  bool active = false;
  bool failed = false;   // an operation on it failed: it never takes the place
  Resolved target;
  std::string scratch;   // its name beside the target; empty: an unnamed file
  hostfs::FileHandle old;
};

class FileLock;

// A file of fixed-size records, as a Pascal typed file: Assign binds a name,
// Reset opens an existing file for reading and writing, Rewrite makes a new
// content for it (and Revise a changed one), which takes the name at Close.
// Reset or Rewrite on an open file closes it first. Every Read and Write
// goes straight to the host, one record (or one block of records) each,
// with no buffering. Operations on a file that is not open fail with 103.
class RecordFile {
 public:
  // record_size must be above 0.
  RecordFile(FileSystem& fs, std::size_t record_size);
  // Destruction releases an open file without reporting anything; a
  // replacement under way is given up.
  ~RecordFile();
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
  // An existing file under another case is replaced under its own name.
  void Rewrite(Creation how = Creation::Replace);
  // Like Reset (the same file kept where it is open, else opened by name),
  // then a replacement of it begun (Creation::Replace): the new file starts
  // as a copy of the old one and is read and written from its first record;
  // Close puts it in the old one's place. Records not written keep their
  // old bytes, and the old file is whole until then.
  void Revise();
  // After a Rewrite that failed to be finished: the file this run made is
  // closed and removed, if the name still names it (a replacement under way
  // is given up, the old file left as it is). Reports nothing and is no
  // operation of the fault plan.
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
  // 64-bit on every host: a player file may pass 2 GiB on a 32-bit board.
  std::int64_t FilePos();   // in whole records; 103 when not open
  std::int64_t FileSize();  // in whole records; 103 when not open
  // The position in whole records has reached the size in whole records: a
  // partial last record counts as no record. True when not open (with 103).
  bool Eof();
  // No byte left after the position: a partial last record is not yet the
  // end, and reading it fails with 100. True when not open (with 103).
  bool EofBytes();
  // Closes; a replacement under way takes its place now, unless one of its
  // operations failed: then it is given up and the old file stays whole.
  void Close();
  bool IsOpen() const { return file_ != nullptr; }

 private:
  friend class FileLock;
  bool KnowSize();
  void Failing(int code);
  // What every Reset does first: false when the fault plan failed it (the
  // file then closed), else the position back at the start.
  bool Rewind();

  FileSystem& fs_;
  std::size_t record_size_;
  std::string name_;
  hostfs::FileHandle file_;
  // Kept here to save system calls per record: the position in bytes, and
  // the file's size, asked once after the open and again only after a short
  // read (the file is locked or private to the run, so nothing else grows it).
  std::uint64_t pos_ = 0;
  std::uint64_t size_ = 0;
  bool size_known_ = false;
  Resolved where_;    // where the open file was found
  Resolved reached_;  // where it was opened, the name's links walked
  Made made_;
  Replacement replacing_;
};

// A text file of CP437 lines. Lines are written with CR LF. Reading ends a
// line at CR (an LF right after it belongs to the line end) or at a bare LF;
// Ctrl-Z ends the file. Lines come back in pieces of a bounded length, so
// no line of the file makes memory grow; the file is read ahead in chunks of
// kReadAhead bytes. Writes are collected in memory and reach the new file
// when kWriteBatch bytes have gathered and at Close, so a full disk may show
// at a later WriteLine or at Close (101); the name takes the new file only
// at a Close that succeeds (see the head of this header). Operations on a
// file that is not open, or not open in the direction asked, fail with 103.
class TextFile {
 public:
  static constexpr std::size_t kReadAhead = 256 * 1024;
  static constexpr std::size_t kWriteBatch = 256 * 1024;
  // The longest piece ReadPieceInPlace gives.
  static constexpr std::size_t kPieceInPlace = kReadAhead / 2;

  explicit TextFile(FileSystem& fs);
  ~TextFile();
  // Destruction releases an open file silently, dropping what is collected
  // and undoing an unfinished append.
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  void Assign(const std::string& dos_name);
  void Reset();  // open an existing file for reading
  // For reading: the file another lock of this run holds (its very file,
  // whatever its name names now), read from its start.
  void Reset(const FileLock& held);
  void Rewrite(Creation how = Creation::Replace);  // a new content, for writing
  void RemoveMade();  // as RecordFile::RemoveMade
  // Lines added to an existing file (the one `held` locks, else the file of
  // the name): a replacement of it (Creation::Replace) begins as a copy of
  // its bytes up to a Ctrl-Z among the last 128, which is cut off just
  // before the first such byte, so the new lines take its place. The file
  // takes the new lines only at a successful Close; an append that does not
  // get there (a full disk, an end on an error or a signal) leaves the file
  // exactly as it was.
  void Append(const FileLock* held = nullptr);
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
  // The same piece where it lies in the read-ahead, with no copy: at most
  // min(max, kPieceInPlace) characters, good until the next operation on
  // the file.
  std::string_view ReadPieceInPlace(std::size_t max, bool* line_ended);
  // Whole lines from the position on, as many as the read-ahead holds, each
  // just as WriteLine writes it (characters, then CR LF) and none holding
  // `unless` (which holds no CR, LF or Ctrl-Z), where they lie, good until
  // the next operation on the file; empty where the next line is not such a
  // line (an empty line, a bare CR or LF, a Ctrl-Z, `unless`), which is
  // then read by pieces. Copying them as they come copies them as a loop of
  // ReadLine and WriteLine would.
  std::string_view ReadWrittenLines(std::string_view unless);
  // Whether the data from the position to its end (or to a Ctrl-Z) holds
  // `text` (which holds no CR, LF or Ctrl-Z), looked for a chunk at a time;
  // the position moves past what was looked at.
  bool Holds(std::string_view text);
  // How many chunks have been read ahead so far: a loop over the lines of a
  // large file can look for a stop once per chunk instead of once per line.
  std::uint64_t ChunksRead() const { return chunks_read_; }
  void WriteLine(std::string_view line);
  // Text without a line end, to build a line from pieces.
  void WriteText(std::string_view text);
  // As the first text written: the first `length` bytes of the file `source`
  // reads, copied from that file (its reading position stays).
  void WriteCopy(const TextFile& source, std::uint64_t length);
  // While writing: the bytes written so far, and the written text cut back
  // to such a count (neither is an operation of the fault plan).
  std::uint64_t Written() const { return written_ + buffer_.size(); }
  void CutTo(std::uint64_t written);
  // At the end of the data or before a Ctrl-Z. True when not open for
  // reading (with 103).
  bool Eof();
  void Close();
  bool IsOpen() const { return file_ != nullptr; }
  // While open for reading by Reset: who besides root and the running user
  // could have made the file what it is (judged on the open file, the
  // directory it was found in and every one above, the links on the way);
  // kNoOne where that cannot be told or more than one user could, empty
  // where no such user could.
  std::string ChangedBy() const;

 private:
  int Peek();  // the next byte, or -1 at the end of the data
  bool ReadAhead(std::size_t* keep_from);
  std::string_view NextPiece(std::size_t max, bool* line_ended);
  // Pieces joined up to `max` characters or the end of the line.
  std::string JoinPieces(std::size_t max, bool* line_ended);
  bool CanRead();
  int Flush();
  void Drop();
  void Release();
  void Failing(int code);

  FileSystem& fs_;
  std::string name_;
  hostfs::FileHandle file_;
  bool writing_ = false;
  std::string buffer_;  // lines not yet written
  // The read-ahead: kReadAhead bytes once the file is first read, of which
  // [buffer_pos_, ahead_end_) are still to be read.
  std::unique_ptr<char[]> ahead_;
  std::size_t buffer_pos_ = 0;
  std::size_t ahead_end_ = 0;
  std::uint64_t read_to_ = 0;  // the bytes of the file read ahead so far
  std::uint64_t chunks_read_ = 0;
  bool at_end_ = false;
  bool ends_mid_line_ = false;  // see EndsMidLine
  std::uint64_t written_ = 0;   // bytes before the buffer (after Append: the file's old end)
  Made made_;
  Replacement replacing_;
  Walked read_from_;  // where Reset found the file (see ChangedBy)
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
// one the user may not write or that is marked read-only, a link the walk
// does not follow, a file with a second name or anything but a regular
// file is refused with 5 and left alone (see hostfs::Replace). Returns true
// when target was renamed over, so that after a failure false means target
// still holds its old content (another program may have changed the names
// on the way).
// With `held`, the target is the file that lock of this run holds: its
// attributes come from that file, and a target name that no longer names it
// is refused with 5. `keep` as hostfs::Replace has it.
bool Replace(FileSystem& fs, const std::string& source, const std::string& target, const FileLock* held = nullptr,
             hostfs::Keep keep = hostfs::Keep::All);

}  // namespace dos

namespace dos {

// 0 when the tools may create or replace the file (see hostfs::MayWrite; an
// existing file must also be one whose owner a replacement can keep), else
// the DOS error its create would fail with. No operation of the fault plan:
// it changes nothing.
int MayCreate(FileSystem& fs, const std::string& dos_name);

// Paths read from a file that a user besides root and the running user may
// change (the LORD directory in Yrk.CFG) lead, while this lives, only to
// what that user controls (see WalkBound): files of theirs, and new files
// only in their directories or ones no other user can change. Judged on
// the file `read` holds open (TextFile::ChangedBy), not on its name
// again: unbound when no such user could have made it what it is; bound to
// no one at all (nothing is reached) when more than one could, or anyone
// (its directory is one others may write).
class BoundWalks {
 public:
  BoundWalks(FileSystem& fs, const TextFile& read);
  ~BoundWalks() { fs_.bound_ = before_; }
  BoundWalks(const BoundWalks&) = delete;
  BoundWalks& operator=(const BoundWalks&) = delete;

 private:
  FileSystem& fs_;
  WalkBound before_;
};

// Opens an existing regular file by DOS name for reading, by the rules of
// every open (its links walked, one name only, nothing but a regular file
// opened at all). Returns the DOS error; no operation of the fault plan.
int OpenForReading(FileSystem& fs, const std::string& dos_name, hostfs::FileHandle* file);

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
  // Holds the lock that the open file's Rewrite or Revise took on the file
  // that is to take the name (Creation::Replace locks what it makes) for as
  // long as this lock lives. The lock held before is kept as well until this
  // one is released, so the name is never without a lock across the replace
  // (on Windows, where the new file must be closed to take the old one's
  // place, the old file's lock alone, and the new file unlocked after it).
  void Adopt(RecordFile& file);
  bool Held() const { return file_ != nullptr; }
  // The locked file is far larger than the disk space it takes (a file
  // mostly of holes): a copy of it, line by line or record by record, would
  // write what the disk never held.
  bool Hollow() const;
  void Release();

 private:
  friend class TextFile;
  friend bool Replace(FileSystem&, const std::string&, const std::string&, const FileLock*, hostfs::Keep);
  void Note(const Resolved& where);

  FileSystem& fs_;
  hostfs::FileHandle file_;
  hostfs::FileHandle earlier_;  // the lock Adopt took over from
  Resolved where_;  // the locked entry, once noted with the file system
  bool noted_ = false;
};

// Which existing file a name names, found as Resolve finds it and opened
// for reading (a link or a second name of a file counts as that file): 0
// with *id set, or the DOS error of that open. No operation of the fault
// plan: it changes nothing.
int IdentityOf(FileSystem& fs, const std::string& dos_name, hostfs::FileId* id);
// Removes what an interrupted run left under a scratch name (3rdparty.cse,
// YRKUSER.NEW, FILE.new), as a run's own scratch create would: a regular
// file of that one name not marked read-only, or a link (the link, never
// what it leads to). Anything else there, and a name in a directory this
// run may not make files in, is left alone.
void RemoveLeftover(FileSystem& fs, const std::string& dos_name);

// The plain line for a file whose lock another run holds.
std::string InUseMessage(const std::string& dos_name);

// The plain line for an existing file, writable to this user, whose owner a
// replacement by this run could not keep: it names the owner and the users
// to run as. Empty for any other file.
std::string OwnerMessage(FileSystem& fs, const std::string& dos_name);

// The plain line for a file too hollow to copy (FileLock::Hollow).
std::string HollowMessage(const std::string& dos_name);

// The plain line for an existing file that refused to open for writing with
// 5: one whose owner a replacement could not keep names that owner; one
// held by another program where another program keeps it from being
// written (on Windows, one that shares it not) or MayCreate allows it, else
// read-only to this user; empty where the
// name is no regular file or a link to one, which has no plain line.
std::string RefusedMessage(FileSystem& fs, const std::string& dos_name);

}  // namespace dos
