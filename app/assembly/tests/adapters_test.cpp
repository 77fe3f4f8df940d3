// The adapters over a real data store in a temporary folder: the catalogue
// feeder the search index builds from, the start-up catalogue, and the guard
// around background threads.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app_events.h"
#include "domain_search/catalogue_feeder.h"
#include "assembly/database_service.h"
#include "database/db.h"
#include "database/libraries.h"
#include "domain_mutation/sound_changes.h"
#include "mutation_index.h"
#include "search_index/builder.h"
#include "search_index/state.h"
#include "test_support/failing_sqlite_file.h"
#include "test_support/temp_dir.h"
#include "test_support/zeroed_page.h"

namespace orvane::assembly {
namespace {

namespace fs = std::filesystem;
namespace dbs = infra::database;
using dbs::Connection;
using dbs::DbError;
using orvane::testing::TempDir;

// Each serves both as the uuid column of a libraries row and as the name of the library's folder
// under libs.
constexpr const char* kFoley = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
constexpr const char* kGone = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

// ASSERT_TRUE expands to a plain return, so the lambda must return void. A failure leaves only the
// lambda: the test is marked failed, but its next statements still run.
void core(dbs::Db& db, const std::string& sql) {
  dbs::db::with_core_mut(db, [&](Connection& c) { ASSERT_TRUE(c.execute_batch(sql)) << sql; });
}
// Runs against the library's own database, not the core one. The lambda passes an SQL error back
// as a DbError, so a library that will not open and a statement that fails both reach the single
// assertion below.
void library(dbs::Db& db, const std::string& uuid, const std::string& sql) {
  auto done = dbs::db::with_library_mut(db, uuid, [&](Connection& c) -> Result<void, DbError> {
    if (auto r = c.execute_batch(sql); !r) return unexpected(DbError(r.error()));
    return {};
  });
  ASSERT_TRUE(done) << done.error().display();
}

// Two libraries: Foley with three files (metadata, tags, a NULL format), and
// one whose folder is gone.
struct Catalogue {
  // Declared before db so that it is destroyed after it: the databases are closed before their
  // folder is removed.
  TempDir tmp;
  std::shared_ptr<dbs::Db> db;

