#pragma once
// The export destination guard: a snapshot of the locations no export may
// write into (every library root, the database folder, the data folders),
// taken once per export operation, and the checked ways to create folders and
// files there. Locations are protected by path text and by file identity
// (st_dev/st_ino), so another spelling of a protected folder (a symbolic
// link, a bind mount of it) is refused too. Doubt refuses: a destination is
// passed only when the guard can show it lies outside.
//
// Guards are plain immutable values; any thread. The checks touch the file
// system without locks; create_file_guarded creates "new" in one call.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "domain_export/file_handle.h"

namespace orvane::domain::export_files {

namespace fs = std::filesystem;

struct LibraryRootRow {
  std::uint32_t id = 0;
  std::string uuid;
  std::string display_name;
  std::string registered_root;
  std::optional<std::string> stored_identity;  // libraries.root_fs_id
  std::optional<std::string> resolved_root;    // none: the resolver does not know it
};

struct GuardRoots {
  std::vector<LibraryRootRow> libraries;
  std::vector<fs::path> protected_folders;  // database folder, then the data folders
};

struct ProtectedId {
  std::string identity;
  std::optional<std::string> library;  // none: a database or data folder
};
struct ProtectedPath {
  fs::path path;
  std::string library;
};

struct ExportGuard {
  std::vector<std::string> notes;  // locations protected by path only, for the user
  std::vector<ProtectedId> protected_ids;
  std::vector<ProtectedPath> protected_paths;
  std::vector<std::string> blockers;  // a guard with blockers refuses everything
  // Identities read now for libraries that had none stored: (library id, identity).
  std::vector<std::pair<std::uint32_t, std::string>> identities_to_store;
};

enum class DestinationErrorKind { Protected, Unverifiable, NotAbsolute, FolderMissing, NotAFolder, SameNameExists, Io };
enum class UnverifiableReason { GuardIncomplete, AccessDenied, NothingExists, Unidentified };

struct DestinationError {
  DestinationErrorKind kind = DestinationErrorKind::Io;
  fs::path path;
  std::optional<std::string> library;  // Protected: the library, none for a data folder
  UnverifiableReason reason = UnverifiableReason::Unidentified;
  std::string detail;  // Unverifiable: English, for logs; Io: the error text
  std::error_code io;  // Io
};

// The user-facing text of a refusal.
std::string destination_error_message(const DestinationError& error);

// The program's data folders that exports must avoid (the shared and the local
// data folder; one entry when they are the same). Never fails: a folder that
// cannot be determined is logged and left out.
std::vector<fs::path> data_folder_guard_paths();

// Reads the libraries with a stored root and resolves each; the database
// folder and `data_folders` become the protected folders. Errors: the text of
// the failed library read.
[[nodiscard]] Result<GuardRoots, std::string> library_roots_for_guard(
    infra::database::Db& db, const std::vector<fs::path>& data_folders);
// Builds the guard without touching the database.
ExportGuard build_guard_from_roots(const GuardRoots& roots);
// library_roots_for_guard, build_guard_from_roots, then stores the root
// identities read for the first time (`libraries.root_fs_id`, only where NULL).
[[nodiscard]] Result<ExportGuard, std::string> build_export_guard(
    infra::database::Db& db, const std::vector<fs::path>& data_folders);

// Whether the file or folder `path` may be written. Blocks on metadata reads.
[[nodiscard]] Result<void, DestinationError> check_output_destination(const ExportGuard& guard,
                                                                      const fs::path& path);
// Makes sure `folder` exists, creating missing levels one at a time, each
// checked. A level that exists as a symbolic link or a non-folder is
// NotAFolder: the guard never walks through a link it did not check.
[[nodiscard]] Result<void, DestinationError> create_dir_all_guarded(const ExportGuard& guard,
                                                                    const fs::path& folder);
// Checks `path` and creates it new for writing (mode 0644); an existing entry
// of that name (a dangling link included) is SameNameExists and is untouched.
[[nodiscard]] Result<FileHandle, DestinationError> create_file_guarded(const ExportGuard& guard,
                                                                       const fs::path& path);

// yyyymmdd-hhmmss (UTC) of `unix_seconds`; before 1970 counts as 0.
std::string format_export_timestamp(std::int64_t unix_seconds);

}  // namespace orvane::domain::export_files
