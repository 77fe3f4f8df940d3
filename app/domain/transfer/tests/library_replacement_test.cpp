// An import over an older copy of the same library: what follows the sounds
// (members, checked entries, history, sets, smart scopes, tree place, tags,
// ratings, colours), what the drop prediction says against what the import
// drops, the refusal of replacements the user did not confirm, a held import
// and a kill between the registration and the replacement.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "database/write_gate.h"
#include "domain_search_testing/db_fixture.h"
#include "domain_transfer/bundle_writer.h"
#include "domain_transfer/drop_prediction.h"
#include "domain_transfer/library_import.h"
#include "domain_transfer/match_keep.h"
#include "scan/scan_coordinator.h"
#include "test_support/log_capture.h"

namespace orvane::domain::transfer {
namespace {

namespace fs = std::filesystem;
namespace dbs = infra::database;
using search::testing::Connection;

void write_bytes(const fs::path& p, std::size_t n) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << std::string(n, 'x');
}

// Library 1 "Rain" with three sounds and the user's data on them; a bundle of
// it exported from this data folder is imported back over it.
class Overwrite : public search::testing::CatalogueTest {
 protected:
  Overwrite() {
    sounds = tmp.path() / "disk" / "Sounds" / "Rain";
    for (const char* f : {"a/Heavy.wav", "a/Light.wav", "b/Drip.wav"}) write_bytes(sounds / f, 100);
    add_library(1, sounds.string(), "Rain");
    add_file(1, 10, "a/Heavy.wav");
    add_file(1, 11, "a/Light.wav");
    add_file(1, 12, "b/Drip.wav");
    add_library(2, "/elsewhere", "Other");
    bundle = tmp.path() / "rain.ovlib";
    BundleExportContext ec;
    ec.db = db.get();
    ec.coordinator = coordinator.get();
    if (!write_library_bundle(ec, 1, bundle, nullptr, [] { return false; }))
      throw std::runtime_error("export");
    // The user's data, added after the export.
    core(
        "INSERT INTO organizing_folders (id, name, sort_order, created_at) VALUES (4, 'Weather', "
        "0, 0);"
        "UPDATE libraries SET parent_folder_id = 4, sort_order = 7, color = '#0f0', watch_enabled "
        "= 1 WHERE id = 1;"
        "INSERT INTO lists (id, uuid, kind, name, created_at, updated_at) VALUES (1, 'c1', "
        "'collection', 'C', 0, 0);"
        "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES "
        "(1, 1, 10, 0, 5), (1, 1, 12, 1, 6), (1, 2, 10, 2, 7);"
        "INSERT INTO check_entries (library_id, file_id, added_at) VALUES (1, 11, 8);"
        "INSERT INTO history_entries (id, library_id, file_id, played_at) VALUES (1, 1, 11, 9), "
        "(2, 1, 12, 10);"
        "INSERT INTO library_sets (id, uuid, name, created_at) VALUES (3, 's3', 'Set', 0);"
        "INSERT INTO library_set_members (set_id, library_id) VALUES (3, 1);"
        "INSERT INTO lists (id, uuid, kind, name, query, created_at, updated_at) VALUES "
        "(2, 'q2', 'smart', 'S', '{\"libraryIds\":[1,2],\"text\":\"rain\"}', 0, 0),"
        "(3, 'q3', 'smart', 'T', '{\"libraryId\":2}', 0, 0);"
        "INSERT INTO tags (id, name, created_at) VALUES (5, 'wet', 0)");
    lib(1,
        "INSERT INTO lib.file_tags (file_id, tag_id) VALUES (10, 5);"
        "UPDATE lib.files SET rating = 4 WHERE id = 11;"
        "INSERT INTO lib.dir_colors (path, color) VALUES ('a', '#f00')");
    context.db = db.get();
    context.gate = &gate;
    context.coordinator = coordinator.get();
    request.bundle = bundle;
    request.display_name = "Rain 2";
    request.search = root_search_options(tmp.path() / "disk", std::nullopt);
    request.confirmed_replacements = {1};
  }

