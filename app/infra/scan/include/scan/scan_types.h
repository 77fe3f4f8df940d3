#pragma once
// What a library scan lists and the errors of scanning and synchronisation.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::infra::scan {

// One accepted audio file of a listing. The name and the extension are read
// from the path: a listing holds one text per file, which counts at a
// million files.
struct ScanEntry {
  std::string relative_path;  // '/'-separated below the root, not yet NFC
  std::uint64_t size_bytes = 0;
  std::int64_t modified_at = 0;  // whole Unix seconds, 0 at or before 1970
  bool operator==(const ScanEntry&) const = default;

  std::string_view file_name() const;  // the path's last component
  std::string_view extension() const;  // as audio_extension_of(file_name())
};

// The accepted audio extension of a file name, ASCII lower case and without
// the dot; empty for any other name.
std::string_view audio_extension_of(std::string_view name);

// One folder of the tree, the root included (empty relative path). On Linux
// the folder's inode stands where NTFS has its file reference number.
struct FolderFrn {
  bool has_frn = false;
  std::uint64_t frn = 0;
  std::string relative_path;
};

struct FolderWalk {
  std::vector<ScanEntry> files;
  std::vector<FolderFrn> folders;
  std::uint32_t error_count = 0;  // saturating
  bool root_unreadable = false;
  // Names that are not valid UTF-8 cannot be stored as catalogue paths; the audio
  // files they hold back (every one below such a folder) are counted and named
  // (lossily) so the user can rename them, never dropped unseen.
  std::uint32_t invalid_name_count = 0;
  std::vector<std::string> invalid_names;  // lossy relative paths, at most kMaxReportedNames
  // Folders below the root that lie on another file system (a mount point):
  // not entered, so a mounted disk never becomes part of the library unasked.
  std::uint32_t foreign_mounts = 0;

  bool complete() const { return error_count == 0 && !root_unreadable; }
};

inline constexpr std::size_t kMaxReportedNames = 100;

// The error of the catalogue store (the database layer's error, carried as is).
struct StoreError {
  enum class Kind { Sqlite, LibraryMissing, Other, Rejected, SchemaTooNew };
  Kind kind = Kind::Other;
  std::string message;
  std::uint32_t library_id = 0;  // for LibraryMissing
};

enum class LibrarySyncErrorKind {
  InvalidRoot,
  LibraryNotFound,
  Cancelled,
  PartialEnumeration,
  Database,
  FullScanStateSave,
  // A complete walk that would delete all or most catalogue rows: an unmounted
  // disk or a mis-rebound root looks exactly like an emptied folder.
  MassRemoval,
};

struct LibrarySyncError {
  LibrarySyncErrorKind kind = LibrarySyncErrorKind::Database;
  std::string message;  // the display text
  StoreError store;     // for Database and FullScanStateSave
  std::uint32_t error_count = 0;
  bool root_unreadable = false;
  std::uint32_t would_remove = 0;  // MassRemoval
  std::uint32_t catalogue_rows = 0;
  // MassRemoval: the root is not the folder the library was scanned in (its
  // storage is not connected), so not even a confirmation removes anything.
  bool foreign_root = false;
  // MassRemoval: the sounds a confirmation would take out of the catalogue
  // now, of the sounds it holds now (without the removals of the last hour
  // that `would_remove` and `catalogue_rows` count in).
  std::uint32_t leaving = 0;
  std::uint32_t registered = 0;

  static LibrarySyncError invalid_root(const std::string& path);
  static LibrarySyncError library_not_found(std::uint32_t library_id);
  static LibrarySyncError cancelled();
  static LibrarySyncError partial(std::uint32_t error_count, bool root_unreadable);
  static LibrarySyncError database(StoreError error);
  static LibrarySyncError full_scan_state_save(StoreError error);
  static LibrarySyncError mass_removal(std::uint32_t would_remove, std::uint32_t rows,
                                       bool identity_changed);
};

}  // namespace orvane::infra::scan
