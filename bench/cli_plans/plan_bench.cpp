// A 200-op tag plan over a catalogue of 1,000,000 sounds and 2,000
// collections (1,000,000 members): how long the working copy takes and how
// big it is (target: under a second), the trial, the apply, and how long
// another command-line change waits meanwhile (the write gate is held from
// the trial to the end of the apply); then a 200-op collection plan over the
// same catalogue.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "cli_plans/plan_run.h"
#include "cli_plans/plan_working_copy.h"
#include "database/db.h"
#include "domain_mutation/undo_history.h"
#include "search_index/state.h"

namespace {

namespace fs = std::filesystem;
namespace dbs = orvane::infra::database;
using Clock = std::chrono::steady_clock;

// The members are spread evenly, so each collection holds 1,000,000 / 2,000 = 500 sounds.
constexpr int kSounds = 1000000;
constexpr int kCollections = 2000;
const std::string kUuid = "00000000000000000000000000000001";

void exec(dbs::Connection& c, const std::string& sql) {
  if (!c.execute_batch(sql)) std::abort();
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// 100 creates, 50 renames, 40 moves and 10 deletes make the 200 ops that main checks for. The
// renames, moves and deletes take separate ranges of T1 to T100, so no op looks for a tag by a
// name that an earlier op has changed or removed. The moves go under a parent that the plan itself
// creates.
std::string plan_text() {
  std::string ops;
  // The comma goes in front of every op but the first, so the list needs no trimming at the end.
  auto add = [&](const std::string& op) { ops += (ops.empty() ? "" : ",") + op; };
  for (int i = 1; i <= 100; ++i) add(R"({"op":"create","name":"New )" + std::to_string(i) + R"("})");
  for (int i = 1; i <= 50; ++i) add(R"({"op":"rename","target":"tag:T)" + std::to_string(i) + R"(","name":"R)" + std::to_string(i) + R"("})");
  for (int i = 51; i <= 90; ++i) add(R"({"op":"move","target":"tag:T)" + std::to_string(i) + R"(","parent":{"$ref":1}})");
  for (int i = 91; i <= 100; ++i) add(R"({"op":"delete","target":"tag:T)" + std::to_string(i) + R"("})");
  return "{\"ops\":[" + ops + "]}";
}

// 200 collection ops: a folder, new collections filled by their selects,
// adds, renames and transfers between the existing collections.
std::string collection_plan_text() {
  // The counts add up as 1 + 49 + 50 + 50 + 50 = 200. C1 to C50 are added to, C51 to C100 renamed,
  // and C101 to C150 transferred into C151 to C200, so each op still finds its collection by its
  // first name.
  std::string ops;
  auto add = [&](const std::string& op) { ops += (ops.empty() ? "" : ",") + op; };
  add(R"({"op":"create_folder","name":"Delivery"})");
  for (int i = 1; i <= 49; ++i)
    add(R"({"op":"create_collection","name":"New )" + std::to_string(i) + R"(","parent":{"$ref":1},"select":{"q":"rain"}})");
  for (int i = 1; i <= 50; ++i) add(R"({"op":"add_matching","target":"collection:C)" + std::to_string(i) + R"(","select":{"q":"door"}})");
  for (int i = 51; i <= 100; ++i)
    add(R"({"op":"rename","target":"collection:C)" + std::to_string(i) + R"(","name":"R)" + std::to_string(i) + R"("})");
  for (int i = 101; i <= 150; ++i)
    add(R"({"op":"transfer","source":"collection:C)" + std::to_string(i) + R"(","target":"collection:C)" + std::to_string(i + 50) + R"("})");
  return "{\"ops\":[" + ops + "]}";
}

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "orvane-plan-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path dir = pattern;
  {
    auto db = dbs::open_databases(dir / "data", false);
    if (!db) return 1;
    const auto build = Clock::now();
    dbs::db::with_core_mut(*db, [&](dbs::Connection& c) {
      // One transaction around all the inserts; otherwise each statement would commit on its own.
      exec(c, "BEGIN");
      exec(c, "INSERT INTO libraries (id, uuid, display_name, root_path, created_at) VALUES (1, '" + kUuid + "', 'L', NULL, 0)");
      // These names, T1 to T100, are the ones plan_text() addresses, all at top level.
      exec(c, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
              "INSERT INTO tags (id, name, parent_id, sort_order, created_at, uuid) SELECT i, 'T' || i, NULL, i, 0, 't' || i FROM n");
      exec(c, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kCollections) +
                  ") INSERT INTO lists (id, uuid, kind, name, created_at, updated_at, sort_order) "
                  "SELECT i, 'c' || i, 'collection', 'C' || i, 0, 0, i FROM n");
      // Counts from 0 so that the remainder picks the collection and the integer quotient the
      // position: i = 0 puts file 1 in collection 1 at position 0, i = 2000 puts file 2001 there
      // at position 1, and i = 999,999 puts file 1,000,000 in collection 2000 at position 499.
      exec(c, "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kSounds - 1) +
                  ") INSERT INTO list_items (list_id, library_id, file_id, position, added_at) "
                  "SELECT 1 + i % " + std::to_string(kCollections) + ", 1, 1 + i, i / " + std::to_string(kCollections) + ", 0 FROM n");
      exec(c, "COMMIT");
    });
    auto filled = dbs::db::with_library_mut(*db, kUuid, [&](dbs::Connection& c) -> orvane::Result<void, dbs::DbError> {
      exec(c, "BEGIN");
      // The ids run from 1 to kSounds, matching the file_id values already written to list_items.
      exec(c, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kSounds) +
                  ") INSERT INTO files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at) "
                  "SELECT i, 'f' || i || '.wav', 'f' || i || '.wav', 'wav', 1, 0, 0 FROM n");
      // Tags one sound in ten, 100,000 links in all. Because these ids are multiples of ten, the
      // links fall on tags 1, 11, 21 up to 91, with 10,000 each: sound 10 gets tag 11, sound 100
      // gets tag 1.
      exec(c, "INSERT INTO file_tags (file_id, tag_id) SELECT id, 1 + id % 100 FROM files WHERE id % 10 = 0");
      exec(c, "COMMIT");
      return {};
    });
    if (!filled) return 1;
    std::printf("catalogue: %d sounds, %d collections, %d members (built in %.1f s)\n", kSounds, kCollections, kSounds,
                seconds_since(build));

