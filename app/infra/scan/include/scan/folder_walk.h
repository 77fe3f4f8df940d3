#pragma once
// Listing a library's folder tree for a scan: every audio file with its size and
// time, every folder with its inode, and whether the listing is complete. A
// partial listing must never reach the differential synchronisation: the files
// it missed would be taken for deleted.
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "scan/file_system.h"
#include "scan/scan_types.h"

namespace orvane::infra::scan {

// Walks the tree below `root` depth first, each folder before its contents, in
// the file system's order. The root is followed when it is a link; below it
// links are ignored, and folders of another file system (mount points) are not
// entered. An audio file whose name, or a folder name above it, is not UTF-8
// is not listed but counted (FolderWalk::invalid_name_count); what cannot be
// read below such a folder is only logged. Never fails as a whole: see
// FolderWalk::complete(). Any thread.
FolderWalk walk_library_root(const std::filesystem::path& root,
                             const FileSystem& fs = real_file_system());

struct ReadEntryResult {
  enum class Kind { Skip, Entry, Failure };
  Kind kind = Kind::Skip;
  ScanEntry entry;
  std::string error;  // for Failure
};

// One file below `root`: skip (not an accepted audio file), an entry, or a
// failure (not below the root, or its metadata cannot be read).
ReadEntryResult read_scan_entry(const std::filesystem::path& root,
                                const std::filesystem::path& path,
                                const FileSystem& fs = real_file_system());

// The extension (lower case) when `name` is an accepted audio file name.
std::optional<std::string> accepted_audio_extension(std::string_view name);

// The direct entries of the dirty folders (relative paths, "" = the root),
// folder by folder in ascending order. Stops at the first folder that cannot be
// listed or holds an unreadable entry (`incomplete`), or when `cancelled` says so.
struct DirtyListing {
  std::vector<ScanEntry> entries;
  std::uint32_t error_count = 0;
  bool incomplete = false;
  bool cancelled = false;
  std::uint32_t invalid_name_count = 0;
};
DirtyListing enumerate_dirty_dirs(const std::filesystem::path& root,
                                  const std::set<std::string>& dirs,
                                  const std::function<bool()>& cancelled,
                                  const FileSystem& fs = real_file_system());

// Lossy UTF-8 text of raw name bytes: invalid sequences become U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace orvane::infra::scan
