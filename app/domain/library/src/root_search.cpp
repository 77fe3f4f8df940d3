// The breadth-first search for moved library roots.
#include "domain_library/root_search.h"

#include <algorithm>
#include <deque>
#include <set>
#include <system_error>

#include "base/logging.h"
#include "base/unicode.h"
#include "database/db.h"
#include "database/paths.h"
#include "database/root_matching.h"
#include "database/shared_helpers.h"
#include "domain_library/root_material.h"

namespace orvane::domain::library {
namespace {

namespace dbs = infra::database;
namespace fs = std::filesystem;

// Walks the folders below a parent breadth-first and tests each one as a possible new root for
// every requested library. The libraries' match material is loaded before the walk, so one pass
// over the disk serves them all. In each folder a cheap comparison of entry names decides which
// libraries deserve the costlier material check, and folders that pass become candidates. Adoption
// happens only after the walk, because it depends on how many candidates a library has in total.
// The cancel flag is shared with the location check: it is cleared on entry and polled before each
// folder.
struct Searched {
  std::uint32_t id = 0;
  std::string root_path;
  MatchMaterial material;
  std::set<std::string> names;  // what the root holds directly
  std::vector<RootCandidate> candidates;
};

// Reduces sample paths and top folders to their first component, which a listing of the root alone
// can show: "Drums/Kick/a.wav" gives "Drums". Names are put in NFC here and in list_folder, so
// differently composed spellings of one name compare equal.
std::set<std::string> search_library_names(const MatchMaterial& m) {
  std::set<std::string> out;
  auto first_part = [](const std::string& text) {
    // Empty components are skipped, so "/a/b" gives "a". Text with nothing but slashes runs out of
    // the loop and is returned as it is.
    for (std::size_t start = 0; start <= text.size();) {
      std::size_t end = std::min(text.find('/', start), text.size());
      if (end > start) return text.substr(start, end - start);
      start = end + 1;
    }
    return text;
  };
  for (const auto& f : m.samples) out.insert(to_nfc(first_part(f.relative_path)));
  for (const auto& f : m.top_folders) out.insert(to_nfc(first_part(f)));
  return out;
}

json::Json candidate_json(const RootCandidate& c) {
  json::Json out = json::Json::object();
  out["path"] = c.path;
  out["full"] = c.full;
  out["nameMatches"] = c.name_matches;
  out["missing"] = c.missing;
  return out;
}

// One folder of the walk: its entry names (NFC), and its subfolders queued.
std::set<std::string> list_folder(const fs::path& folder, std::deque<fs::path>& queue) {
  std::set<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A folder that cannot be opened counts as empty, so one unreadable folder does not stop the
  // walk.
  if (ec) return names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    names.insert(to_nfc(it->path().filename().string()));
    // is_directory looks through a symbolic link, so is_symlink has to be asked as well. A link to
    // an ancestor would otherwise queue the same tree again until max_dirs is reached.
    std::error_code type_ec;
    // Links are never followed.
    if (it->is_directory(type_ec) && !it->is_symlink(type_ec)) queue.push_back(it->path());
  }
  return names;
}

}  // namespace

json::Json root_search_reply_json(const RootSearchReply& reply) {
  json::Json rows = json::Json::array();
  for (const auto& r : reply.rows) {
    json::Json row = json::Json::object();
    row["libraryId"] = r.library_id;
    row["candidates"] = json::Json::array();
    for (const auto& c : r.candidates) row["candidates"].push_back(candidate_json(c));
    // Both keys are present in each row, with null when there was no adoption or no failure.
    row["rebind"] = r.rebind ? rebind_outcome_json(*r.rebind) : json::Json(nullptr);
    row["error"] = r.error ? json::Json(*r.error) : json::Json(nullptr);
    rows.push_back(std::move(row));
  }
  json::Json out = json::Json::object();
  out["rows"] = std::move(rows);
  out["cancelled"] = reply.cancelled;
  out["incomplete"] = reply.incomplete;
  return out;
}