    const auto copy_start = Clock::now();
    // Times the copy alone. The trial below makes its own copy again, and its figure includes
    // that.
    auto copy = orvane::cli::plans::PlanWorkingCopy::make(*db, dir / "tmp", {kUuid});
    if (!copy) return 1;
    const double copy_s = seconds_since(copy_start);
    std::printf("working copy: %.3f s, %.1f MB (target under 1 s: %.2fx of the target)\n", copy_s,
                static_cast<double>(copy->copied_bytes_for_tests()) / 1e6, copy_s / 1.0);
    { auto dropped = std::move(*copy); }

    orvane::search_index::SearchIndexState index;
    orvane::domain::mutation::UndoHistory history;
    // The states only point at the database, index and history, which are declared earlier and so
    // outlive them. Both plans share these objects, so the collection plan starts from the
    // catalogue as the tag plan left it.
    const orvane::cli::plans::PlanStates states{&*db, &index, &history, dir / "tmp", {}, {}, {}, {}};
    auto ops = orvane::cli::plans::read_plan_input(orvane::cli::plans::PlanKind::Tags, plan_text());
    // Guards the figures: a plan that is refused or read as another number of ops stops the run
    // before anything is timed.
    if (!ops || ops->size() != 200) return 1;
    const auto trial_start = Clock::now();
    auto plan = orvane::cli::plans::plan_sandbox_run(states, orvane::cli::plans::PlanKind::Tags, *ops, false);
    if (!plan) {
      std::printf("trial failed: %s\n", plan.error().message.c_str());
      return 1;
    }
    const double trial_s = seconds_since(trial_start);
    const auto apply_start = Clock::now();
    // Applying consumes the plan, so a second apply would need a new trial.
    auto applied = orvane::cli::plans::apply_plan(states, std::move(*plan));
    if (!applied) {
      std::printf("apply failed: %s\n", applied.error().message.c_str());
      return 1;
    }
    const double apply_s = seconds_since(apply_start);
    std::printf("200-op plan: trial (copy included) %.3f s, apply %.3f s\n", trial_s, apply_s);
    // The waiting time is the sum of both steps: a trial of 1.2 s and an apply of 0.3 s print as
    // 1.500 s.
    std::printf("another command-line change waits up to %.3f s (trial and apply hold the write gate)\n", trial_s + apply_s);

    // The collection plan: each select answers 100 sounds at once, so the
    // figures are the plan's own work, not the query evaluation's.
    orvane::cli::plans::PlanStates collection_states{&*db, &index, &history, dir / "tmp", {}, {}, {}, {}};
    // Ignores the query text, so "rain" and "door" both give files 900,001 to 900,100. By the fill
    // above these sit one each in C1 to C100, so an add to C1 meets one sound it already holds
    // (900,001) and 99 new ones.
    collection_states.evaluate = {[](std::string_view, const orvane::cli::queries::SoundQuery&)
                                      -> orvane::Result<orvane::cli::tree::ResolvedConditions, orvane::cli::CmdError> {
                                    orvane::cli::tree::ResolvedConditions out;
                                    for (std::int64_t f = 1; f <= 100; ++f) out.keys.push_back({1, 900000 + f});
                                    return out;
                                  },
                                  false};
    auto collection_ops = orvane::cli::plans::read_plan_input(orvane::cli::plans::PlanKind::Collections, collection_plan_text());
    if (!collection_ops || collection_ops->size() != 200) return 1;
    const auto collection_trial_start = Clock::now();
    auto collection_plan =
        orvane::cli::plans::plan_sandbox_run(collection_states, orvane::cli::plans::PlanKind::Collections, *collection_ops, false);
    if (!collection_plan) {
      std::printf("collection trial failed: %s\n", collection_plan.error().message.c_str());
      return 1;
    }
    const double collection_trial_s = seconds_since(collection_trial_start);
    const auto collection_apply_start = Clock::now();
    auto collection_applied = orvane::cli::plans::apply_plan(collection_states, std::move(*collection_plan));
    if (!collection_applied) {
      std::printf("collection apply failed: %s\n", collection_applied.error().message.c_str());
      return 1;
    }
    const double collection_apply_s = seconds_since(collection_apply_start);
    std::printf("200-op collection plan: trial (copy included) %.3f s, apply %.3f s; another change waits up to %.3f s\n",
                collection_trial_s, collection_apply_s, collection_trial_s + collection_apply_s);
    dbs::close_databases(*db);
  }
  // The block above has ended, so the database and the plans are gone before their folder is
  // removed. With the error code a failed removal neither throws nor changes the exit status.
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
