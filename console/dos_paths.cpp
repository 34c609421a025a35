#include "dos_paths.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "ioerror.h"

namespace dos {

namespace {

/*** DOS path resolution ***/

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// ASCII letters alike in both cases; bytes above 0x7F compare exactly.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// The entry of dir that name names to DOS: of all entries equal to it but
// for case, the first in byte order, whatever case name is spelt in, so every
// spelling of a DOS name reaches the same host file; empty when none, or
// when dir cannot be listed.
std::string MatchEntry(hostfs::Directory& dir, const std::string& name) {
  std::vector<std::string> entries;
  if (!hostfs::List(dir, &entries)) return "";
  std::string first;
  for (std::string& entry : entries) {
    if (SameIgnoringCase(entry, name) && (first.empty() || entry < first)) first = std::move(entry);
  }
  return first;
}

// How many components below its drive's root (or the host root) a host
// directory lies, so that ".." stops at the root as it does on DOS.
std::size_t DepthBelow(const std::string& root, const std::string& dir) {
  std::string real_root = hostfs::CanonicalPath(root);
  std::string real_dir = hostfs::CanonicalPath(dir);
  if (real_root.empty() || real_dir.empty()) return 0;
  if (real_root != "/") {
    if (real_dir.compare(0, real_root.size(), real_root) != 0) return 0;
    real_dir.erase(0, real_root.size());
  }
  std::size_t depth = 0;
  for (std::size_t i = 0; i < real_dir.size(); ++i)
    if (real_dir[i] != '/' && (i == 0 || real_dir[i - 1] == '/')) ++depth;
  return depth;
}

// The mapped drive whose directory holds the working directory (the deepest
// if several do); the host root when none does.
std::string CurrentDriveRoot(const DriveMap& drives) {
  std::string cwd = hostfs::WorkingDirectory();
  std::string best = "/";
  std::size_t best_length = 0;
  for (const auto& [letter, root] : drives.roots) {
    std::string real = hostfs::CanonicalPath(root);
    if (real.empty()) continue;
    // A root ("/", "C:/") ends in its separator; other directories do not.
    bool inside = cwd == real || (cwd.size() > real.size() && cwd.compare(0, real.size(), real) == 0 &&
                                  (real.back() == '/' || cwd[real.size()] == '/'));
    if (inside && real.size() > best_length) {
      best = root;
      best_length = real.size();
    }
  }
  return best;
}

}  // namespace

/*** Drives and held directories ***/

DriveMap DriveMap::FromEnvironment() {
  DriveMap map;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string name = std::string("YRK_DRIVE_") + letter;
    const char* value = std::getenv(name.c_str());
    if (value == nullptr || *value == '\0') {
      // Unmapped, the host's own drive of that letter, if it has one.
      std::string own = hostfs::DriveRoot(letter);
      if (!own.empty()) map.roots[letter] = own;
      continue;
    }
    std::string root = value;
    // cmd keeps the quotes of set YRK_DRIVE_C="C:\DOSGAMES" in the value;
    // no directory name starts and ends with one.
    if (root.size() >= 2 && root.front() == '"' && root.back() == '"') root = root.substr(1, root.size() - 2);
    // A drive's own root ("D:/") keeps its separator: "D:" alone would be
    // that drive's current directory.
    const std::size_t keep = root.size() >= 2 && root[1] == ':' ? 3 : 1;
    while (root.size() > keep && root.back() == '/') root.pop_back();
    map.roots[letter] = root;
  }
  return map;
}

std::string NameKey(const std::string& name) {
  if (!hostfs::NamesIgnoreCase()) return name;
  std::string key = name;
  for (char& c : key) c = Upper(c);
  return key;
}

