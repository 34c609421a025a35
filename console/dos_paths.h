// DOS paths on the host: drive letters, DOS names matched without regard to
// case, each directory on the way walked by the one walk and then held.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host_files.h"
#include "path_walk.h"

namespace dos {

// Drive letters to host directories. From the environment: YRK_DRIVE_C=/srv/bbs
// makes C:\ the host directory /srv/bbs (likewise for every letter A to Z).
// A drive without a directory does not exist: its paths are not found (3).
struct DriveMap {
  std::map<char, std::string> roots;  // upper-case letter -> host directory
  static DriveMap FromEnvironment();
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

// Names that the host tells apart only by case are one name to it: the key
// under which such a name is kept.
std::string NameKey(const std::string& name);

// DOS paths on the host: drive letters mapped to host directories, names
// matched without regard to case, and every directory on the way walked by
// the one walk (path_walk.h) and held.
class DosPaths {
 public:
  explicit DosPaths(DriveMap drives) : drives_(std::move(drives)) {}
  DosPaths(const DosPaths&) = delete;
  DosPaths& operator=(const DosPaths&) = delete;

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
  // longer than the host allows; 2 for an empty path; 5 for a link on the
  // way that the walk does not follow.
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
  // where the directory exists, by the walk every path takes; where that
  // finds no drive, or a link it does not follow stops it, the paths are
  // compared as written.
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
    explicit HeldForFlow(const DosPaths& fs) : fs_(fs), first_(fs.held_taken_) {}
    ~HeldForFlow() { fs_.ReleaseHeldSince(first_); }
    HeldForFlow(const HeldForFlow&) = delete;
    HeldForFlow& operator=(const HeldForFlow&) = delete;

   private:
    const DosPaths& fs_;
    long first_;
  };

  // The entries this run holds locks on (FileLock): a later lookup of the
  // same DOS name in that directory takes the locked entry, so that a twin
  // differing only in case, put there meanwhile, is never the file read or
  // replaced in its place.
  void NoteLocked(const Resolved& where);
  void ForgetLocked(const Resolved& where);

  // The bound every walk of an entry keeps now (see BoundWalks).
  const WalkBound& Bound() const { return bound_; }

 private:
  friend class BoundWalks;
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
  hostfs::DirectoryHandle HeldDirectory(const std::string& host_path, const hostfs::DirectoryHandle* parent,
                                        const std::string& name, int* error) const;
  struct Held {
    hostfs::DirectoryHandle dir;
    long taken;  // the how-manieth directory held (held_taken_ then)
  };
  void ReleaseHeldSince(long first) const;
  std::string LockedEntry(const hostfs::Directory* dir, const std::string& name) const;
  DriveMap drives_;
  WalkBound bound_;
  mutable std::map<std::string, Held> held_;
  mutable long held_taken_ = 0;
  std::vector<std::pair<hostfs::DirectoryHandle, std::string>> locked_;
};

// A DOS directory as DOS tells directories apart: its letters in one case,
// '/' as '\', with its closing backslash, so that every spelling of one
// directory gives one key ("c:/lord" and "C:\LORD\" both "C:\LORD\").
std::string DirectoryKey(std::string_view dos_directory);

}  // namespace dos