  // The checks here are EXPECT because the ASSERT forms contain a return statement that a
  // constructor does not accept.
  Catalogue() {
    auto opened = dbs::open_databases(tmp / "db_v5", false);
    EXPECT_TRUE(opened) << opened.error().display();
    db = std::make_shared<dbs::Db>(std::move(*opened));
    // The rows differ where the feeder has to translate: Foley has an empty display path and the
    // state 'ready', expected as its root path and 1; Gone has its own display path and 'off',
    // expected as that path and 0.
    core(*db, std::string("INSERT INTO libraries (id, uuid, display_name, root_path, display_path, created_at, "
                          "folder_index_state, watch_enabled) VALUES "
                          "(1, '") + kFoley + "', 'Foley', '/srv/foley', '', 0, 'ready', 1), "
                          "(2, '" + kGone + "', 'Gone', '/srv/gone', '/mnt/gone', 0, 'off', 0)");
    // Neither id order nor insertion order gives the expected list. By sort order the roots are
    // Amb (1) then Doors (2), and below Doors come Metal (0) then Wood (1), hence 13, 10, 12, 11.
    core(*db, "INSERT INTO tags (id, name, parent_id, created_at, sort_order) VALUES "
              "(10, 'Doors', NULL, 0, 2), (11, 'Wood', 10, 0, 1), (12, 'Metal', 10, 0, 0), (13, 'Amb', NULL, 0, 1)");
    // Files go in as 5, 3, 9 and their tags start with file 9, so an ascending result must come
    // from the feeder and not from the order of insertion. File 3 has no format values at all.
    library(*db, kFoley,
            "INSERT INTO files (id, relative_path, file_name, extension, size_bytes, sample_rate, bit_depth, "
            "channels, duration_ms, encoding, modified_at, scanned_at, rating) VALUES "
            "(5, 'doors/creak.wav', 'creak.wav', 'WAV', 1000, 48000, 24, 2, 1500, 'pcm', 1, 2, 4), "
            "(3, 'rain.wav', 'rain.wav', 'wav', 10, NULL, NULL, NULL, NULL, NULL, 1, 2, 0), "
            "(9, 'doors/slam.flac', 'slam.flac', 'flac', 20, 44100, 16, 1, 800, NULL, 1, 2, 1);"
            "INSERT INTO file_metadata (file_id, key, value) VALUES (5, 'title', 'Creaky door'), "
            "(5, 'ucs', 'DOORWood'), (9, 'artist', 'Field team');"
            "INSERT INTO file_tags (file_id, tag_id) VALUES (9, 12), (5, 11), (5, 10);");
    // The second library's folder never existed: its catalogue is missing.
  }
};

// Keeps what the feeder delivers in the order of its calls. Tags arrive apart from the files, as
// pairs of file id and tag id, so the order of each stream can be checked by itself.
struct Recorder final : search_index::LibraryRowSink {
  std::vector<search_index::CatalogueFile> files;
  std::vector<std::pair<std::int64_t, std::uint32_t>> tags;
  void file(search_index::CatalogueFile&& f) override { files.push_back(std::move(f)); }
  void file_tag(std::int64_t file, std::uint32_t tag) override { tags.emplace_back(file, tag); }
};

TEST(CatalogueFeeder, ListsLibrariesAndTagsInTheOrderTheIndexExpects) {
  Catalogue c;
  auto feeder = domain::search::make_catalogue_feeder(c.db);
  auto libs = feeder->libraries();
  ASSERT_TRUE(libs) << libs.error().message;
  ASSERT_EQ(libs->size(), 2u);
  EXPECT_EQ((*libs)[0].uuid, kFoley);
  EXPECT_EQ((*libs)[0].path, "/srv/foley") << "an empty display path falls back to the root";
  EXPECT_EQ((*libs)[0].folder_index_state, 1);
  EXPECT_EQ((*libs)[1].path, "/mnt/gone");
  EXPECT_EQ((*libs)[1].folder_index_state, 0);

  auto tags = feeder->tags();
  ASSERT_TRUE(tags) << tags.error().message;
  std::vector<std::uint32_t> order;
  for (const auto& t : *tags) order.push_back(t.id);
  EXPECT_EQ(order, (std::vector<std::uint32_t>{13, 10, 12, 11})) << "roots first, then by sort order";
  // Position 2 is Metal, whose parent is Doors.
  EXPECT_EQ((*tags)[2].parent_id, std::optional<std::uint32_t>(10));
}

TEST(CatalogueFeeder, ReadsFileRecordsAscendingWithMetadataAndTags) {
  Catalogue c;
  auto feeder = domain::search::make_catalogue_feeder(c.db);
  Recorder got;
  auto read = feeder->read_files(kFoley, got);
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(got.files.size(), 3u);
  EXPECT_EQ(got.files[0].id, 3);
  EXPECT_FALSE(got.files[0].sample_rate) << "an unknown format stays absent";
  // Sorted by id the files are 3, 5, 9, so position 1 is file 5, the one with a title and a UCS
  // value.
  const auto& creak = got.files[1];
  EXPECT_EQ(creak.relative_path, "doors/creak.wav");
  EXPECT_EQ(creak.extension, "WAV");
  EXPECT_EQ(creak.sample_rate, std::optional<std::int64_t>(48000));
  EXPECT_EQ(creak.rating, std::optional<std::int64_t>(4));
  EXPECT_EQ(creak.title, std::optional<std::string>("Creaky door"));
  EXPECT_EQ(creak.ucs, std::optional<std::string>("DOORWood"));
  // File 5 has no artist row; that must read as absent, not as an empty string.
  EXPECT_FALSE(creak.artist);
  EXPECT_EQ(got.files[2].artist, std::optional<std::string>("Field team"));
  // Vectors compare by position, so this also fixes the order: by file, then by tag, although (5,
  // 11) was inserted before (5, 10).
  EXPECT_EQ(got.tags, (std::vector<std::pair<std::int64_t, std::uint32_t>>{{5, 10}, {5, 11}, {9, 12}}));
}

// Binary mode keeps line-end translation from altering the bytes, which matters when two readings
// of a database file are compared.
std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Zeroes the root page of `table` in a library's meta.db, as a bad sector
// or a torn write would: the file still opens, the table cannot be read.
void zero_root_page(dbs::Db& db, const std::string& uuid, const std::string& table) {
  dbs::evict_library_connection(db, uuid);  // the last share: closed, its log folded in
  orvane::testing::zero_root_page(db.data_dir() / "libs" / uuid / "meta.db", table);
}

// A catalogue damaged inside (its files table's root page zeroed) is refused
// when the index build opens it: listed as damaged with where and why, never
// opened as an empty library, its file never written.
TEST(CatalogueFeeder, ACatalogueDamagedInsideIsRefusedWhenTheBuildOpensItAndNeverWritten) {
  Catalogue c;
  zero_root_page(*c.db, kFoley, "files");
  const fs::path meta = c.db->data_dir() / "libs" / kFoley / "meta.db";
  // Read after the damage is done, so the comparison at the end looks for writes made by the calls
  // below and not for the zeroing itself.
  const std::string before = bytes_of(meta);

  auto feeder = domain::search::make_catalogue_feeder(c.db);
  search_index::SearchIndexState live;
  auto report = search_index::rebuild_and_swap(*feeder, live);
  // The rebuild itself succeeds: a library that cannot be read is skipped, not fatal. Foley is
  // refused as damaged and Gone has no catalogue, which makes two skipped and no files.
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(report->file_count, 0u);
  ASSERT_EQ(report->skipped.size(), 2u);
  EXPECT_EQ(report->skipped[0].uuid, kFoley);

  auto list = dbs::load_library_list(*c.db);
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->entries.empty()) << "not listed as a library of its own files";
  // Only Foley is counted here. Gone, whose catalogue is missing rather than damaged, appears
  // neither among the entries nor among the unavailable.
  ASSERT_EQ(list->unavailable.size(), 1u);
  const auto detail = dbs::damaged_catalogue_detail(list->unavailable[0].error);
  ASSERT_TRUE(detail) << list->unavailable[0].error.display();
  EXPECT_NE(detail->find(meta.string()), std::string::npos) << *detail;
  const auto* refused = list->unavailable[0].error.other();
  ASSERT_TRUE(refused && refused->damage);
  EXPECT_EQ(refused->damage->kind, dbs::DamageKind::PageDamaged) << *detail;
  EXPECT_EQ(refused->damage->values.at(0), "files") << *detail;
  auto damaged = dbs::unavailable_libraries(*c.db);
  ASSERT_TRUE(damaged);
  EXPECT_EQ(damaged->size(), 1u);
  // The key is the library's id in the core database, 1 for Foley, not its uuid.
  EXPECT_TRUE(damaged->count(1));