hostfs::DirectoryHandle DosPaths::HeldDirectory(const std::string& host_path, const hostfs::DirectoryHandle* parent,
                                                  const std::string& name, int* error) const {
  const std::string key = NameKey(host_path);
  auto held = held_.find(key);
  if (held != held_.end()) return held->second.dir;
  hostfs::DirectoryHandle dir;
  *error = parent != nullptr ? WalkSubdirectory(*parent, name, &dir) : WalkDirectory(host_path, &dir);
  if (*error != 0) return nullptr;
  held_[key] = Held{dir, held_taken_++};
  return dir;
}

void DosPaths::NoteLocked(const Resolved& where) { locked_.emplace_back(where.dir, where.name); }

void DosPaths::ForgetLocked(const Resolved& where) {
  auto it = std::find(locked_.begin(), locked_.end(), std::make_pair(where.dir, where.name));
  if (it != locked_.end()) locked_.erase(it);
}

std::string DosPaths::LockedEntry(const hostfs::Directory* dir, const std::string& name) const {
  for (const auto& [locked_dir, entry] : locked_) {
    if (locked_dir.get() == dir && SameIgnoringCase(entry, name)) return entry;
  }
  return "";
}

void DosPaths::ReleaseHeldSince(long first) const {
  std::erase_if(held_, [first](const auto& entry) { return entry.second.taken >= first; });
}

bool DosPaths::IsHostPath(const std::string& path) {
  return !path.empty() && path[0] == '/' && hostfs::SlashStartsHostPath();
}

namespace {

Resolved Unresolved(int error) {
  Resolved r;
  r.error = error;
  return r;
}

}  // namespace

Resolved DosPaths::Resolve(const std::string& dos_path) const {
  if (dos_path.empty()) return Unresolved(kFileNotFound);
  if (dos_path.find('\0') != std::string::npos) return Unresolved(kPathNotFound);

  std::string base;
  std::string rest;
  std::size_t depth = 0;  // components below the root the path may not leave
  if (IsHostPath(dos_path)) {
    base = "/";
    rest = dos_path.substr(1);
  } else if (dos_path.size() >= 2 && IsLetter(dos_path[0]) && dos_path[1] == ':') {
    auto drive = drives_.roots.find(Upper(dos_path[0]));
    if (drive == drives_.roots.end()) return Unresolved(kPathNotFound);
    base = drive->second;
    rest = dos_path.substr(2);
  } else if (dos_path[0] == '\\' || dos_path[0] == '/') {
    base = CurrentDriveRoot(drives_);
    rest = dos_path.substr(1);
  } else {
    rest = dos_path;
    depth = DepthBelow(CurrentDriveRoot(drives_), ".");
  }
  std::replace(rest.begin(), rest.end(), '\\', '/');
  rest.erase(0, std::min(rest.find_first_not_of('/'), rest.size()));

  std::vector<std::string> parts;
  for (std::size_t start = 0; !rest.empty() && start <= rest.size();) {
    std::size_t slash = std::min(rest.find('/', start), rest.size());
    parts.push_back(rest.substr(start, slash - start));
    start = slash + 1;
  }

  // A directory on the way is reached through a link only where the walk's
  // rule lets the link lead, as a file is (see files.h).
  std::string host = base;
  int error = 0;
  hostfs::DirectoryHandle dir = HeldDirectory(base.empty() ? "." : base, nullptr, "", &error);
  if (!dir) return Unresolved(error);
  std::string name = ".";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    bool last = i + 1 == parts.size();
    if (part.empty()) {
      if (!last) return Unresolved(kPathNotFound);
      host += "/";  // a trailing separator: the path names a directory
      break;
    }
    if (part.size() > hostfs::MaxNameLength()) return Unresolved(kPathNotFound);
    std::string entry = part;
    if (part == "..") {
      if (depth == 0) continue;  // above the root: DOS stays at the root
      --depth;
    } else if (part != ".") {
      if (!hostfs::NamesIgnoreCase()) {
        entry = LockedEntry(dir.get(), part);
        if (entry.empty()) entry = MatchEntry(*dir, part);
      }
      if (entry.empty()) entry = part;
      ++depth;
    }
    host = Join(host, entry);
    if (last) {
      name = entry;
      continue;
    }
    hostfs::DirectoryHandle next = HeldDirectory(host, &dir, entry, &error);
    if (!next) return Unresolved(error);
    dir = std::move(next);
  }
  if (host.empty()) host = ".";
  if (host.size() >= hostfs::MaxPathLength()) return Unresolved(kPathNotFound);
  return {0, host, dir, name};
}

