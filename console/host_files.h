// The host file system under the DOS file layer: the few calls the DOS rules
// need, one implementation per host (console/linux/host_files.cpp,
// console/windows/host_files.cpp). Paths here are host paths, already
// resolved from DOS names by the DOS layer. Every call that can fail returns
// the DOS error number of the failure (0 for success); each host maps its own
// error values in one table of its own, so the DOS layer never sees them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dos::hostfs {

// An open host file; what it holds is the host's own business.
struct File;
// Releases a file without reporting anything (for ends on an error).
struct Discard {
  void operator()(File* file) const;
};
using FileHandle = std::unique_ptr<File, Discard>;

enum class OpenMode {
  ReadExisting,       // an existing file, for reading
  ReadWriteExisting,  // an existing file, for reading and writing
  // For reading and writing: a new regular file that this run creates
  // exclusively, readable and writable by the run's user alone. Whatever is
  // in the name's way is dealt with first (see the host's notes); the file
  // is never reached through a link.
  CreateScratch,
};

// What a name in a directory is, looked at without following it.
enum class EntryKind {
  Missing,
  Regular,
  Directory,
  Link,   // a symbolic link (on Windows, a symbolic link or a junction)
  Other,  // a FIFO, a device, a socket
};

// A directory the run holds open. Every name below is looked up in the very
// directory that was checked when it was opened, so a directory renamed or
// swapped for a link afterwards can make an operation fail but never lead it
// anywhere else.
struct Directory;
using DirectoryHandle = std::shared_ptr<Directory>;

// An entry of a held directory, held by a handle that opens nothing (Linux:
// O_PATH): a link is held as the link, a device or FIFO is held without
// being opened, so what it is can be asked before anything is done to it.
struct Node;
struct DiscardNode {
  void operator()(Node* node) const;
};
using NodeHandle = std::unique_ptr<Node, DiscardNode>;

// Which file an open file is, so that a name can later be checked to still
// name it.
struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  // When the file was made, where the host keeps it: a file number freed by
  // a delete may come back at once for the next new file.
  std::uint64_t made = 0;
  bool operator==(const FileId&) const = default;
};

// What a held entry or directory is, as the host tells it.
struct NodeInfo {
  EntryKind kind = EntryKind::Other;
  std::string owner;          // the owning user, as the host names users
  bool system_owner = false;  // the system's own: root (Windows: SYSTEM, the administrators)
  std::uint64_t names = 1;    // the names (hard links) the entry has
  // A directory whose entries users besides its owner may add, remove or
  // rename (a write bit for group or others: an access list's grants show
  // in the group bits); sticky: each only their own. Windows tells neither.
  bool others_may_change = false;
  bool sticky = false;
  // Marked read-only: no write bit for anyone (Windows: the read-only
  // attribute).
  bool read_only = false;
  FileId id;
};

// The start of a host path: the directory it is walked from (the root, or
// on Windows the drive's root or the share; the working directory for a
// relative path, *absolute false), held, and the rest of the path after it.
int OpenStart(const std::string& path, DirectoryHandle* out, std::string* rest, bool* absolute);
// The entry `name` of dir ("." and ".." too) held as it is, never followed:
// 2 when it is missing, 3 when dir is gone.
int OpenNode(Directory& dir, const std::string& name, NodeHandle* out);
int Describe(Node& node, NodeInfo* info);
int Describe(Directory& dir, NodeInfo* info);
int Describe(File& file, NodeInfo* info);
// The target of a held link, as it was read from that very link.
int ReadLink(Node& link, std::string* target);
// A held directory entry, held as a directory from now on.
int HoldDirectory(Node& node, DirectoryHandle* out);
// The held entry itself opened for reading (and writing): the very file,
// whatever its name names by now; no terminal is ever taken by the open.
int Reopen(Node& node, bool writing, FileHandle* out);
// The whole relative path from dir, opened as a directory in one call that
// refuses every link on the way, where the host has such a call. True when
// that settled it (*out held, or *code the error of a missing name); false
// when the path must be walked name by name (a link on the way, no call).
bool OpenWithoutLinks(Directory& dir, const std::string& path, DirectoryHandle* out, int* code);
// The running user, as NodeInfo::owner names users.
std::string RunningUser();

