// The UCS auto-tagging commands.
#include "ucs_autotag.h"

#include <algorithm>

#include "base/logging.h"
#include "base/result.h"
#include "database/libraries.h"
#include "database/tags.h"
#include "domain_library/scan_job.h"
#include "domain_tags/tag_attachments.h"
#include "scan/scan_coordinator.h"

namespace orvane::commands::tags {
namespace {

namespace dbs = infra::database;
namespace ce = domain::change_events;
using dbs::Connection;
using dbs::DbError;
using json::Json;

constexpr std::string_view kLog = "orvane::commands::ucs_autotag";
constexpr std::string_view kUcsCondition =
    "key = 'ucs' AND TRIM(value) <> '' AND value NOT LIKE '#N/A%' AND value NOT LIKE 'N/A%'";
constexpr std::string_view kBusy = "スキャン中のため自動タグ付けできません。完了を待ってください。";

std::uint32_t held(std::uint64_t n) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 0xFFFFFFFFull)); }

struct Progress {
  std::function<void(const Json&)> send;
  std::uint32_t library_count = 0;
  void operator()(const char* phase, std::size_t index, std::uint32_t library_id, std::uint64_t processed,
                  std::uint64_t total, std::uint64_t tagged) const {
    Json p = Json::object();
    p["phase"] = phase;
    p["libraryIndex"] = held(index);
    p["libraryCount"] = library_count;
    p["libraryId"] = library_id;
    p["processed"] = held(processed);
    p["total"] = held(total);
    p["taggedFiles"] = held(tagged);
    send(p);
  }
};

struct LibraryOutcome {
  std::uint32_t tagged = 0;
  std::uint32_t created = 0;
  bool changed = false;
};

Result<std::vector<std::pair<std::int64_t, std::string>>, DbError> ucs_rows(dbs::Db& db, const std::string& uuid) {
  return dbs::db::with_library(db, uuid, [](Connection& c) -> Result<std::vector<std::pair<std::int64_t, std::string>>, DbError> {
    std::vector<std::pair<std::int64_t, std::string>> rows;
    ORVANE_TRY_ASSIGN(auto st, c.prepare("SELECT file_id, value FROM lib.file_metadata WHERE " + std::string(kUcsCondition)));
    for (;;) {
      ORVANE_TRY_ASSIGN(bool row, st.step());
      if (!row) break;
      ORVANE_TRY_ASSIGN(auto file_id, st.get_i64(0));
      ORVANE_TRY_ASSIGN(auto value, st.get_text(1));
      rows.emplace_back(file_id, std::move(value));
    }
    return rows;
  });
}

// One library, batch by batch: each batch's tags are created in one core
// transaction and its links attached right after, so a failure or a cancel
// keeps every earlier batch whole and nothing half-made.
Result<LibraryOutcome, std::string> tag_library(dbs::Db& db, const dbs::LibraryBrief& library, std::uint32_t library_id,
                                                std::size_t index, const Progress& progress,
                                                const std::function<bool()>& cancelled) {
  auto rows = ucs_rows(db, library.uuid);
  if (!rows) return unexpected(rows.error().display());
  const std::uint64_t total = rows->size();
  const std::uint64_t step = std::max<std::uint64_t>(1, total / 100);
  std::uint64_t processed = 0, last_sent = 0;
  LibraryOutcome outcome;
  dbs::TagCache cache;
  for (std::size_t start = 0; start < rows->size() && !cancelled(); start += kUcsBatchRows) {
    const std::size_t end = std::min(rows->size(), start + kUcsBatchRows);
    std::vector<domain::tags::FileTagPair> pairs;
    std::uint32_t created = 0;
    auto batch = dbs::db::with_core_mut(db, [&](Connection& c) -> Result<void, DbError> {
      ORVANE_TRY_ASSIGN(auto tx, c.begin());
      for (std::size_t i = start; i < end; ++i) {
        if (cancelled()) break;
        auto path = dbs::ucs_value_tag_path((*rows)[i].second);
        if (!path.empty()) {
          ORVANE_TRY_ASSIGN(auto tag, dbs::ensure_tag_path(c, path, cache, created));
          pairs.push_back({(*rows)[i].first, static_cast<std::int32_t>(tag)});
        }
        ++processed;
        if (processed == total || processed - last_sent >= step) {
          progress("tagging", index, library_id, processed, total, 0);
          last_sent = processed;
        }
      }
      ORVANE_TRY(tx.commit());
      return {};
    });
    if (!batch) {
      // Tags of the failed batch were rolled back; the cache may name them.
      return unexpected(batch.error().display());
    }
    outcome.created += created;
    auto attached = domain::tags::insert_file_tags(db, library_id, pairs);
    if (!attached) return unexpected(attached.error().display());
    outcome.tagged += attached->processed;
    outcome.changed = outcome.changed || created > 0 || !attached->inserted.empty();
  }
  return outcome;
}