namespace {

// The names of an absolute host path after "." and ".." are taken out; "\\"
// separates as "/" does, as in every path the tools take.
std::vector<std::string> HostNames(const std::string& path) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = std::min(path.find_first_of("/\\", start), path.size());
    std::string name = path.substr(start, slash - start);
    if (name == "..") {
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != ".") {
      names.push_back(name);
    }
    start = slash + 1;
  }
  return names;
}

// The absolute path without links of a host directory, as the walk every
// path takes finds it: a link the walk does not follow on the way gives
// none (empty) rather than where it points.
std::string WalkedPath(const std::string& path) {
  hostfs::DirectoryHandle dir;
  return WalkDirectory(path, &dir) == 0 ? hostfs::PathOf(*dir) : "";
}

// The same for a resolved name: a directory it leads to by that walk, else
// the name itself in the directory that holds it.
std::string WalkedPath(const Resolved& named) {
  if (named.error != 0) return "";
  hostfs::DirectoryHandle sub;
  if (WalkSubdirectory(named.dir, named.name, &sub) == 0) return hostfs::PathOf(*sub);
  std::string holder = hostfs::PathOf(*named.dir);
  return holder.empty() ? "" : Join(holder, named.name);
}

}  // namespace

DosPaths::OnDrive DosPaths::DriveOf(const std::string& host_directory) const {
  // With the links in both resolved, so the deepest drive that holds the
  // directory names it. Failing that, as typed against the drives as set: a
  // directory reached through a link inside a drive that points outside
  // every drive has its DOS path there, as the DOS game reaches it.
  OnDrive resolved = DriveAmong(host_directory, true);
  return resolved.letter != 0 ? resolved : DriveAmong(host_directory, false);
}

DosPaths::OnDrive DosPaths::DriveAmong(const std::string& host_directory, bool links_resolved) const {
  auto names_of = [&](const std::string& path) {
    std::string real = links_resolved ? WalkedPath(path) : "";
    return HostNames(real.empty() ? path : real);
  };
  std::vector<std::string> names = names_of(host_directory);
  OnDrive best;
  for (const auto& [letter, root] : drives_.roots) {
    std::vector<std::string> root_names = names_of(root);
    if (root_names.size() > names.size() || !std::equal(root_names.begin(), root_names.end(), names.begin()))
      continue;
    if (best.letter != 0 && root_names.size() <= best.root.size()) continue;
    best.letter = letter;
    best.names.assign(names.begin() + static_cast<long>(root_names.size()), names.end());
    best.root = std::move(root_names);
  }
  return best;
}

namespace {

// The DOS path of a drive's first `count` names ("C:\LORD\"): the names
// in upper case, as DOS shows them, each closed by its backslash.
std::string DosPathText(char letter, const std::vector<std::string>& names, std::size_t count) {
  std::string path = std::string(1, letter) + ":\\";
  for (std::size_t i = 0; i < count; ++i) {
    for (char c : names[i]) path += Upper(c);
    path += '\\';
  }
  return path;
}

// The absolute host path of names from the host root.
std::string HostPathText(const std::vector<std::string>& names) {
  std::string path;
  for (const std::string& name : names) path += "/" + name;
  return path.empty() ? "/" : path;
}

}  // namespace

std::string DosPaths::DosPathOf(const std::string& host_directory) const {
  OnDrive place = DriveOf(host_directory);
  return place.letter == 0 ? "" : DosPathText(place.letter, place.names, place.names.size());
}