// Opens the file `name` of dir by purpose. The name itself is opened, never
// what a link names: a link is refused with 5, and so is anything but a
// regular file, before anything could block on it; on failure *out stays
// empty. CreateScratch first removes a link of that name (the link, not
// what it points to) or a regular file the user may write; a file the user
// may not write, or anything else, makes it fail with 5. (The file layer
// walks a path's links by its own rule first, and keeps the rules of the
// read-only mark and of second names: see files.h.)
int Open(Directory& dir, const std::string& name, OpenMode mode, FileHandle* out);
// A second handle on the same open file (sharing its position and lock).
int Duplicate(File& file, FileHandle* out);

FileId IdOf(File& file);
// Deletes name in dir only if it still names the file id (a scratch file
// this run made); otherwise leaves it alone and returns 0.
int DeleteIfSame(Directory& dir, const std::string& name, FileId id);
// 0 when a create or replace of name in dir would be allowed by the rules of
// Open and Replace (the entry is missing, or a regular file the user may
// write, found by opening it for writing as the create will), else the error
// it would fail with. Here and below, a name is the entry itself: a link
// under it is never followed.
int MayWrite(Directory& dir, const std::string& name);
// True when another program holds the file name in dir open so that this
// run may not write it (Windows sharing); POSIX opens never keep others out.
bool HeldElsewhere(Directory& dir, const std::string& name);
// True when the open file is marked read-only for this user: no write bit
// at all (read-only for every user, root included) or, on Linux, none that
// lets this user write; on Windows, the read-only attribute.
bool ReadOnly(File& file);
// Whole transfers at the current position, retried over interruptions
// (until an end signal is pending) and partial counts. *done is what was
// moved. The end of the file is no failure: Read returns 0 with *done below
// size. A write the device takes no more of without saying why is 101.
int Read(File& file, void* data, std::size_t size, std::size_t* done);
int Write(File& file, const void* data, std::size_t size, std::size_t* done);
// A read at an offset that leaves the current position alone.
int ReadAt(File& file, void* data, std::size_t size, std::uint64_t offset, std::size_t* done);
int Seek(File& file, std::uint64_t offset);
int Size(File& file, std::uint64_t* size);
int Truncate(File& file, std::uint64_t size);
// Writes the file's data through to the disk.
int Flush(File& file);
// Closes the file; a late write failure that the host reports at the close
// counts. The handle is empty afterwards either way.
int Close(FileHandle& file);

// Non-blocking advisory lock on the whole file, held until the file is
// closed or the process ends (so a killed run never leaves one behind).
enum class LockResult { Locked, Busy, Failed };
LockResult Lock(File& file);
// True when name in dir still names the open file (and not one put in its
// place).
bool StillNamed(File& file, Directory& dir, const std::string& name);
// 0 when name in dir still names the open file and the user may still open
// it for writing (no one took the permission away meanwhile), else the
// error an open for writing by that name would meet now (2 when the name
// has gone or names another file).
int StillWritable(File& file, Directory& dir, const std::string& name);

int Delete(Directory& dir, const std::string& name);
// Renames; an existing entry at `to` is not replaced but refused with 5
// (unless it is the same file under another spelling: then nothing is done).
int Rename(Directory& from_dir, const std::string& from, Directory& to_dir, const std::string& to);
// Which attributes of the file it replaces a replacement takes: all of
// them, or (for a file under a name of the runner's own choosing) all but
// those of a file another user planted: one of neither the runner nor the
// directory's owner, in a directory others than its owner may write. That
// one is replaced by a new file of the runner's, as if it had not been there.
enum class Keep { All, UnlessPlanted };