  std::int64_t count(const std::string& sql) {
    std::int64_t n = -1;
    dbs::db::with_core(*db, [&](Connection& c) {
      auto st = c.prepare(sql);
      if (st && st->step().value_or(false)) n = st->get_i64(0).value_or(-1);
    });
    return n;
  }
  std::string text(const std::string& sql) {
    std::string out = "<none>";
    dbs::db::with_core(*db, [&](Connection& c) {
      auto st = c.prepare(sql);
      if (st && st->step().value_or(false))
        out = st->get_opt_text(0).value_or(std::nullopt).value_or("<null>");
    });
    return out;
  }
  std::string new_uuid(std::uint32_t id) {
    return text("SELECT uuid FROM libraries WHERE id = " + std::to_string(id));
  }
  std::int64_t in_new(std::uint32_t id, const std::string& sql) {
    auto conn =
        Connection::open(data_dir() / "libs" / new_uuid(id) / "meta.db", dbs::OpenFlags::kNoCreate);
    if (!conn) return -2;
    auto st = conn->prepare(sql);
    if (!st || !st->step().value_or(false)) return -1;
    return st->get_i64(0).value_or(-1);
  }
  fs::path data_dir() { return tmp.path() / "db_v5"; }

  fs::path sounds, bundle;
  dbs::WriteGate gate;
  std::shared_ptr<infra::scan::ScanCoordinator> coordinator =
      infra::scan::ScanCoordinator::create();
  ImportContext context;
  ImportRequest request;
};

TEST_F(Overwrite, UserDataFollowsTheSoundsToTheNewCopy) {
  fs::remove(sounds / "b/Drip.wav");  // its member and its history have no counterpart
  request.exclude_missing = true;
  auto done = run_library_import(context, request);
  ASSERT_TRUE(done) << done.error();
  const auto id = done->library_id;
  const auto& r = done->replace;
  EXPECT_EQ(r.replaced_ids, std::vector<std::uint32_t>{1});
  EXPECT_EQ(r.replaced_name, "Rain");
  EXPECT_EQ(r.replaced_uuids, std::vector<std::string>{search::testing::lib_uuid(1)});
  EXPECT_EQ(r.carried_items, 2u);  // member of Heavy, checked Light
  EXPECT_EQ(r.dropped_items, 1u);  // member of Drip
  EXPECT_EQ(r.dropped_items_old_missing, 0u);
  EXPECT_EQ(r.smart_repointed, 1u);
  EXPECT_EQ(r.tags_carried, 1u);
  EXPECT_EQ(r.ratings_kept, 1u);
  EXPECT_FALSE(r.replace_check_failed);
  EXPECT_TRUE(r.replace_failed.empty());

  const std::string n = std::to_string(id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM libraries WHERE id = 1"), 0);
  EXPECT_FALSE(fs::exists(data_dir() / "libs" / search::testing::lib_uuid(1)));
  // Members and checked entries under the new library, by path; the other
  // library's member stays.
  EXPECT_EQ(count("SELECT COUNT(*) FROM list_items WHERE library_id = " + n +
                  " AND list_id = 1 AND file_id = 10 AND "
                  "position = 0 AND added_at = 5"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM list_items"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM list_items WHERE library_id = 2"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM check_entries WHERE library_id = " + n +
                  " AND file_id = 11 AND added_at = 8"),
            1);
  // History keeps its row id and time; the entry of the lost sound is gone.
  EXPECT_EQ(count("SELECT COUNT(*) FROM history_entries WHERE id = 1 AND library_id = " + n +
                  " AND played_at = 9"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM history_entries"), 1);
  // Sets, tree place, smart scopes.
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM library_set_members WHERE set_id = 3 AND library_id = " + n), 1);
  EXPECT_EQ(
      count(
          "SELECT COUNT(*) FROM libraries WHERE id = " + n +
          " AND parent_folder_id = 4 AND sort_order = 7 AND color = '#0f0' AND watch_enabled = 1"),
      1);
  EXPECT_EQ(text("SELECT query FROM lists WHERE id = 2"),
            "{\"libraryIds\":[" + n + ",2],\"text\":\"rain\"}");
  EXPECT_EQ(text("SELECT query FROM lists WHERE id = 3"), "{\"libraryId\":2}");
  // Tags, ratings and folder colours in the new catalogue.
  EXPECT_EQ(in_new(id, "SELECT COUNT(*) FROM file_tags WHERE file_id = 10 AND tag_id = 5"), 1);
  EXPECT_EQ(in_new(id, "SELECT rating FROM files WHERE id = 11"), 4);
  EXPECT_EQ(in_new(id, "SELECT COUNT(*) FROM dir_colors WHERE path = 'a' AND color = '#f00'"), 1);
  // The record that lets the window follow the old id.
  EXPECT_EQ(text("SELECT value FROM app_config WHERE key = 'library_replaced_by'"),
            "[{\"old_id\":1,\"old_uuid\":\"" + search::testing::lib_uuid(1) + "\",\"new_id\":" + n +
                ",\"new_uuid\":\"" + new_uuid(id) + "\"}]");
}

struct PredictionCase {
  const char* name;
  bool exclude_missing;
  bool old_catalogue_lost;
  std::uint32_t dropped, old_missing;
};

class PredictionAgainstImport : public Overwrite,
                                public ::testing::WithParamInterface<PredictionCase> {};

// The prediction, made from the root match's record, against what the import
// then drops, with the choice of missing files and a lost old catalogue.
TEST_P(PredictionAgainstImport, ThePredictionIsWhatTheImportDrops) {
  const PredictionCase& c = GetParam();
  fs::remove(sounds / "b/Drip.wav");
  if (c.old_catalogue_lost) {
    dbs::evict_library_connection(*db, search::testing::lib_uuid(1));
    fs::remove(data_dir() / "libs" / search::testing::lib_uuid(1) / "meta.db");
  }
  auto matched = run_match_ovlib_root(*db, bundle, request.search, MatchPrecision::Size,
                                      [] { return false; }, {});
  ASSERT_TRUE(matched) << matched.error().display();
  auto predicted = predict_drops(*db, {bundle}, c.exclude_missing);
  ASSERT_EQ(predicted.size(), 1u);
  EXPECT_EQ(predicted[0], (DropPrediction{c.dropped, c.old_missing, false}));
  request.exclude_missing = c.exclude_missing;
  auto done = run_library_import(context, request);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->replace.dropped_items, predicted[0].dropped);
  EXPECT_EQ(done->replace.dropped_items_old_missing, predicted[0].dropped_old_missing);
}

INSTANTIATE_TEST_SUITE_P(Cases, PredictionAgainstImport,
                         ::testing::Values(PredictionCase{"MissingKept", false, false, 0, 0},
                                           PredictionCase{"MissingLeftOut", true, false, 1, 0},
                                           PredictionCase{"OldCatalogueLost", false, true, 0, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Overwrite, PredictionCasesThatCannotBeMade) {
  fs::path unmatched = tmp.path() / "never-matched.ovlib";
  fs::copy_file(bundle, unmatched);
  auto matched = run_match_ovlib_root(*db, bundle, request.search, MatchPrecision::Size,
                                      [] { return false; }, {});
  ASSERT_TRUE(matched);
  // A bundle never matched is unknown, and so is every bundle after it.
  auto p = predict_drops(*db, {unmatched, bundle}, false);
  EXPECT_EQ(p, (std::vector<DropPrediction>{{0, 0, true}, {0, 0, true}}));
  // Predicting uses nothing up.
  EXPECT_EQ(predict_drops(*db, {bundle}, false), (std::vector<DropPrediction>{{0, 0, false}}));
  // Two bundles of one library: the older copy counts for the first only.
  EXPECT_EQ(predict_drops(*db, {bundle, bundle}, false),
            (std::vector<DropPrediction>{{0, 0, false}, {0, 0, false}}));
  // A bundle file touched after the match is unknown.
  fs::last_write_time(bundle, fs::last_write_time(bundle) + std::chrono::seconds(5));
  EXPECT_EQ(predict_drops(*db, {bundle}, false), (std::vector<DropPrediction>{{0, 0, true}}));
}

// Only the older copies the user confirmed may be replaced; anything else
// refuses the import before it writes, or rolls it back when a copy turns up
// while the import runs.
TEST_F(Overwrite, UnconfirmedReplacementsRefuseTheImport) {
  const std::string refusal =
      "このインポートは確認されていない既存のライブラリ「Rain」を置き換えます。ライブラリファイルを"
      "追加し直して、"
      "置き換えを確かめてからもう一度お試しください。";
  for (const auto& confirmed : {std::vector<std::uint32_t>{}, std::vector<std::uint32_t>{2}}) {
    request.confirmed_replacements = confirmed;
    EXPECT_EQ(run_library_import(context, request).error(), refusal);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM commit_marker"), 0);
  // A copy registered while the import unpacks is caught in the commit section.
  core("UPDATE libraries SET original_uuid = 'x' WHERE id = 2");
  request.confirmed_replacements = {1};
  context.step = [&](std::string_view s) {
    if (s == "move")
      core(
          "UPDATE libraries SET original_uuid = (SELECT original_uuid FROM libraries WHERE id = "
          "1), "
          "content_fingerprint = (SELECT content_fingerprint FROM libraries WHERE id = 1) WHERE id "
          "= 2");
  };
  EXPECT_EQ(run_library_import(context, request).error(),
            "このインポートは確認されていない既存のライブラリ「Other」を置き換えます。ライブラリフ"
            "ァイルを追加し直して、"
            "置き換えを確かめてからもう一度お試しください。");
  EXPECT_EQ(count("SELECT COUNT(*) FROM libraries"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM list_items WHERE library_id = 1"), 2);
  std::vector<std::string> folders;
  for (const auto& e : fs::directory_iterator(data_dir() / "libs")) {
    if (e.path().filename() != ".import-staging") folders.push_back(e.path().filename().string());
  }
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders,
            (std::vector<std::string>{search::testing::lib_uuid(1), search::testing::lib_uuid(2)}));
  // A confirmed id that is no older copy changes nothing by itself.
  context.step = {};
  core("UPDATE libraries SET original_uuid = 'x', content_fingerprint = NULL WHERE id = 2");
  request.confirmed_replacements = {1, 2};
  auto done = run_library_import(context, request);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->replace.replaced_ids, std::vector<std::uint32_t>{1});
  EXPECT_EQ(count("SELECT COUNT(*) FROM libraries WHERE id = 2"), 1);
}

// A replacement that fails after the tags were carried (here the old row
// cannot be deleted) takes back what it carried and leaves the older copy
// exactly as it was, beside the new library.
TEST_F(Overwrite, AFailedReplacementTakesBackItsCarryAndKeepsTheOlderCopy) {
  core(
      "CREATE TRIGGER keep_rain BEFORE DELETE ON libraries WHEN old.id = 1 BEGIN SELECT "
      "RAISE(ABORT, 'kept'); END");
  auto done = run_library_import(context, request);
  ASSERT_TRUE(done) << done.error();
  const auto& r = done->replace;
  EXPECT_EQ(r.replace_failed, std::vector<std::string>{"Rain"});
  ASSERT_TRUE(r.replace_error);
  EXPECT_NE(r.replace_error->find("kept"), std::string::npos) << *r.replace_error;
  EXPECT_TRUE(r.replaced_ids.empty());
  EXPECT_EQ(r.carried_items + r.dropped_items + r.tags_carried + r.ratings_kept, 0u)
      << "a failed copy counts nothing";
  EXPECT_FALSE(r.replaced_name);
  const auto id = done->library_id;
  EXPECT_EQ(in_new(id, "SELECT COUNT(*) FROM file_tags"), 0);
  EXPECT_EQ(in_new(id, "SELECT rating FROM files WHERE id = 11"), 0);
  EXPECT_EQ(in_new(id, "SELECT COUNT(*) FROM dir_colors"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM list_items WHERE library_id = 1"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM check_entries WHERE library_id = 1"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM history_entries WHERE library_id = 1"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM library_set_members WHERE library_id = 1"), 1);
  EXPECT_EQ(text("SELECT query FROM lists WHERE id = 2"),
            "{\"libraryIds\":[1,2],\"text\":\"rain\"}");
  EXPECT_EQ(count("SELECT COUNT(*) FROM app_config WHERE key = 'library_replaced_by'"), 0);
  EXPECT_TRUE(fs::exists(data_dir() / "libs" / search::testing::lib_uuid(1) / "meta.db"));
}

// Two older copies: tags come from both, ratings, colours and the tree place
// from the first (lower id) only, set memberships from both.
TEST_F(Overwrite, TwoOlderCopiesAreReplacedTogether) {
  add_library(3, sounds.string(), "Rain (old laptop)");
  add_file(3, 20, "a/Heavy.wav");
  add_file(3, 21, "a/Light.wav");
  core(
      "UPDATE libraries SET content_fingerprint = (SELECT content_fingerprint FROM libraries WHERE "
      "id = 1), "
      "sort_order = 99 WHERE id = 3;"
      "INSERT INTO library_sets (id, uuid, name, created_at) VALUES (4, 's4', 'Other set', 0);"
      "INSERT INTO library_set_members (set_id, library_id) VALUES (4, 3);"
      "INSERT INTO tags (id, name, created_at) VALUES (6, 'loud', 0)");
  lib(3,
      "INSERT INTO lib.file_tags (file_id, tag_id) VALUES (21, 6);"
      "UPDATE lib.files SET rating = 2 WHERE id = 21;"
      "INSERT INTO lib.dir_colors (path, color) VALUES ('a', '#00f'), ('b', '#0ff')");
  request.confirmed_replacements = {1, 3};
  auto done = run_library_import(context, request);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->replace.replaced_ids, (std::vector<std::uint32_t>{1, 3}));
  EXPECT_EQ(done->replace.replaced_name, "Rain");
  EXPECT_EQ(done->replace.tags_carried, 2u);
  EXPECT_EQ(done->replace.ratings_kept, 1u);
  const auto id = done->library_id;
  const std::string n = std::to_string(id);
  EXPECT_EQ(
      in_new(id,
             "SELECT COUNT(*) FROM file_tags WHERE (file_id, tag_id) IN (VALUES (10, 5), (11, 6))"),
      2);
  EXPECT_EQ(in_new(id, "SELECT rating FROM files WHERE id = 11"), 4);
  EXPECT_EQ(in_new(id, "SELECT COUNT(*) FROM dir_colors"), 1);
  EXPECT_EQ(count("SELECT sort_order FROM libraries WHERE id = " + n), 7);
  EXPECT_EQ(count("SELECT COUNT(*) FROM library_set_members WHERE library_id = " + n), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM libraries"), 2);
}

class CarryBeforeCommit : public Overwrite, public ::testing::WithParamInterface<bool> {};

// Tags and ratings are written before the commit section; an old catalogue
// changed in between is carried again inside it.
TEST_P(CarryBeforeCommit, IsRedoneWhenTheOldCatalogueChanged) {
  const bool changed = GetParam();
  if (changed) {
    core("INSERT INTO tags (id, name, created_at) VALUES (6, 'loud', 0)");
    context.step = [this](std::string_view s) {
      if (s == "replace") lib(1, "INSERT INTO lib.file_tags (file_id, tag_id) VALUES (11, 6)");
    };
  }
  orvane::testing::LogCapture log("info");
  auto done = run_library_import(context, request);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(
      log.count(
          "上書きインポート: 先に読んだ後に旧ライブラリが変わったため、手元の値を作り直します"),
      changed ? 1u : 0u);
  EXPECT_EQ(done->replace.tags_carried, changed ? 2u : 1u);
  EXPECT_EQ(in_new(done->library_id, "SELECT COUNT(*) FROM file_tags"), changed ? 2 : 1);
  EXPECT_EQ(in_new(done->library_id, "SELECT rating FROM files WHERE id = 11"), 4);
  EXPECT_EQ(done->replace.ratings_kept, 1u);
}

INSTANTIATE_TEST_SUITE_P(OldCatalogue, CarryBeforeCommit, ::testing::Values(false, true),
                         [](const auto& info) {
                           return info.param ? std::string("Changed") : std::string("Unchanged");
                         });

TEST_F(Overwrite, ABusyOlderCopyHoldsTheImport) {
  auto claim = coordinator->claim_library_scan(1);
  ASSERT_TRUE(claim);
  auto held = run_library_import(context, request);
  ASSERT_TRUE(held) << held.error();
  EXPECT_EQ(held->library_id, 0u);
  EXPECT_EQ(held->file_count, 0u);
  EXPECT_EQ(held->total_in_ovlib, 3u);
  EXPECT_EQ(held->held_busy, std::vector<std::string>{"Rain"});
  EXPECT_TRUE(held->replace.replaced_ids.empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM libraries"), 2);
  EXPECT_TRUE(
      coordinator->is_library_scan_busy(1));  // the scan's claim is not given back by the import
  coordinator->release_library_scan(1);
}

// A process killed after the new library is registered and before the older
// copy is replaced leaves both libraries whole: the older copy keeps every
// reference, and no row names a library that does not exist.
TEST_F(Overwrite, AKillBeforeTheReplacementLeavesNoOrphanRows) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto own = dbs::open_databases(data_dir(), false);
    if (!own) ::_exit(2);
    ImportContext c = context;
    c.db = &*own;
    c.gate = nullptr;
    c.step = [](std::string_view s) {
      if (s == "replace") ::_exit(0);
    };
    (void)run_library_import(c, request);
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM libraries"), 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM list_items WHERE library_id = 1"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM check_entries WHERE library_id = 1"), 1);
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM list_items WHERE library_id NOT IN (SELECT id FROM libraries)"),
      0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM history_entries WHERE library_id NOT IN (SELECT id FROM "
                  "libraries)"),
            0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM app_config WHERE key = 'library_replaced_by'"), 0);
  // The import can run again and replace the older copy then.
  request.confirmed_replacements = {
      1, static_cast<std::uint32_t>(count("SELECT MAX(id) FROM libraries"))};
  auto done = run_library_import(context, request);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->replace.replaced_ids.size(), 2u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM libraries"), 2);
}

}  // namespace
}  // namespace orvane::domain::transfer
