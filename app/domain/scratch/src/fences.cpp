// Source-deletion fences and the removal of item folders.
#include "domain_scratch/fences.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "base/private_runtime_folder.h"
#include "base/logging.h"
#include "database/paths.h"
#include "domain_export/file_handle.h"

namespace orvane::domain::scratch {
namespace {

namespace idb = infra::database;
namespace ex = export_files;

std::string shown(const fs::path& p) { return idb::path_to_display_string(p); }

// Turns the guard's verdict into a refusal reason; nullopt means the path may be deleted. An error
// other than Protected also yields a reason, so a check that cannot be decided keeps the file.
std::optional<std::string> guard_reason(const ex::ExportGuard& guard, const fs::path& path) {
  auto checked = ex::check_output_destination(guard, path);
  if (checked) return std::nullopt;
  if (checked.error().kind == ex::DestinationErrorKind::Protected) {
    return std::string(checked.error().library ? "ライブラリルートの配下にある" : "アプリのデータフォルダの配下にある");
  }
  return std::string("ライブラリの外であることを確かめられない");
}

// An inode number is unique only within one device, so both fields must match.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// An absolute folder (not a link) of this user that nobody else may write into.
std::optional<fs::path> private_folder(const char* value) {
  // An unset variable and one set to nothing both count as no folder; an empty path never reaches
  // lstat.
  if (!value || !*value) return std::nullopt;
  const fs::path dir(value);
  if (!dir.is_absolute()) return std::nullopt;
  struct stat st {};
  // lstat describes the link itself, so a link that points to a folder fails S_ISDIR here, where
  // stat would have let it through.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  // Modes 0700 and 0755 pass for this user. 0775 and 1777 fail because group or others may write,
  // so a shared /tmp does not qualify even with its sticky bit.
  if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return std::nullopt;
  return dir;
}

}  // namespace

// Collects the folders that the deletion checks accept as temporary. The same folder can appear
// twice when two sources name it; this does no harm, as the lookups stop at the first match. The
// list may also be empty, and then both is_under_os_temp and delete_fenced_source refuse.
std::vector<fs::path> user_temp_folders() {
  std::vector<fs::path> folders;
  for (const char* name : {"TMPDIR", "XDG_RUNTIME_DIR"}) {
    if (auto dir = private_folder(std::getenv(name))) folders.push_back(*dir);
  }
  // The REAPER extension renders into the private runtime folder, which is
  // /tmp/orvane-<uid> without $XDG_RUNTIME_DIR: trusted by the same test.
  if (auto dir = private_folder(private_runtime_folder().c_str())) folders.push_back(*dir);
  return folders;
}

// The result reads the other way round from the name: nullopt means the path is inside a temporary
// folder, and a text says why it is not or why that cannot be told.
std::optional<std::string> is_under_os_temp(const fs::path& path, const std::vector<fs::path>& os_temps) {
  std::vector<std::string> temp_ids;
  for (const auto& temp : os_temps) {
    // Folders are compared by file identity, not by spelling, so a temporary folder reached
    // through a link or another mount path still matches. One whose identity cannot be read is
    // left out.
    if (auto id = idb::read_file_identity(temp)) temp_ids.push_back(*id);
  }
  if (temp_ids.empty()) return std::string("一時フォルダを正規化できない");
  std::error_code ec;
  // canonical resolves links before the climb starts, so the parents tested are those of the real
  // location. It fails when the path does not exist, which is a refusal too.
  const fs::path canon = fs::canonical(path, ec);
  if (ec) return std::string("元パスを正規化できない");
  const auto is_temp = [&](const fs::path& p) {
    auto id = idb::read_file_identity(p);
    return id && std::find(temp_ids.begin(), temp_ids.end(), *id) != temp_ids.end();
  };
  // A temporary folder itself is not inside one, unless it lies in another.
  for (fs::path p = canon.parent_path();; p = p.parent_path()) {
    // With /tmp/u as a temporary folder, /tmp/u/a/b.wav tests /tmp/u/a first, then /tmp/u, which
    // matches.
    if (is_temp(p)) return std::nullopt;
    // The root is its own parent, so without this test the climb would never end.
    if (p == p.parent_path() || p.empty()) break;
  }
  return std::string("OS 一時フォルダの配下ではない");
}

// Returns nullopt when the file may be deleted, else the reason to keep it. The link test must
// come before is_under_os_temp, which follows links and would judge the target instead of the
// entry. Nothing is removed here; delete_fenced_source looks at the file again when it unlinks.
std::optional<std::string> source_delete_fence(const fs::path& path, const std::vector<fs::path>& os_temps,
                                               const ex::ExportGuard& guard) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::string("stat できない");
  if (S_ISLNK(st.st_mode)) return std::string("symlink / junction は削除しない");
  if (!S_ISREG(st.st_mode)) return std::string("通常ファイルではない");
  if (auto r = is_under_os_temp(path, os_temps)) return r;
  return guard_reason(guard, path);
}

