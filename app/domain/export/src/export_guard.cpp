// Checking a destination against the guard, and the guarded folder and file
// creation. Linux: absolute means a leading '/'; identities are st_dev/st_ino;
// names are case-sensitive, so path keys are compared after NFC only.
#include "domain_export/export_guard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>

#include "database/paths.h"
#include "domain_export/pending_output.h"

namespace orvane::domain::export_files {
namespace {

namespace db = infra::database;

// An empty library means that the path lies in the app's own data folder;
// destination_error_message picks its text by that.
DestinationError protected_error(const fs::path& p, std::optional<std::string> library) {
  DestinationError e;
  e.kind = DestinationErrorKind::Protected;
  e.path = p;
  e.library = std::move(library);
  return e;
}
// The detail is kept in the error, but destination_error_message does not show it for this kind.
DestinationError unverifiable(const fs::path& p, UnverifiableReason reason, std::string detail) {
  DestinationError e;
  e.kind = DestinationErrorKind::Unverifiable;
  e.path = p;
  e.reason = reason;
  e.detail = std::move(detail);
  return e;
}
DestinationError simple(DestinationErrorKind kind, const fs::path& p) {
  DestinationError e;
  e.kind = kind;
  e.path = p;
  return e;
}
DestinationError io_error(const fs::path& p, std::error_code ec) {
  DestinationError e;
  e.kind = DestinationErrorKind::Io;
  e.path = p;
  e.io = ec;
  e.detail = ec.message();
  return e;
}

bool is_not_found(const std::error_code& ec) {
  // ENOTDIR counts as missing too: below a regular file, as in /a/file.txt/b, nothing can exist.
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}
bool is_access_denied(const std::error_code& ec) {
  return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// True if d is r itself or lies below it, by whole path components: "/music" covers "/music/a" but
// not "/musicals". The root needs its own case, since it already ends in the separator. An empty r
// covers nothing.
bool key_under(const std::string& d, const std::string& r) {
  if (r.empty()) return false;
  if (d == r) return true;
  if (r == "/") return d.size() > 1 && d[0] == '/';
  return d.size() > r.size() && d.compare(0, r.size(), r) == 0 && d[r.size()] == '/';
}

// Identity candidates: the lexical path and its ancestors, then the nearest
// existing level resolved by the file system and its ancestors.
std::vector<fs::path> identity_candidates(const fs::path& normal) {
  std::vector<fs::path> out;
  // Stops at the root, whose parent is itself, or at an empty path.
  for (fs::path p = normal;; p = p.parent_path()) {
    out.push_back(p);
    if (p == p.parent_path() || p.empty()) break;
  }
  // canonical fails for a path that does not exist, as a new output does not yet, so the search
  // climbs to the nearest level that does. Its real ancestors are added because a link hides them:
  // if /home/u/link leads to /music/a, then /home/u/link/new also yields /music/a, /music and the
  // root.
  for (fs::path level = normal;; level = level.parent_path()) {
    std::error_code ec;
    const fs::path canon = fs::canonical(level, ec);
    if (!ec) {
      for (fs::path p = canon;; p = p.parent_path()) {
        out.push_back(p);
        if (p == p.parent_path() || p.empty()) break;
      }
      break;
    }
    if (level == level.parent_path() || level.empty()) break;
  }
  return out;
}

}  // namespace

std::string destination_error_message(const DestinationError& e) {
  switch (e.kind) {
    case DestinationErrorKind::Protected:
      // A library and the app's data folder are refused for the same reason but worded
      // differently.
      return e.library ? "ライブラリルート配下には出力できません。別のフォルダを選択してください。"
                       : "アプリのデータフォルダの中には出力できません。別のフォルダを選択してください。";
    case DestinationErrorKind::Unverifiable:
      switch (e.reason) {
        case UnverifiableReason::GuardIncomplete:
          return "出力先がライブラリやアプリのデータフォルダの外か確かめられないため、書き出しませんでした。"
                 "ライブラリのドライブが外れている可能性があります。ドライブをつないでから、もう一度お試しください。";
        case UnverifiableReason::AccessDenied:
          return "出力先のフォルダを調べることができなかったため、書き出しませんでした。"
                 "macOS のプライバシー保護やフォルダの権限が妨げている可能性があります。"
                 "別のフォルダを選ぶか、Orvane にそのフォルダへのアクセスを許可してください。";
        case UnverifiableReason::NothingExists:
          return "出力先のフォルダが見つからないため、書き出しませんでした。"
                 "ドライブが外れているか、パスが違う可能性があります。";
        case UnverifiableReason::Unidentified:
          return "出力先がライブラリの外か確かめられないため、書き出しませんでした。"
                 "別のフォルダを選んで、もう一度お試しください。";
      }
      break;
    case DestinationErrorKind::NotAbsolute:
      return "出力先は絶対パスで指定してください: " + db::path_to_display_string(e.path);
    case DestinationErrorKind::FolderMissing:
      return "出力先のフォルダがありません: " + db::path_to_display_string(e.path);
    case DestinationErrorKind::NotAFolder:
      return "フォルダではありません: " + db::path_to_display_string(e.path);
    case DestinationErrorKind::SameNameExists:
      return "出力先に同じ名前のファイルが既にあります。既存のファイルは上書きしません。"
             "別の名前か別のフォルダを指定してください。";
    case DestinationErrorKind::Io:
      return "書き出しに失敗しました: " + e.detail;
  }
  return "書き出しに失敗しました: " + e.detail;
}

// Refuses unless the path is shown to lie outside all protected folders. Names are compared first,
// which also works for folders that are absent now; file identities follow, which find a protected
// folder reached by another route.
Result<void, DestinationError> check_output_destination(const ExportGuard& guard, const fs::path& path) {
  if (!path.is_absolute()) return unexpected(simple(DestinationErrorKind::NotAbsolute, path));
  // If a protected folder could not be identified, the path might lie in it under another name, so
  // each destination is refused until the guard is complete.
  if (!guard.blockers.empty()) {
    return unexpected(unverifiable(path, UnverifiableReason::GuardIncomplete,
                                   "the folder of " + join(guard.blockers, ", ") +
                                       " could not be identified; connect it so that Orvane can record where it is"));
  }
  const fs::path normal = path.lexically_normal();
  const std::string d = db::path_match_key(normal);
  for (const auto& p : guard.protected_paths) {
    // Both sides are normalised first, so a ".." in the path cannot hide that it leads into a
    // protected folder by name.
    if (key_under(d, db::path_match_key(p.path.lexically_normal()))) {
      return unexpected(protected_error(path, p.library));
    }
  }
  bool identified = false;
  for (const auto& candidate : identity_candidates(normal)) {
    auto id = db::read_file_identity(candidate);
    if (!id) {
      // The lower levels of a new output are usually missing. They are skipped, and the existing
      // levels above them decide.
      if (is_not_found(id.error().code)) continue;
      // A level that exists but cannot be read might be a protected one, so this refuses instead
      // of passing over it.
      return unexpected(unverifiable(path,
                                     is_access_denied(id.error().code) ? UnverifiableReason::AccessDenied
                                                                       : UnverifiableReason::Unidentified,
                                     db::path_to_display_string(candidate) +
                                         " could not be identified: " + id.error().message));
    }
    for (const auto& p : guard.protected_ids) {
      if (p.identity == *id) return unexpected(protected_error(path, p.library));
    }
    identified = true;
  }
  // With no level identified the identity comparison has proved nothing, and the path is refused.
  if (!identified) {
    return unexpected(unverifiable(path, UnverifiableReason::NothingExists, "no part of the path exists"));
  }
  return {};
}

Result<void, DestinationError> create_dir_all_guarded(const ExportGuard& guard, const fs::path& folder) {
  // The whole path is checked before the first mkdir, so a refused destination leaves no half-made
  // folders behind.
  auto whole = check_output_destination(guard, folder);
  if (!whole) return whole;
  fs::path partial;
  for (const auto& part : folder.lexically_normal()) {
    if (part.empty()) continue;
    partial /= part;
    if (partial == partial.root_path()) continue;
    // Each level is checked again just before it is used, because the file system may have changed
    // since the check of the whole path.
    auto checked = check_output_destination(guard, partial);
    if (!checked) return checked;
    struct stat st {};
    // lstat does not follow links, so a symbolic link in the path is reported as NotAFolder even
    // if it leads to a folder.
    if (::lstat(partial.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      return unexpected(simple(DestinationErrorKind::NotAFolder, partial));
    }
    const int err = errno;
    if (err != ENOENT) return unexpected(io_error(partial, std::error_code(err, std::generic_category())));
    // EEXIST is accepted because another process may have made the folder since the lstat.
    if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
      return unexpected(io_error(partial, std::error_code(errno, std::generic_category())));
    }
  }
  return {};
}

// Checks the destination, then creates a new file and returns its open handle. An existing file is
// neither opened nor emptied.
Result<FileHandle, DestinationError> create_file_guarded(const ExportGuard& guard, const fs::path& path) {
  auto checked = check_output_destination(guard, path);
  ORVANE_TRY(checked);
  // A hidden temporary is recorded while it exists, for the start-up sweep.
  const bool temporary = is_temp_output_path(path);
  // Recorded before the file is created, so there is no moment at which the file exists without a
  // record, even if the process dies in between.
  if (temporary) record_export_part(path);
  // O_EXCL makes an existing name fail with EEXIST, also when it is a symbolic link. O_CLOEXEC
  // keeps the descriptor from being inherited by programs started later.
  FileHandle file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!file.is_open()) {
    // errno is saved first, since forget_export_part may overwrite it.
    const int err = errno;
    if (temporary) forget_export_part(path);
    if (err == EEXIST) return unexpected(simple(DestinationErrorKind::SameNameExists, path));
    return unexpected(io_error(path, std::error_code(err, std::generic_category())));
  }
  return file;
}

// Gives UTC as YYYYMMDD-HHMMSS, with no time zone applied. Times before 1970 are set to 0 and give
// 19700101-000000.
std::string format_export_timestamp(std::int64_t unix_seconds) {
  const std::int64_t s = unix_seconds < 0 ? 0 : unix_seconds;
  std::int64_t days = s / 86400;
  const std::int64_t secs = s % 86400;
  // Civil date from days since 1970-01-01 (March-based years, 400-year eras).
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  // The year within the era, with leap days taken out. For 2000-02-29, day 11016 since 1970, doe
  // is 146096 in era 4, and yoe is 145999 / 365 = 399.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = yoe + era * 400;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, which puts the leap day at the end of the year. In the same
  // example doy is 365, mp is 11, day is 365 - 337 + 1 = 29 and month is 2.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, so the year goes up by one: 1999
  // becomes 2000 in the example.
  if (month <= 2) ++y;
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", y, month, day, secs / 3600, secs / 60 % 60, secs % 60);
}

}  // namespace orvane::domain::export_files
