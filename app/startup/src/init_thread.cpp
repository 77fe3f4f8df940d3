// The start-up initialisation thread.
#include "startup/init_thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "base/logging.h"
#include "base/named_thread.h"
#include "domain_change_events/data_changed.h"
#include "startup/fatal.h"
#include "startup/flags.h"

namespace orvane::startup {
namespace {

constexpr std::string_view kStartup = "orvane::startup";
constexpr std::string_view kApp = "orvane";

std::atomic<bool> g_complete{true};

using Clock = std::chrono::steady_clock;

std::string ms_since(Clock::time_point t) {
  auto d = Clock::now() - t;
  if (d.count() < 0) return "0";
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

void info(std::string_view target, std::string_view message, logging::Fields fields = {}) {
  logging::record(logging::Level::Info, target, message, fields);
}
void warn(std::string_view message, logging::Fields fields) {
  logging::record(logging::Level::Warn, kApp, message, fields);
}

// Step 4-5: compose, else rebuild and save. Returns false when the index lacks libraries.
bool load_index(const InitInputs& in) {
  set_splash_phase(in.app, kPhaseIndexLoading);
  auto t1 = Clock::now();
  auto composed = in.index->compose(in.index_dir);
  if (composed) {
    std::string compose_ms = ms_since(t1);
    if (auto swapped = (*composed)->swap_in(); swapped) {
      info(kStartup, "経路=loading: per-library binary から compose 完了", {{"compose_ms", compose_ms}});
    } else {
      warn("compose 結果の差し替えに失敗 (空 state で続行)", {{"error", swapped.error()}});
    }
    return true;
  }
  warn("compose 失敗 (初回起動 or 破損)、rebuild フォールバック (bg)", {{"error", composed.error()}});
  info(kStartup, "経路=building: compose 失敗 → DB から rebuild フォールバックへ",
       {{"compose_ms", ms_since(t1)}});

  set_splash_phase(in.app, kPhaseIndexBuilding);
  auto t2 = Clock::now();
  auto rebuilt = in.index->rebuild_and_swap();
  if (!rebuilt) {
    // A catalogue damaged where opening it did not look must not run as an
    // empty library, and nothing may be written to it: the start ends naming it.
    if (auto damaged = in.catalogue ? in.catalogue->check_for_damage() : std::nullopt)
      fail_damaged_database(damaged->label, damaged->damage_reason());
    warn("rebuild フォールバックにも失敗 (空 state で続行)", {{"error", rebuilt.error()}});
    return false;
  }
  info(kStartup, "rebuild_all 完了", {{"rebuild_ms", ms_since(t2)}});
  if (!rebuilt->failed_libraries.empty()) {
    // Saving would make the next start compose an index without them.
    for (const auto& lib : rebuilt->failed_libraries)
      warn("ライブラリを検索インデックスに読み込めませんでした (次回起動で再試行)", {{"library", lib}});
    return false;
  }
  auto t3 = Clock::now();
  if (auto saved = in.index->save_all(in.index_dir); saved) {
    info(kStartup, "save_all_libraries 完了", {{"save_ms", ms_since(t3)}});
  } else {
    warn("rebuild 後の per-library save 失敗 (次回起動は再 rebuild)", {{"error", saved.error()}});
  }
  return true;
}

void tidy_analysis_db(StartupCatalogue& catalogue) {
  auto deleted = catalogue.remove_orphan_embeddings();
  if (!deleted) {
    warn("analysis.db の孤児掃除に失敗 (次回起動で再試行)", {{"error", deleted.error()}});
  } else if (*deleted > 0) {
    info(kStartup, "analysis.db の孤児埋め込みを掃除", {{"deleted", std::to_string(*deleted)}});
  }
  if (auto shrunk = catalogue.shrink_analysis_db(); !shrunk)
    warn("analysis.db の縮小に失敗 (次回起動で再試行)", {{"error", shrunk.error()}});
}

// Root identities an earlier start could not read (a disk not mounted then)
// are filled in behind the start, so that the export guard knows every root.
void start_root_id_backfill(std::shared_ptr<StartupCatalogue> catalogue) {
  auto thread = NamedThread::spawn("root-id-backfill", [catalogue] {
    auto filled = catalogue->backfill_root_ids();
    if (!filled) {
      logging::warn(kApp, "ライブラリのルートの ID を補完できませんでした: {}", filled.error());
    } else if (*filled > 0) {
      logging::info(kApp, "ライブラリのルートの ID を {} 件補完しました", *filled);
    }
  });
  if (!thread) {
    logging::warn(kApp, "ライブラリのルートの ID の補完を始められませんでした: {}", thread.error().message);
    return;
  }
  thread->detach();
}

// Sleeps `period` in short steps; false once the program is exiting.
bool wait_unless_exiting(std::chrono::milliseconds period) {
  const auto until = Clock::now() + period;
  while (Clock::now() < until) {
    if (app_exiting()) return false;
    std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(
        std::chrono::milliseconds(100),
        std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()) + std::chrono::milliseconds(1)));
  }
  return !app_exiting();
}

// The libraries the start-up index lacks are taken in once they open: a full
// data disk freed, a disk come back. Until then searches run on the index
// without them, and `get libraries` lists them as unavailable.
void take_in_lacking_libraries(InitInputs in) {
  while (wait_unless_exiting(*in.lacking_retry)) {
    if (!in.index->lacking_libraries_open()) continue;
    auto rebuilt = in.index->rebuild_and_swap();
    if (!rebuilt) {
      warn("読めなかったライブラリを含めた検索インデックスの再構築に失敗 (再試行)", {{"error", rebuilt.error()}});
      continue;
    }
    if (!rebuilt->failed_libraries.empty()) continue;
    if (auto saved = in.index->save_all(in.index_dir); !saved)
      warn("rebuild 後の per-library save 失敗 (次回起動は再 rebuild)", {{"error", saved.error()}});
    g_complete.store(true);
    info(kStartup, "読めなかったライブラリを検索インデックスに取り込みました");
    domain::change_events::broadcast_data_changed(in.app, {domain::change_events::DataDomain::Libraries});
    return;
  }
}

void start_lacking_retry(const InitInputs& in) {
  auto thread = NamedThread::spawn("index-retry", [in] { take_in_lacking_libraries(in); });
  if (!thread) {
    warn("読めなかったライブラリの再試行を始められませんでした (次回起動で再試行)", {{"error", thread.error().message}});
    return;
  }
  thread->detach();
}

}  // namespace

bool startup_index_complete_for_tests() { return g_complete.load(); }

void run_startup_initialisation(const InitInputs& in) {
  if (in.match_library_roots) {
    set_splash_phase(in.app, kPhaseLibraryMatching);
    in.match_library_roots(in.app);
  }

  auto t0 = Clock::now();
  auto count = in.catalogue->library_count();
  info(kStartup, "検索インデックス初期化を開始 (bg)",
       {{"lib_count", count ? std::to_string(*count) : "-1"}});

  // A load that stopped part way has said which libraries it lacks.
  g_complete.store(load_index(in));
  info(kStartup, "検索インデックス初期化 完了 → startup-index-ready を emit", {{"total_ms", ms_since(t0)}});
  mark_startup_index_ready();
  if (auto sent = in.app.emit_all("startup-index-ready", nullptr); !sent)
    warn("startup-index-ready の emit に失敗", {{"error", sent.error()}});
  start_root_id_backfill(in.catalogue);

  tidy_analysis_db(*in.catalogue);
  if (in.wake_analysis) in.wake_analysis();
  finish_startup_handoff(in.app);
  if (!g_complete.load() && in.lacking_retry) start_lacking_retry(in);
}

}  // namespace orvane::startup