// Puts the scratch file `scratch` (open, and named `from` in from_dir) in the
// place of `to` in to_dir in one atomic step, after flushing it: `to` holds
// either its old or its new content at every moment. Everything is done on
// the open file and the held directories, never by a path again: the new
// file takes the old one's permissions (never set-user-ID, set-group-ID or
// sticky), its access list where the host has them and its owner and group,
// where the host has owners: where the run cannot give it that owner (it is
// not the system's owner, and the file is not the runner's), the replace is
// refused with 5 before anything is renamed. A `to` that did not exist gets
// the permissions a new file gets. With `replaced` (the old file, as the
// run holds it open) those attributes come from that very file, and `to`
// must still name it; without, from what `to` names now. `from` no longer
// naming the scratch file (swapped by someone else) is refused with 5 before
// anything is renamed. A `to` that the user may not write, a link or
// anything but a regular file is refused with 5 and left alone; one that
// does not exist is created. A `to` in another directory than `from`'s
// (where the walk of a link led) gets a copy made there, under the name
// `from` (a leftover of that name removed first), from the scratch file's
// handle: no name is ever moved out of a directory that others may write.
// Last, the directory that holds `to` is flushed.
// The scratch file's handle is closed on the way (where the host must have
// the file closed to move it). *changed tells whether `to` was renamed over
// (on a failure too: someone else changed the names on the way), so that
// false after a failure means `to` is as it was.
int Replace(FileHandle& scratch, Directory& from_dir, const std::string& from, Directory& to_dir,
            const std::string& to, File* replaced, Keep keep, bool* changed);

// A file new to its name, for reading and writing, locked, with the
// permissions a plain create in dir gives, made for `name` (a name the file
// layer has walked) but with no name yet: nothing can open it before Link.
// 0 with *out empty where the host cannot make such files (the caller then
// writes through a scratch file and Replace).
int CreateUnnamed(Directory& dir, const std::string& name, FileHandle* out);
// Gives a file of CreateUnnamed its name, once its data are flushed to the
// disk; then the directory is flushed. A name taken meanwhile is refused
// with 5 and left alone.
int Link(File& file);
// Copies the first `length` bytes of `from` into `to` at the same offsets,
// holes left as holes, and makes `to` that long.
int CopyData(File& from, File& to, std::uint64_t length);
// Whether a replacement of the open file can be given its owner and group
// (see Replace); true where the host has no owners to keep.
bool KeepsOwner(File& file);
// The user name of the open file's owner (its number where it has no name).
std::string OwnerName(File& file);
// The open file's size, and the disk space it takes (*held); a host that
// cannot tell the space gives the size for both.
int SpaceOf(File& file, std::uint64_t* size, std::uint64_t* held);

// Test-only: `step` runs just before the rename that puts a replacement in
// place (what another process might do at that moment); empty: nothing.
void StepBeforeReplaceRename(std::function<void()> step);

// Test-only: OpenWithoutLinks settles nothing, so that every path is walked
// one name at a time, as where the host lacks such a call (Linux: openat2).
void UseSingleNameWalk(bool on);

// The names in a directory, "." and ".." left out, in no particular order.
// False when it cannot be listed.
bool List(Directory& dir, std::vector<std::string>* names);
EntryKind KindOf(Directory& dir, const std::string& name);
// 0 when path is a directory (links followed), else the error for a path
// that goes through it: 3 when it is missing or no directory.
int DirectoryError(const std::string& path);
// The absolute path without links; empty when it cannot be had.
std::string CanonicalPath(const std::string& path);
// The same for a held directory, as it is named now.
std::string PathOf(Directory& dir);
std::string WorkingDirectory();
// The host directory of a drive letter (upper case) that the environment
// does not map: the drive itself where the host has drive letters ("C:/" on
// Windows, when that drive exists), else empty: no such drive.
std::string DriveRoot(char letter);
// A path that starts with '/' is a host path (Linux). Where host paths start
// with a drive letter (Windows), '/' starts at the current drive's root as
// '\' does.
bool SlashStartsHostPath();
// The host's file system matches names without regard to case by itself
// (Windows), so the DOS layer need not search directories for a spelling.
bool NamesIgnoreCase();
// A file the run still holds open (its lock with it) can be renamed over
// another (POSIX); Windows' replace needs the new file closed everywhere.
bool OpenFilesReplace();
// How a line of the host's own text files ends ("\n"; "\r\n" on Windows).
const char* TextLineEnd();
// The host's limits on one name and on a whole path, in bytes.
std::size_t MaxNameLength();
std::size_t MaxPathLength();

}  // namespace dos::hostfs