namespace {

// Beside the control characters, what DOS refuses in a name.
constexpr std::string_view kNotInDosNames = " \"*+,./:;<=>?[\\]|";
constexpr std::size_t kDosBaseLength = 8;
constexpr std::size_t kDosExtensionLength = 3;
// The names DOS keeps for its devices, whatever extension follows: a path
// through one of them opens the device.
constexpr std::string_view kDeviceNames[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
// And these followed by one digit from 1 to 9.
constexpr std::string_view kNumberedDevices[] = {"COM", "LPT"};

bool IsDeviceName(const std::string& base) {
  std::string upper;
  for (char c : base) upper += Upper(c);
  for (std::string_view device : kDeviceNames)
    if (upper == device) return true;
  for (std::string_view device : kNumberedDevices)
    if (upper.size() == device.size() + 1 && upper.starts_with(device) && upper.back() >= '1' && upper.back() <= '9')
      return true;
  return false;
}

DosDirectory::Problem NameProblem(const std::string& name) {
  using Problem = DosDirectory::Problem;
  // Emulators show the host's other bytes as they each see fit (raw, in
  // their code page, or under an alias of their own), so no spelling of
  // such a name is one the DOS game is sure to find.
  if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; }))
    return Problem::NameNotAscii;
  std::size_t dot = std::min(name.find('.'), name.size());
  std::string base = name.substr(0, dot);
  std::string extension = dot < name.size() ? name.substr(dot + 1) : "";
  auto refused = [](const std::string& part) {
    return std::any_of(part.begin(), part.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x20 || kNotInDosNames.find(c) != std::string_view::npos;
    });
  };
  // ".name" and "name." have no DOS form either.
  if (base.empty() || (dot < name.size() && extension.empty()) || refused(base) || refused(extension))
    return Problem::NameNotDos;
  if (IsDeviceName(base)) return Problem::DeviceName;
  if (base.size() > kDosBaseLength || extension.size() > kDosExtensionLength) return Problem::NameTooLong;
  return Problem::None;
}

}  // namespace

DosDirectory DosPaths::DosDirectoryOf(const std::string& host_directory) const {
  using Problem = DosDirectory::Problem;
  DosDirectory result;
  OnDrive place = DriveOf(host_directory);
  if (place.letter == 0) {
    result.problem = Problem::OnNoDrive;
    return result;
  }
  result.path = DosPathText(place.letter, place.names, place.names.size());
  // From the drive's root down: a name earlier in byte order that differs
  // only in case takes the DOS path of any directory on the way, and then
  // of everything below it, so the first such step is the one to rename.
  // Each step is compared as the host finds it, links resolved, and looked
  // up without its closing backslash, so that a file of the name counts too.
  std::vector<std::string> typed_names = place.root;
  std::string parent = WalkedPath(HostPathText(typed_names));  // reached alike so far
  for (std::size_t i = 0; i < place.names.size(); ++i) {
    const std::string& name = place.names[i];
    if (Problem problem = NameProblem(name); problem != Problem::None) {
      result.problem = problem;
      result.name = name;
      return result;
    }
    typed_names.push_back(name);
    if (parent.empty()) continue;  // not there: nothing can take its path
    const std::string typed = WalkedPath(HostPathText(typed_names));
    std::string taken = DosPathText(place.letter, place.names, i + 1);
    Resolved named = typed.empty() ? Unresolved(kPathNotFound) : Resolve(taken.substr(0, taken.size() - 1));
    const std::string reached = WalkedPath(named);
    if (!reached.empty() && reached != typed) {
      result.problem = Problem::TakenByOther;
      result.taken = std::move(taken);
      result.directory = Join(parent, name);
      result.other = Join(parent, named.name);
      return result;
    }
    parent = reached;
  }
  return result;
}

std::string DirectoryKey(std::string_view dos_directory) {
  std::string key;
  for (char c : dos_directory) key += c == '/' ? '\\' : Upper(c);
  if (key.empty() || key.back() != '\\') key += '\\';
  return key;
}


}  // namespace dos