Json library_result(std::uint32_t id, std::uint32_t tagged, std::uint32_t created, std::optional<std::string> error) {
  Json r = Json::object();
  r["libraryId"] = id;
  r["taggedFiles"] = tagged;
  r["createdTags"] = created;
  r["error"] = error ? Json(*error) : Json(nullptr);
  return r;
}

}  // namespace

Reply reset_ucs_autotag_cancel(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto cancel, ctx.args.state<UcsAutotagCancel>("cancel"));
  cancel->reset();
  return Json(nullptr);
}

Reply cancel_ucs_autotag(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto cancel, ctx.args.state<UcsAutotagCancel>("cancel"));
  cancel->cancel();
  return Json(nullptr);
}

Reply apply_ucs_autotag(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto ids, ctx.args.required<std::vector<std::uint32_t>>("libraryIds"));
  ORVANE_TRY_ASSIGN(auto channel, ctx.args.required<Json>("onProgress"));
  ORVANE_TRY_ASSIGN(auto cancel, ctx.args.state<UcsAutotagCancel>("cancel"));
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  ORVANE_TRY_ASSIGN(auto coordinator, ctx.args.state<infra::scan::ScanCoordinator>("coordinator"));
  ORVANE_TRY_ASSIGN(auto index_port, ctx.args.state<domain::library::ScanIndexPort>("indexState"));
  const std::uint64_t run = cancel->current();
  auto cancelled = [&] { return cancel->cancelled(run); };
  const auto app = ctx.app;
  const auto window = ctx.window_label;
  Progress progress{[app, window, channel](const Json& record) {
                      Json payload = Json::object();
                      payload["channel"] = channel;
                      payload["payload"] = record;
                      (void)app.emit_to(window, "orvane://progress", payload);  // undelivered: ignored
                    },
                    held(ids.size())};
  auto job = run_job("UCS 自動タグ付け", [&]() -> Result<Json, std::string> {
    Json results = Json::array();
    bool changed = false;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (cancelled()) break;
      const auto id = ids[i];
      auto claim = coordinator->claim_library_scan(id);
      if (!claim) {
        results.push_back(library_result(id, 0, 0, std::string(kBusy)));
        continue;
      }
      Result<LibraryOutcome, std::string> outcome = unexpected(std::string());
      {
        // Given back on every path, a failure escaping the job included.
        struct Release {
          infra::scan::ScanCoordinator& c;
          std::uint32_t id;
          ~Release() { c.release_library_scan(id); }
        } release{*coordinator, id};
        auto library = dbs::load_libraries_by_ids(*db, {id});
        if (!library) {
          outcome = unexpected(library.error().display());
        } else if (!library->count(id)) {
          outcome = unexpected(std::string("library が見つかりません (削除済み?)"));
        } else {
          outcome = tag_library(*db, library->at(id), id, i, progress, cancelled);
        }
      }
      if (!outcome) {
        results.push_back(library_result(id, 0, 0, outcome.error()));
        continue;
      }
      results.push_back(library_result(id, outcome->tagged, outcome->created, std::nullopt));
      progress("libraryDone", i, id, 0, 0, outcome->tagged);
      changed = changed || outcome->changed;
    }
    if (!changed) return results;
    progress("rebuilding", 0, 0, 0, 0, 0);
    if (auto rebuilt = index_port->rebuild_and_swap(); !rebuilt) {
      return unexpected("検索インデックス再構築に失敗: " + rebuilt.error());
    }
    // The tag tree changed: windows reload it, cached unions are stale.
    ce::broadcast_data_changed(app, {ce::DataDomain::Tags});
    if (auto saved = index_port->save_all_libraries(); !saved) {
      logging::record(logging::Level::Warn, kLog, "UCS 自動タグ付け後の per-library save 失敗 (次回起動で binary load が古いまま)",
                      {{"error", saved.error()}});
    }
    return results;
  });
  return job;
}

Reply ucs_autotag_targets(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  auto list = dbs::load_library_list(*db);
  if (!list) return unexpected(list.error().display());
  Json out = Json::array();
  for (const auto& library : list->entries) {
    auto counts = dbs::db::with_library(*db, library.uuid, [](Connection& c) -> Result<std::pair<std::int64_t, std::int64_t>, DbError> {
      ORVANE_TRY_ASSIGN(auto targets, c.prepare("SELECT COUNT(DISTINCT file_id) FROM lib.file_metadata WHERE " + std::string(kUcsCondition)));
      ORVANE_TRY(targets.step());
      ORVANE_TRY_ASSIGN(auto target_count, targets.get_i64(0));
      ORVANE_TRY_ASSIGN(auto files, c.prepare("SELECT COUNT(*) FROM lib.files"));
      ORVANE_TRY(files.step());
      ORVANE_TRY_ASSIGN(auto file_count, files.get_i64(0));
      return std::make_pair(target_count, file_count);
    });
    if (!counts) return unexpected(counts.error().display());
    Json t = Json::object();
    t["libraryId"] = library.id;
    t["name"] = library.display_name;
    t["targetCount"] = held(static_cast<std::uint64_t>(counts->first));
    t["totalCount"] = held(static_cast<std::uint64_t>(counts->second));
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace orvane::commands::tags
