#pragma once
// Where exports may write: never into the data folder or a library's root,
// never over an existing file. Also the reserved-destination family the
// bundle and collection-file writers share, and the per-user private folder
// that holds their scratch copies.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "domain_transfer/library_io_error.h"

namespace orvane::domain::transfer {

enum class ExportPathErrorKind { InsideDataFolder, InsideLibraryRoot, NotAbsolute, FolderMissing,
                                 FileExists, Io };

struct ExportPathError {
  ExportPathErrorKind kind;
  std::string detail;  // the path (NotAbsolute, FolderMissing) or the system's text (Io)
  std::string display() const;
};

// The protected locations, by canonical path and by file identity.
class ExportGuard {
 public:
  ExportGuard(const std::vector<std::filesystem::path>& data_folders,
              const std::vector<std::filesystem::path>& library_roots);
  // Nothing when `path` is absolute and outside every protected location.
  [[nodiscard]] Result<void, ExportPathError> check(const std::filesystem::path& path) const;

 private:
  struct Place {
    std::filesystem::path canonical;
    std::optional<std::string> identity;
    bool data_folder;
  };
  std::vector<Place> places_;
};

// What an export from `db` must keep out of: the database folder and the
// program's data folders (shared and local), which hold the database folder
// in a normal run. A data folder that cannot be determined is left out.
std::vector<std::filesystem::path> export_data_folders(const infra::database::Db& db);

// Guard check, then a new file opened for writing (never truncating, never
// through a link); the descriptor is returned. Errors: FileExists, Io, the
// guard's refusals.
[[nodiscard]] Result<int, ExportPathError> create_new_output_file(const ExportGuard& guard,
                                                                  const std::filesystem::path& path);
// Guard check on the folder, then creates it with its missing parents.
[[nodiscard]] Result<void, ExportPathError> ensure_export_folder(const ExportGuard& guard,
                                                                 const std::filesystem::path& folder);
// Deletes the file; already gone is fine; other failures are logged only.
void remove_temp_output(const std::filesystem::path& path);

// The destination reserved as an empty file until the finished file is moved
// onto it.
struct TempOutput {
  std::filesystem::path path;
  bool persisted = false;
};
[[nodiscard]] Result<TempOutput, ExportPathError> create_temp_output(const ExportGuard& guard,
                                                                     const std::filesystem::path& path);
// Renames `finished` onto the reservation; on failure both files are removed.
[[nodiscard]] Result<void, ExportPathError> persist_temp_output(const std::filesystem::path& finished,
                                                                TempOutput& output);
void discard_temp_output(const TempOutput& output);
// Io stays Io (same text); every other refusal becomes Message with its text.
LibraryIoError convert_export_path_error(const ExportPathError& error);

// A file with a unique name beside `destination` ("<name>.XXXXXX.tmp"),
// created exclusively, mode 0644, closed again. An existing file is never
// reused or deleted. Errors: as create_new_output_file.
[[nodiscard]] Result<std::filesystem::path, ExportPathError> create_unique_sibling(
    const ExportGuard& guard, const std::filesystem::path& destination);

// A folder made with mkdtemp inside the per-user folder `<data>/tmp` (0700,
// ours, not a link), removed with its contents when dropped.
class PrivateTempDir {
 public:
  // `prefix` is a plain name such as "orvane_export_<uuid>_". Errors: Io.
  [[nodiscard]] static Result<PrivateTempDir, LibraryIoError> create(
      const std::filesystem::path& data_folder, const std::string& prefix);
  PrivateTempDir(PrivateTempDir&& other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
  }
  PrivateTempDir& operator=(PrivateTempDir&&) = delete;
  ~PrivateTempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit PrivateTempDir(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace orvane::domain::transfer
