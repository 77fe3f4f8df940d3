/*
 * Keeps exported files out of the application's data folders and the library roots, and handles
 * the temporary files an export writes. An ExportGuard holds the protected places, and the
 * functions that create an output file or export folder ask it before they touch the disk. For a
 * replaceable output, create_temp_output claims the final name with an empty file, the content is
 * written elsewhere, and persist_temp_output renames it over the claim. discard_temp_output then
 * gives up a claim that was never fulfilled. PrivateTempDir offers a working folder that is
 * deleted with the object.
 */
#include "domain_transfer/export_guard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/logging.h"
#include "database/paths.h"
#include "platform/data_paths.h"

namespace orvane::domain::transfer {
namespace fs = std::filesystem;

std::string ExportPathError::display() const {
  switch (kind) {
    case ExportPathErrorKind::InsideDataFolder:
      return "アプリのデータフォルダの中には出力できません。別のフォルダを選択してください。";
    case ExportPathErrorKind::InsideLibraryRoot:
      return "ライブラリルート配下には出力できません。別のフォルダを選択してください。";
    case ExportPathErrorKind::NotAbsolute:
      return "出力先は絶対パスで指定してください: " + detail;
    case ExportPathErrorKind::FolderMissing:
      return "出力先のフォルダがありません: " + detail;
    case ExportPathErrorKind::FileExists:
      return "出力先に同じ名前のファイルが既にあります。既存のファイルは上書きしません。別の名前か別のフォルダを指定してください。";
    case ExportPathErrorKind::Io:
      return "書き出しに失敗しました: " + detail;
  }
  return detail;
}

namespace {

fs::path canonical_or_normal(const fs::path& p) {
  return infra::database::resolve_existing_path(p.lexically_normal());
}

// Compares whole path components, so /data2/x is not within /data although the text starts the
// same. A folder counts as within itself.
bool is_within(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

ExportPathError io_error(int err) {
  return ExportPathError{ExportPathErrorKind::Io, std::strerror(err)};
}

}  // namespace

// The open database's folder comes first; the platform's folders are added when they exist as
// settings and are not already listed.
std::vector<fs::path> export_data_folders(const infra::database::Db& db) {
  std::vector<fs::path> folders{db.data_dir()};
  for (const auto& folder : {platform::shared_data_root(), platform::data_root()}) {
    if (folder && std::find(folders.begin(), folders.end(), *folder) == folders.end())
      folders.push_back(*folder);
  }
  return folders;
}

// Stores each place both as a resolved path and, where it can be read, as a file identity. Empty
// and relative paths are dropped. Data folders go in first, so a path inside both kinds of place
// is reported as inside the data folder by the path comparison.
ExportGuard::ExportGuard(const std::vector<fs::path>& data_folders,
                         const std::vector<fs::path>& library_roots) {
  auto add = [&](const fs::path& p, bool data) {
    if (p.empty() || !p.is_absolute()) return;
    Place place{canonical_or_normal(p), std::nullopt, data};
    if (auto id = infra::database::read_file_identity(p)) place.identity = *id;
    places_.push_back(std::move(place));
  };
  for (const auto& d : data_folders) add(d, true);
  for (const auto& r : library_roots) add(r, false);
}

// Accepts absolute paths only, and the target need not exist yet. The cheaper path comparison runs
// first, then the identities.
Result<void, ExportPathError> ExportGuard::check(const fs::path& path) const {
  if (!path.is_absolute()) {
    return unexpected(ExportPathError{ExportPathErrorKind::NotAbsolute,
                                      infra::database::path_to_display_string(path)});
  }
  auto refuse = [](const Place& p) {
    return unexpected(ExportPathError{
        p.data_folder ? ExportPathErrorKind::InsideDataFolder : ExportPathErrorKind::InsideLibraryRoot,
        ""});
  };
  fs::path resolved = canonical_or_normal(path);
  for (const auto& place : places_) {
    if (is_within(resolved, place.canonical)) return refuse(place);
  }
  // A folder reached another way (a bind mount, a second link) is still the
  // protected folder: compare the identities of every existing ancestor.
  for (fs::path p = resolved; !p.empty(); p = p.parent_path()) {
    // Components that do not exist yet have no identity and are passed over until an existing
    // ancestor is reached.
    if (auto id = infra::database::read_file_identity(p)) {
      for (const auto& place : places_) {
        if (place.identity && *place.identity == *id) return refuse(place);
      }
    }
    // The parent of / is / again, so without this stop the loop would never end.
    if (p == p.root_path()) break;
  }
  return {};
}

// Returns an open descriptor that the caller must close. O_EXCL makes creation fail when the name
// is taken, even by a dangling link, so an existing file is never truncated.
Result<int, ExportPathError> create_new_output_file(const ExportGuard& guard, const fs::path& path) {
  if (auto ok = guard.check(path); !ok) return unexpected(ok.error());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return unexpected(ExportPathError{ExportPathErrorKind::FileExists, ""});
    return unexpected(io_error(errno));
  }
  return fd;
}

Result<void, ExportPathError> ensure_export_folder(const ExportGuard& guard, const fs::path& folder) {
  if (auto ok = guard.check(folder); !ok) return unexpected(ok.error());
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return unexpected(ExportPathError{ExportPathErrorKind::Io, ec.message()});
  return {};
}

// A file that is already gone counts as removed. Other failures are only logged, since callers are
// cleaning up and have their own result to report.
void remove_temp_output(const fs::path& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return;
  logging::warn("orvane::domain::transfer", "書き出しの一時ファイルを消せませんでした (残ります): {}",
            std::strerror(errno));
}

Result<TempOutput, ExportPathError> create_temp_output(const ExportGuard& guard, const fs::path& path) {
  auto fd = create_new_output_file(guard, path);
  ORVANE_TRY(fd);
  ::close(*fd);
  return TempOutput{path, false};
}

// Replaces the empty claim in one step, so a reader sees either the claim or the finished file.
// rename works only within one file system.
Result<void, ExportPathError> persist_temp_output(const fs::path& finished, TempOutput& output) {
  if (::rename(finished.c_str(), output.path.c_str()) != 0) {
    // Saved first, because the unlink calls below may overwrite errno.
    int err = errno;
    remove_temp_output(finished);
    remove_temp_output(output.path);
    return unexpected(io_error(err));
  }
  output.persisted = true;
  return {};
}

// Does nothing after a successful persist, when the path holds the finished export.
void discard_temp_output(const TempOutput& output) {
  if (!output.persisted) remove_temp_output(output.path);
}

LibraryIoError convert_export_path_error(const ExportPathError& error) {
  // Hands over the bare system text, without the prefix that display() would add.
  if (error.kind == ExportPathErrorKind::Io) return LibraryIoError::io(error.detail);
  return LibraryIoError::message(error.display());
}

// Makes a new empty file next to the destination, so a later rename stays in the same folder:
// /out/a.ovlib gives a name such as /out/a.ovlib.k3Xq9Z.tmp. The caller must rename or remove it.
Result<fs::path, ExportPathError> create_unique_sibling(const ExportGuard& guard,
                                                        const fs::path& destination) {
  fs::path pattern = destination;
  pattern += ".XXXXXX.tmp";
  if (auto ok = guard.check(pattern); !ok) return unexpected(ok.error());
  std::string name = pattern.string();
  // The 4 is the length of ".tmp", which must follow the six X. The name is filled in within the
  // string's own buffer, and the file starts with mode 0600, which fchmod then widens.
  int fd = ::mkostemps(name.data(), 4, O_CLOEXEC);
  if (fd < 0) return unexpected(io_error(errno));
  ::fchmod(fd, 0644);
  ::close(fd);
  return fs::path(name);
}

Result<PrivateTempDir, LibraryIoError> PrivateTempDir::create(const fs::path& data_folder,
                                                              const std::string& prefix) {
  fs::path base = data_folder / "tmp";
  if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) {
    return unexpected(LibraryIoError::io(std::strerror(errno)));
  }
  struct stat st {};
  // lstat looks at a link itself, so a link to a folder fails the S_ISDIR test. This has to come
  // before chmod, which would follow the link.
  if (::lstat(base.c_str(), &st) != 0) return unexpected(LibraryIoError::io(std::strerror(errno)));
  // Someone else's folder, a link or a folder others may enter is not ours to use.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return unexpected(LibraryIoError::io("unsafe temporary folder: " + base.string()));
  }
  if ((st.st_mode & 077) != 0 && ::chmod(base.c_str(), 0700) != 0) {
    return unexpected(LibraryIoError::io(std::strerror(errno)));
  }
  std::string pattern = (base / (prefix + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return unexpected(LibraryIoError::io(std::strerror(errno)));
  return PrivateTempDir(fs::path(pattern));
}

// An empty path means there is no folder to delete. A destructor cannot report an error, so a
// failed removal is dropped.
PrivateTempDir::~PrivateTempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);  // never follows links inside
}

}  // namespace orvane::domain::transfer