// Tries to remove the folder that held `path`, with the same tests as for a file but applied to
// the folder. The outcome goes to the log alone, so a caller cannot tell whether the folder is
// gone.
void source_dir_delete_fence(const fs::path& path, const std::vector<fs::path>& os_temps,
                             const ex::ExportGuard& guard) {
  const fs::path parent = path.parent_path();
  // A bare file name has an empty parent, and the root is its own parent; neither leaves a folder
  // to remove.
  if (parent.empty() || parent == path) return;
  std::optional<std::string> reason;
  struct stat st {};
  if (::lstat(parent.c_str(), &st) != 0) {
    reason = "stat できない";
  } else if (S_ISLNK(st.st_mode)) {
    reason = "symlink / junction のフォルダは削除しない";
  } else if (!S_ISDIR(st.st_mode)) {
    reason = "フォルダではない";
  } else if (auto r = is_under_os_temp(parent, os_temps)) {
    reason = r;
  } else {
    // May leave `reason` empty, which is what lets the removal below go ahead.
    reason = guard_reason(guard, parent);
  }
  if (reason) {
    logging::record(logging::Level::Warn, kLog, "元ファイルの親フォルダの削除を見送りました (安全柵)",
                    {{"dir", shown(parent)}, {"reason", *reason}});
    return;
  }
  // rmdir refuses a folder that still has entries, so other files beside the source keep it alive
  // without a separate check for emptiness.
  if (::rmdir(parent.c_str()) == 0) {
    logging::record(logging::Level::Info, kLog, "元ファイルの親フォルダ (空) を削除しました", {{"dir", shown(parent)}});
  } else {
    logging::record(logging::Level::Debug, kLog, "元ファイルの親フォルダは残しました (空でない等)",
                    {{"dir", shown(parent)}, {"error", std::error_code(errno, std::generic_category()).message()}});
  }
}

// Unlinks through folder handles instead of the path text: it opens the temporary folder, walks
// down to the parent one component at a time, and removes the name from the folder it then holds.
// A folder replaced by a link along the way makes an open fail instead of leading elsewhere.
Result<void, std::string> delete_fenced_source(const fs::path& path, const std::vector<fs::path>& os_temps) {
  std::error_code ec;
  // Only the parent is resolved. Resolving the whole path would follow a link in the last place
  // and hide it from the checks below.
  const fs::path parent = fs::canonical(path.parent_path(), ec);
  if (ec) return unexpected(ec.message());
  fs::path temp;
  fs::path rel;
  for (const auto& candidate : os_temps) {
    const fs::path canon = fs::canonical(candidate, ec);
    if (ec) continue;
    const fs::path r = parent.lexically_relative(canon);
    // For a parent /tmp/u/a/b and the folder /tmp/u, the relative path is a/b; for /tmp/x it is
    // ../x and the candidate is passed over. A parent equal to the folder gives ".", which the
    // walk below skips.
    if (r.empty() || *r.begin() == "..") continue;
    temp = canon;
    rel = r;
    break;
  }
  if (temp.empty()) return unexpected(std::string("outside the temporary folder"));
  ex::FileHandle dir(::open(temp.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.is_open()) return unexpected(std::error_code(errno, std::generic_category()).message());
  for (const auto& part : rel) {
    if (part == ".") continue;
    ex::FileHandle next(::openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.is_open()) return unexpected(std::error_code(errno, std::generic_category()).message());
    dir = std::move(next);
  }
  const std::string name = path.filename().string();
  struct stat seen {};
  struct stat now {};
  // The entry is looked up twice, by its path and by its name in the opened folder. Equal device
  // and inode numbers show that the walk ended in the folder the path still names.
  if (::lstat(path.c_str(), &seen) != 0) return unexpected(std::error_code(errno, std::generic_category()).message());
  if (::fstatat(dir.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
    return unexpected(std::error_code(errno, std::generic_category()).message());
  }
  if (!S_ISREG(now.st_mode) || !same_file(seen, now)) return unexpected(std::string("the file changed under us"));
  if (now.st_uid != ::geteuid()) return unexpected(std::string("the file belongs to another user"));
  if (::unlinkat(dir.get(), name.c_str(), 0) != 0) {
    return unexpected(std::error_code(errno, std::generic_category()).message());
  }
  return {};
}

void delete_scratch_copy(ScratchStore& store, std::uint32_t id) {
  const fs::path dir = scratch_item_dir(store.root(), id);
  const fs::path files = store.files_dir();
  auto a = dir.begin();
  // Compares component by component, so with /d/files as the root of the copies /d/files/7 passes,
  // while /d/files2/7 fails at its second name although the text begins alike.
  for (auto b = files.begin(); b != files.end(); ++b, ++a) {
    if (a == dir.end() || *a != *b) {
      logging::record(logging::Level::Warn, kLog, "コピーのフォルダが files/ 配下でないため削除をスキップしました",
                      {{"id", std::to_string(id)}});
      return;
    }
  }
  // Attempts run from 0 to 20: up to 21 removals with 20 pauses of 50 ms, so the calling thread
  // can be held for about one second.
  constexpr int kRetries = 20;
  for (int attempt = 0;; ++attempt) {
    std::error_code ec;
    fs::remove_all(dir, ec);
    // A folder that is already gone counts as deleted.
    if (!ec || ec == std::errc::no_such_file_or_directory) return;
    // These errors can pass once another process lets go of a file. The rest would fail the same
    // way again, so they end the loop at once.
    const bool retryable = ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted ||
                           ec == std::errc::device_or_resource_busy;
    if (!retryable || attempt >= kRetries) {
      logging::record(logging::Level::Warn, kLog,
                      "スクラッチのコピーを削除できませんでした (次回起動時の孤児掃除で回収します)",
                      {{"path", shown(dir)}, {"error", ec.message()}, {"attempts", std::to_string(attempt)}});
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace orvane::domain::scratch
