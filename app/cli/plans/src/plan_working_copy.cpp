// The plan's working copy.
#include "cli_plans/plan_working_copy.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <charconv>
#include <cstring>

#include "base/logging.h"
#include "base/result.h"
#include "cli_tree/tree_rules.h"

namespace orvane::cli::plans {
namespace {

namespace fs = std::filesystem;
using infra::database::Connection;
using infra::database::DbError;
namespace db = infra::database::db;

// Makes a throwaway folder holding a copy of the core database, so that a plan can be tried out on
// the copy. make() creates the folder, fills and opens it, then opens the libraries on it; the
// object owns both folder and open databases until drop() gives them up. Folder names carry the
// process id, which sweep_dead_plan_copies reads to remove what ended processes left behind.
constexpr std::string_view kLog = "orvane::cli";
constexpr std::string_view kPrefix = "plan-sandbox-";

// Last part of the folder name: two copies made by one process at the same clock reading still get
// different folders.
std::atomic<std::uint64_t> g_copies{0};

CmdError copy_error(std::string_view reason) {
  logging::warn(kLog, "CLI: 計画の写しを作れません error={}", reason);
  return CmdError::make("internal",
                        "the plan could not be checked (a working copy of the tree could not be made), so nothing was changed")
      .with_hint("see the app's log for the reason; check the free space of the app's data folder");
}

// A text for a single-quoted SQL literal.
std::string sql_literal(std::string_view text) {
  // Each quote is doubled, so a'b becomes 'a''b'. Otherwise a quote in the folder path would end
  // the literal early and break the statement.
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

}  // namespace

Result<PlanWorkingCopy, CmdError> PlanWorkingCopy::make(infra::database::Db& real, const fs::path& tmp_root,
                                                        const std::vector<std::string>& library_uuids) {
  std::error_code ec;
  fs::create_directories(tmp_root, ec);
  if (ec) return unexpected(copy_error("tmp folder: " + ec.message()));
  ::chmod(tmp_root.c_str(), 0700);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  PlanWorkingCopy copy;
  copy.folder_ = tmp_root / (std::string(kPrefix) + std::to_string(::getpid()) + "-" + std::to_string(nanos) + "-" +
                             std::to_string(g_copies.fetch_add(1)));
  if (::mkdir(copy.folder_.c_str(), 0700) != 0) return unexpected(copy_error("mkdir: " + std::string(std::strerror(errno))));
  // From here on an early return destroys `copy`, whose drop() closes what is open and removes the
  // half-made folder.
  const fs::path core = copy.folder_ / "core.db";
  auto copied = db::with_core(real, [&](Connection& c) -> Result<void, DbError> {
    // VACUUM INTO writes one consistent file, including changes still in the write-ahead log,
    // which a plain copy of the database file could miss.
    ORVANE_TRY(c.execute_batch("VACUUM INTO " + sql_literal(core.string())));
    return {};
  });
  if (!copied) return unexpected(copy_error("copy: " + copied.error().display()));
  copy.copied_bytes_ = fs::file_size(core, ec);
  auto opened = infra::database::open_databases(copy.folder_, true);
  if (!opened) return unexpected(copy_error("open: " + opened.error().display()));
  copy.db_.emplace(std::move(*opened));
  for (const auto& uuid : library_uuids) {
    auto library = infra::database::open_library_connection(*copy.db_, uuid, true);
    if (!library) return unexpected(copy_error("library " + uuid + ": " + library.error().display()));
  }
  return copy;
}

PlanWorkingCopy::PlanWorkingCopy(PlanWorkingCopy&& other) noexcept
    : folder_(std::move(other.folder_)), db_(std::move(other.db_)), copied_bytes_(other.copied_bytes_) {
  // A moved-from std::optional stays engaged. Without these two resets the source's destructor
  // would close the databases and delete the folder that now belong to this object.
  other.folder_.clear();
  other.db_.reset();
}

PlanWorkingCopy& PlanWorkingCopy::operator=(PlanWorkingCopy&& other) noexcept {
  if (this != &other) {
    drop();
    folder_ = std::move(other.folder_);
    db_ = std::move(other.db_);
    copied_bytes_ = other.copied_bytes_;
    other.folder_.clear();
    other.db_.reset();
  }
  return *this;
}

PlanWorkingCopy::~PlanWorkingCopy() { drop(); }

void PlanWorkingCopy::drop() {
  // The databases are closed before their files are removed.
  if (db_) {
    infra::database::close_databases(*db_);
    db_.reset();
  }
  if (folder_.empty()) return;
  std::error_code ec;
  fs::remove_all(folder_, ec);
  if (ec) logging::warn(kLog, "計画の写しの一時フォルダを消せません path={} error={}", folder_.string(), ec.message());
  // Makes a second drop() do nothing.
  folder_.clear();
}

std::size_t sweep_dead_plan_copies(const fs::path& tmp_root) {
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(tmp_root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kPrefix)) continue;
    const std::string_view rest = std::string_view(name).substr(kPrefix.size());
    pid_t pid = 0;
    // For "plan-sandbox-123-999-0" this reads 123 and stops at the "-" after it. A name without a
    // positive number followed by "-" is left alone; zero or a negative pid would make kill()
    // address process groups.
    auto [end_of_pid, err] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    if (err != std::errc() || pid <= 0 || end_of_pid == rest.data() + rest.size() || *end_of_pid != '-') continue;
    // Signal 0 delivers nothing and only tests that the process exists. EPERM means it exists but
    // may not be signalled, so it counts as alive.
    const bool alive = pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM;
    if (alive) continue;
    // Kept apart from `ec`, which ends the loop: a folder that cannot be removed does not stop the
    // sweep.
    std::error_code gone;
    fs::remove_all(it->path(), gone);
    if (!gone) ++removed;
  }
  return removed;
}

}  // namespace orvane::cli::plans
