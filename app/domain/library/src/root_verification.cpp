// Verifying library locations with timed checks.
#include "domain_library/root_verification.h"

#include <mutex>
#include <set>
#include <system_error>

#include "base/channel.h"
#include "base/logging.h"
#include "base/named_thread.h"
#include "database/db.h"
#include "database/shared_helpers.h"
#include "domain_library/root_material.h"
#include "scan/root_presence.h"

namespace orvane::domain::library {
namespace {

namespace dbs = infra::database;
// Decides for each library with a root whether its folder is still where it was recorded. A
// presence check comes first; only a root that passes it has its sample folders and files probed.
// The probing runs on a detached thread that sends one answer per point through a channel, so a
// drive that stops responding costs the caller a timeout instead of blocking it for good. A set of
// roots under a mutex, shared by the whole process, keeps a second thread from starting on a root
// whose check is still running.
constexpr std::string_view kMatchLog = "orvane::domain::library_io::startup_match";

std::string_view state_name(VerdictState s) {
  switch (s) {
    case VerdictState::Ok: return "ok";
    case VerdictState::RootMissing: return "root-missing";
    case VerdictState::FilesMissing: return "files-missing";
    case VerdictState::Unverified: return "unverified";
  }
  return "unverified";
}

// Roots whose timed check thread has not finished.
std::mutex& checking_mutex() {
  static std::mutex m;
  return m;
}
// Read and changed only while checking_mutex is held, since detached threads also erase from it.
std::set<std::string>& checking_roots() {
  static std::set<std::string> roots;
  return roots;
}

// symlink_status does not follow links, so a link counts as absent even when its target exists.
// Errors count as absent too.
bool present(const std::filesystem::path& path, bool file) {
  std::error_code ec;
  auto link = std::filesystem::symlink_status(path, ec);
  if (ec || std::filesystem::is_symlink(link)) return false;
  return file ? std::filesystem::is_regular_file(link) : std::filesystem::is_directory(link);
}

LocationVerdict verdict_of(std::uint32_t id, VerdictState state, std::vector<std::string> missing = {}) {
  return LocationVerdict{id, state, std::move(missing)};
}

std::vector<CheckPoint> check_points(const MatchMaterial& sample) {
  // The root goes first and has no name. timed_check relies on this: answer 0 decides whether the
  // root is there, and every later point must carry a name.
  std::vector<CheckPoint> points{{std::nullopt, false}};
  for (const auto& f : sample.top_folders) points.push_back({f, false});
  for (const auto& s : sample.samples) points.push_back({s.relative_path, true});
  return points;
}

}  // namespace

json::Json verification_report_json(const VerificationReport& report) {
  json::Json verdicts = json::Json::array();
  for (const auto& v : report.verdicts) {
    json::Json e = json::Json::object();
    e["libraryId"] = v.library_id;
    e["state"] = state_name(v.state);
    e["missing"] = v.missing;
    verdicts.push_back(std::move(e));
  }
  json::Json out = json::Json::object();
  out["verdicts"] = std::move(verdicts);
  out["cancelled"] = report.cancelled;
  return out;
}

// The timeout applies to each answer, not to the whole check: 20 points at 3 seconds each could
// take almost a minute. The points must not be empty and must start with the root.
LocationVerdict timed_check(std::uint32_t id, const std::string& root, const std::vector<CheckPoint>& points,
                            std::chrono::milliseconds timeout) {
  {
    std::lock_guard lock(checking_mutex());
    // A failed insert means an earlier check of this root is still running, perhaps hung, so no
    // further thread is started.
    if (!checking_roots().insert(root).second) return verdict_of(id, VerdictState::Unverified);
  }
  // Has room for all answers, so the thread need not wait for the reader. Shared ownership keeps
  // the channel alive for a thread that outlasts this call.
  auto answers = std::make_shared<BoundedChannel<bool>>(points.size() + 1);
  // Freed once, by the thread when it ends or by the waiting side as soon as
  // it has every answer (so checking the same root again right away is not
  // taken for a pile-up); a thread that hangs keeps its root taken.
  auto released = std::make_shared<bool>(false);
  auto release_root = [root, released] {
    std::lock_guard lock(checking_mutex());
    // Once the waiting side has freed the root, a new check may have taken it. A second erase by
    // the old thread would remove the new check's entry.
    if (*released) return;
    *released = true;
    checking_roots().erase(root);
  };
  auto thread = NamedThread::spawn("verify-root-timed", [answers, root, points, release_root] {
    for (const auto& p : points) {
      const std::filesystem::path path = p.name ? std::filesystem::path(root) / *p.name : std::filesystem::path(root);
      if (!answers->try_send(present(path, p.is_file))) break;
    }
    release_root();
  });
  if (!thread) {
    {
      // No thread exists that could run release_root, so the root is freed here; otherwise later
      // checks of it would stay unverified.
      std::lock_guard lock(checking_mutex());
      checking_roots().erase(root);
    }
    logging::record(logging::Level::Warn, kMatchLog, "照合スレッドを起動できません (未確認として扱います)",
                    {{"error", thread.error().message}});
    return verdict_of(id, VerdictState::Unverified);
  }
  thread->detach();  // a hung check finishes on its own; its late answers are dropped

  std::vector<std::string> missing;
  for (std::size_t i = 0; i < points.size(); ++i) {
    // A single thread sends the answers in the order of the points, so answer i belongs to
    // points[i].
    auto answer = answers->receive_for(timeout);
    if (!answer) {
      // The root is not freed here: the thread may still be stuck on it, and frees it when it
      // ends. Answers already received are discarded, as a partial count proves nothing.
      answers->close();
      logging::record(logging::Level::Warn, kMatchLog, "照合点の確認が上限時間内に返りませんでした (未確認として扱います)",
                      {{"checked", std::to_string(i)}, {"total", std::to_string(points.size())},
                       {"timeout_ms", std::to_string(timeout.count())}});
      return verdict_of(id, VerdictState::Unverified);
    }
    if (*answer) continue;
    if (i == 0) return verdict_of(id, VerdictState::RootMissing);
    missing.push_back(*points[i].name);
  }
  release_root();
  const std::size_t n = points.size() - 1, e = missing.size();
  if (e == 0) return verdict_of(id, VerdictState::Ok);
  // Fewer than half of the points present means this is not the library's folder. Of 10 points, 6
  // missing gives 8 < 10 and RootMissing, while 5 missing gives 10 < 10, which is false, and
  // FilesMissing. The root itself is not counted in n.
  if ((n - e) * 2 < n) return verdict_of(id, VerdictState::RootMissing);
  return verdict_of(id, VerdictState::FilesMissing, std::move(missing));
}

Result<VerificationReport, std::string> verify_library_locations(dbs::Db& db, infra::scan::RootPresence* presence,
                                                                 const MatchProgressSink& progress) {
  infra::database::startup_matching_cancel_flag().store(false);
  if (!presence) return unexpected(std::string("アプリの終了処理中のため確認できません"));
  auto libraries = dbs::load_rooted_libraries(db);
  if (!libraries) return unexpected(libraries.error().display());
  VerificationReport report;
  const std::uint64_t total = libraries->size();
  for (std::size_t i = 0; i < libraries->size(); ++i) {
    const auto& lib = (*libraries)[i];
    if (infra::database::startup_matching_cancel_requested()) {
      // Verdicts reached before the cancel stay in the report, which is still returned as a
      // success.
      report.cancelled = true;
      break;
    }
    if (progress) progress({i + 1, total, 0});
    // An empty mount point at the path is no more the library's folder here
    // than in the presence checks.
    const bool missing = infra::scan::root_counts_missing(
        db, presence->prober(), {lib.id, lib.uuid, lib.root_path, lib.root_fs_id}, lib.root_path);
    // Set for both outcomes, so a root that has come back replaces its earlier mark. The sample
    // checks below do not change it.
    presence->set_presence_mark(lib.id, missing);
    if (missing) {
      report.verdicts.push_back(verdict_of(lib.id, VerdictState::RootMissing));
      continue;
    }
    auto sample = load_match_material(db, lib.uuid, true);
    if (!sample) {
      auto folder = dbs::library_folder(db, lib.uuid);
      logging::record(logging::Level::Warn, "orvane::startup_roots", "ライブラリの照合素材を読めません (場所の確認)",
                      {{"library", lib.display_name},
                       {"path", folder ? (*folder / "meta.db").string() : lib.uuid},
                       {"error", sample.error().text}});
      report.verdicts.push_back(verdict_of(lib.id, VerdictState::RootMissing));
      continue;
    }
    // Libraries are checked one after another, so the waits for several unresponsive roots add up.
    report.verdicts.push_back(timed_check(lib.id, lib.root_path, check_points(*sample)));
  }
  return report;
}

}  // namespace orvane::domain::library
