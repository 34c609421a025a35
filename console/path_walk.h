// The one walk every host path takes, above the host's mechanism: one loop,
// one link counter, one trust rule, the same on every host. See the head of
// files.h for the rule it keeps.
#pragma once

#include <string>

#include "host_files.h"

namespace dos {

// Where a walk ended.
struct Walked {
  int error = 0;                 // 0, or the DOS error number
  hostfs::DirectoryHandle dir;   // the directory that holds `name`
  std::string name;              // an entry of dir that is no link, or missing; "." for dir itself
  hostfs::NodeHandle node;       // held on that entry, when it exists
  hostfs::NodeInfo info;         // what it is, when it exists
  // The one user besides root and the running user who controlled a link
  // followed on the way (its target was theirs to choose); empty: none.
  std::string carried;
};

// The walk of a path read from a file another user may change: every file
// it ends at must be `owner`'s; a name that does not exist yet may only be
// made in a directory of theirs or one no user but root and the running
// user can change. Empty: no bound.
struct WalkBound {
  std::string owner;
};
// A bound that no file meets: names no host gives a user.
inline constexpr const char* kNoOne = "(no one)";

// Walks the entry `name` of dir: a link is followed by the rule, and where
// it leads is walked as every path is, name by name from held directories.
Walked WalkEntry(const hostfs::DirectoryHandle& dir, const std::string& name, const WalkBound& bound = {});
// Walks a host path (absolute, or from the working directory) to a
// directory, and the entry `name` of a held directory to one.
int WalkDirectory(const std::string& path, hostfs::DirectoryHandle* out);
int WalkSubdirectory(const hostfs::DirectoryHandle& dir, const std::string& name, hostfs::DirectoryHandle* out);

// Whether a name that does not exist yet may be made in dir under the bound.
bool MayMakeIn(const hostfs::DirectoryHandle& dir, const WalkBound& bound);
// The user besides root and the running user who could have made the walked
// entry what it is, `entry` as described on the handle it was read through:
// its owner, the owner of the directory that holds it or of one above, a
// user in control of a link on the way; empty when there is none, kNoOne
// when more than one user or anyone could (a directory others may write).
std::string OtherController(const Walked& walked, const hostfs::NodeInfo& entry);

}  // namespace dos