Result<RootSearchReply, std::string> find_library_roots(const RootSearchContext& ctx, const std::string& parent,
                                                        const std::vector<std::uint32_t>& ids) {
  // A request left over from an earlier run would otherwise end this walk at its first folder.
  infra::database::startup_matching_cancel_flag().store(false);
  std::error_code ec;
  const fs::path start = fs::canonical(parent, ec);
  if (ec) return unexpected("フォルダを開けません: " + ec.message());
  auto libraries = dbs::load_rooted_libraries(*ctx.db);
  if (!libraries) return unexpected(libraries.error().display());

  std::vector<Searched> searched;
  for (const auto& lib : *libraries) {
    if (std::find(ids.begin(), ids.end(), lib.id) == ids.end()) continue;
    auto material = load_match_material(*ctx.db, lib.uuid, true);
    if (!material) {
      // Looked up for the log entry only. The skipped library still gets an empty row at the end,
      // since its id is among the requested ones.
      auto folder = dbs::library_folder(*ctx.db, lib.uuid);
      logging::record(logging::Level::Warn, "orvane::startup_roots", "一括探索: 照合素材を読めないため対象外にします",
                      {{"library", lib.display_name},
                       {"path", folder ? (*folder / "meta.db").string() : lib.uuid},
                       {"error", material.error().text}});
      continue;
    }
    Searched s{lib.id, lib.root_path, std::move(*material), {}, {}};
    s.names = search_library_names(s.material);
    searched.push_back(std::move(s));
  }

  auto report = [&](std::uint32_t visited) {
    if (ctx.progress) ctx.progress({1, 1, visited});
  };
  std::deque<fs::path> queue{start};
  std::uint32_t visited = 0;
  bool cut_off = false;
  while (!queue.empty()) {
    // A cancelled search returns no rows: candidates found so far are dropped and nothing is
    // adopted.
    if (infra::database::startup_matching_cancel_requested()) return RootSearchReply{{}, true, false};
    // Tested before the folder is counted, so exactly max_dirs folders are visited. With a limit
    // of 3, a tree of three folders completes, while a fourth one still queued marks the result
    // incomplete.
    if (visited >= ctx.max_dirs) {
      logging::record(logging::Level::Warn, "orvane::domain::library_io::startup_match",
                      "一括探索: 訪問フォルダ数の上限に達したため打ち切りました (自動採用しません)",
                      {{"visited", std::to_string(visited)}, {"max_dirs", std::to_string(ctx.max_dirs)},
                       {"root", start.string()}});
      report(visited);
      cut_off = true;
      break;
    }
    const fs::path folder = std::move(queue.front());
    queue.pop_front();
    if (++visited % kSearchProgressEvery == 0) report(visited);
    // Must run even if no library fits this folder, because it also queues the subfolders. They go
    // to the back of the queue, so shallower folders come first among the candidates.
    const std::set<std::string> entries = list_folder(folder, queue);
    for (auto& lib : searched) {
      const bool name_matches = folder_name_matches(folder, lib.root_path);
      // One shared name is enough, so a root that lost some of its content is still examined:
      // names "Drums" and "FX" pass a folder holding only "FX". A library without names can be
      // recognised by its folder name alone.
      bool worth = lib.names.empty() ? name_matches
                                     : std::any_of(lib.names.begin(), lib.names.end(),
                                                   [&](const std::string& n) { return entries.count(n) > 0; });
      if (!worth) continue;
      MaterialMatch match = evaluate_material_at(folder, lib.material);
      if (match.verdict == MaterialVerdict::Mismatch) continue;
      lib.candidates.push_back({dbs::path_to_display_string(folder), match.verdict == MaterialVerdict::Full,
                                name_matches, std::move(match.missing)});
    }
  }
  if (!cut_off) report(visited);

  RootSearchReply reply;
  reply.incomplete = cut_off;
  for (auto& lib : searched) {
    RootSearchRow row{lib.id, std::move(lib.candidates), std::nullopt, std::nullopt};
    // A cut-off walk may have left a second match unseen, so it never adopts. Two full matches,
    // such as a library and its copy, are also left as candidates without a choice between them.
    const bool sure = !cut_off && row.candidates.size() == 1 && row.candidates[0].full && row.candidates[0].name_matches;
    if (sure && ctx.adopt) {
      auto adopted = ctx.adopt(lib.id, row.candidates[0].path);
      if (adopted) {
        row.rebind = *adopted;
      } else {
        logging::record(logging::Level::Warn, "orvane::startup_roots", "一括探索: 自動付け替えに失敗 (他のライブラリは続行)",
                        {{"library_id", std::to_string(lib.id)}, {"error", adopted.error()}});
        row.error = adopted.error();
      }
    }
    reply.rows.push_back(std::move(row));
  }
  // Ids without a searched library, and repeated ids, get an empty row.
  std::vector<std::uint32_t> rowed;
  for (const auto& r : reply.rows) rowed.push_back(r.library_id);
  // Each match uses up one entry of rowed. For ids 7, 7, 9 with only 7 searched, the first 7 is
  // answered by its own row, and the second 7 and the 9 get empty rows at the end.
  for (std::uint32_t id : ids) {
    auto it = std::find(rowed.begin(), rowed.end(), id);
    if (it != rowed.end()) {
      rowed.erase(it);  // each searched library answers one request of its id
      continue;
    }
    reply.rows.push_back({id, {}, std::nullopt, std::nullopt});
  }
  return reply;
}

}  // namespace orvane::domain::library