  // Two more operations that could touch the file are tried before the final comparison: a rating
  // change and a second rebuild. The rating call returns normally and reports the refused change
  // as its one failure.
  auto rated = domain::mutation::write_rating(*c.db, {{5, 1, 0}}, 2);
  ASSERT_TRUE(rated);
  EXPECT_EQ(rated->failures.size(), 1u);
  auto rebuilt = search_index::rebuild_and_swap(*feeder, live);
  ASSERT_TRUE(rebuilt);
  // Connections are closed before the file is read again: a write could otherwise still sit in
  // SQLite's log beside meta.db and be missed by the comparison.
  dbs::clear_library_connections(*c.db);
  EXPECT_EQ(bytes_of(meta), before) << "the damaged file was written";
}

TEST(CatalogueFeeder, MissingLibraryIsReportedAsSuchAndSkippedByARebuild) {
  Catalogue c;
  auto feeder = domain::search::make_catalogue_feeder(c.db);
  Recorder got;
  // Read directly, the missing catalogue is an error with a kind of its own; the rebuild below
  // meets the same library and goes on with the others.
  auto read = feeder->read_files(kGone, got);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, search_index::CatalogueErrorKind::LibraryMissing) << read.error().message;

  search_index::SearchIndexState live;
  auto report = search_index::rebuild_and_swap(*feeder, live);
  ASSERT_TRUE(report) << report.error().message;
  // The three files are Foley's, so skipping one library does not cost another its files.
  EXPECT_EQ(report->file_count, 3u);
  ASSERT_EQ(report->skipped.size(), 1u);
  EXPECT_EQ(report->skipped[0].uuid, kGone);
}

TEST(StartupCatalogue, FreshOnlyWhenTheCatalogueWasNewAndTooNewIsReportedWithItsVersions) {
  TempDir tmp;
  auto service = make_database_service();
  {
    // Each opening has its own block, so the catalogue is closed again before the same folder is
    // opened the next time.
    auto first = service->open(tmp / "db_v5");
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_TRUE((*first)->created_fresh());
    EXPECT_TRUE(fs::is_directory(tmp / "db_v5" / "libs"));
  }
  {
    auto again = service->open(tmp / "db_v5");
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_FALSE((*again)->created_fresh()) << "a migrated catalogue is not new, even with no library";
  }
  {
    // Opened without the service to plant a migration version far above the real ones; the block
    // closes this handle before the service is asked to open the folder.
    auto opened = dbs::open_databases(tmp / "db_v5", false);
    ASSERT_TRUE(opened);
    core(*opened, "INSERT INTO schema_migrations (version, applied_at) VALUES (500, 0)");
  }
  auto refused = service->open(tmp / "db_v5");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, startup::DbOpenError::Kind::SchemaTooNew);
  EXPECT_EQ(refused.error().label, "core");
  // The found version is the planted 500. The supported one is only checked to be positive, so
  // adding a migration does not break this test.
  EXPECT_EQ(refused.error().found, 500);
  EXPECT_GT(refused.error().supported, 0);
}

// A data disk whose reads fail at the start (EIO) is a failing disk, named by
// the data folder; no database of it is called damaged, which a user might
// then delete.
TEST(StartupCatalogue, ADataDiskFailingItsReadsIsAStorageFailureOfTheDataFolder) {
  TempDir tmp;
  auto service = make_database_service();
  // Creates the databases while reads still work, so the failure below meets an existing core.db.
  // The returned catalogue is a temporary and is gone by the end of this statement, before the
  // failing file layer is set up.
  ASSERT_TRUE(service->open(tmp / "db_v5"));
  orvane::testing::FailingSqliteFile disk("core.db", SQLITE_IOERR_READ);
  ASSERT_TRUE(disk.registered());
  auto refused = service->open(tmp / "db_v5");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, startup::DbOpenError::Kind::Storage) << refused.error().message;
  // The label is the folder that holds db_v5, not the db_v5 path that was passed to open.
  EXPECT_EQ(refused.error().label, tmp.path().string());
}

TEST(StartupCatalogue, ReadsLibrariesSettingsAndRemovesOnlyOrphanEmbeddings) {
  TempDir tmp;
  auto opened = make_database_service()->open(tmp / "db_v5");
  ASSERT_TRUE(opened) << opened.error().message;
  startup::StartupCatalogue& catalogue = **opened;
  shell::StateRegistry registry;
  // Puts the catalogue's database into the registry, so the rows written below through db are the
  // ones the catalogue reads back.
  catalogue.register_state(registry);
  auto db = registry.get<dbs::Db>();
  // Id 7 is inserted before 2, so the ascending ids expected below are not just insertion order.
  // Gone has a NULL root, to be reported as an empty string and not left out.
  core(*db, std::string("INSERT INTO libraries (id, uuid, display_name, root_path, created_at, watch_enabled) "
                        "VALUES (7, '") + kFoley + "', 'Foley', '/srv/foley', 0, 1), "
                        "(2, '" + kGone + "', 'Gone', NULL, 0, 1);"
                        "INSERT INTO app_config (key, value) VALUES ('watch_reconcile_minutes', '30')");
  // One row belongs to Foley, which is registered, and two to a uuid that no library has; only
  // those two may be removed.
  dbs::db::with_analysis_mut(*db, [](Connection& c) {
    ASSERT_TRUE(c.execute_batch(
        std::string("INSERT INTO audio_features VALUES ('") + kFoley + "', 1, 'x', 1, x'00', 0), "
        "('cccccccccccccccccccccccccccccccc', 1, 'x', 1, x'00', 0), "
        "('cccccccccccccccccccccccccccccccc', 2, 'x', 1, x'00', 0)"));
  });

  // Asserted before the value is read on the next line, since dereferencing a failed result is not
  // allowed.
  ASSERT_TRUE(catalogue.library_count());
  EXPECT_EQ(*catalogue.library_count(), 2u);
  EXPECT_EQ(*catalogue.watched_library_ids(), (std::vector<std::uint32_t>{2, 7}));
  EXPECT_EQ(*catalogue.library_roots(), (std::vector<std::string>{"", "/srv/foley"}));
  EXPECT_TRUE(*catalogue.library_uuid_registered(kGone));
  EXPECT_FALSE(*catalogue.library_uuid_registered("cccccccccccccccccccccccccccccccc"));
  EXPECT_EQ(catalogue.app_config("watch_reconcile_minutes"), std::optional<std::string>("30"));
  EXPECT_EQ(catalogue.app_config("missing"), std::nullopt);

  auto removed = catalogue.remove_orphan_embeddings();
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(*removed, 2u);
  // A second pass finds nothing left, which shows that the first really deleted its two rows and
  // did not merely count them.
  EXPECT_EQ(*catalogue.remove_orphan_embeddings(), 0u);
  EXPECT_TRUE(catalogue.shrink_analysis_db());
}

// The worker once raised a counter of its own that the index status never read.
TEST(MutationIndex, WorkerPassesCountInTheLiveIndexStatus) {
  Catalogue cat;
  auto live = std::make_shared<search_index::SearchIndexState>();
  // The live state is shared between the operations object and the test, so a count raised through
  // the mutation index must show up in it; a counter private to the worker would leave it at 0.
  auto index = make_mutation_index(std::make_shared<SearchIndexOps>(cat.db, live, cat.tmp / "index"));
  index->active_rebuilds().fetch_add(1);
  EXPECT_EQ(live->active_rebuilds(), 1u);
  index->active_rebuilds().fetch_sub(1);
  EXPECT_EQ(live->active_rebuilds(), 0u);
}

TEST(BackgroundThreadGuard, PoisonedLockStopIsLoggedNotFatal) {
  bool after = false;
  // The stop on a poisoned lock has to end inside run_guarded. If it got out, the test would end
  // here and the second call would never set the flag.
  run_guarded("test-thread", [] { dbs::stop_on_poisoned_lock("core db mutex poisoned"); });
  run_guarded("test-thread", [&] { after = true; });
  EXPECT_TRUE(after);
}

}  // namespace
}  // namespace orvane::assembly
