#include "scan/library_scan.h"

#include <gtest/gtest.h>

#include "base/unicode.h"
#include "database/paths.h"
#include "scan/file_pass.h"
#include "scan/root_presence.h"
#include "scan_fixture.h"
#include "test_support/length_fixtures.h"

namespace orvane::infra::scan {
namespace {

using testing::ScanFixture;
using database::Connection;
using database::DbError;
namespace dbw = database::db;

TEST_F(ScanFixture, AddsKeepsMovesAndRemoves) {
  write("a.wav");
  write("sub/b.wav", 20);
  write("broken.wav");
  orvane::testing::write_text(root / "broken.wav", std::string("RIFF\x04\0\0\0WAVE", 12));
  orvane::testing::write_text(root / "empty.wav", "");
  auto first = scan();
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->added, 2u);
  EXPECT_EQ(first->skipped, 2u);
  first->gate.reset();
  const auto ids = rows();
  ASSERT_EQ(ids.size(), 2u);

  auto again = scan();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->unchanged, 2u);
  EXPECT_EQ(again->added, 0u);
  again->gate.reset();

  std::filesystem::create_directories(root / "moved");
  std::filesystem::rename(root / "sub/b.wav", root / "moved/b.wav");
  write("c.wav", 30);
  auto moved = scan();
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->moved, 1u);
  EXPECT_EQ(moved->added, 1u);
  moved->gate.reset();
  EXPECT_EQ(rows().at("moved/b.wav"), ids.at("sub/b.wav"));

  std::filesystem::remove(root / "c.wav");
  auto removed = scan();
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->removed, 1u);
}

TEST_F(ScanFixture, RefusesToEmptyTheCatalogueUnlessConfirmed) {
  write("a.wav");
  write("b.wav", 20);
  ASSERT_TRUE(scan());
  const auto before = rows();
  // Every file deleted from the library's own folder, which stays: refused
  // until the user confirms (an empty folder of another disk in its place is
  // never emptied by a confirmation either: removal_guard_test).
  std::filesystem::remove(root / "a.wav");
  std::filesystem::remove(root / "b.wav");
  auto refused = scan();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, LibrarySyncErrorKind::MassRemoval);
  EXPECT_EQ(refused.error().would_remove, 2u);
  EXPECT_NE(refused.error().message.find("ドライブ"), std::string::npos);
  EXPECT_EQ(rows(), before);

  ScanOptions confirmed;
  confirmed.confirm_mass_removal = true;
  auto emptied = scan(confirmed);
  ASSERT_TRUE(emptied);
  EXPECT_EQ(emptied->removed, 2u);
  emptied->gate.reset();
  // Ids are never reused: the next file gets an id above every earlier one.
  write("new.wav");
  ASSERT_TRUE(scan());
  EXPECT_GT(rows().at("new.wav"), std::max(before.at("a.wav"), before.at("b.wav")));
}

// The listing keeps only the path: each row's name and extension are read from it.
TEST_F(ScanFixture, NewAndMovedRowsTakeTheNameAndExtensionOfTheirPath) {
  struct Case {
    std::string path, name, extension;
  };
  const std::vector<Case> cases = {
      {"top.wav", "top.wav", "wav"},
      {"Doors/Wood/Slam.Take 2.WAV", "Slam.Take 2.WAV", "wav"},
      {"a.b/c.d/Long name of a field recording, take 12.AiFf", "Long name of a field recording, take 12.AiFf",
       "aiff"},
  };
  for (const auto& c : cases) write(c.path);
  write("old/moved.flac", 20);
  ASSERT_TRUE(scan());
  std::filesystem::create_directories(root / "new place");
  std::filesystem::rename(root / "old/moved.flac", root / "new place/moved.flac");
  auto moved = scan();
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(moved->moved, 1u);
  moved->gate.reset();
  auto all = cases;
  all.push_back({"new place/moved.flac", "moved.flac", "flac"});
  for (const auto& c : all) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(lib_i64("SELECT COUNT(*) FROM lib.files WHERE relative_path = '" + c.path +
                      "' AND file_name = '" + c.name + "' AND extension = '" + c.extension + "'"),
              1);
  }
  EXPECT_EQ(lib_i64("SELECT COUNT(*) FROM lib.files"), 4);
}

TEST_F(ScanFixture, NfcTwinsMakeOneComposedRow) {
  const std::string composed = "caf\xC3\xA9.wav";
  const std::string decomposed = to_nfd(composed);
  std::vector<ScanEntry> entries = {{decomposed, 0, 1}, {composed, 0, 1}};
  write(decomposed);
  write(composed);
  auto walk = walk_library_root(root);
  for (auto& e : entries) e.size_bytes = walk.files[0].size_bytes;
  auto r = scan_library(*db, 1, uuid, root, entries, 1000, gate, {});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->added, 1u);
  r->gate.reset();
  EXPECT_EQ(rows().begin()->first, composed);
}

// The probe pool's workers cannot load the decoder: a file whose length only
// decoding tells fails there and is parsed again on the caller's thread. The
// scan names a file refused by its last parse only.
TEST_F(ScanFixture, FilesOnlyTheDecoderCanMeasureAreAddedAndMovedWithoutARefusal) {
  const std::filesystem::path kept =
      std::filesystem::path(ORVANE_SOURCE_DIR) / "tests/fixtures/audio";
  std::filesystem::create_directories(root / "sub");
  std::filesystem::copy_file(kept / "adts_one_frame.aac", root / "sub/one frame.aac");
  std::filesystem::copy_file(kept / "flac_frames_without_marker.flac", root / "no marker.flac");
  write("a.wav");
  orvane::testing::write_text(root / "broken.wav", std::string("RIFF\x04\0\0\0WAVE", 12));
  auto first = scan();
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->added, 3u);
  EXPECT_EQ(first->skipped, 1u);
  ASSERT_EQ(first->refused.size(), 1u);
  EXPECT_EQ(first->refused[0].relative_path, "broken.wav");
  first->gate.reset();
  const auto ids = rows();

  // A possible move is read during the classification, on the pool too.
  std::filesystem::create_directories(root / "moved");
  std::filesystem::rename(root / "sub/one frame.aac", root / "moved/one frame.aac");
  auto moved = scan();
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(moved->moved, 1u);
  EXPECT_EQ(moved->skipped, 1u);
  ASSERT_EQ(moved->refused.size(), 1u);
  EXPECT_EQ(moved->refused[0].relative_path, "broken.wav");
  moved->gate.reset();
  EXPECT_EQ(rows().at("moved/one frame.aac"), ids.at("sub/one frame.aac"));
}

// A sound shorter than a millisecond (one sample) or than a tenth of a
// second has its length, in whole milliseconds as everything shows it: never
// none, which a search by length and the stats leave out.
TEST_F(ScanFixture, AVeryShortSoundHasItsLength) {
  write("one sample.wav", 1);
  write("50 ms.wav", 2400);
  auto first = scan();
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->added, 2u);
  EXPECT_EQ(lib_i64("SELECT duration_ms FROM lib.files WHERE relative_path = 'one sample.wav'"), 1);
  EXPECT_EQ(lib_i64("SELECT duration_ms FROM lib.files WHERE relative_path = '50 ms.wav'"), 50);
}

// A complete raw AAC stream is never all priming: one, two and three frames
// each leave one AAC frame, and each is added, a frame whose bytes FFmpeg's
// own guess takes for MPEG-TS too.
TEST_F(ScanFixture, AShortAacStreamIsAddedWithItsLastFrame) {
  orvane::testing::TempDir made;
  std::size_t short_ones = 0;
  for (const auto& f : orvane::testing::adts_length_fixtures(made, ORVANE_AUDIO_FIXTURES)) {
    if (f.frames > 1024) continue;
    std::filesystem::copy_file(f.path, root / f.path.filename());
    ++short_ones;
  }
  ASSERT_EQ(short_ones, 4u);
  auto first = scan();
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->added, 4u);
  EXPECT_TRUE(first->refused.empty()) << first->refused[0].reason;
}

// A WAVE file past 4 GiB keeps its data chunk's size in ds64: its iXML gives
// the same rows as a plain RIFF file's, before the data or after it.
TEST_F(ScanFixture, TheIxmlOfRf64AndBw64FilesGivesTheirUcsAndDescription) {
  auto le32 = [](std::uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
  };
  const std::string plain = testing::wav_bytes(10);
  const std::string fmt = plain.substr(12, 24);
  const std::string samples = plain.substr(44);
  std::string xml =
      "<BWFXML><USER><CATEGORY>DOORS</CATEGORY><SUBCATEGORY>WOOD</SUBCATEGORY>"
      "<DESCRIPTION>creaky door</DESCRIPTION></USER></BWFXML>";
  if (xml.size() % 2) xml += ' ';
  const std::string ixml = "iXML" + le32(static_cast<std::uint32_t>(xml.size())) + xml;
  const std::string ds64 = "ds64" + le32(28) + le32(0) + le32(0) +
                           le32(static_cast<std::uint32_t>(samples.size())) + std::string(16, '\0');
  const std::string data = "data" + le32(0xFFFFFFFF) + samples;
  const std::string sized_data =
      "data" + le32(static_cast<std::uint32_t>(samples.size())) + samples;
  auto wave = [&](std::string_view magic, const std::string& chunks) {
    return std::string(magic) + le32(0xFFFFFFFF) + "WAVE" + chunks;
  };
  orvane::testing::write_text(root / "riff.wav", wave("RIFF", fmt + ixml + sized_data));
  orvane::testing::write_text(root / "rf64.wav", wave("RF64", ds64 + fmt + ixml + data));
  orvane::testing::write_text(root / "rf64 after.wav", wave("RF64", ds64 + fmt + data + ixml));
  orvane::testing::write_text(root / "bw64 after.wav", wave("BW64", ds64 + fmt + data + ixml));
  auto r = scan();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->added, 4u);
  r->gate.reset();
  EXPECT_EQ(lib_i64("SELECT COUNT(*) FROM lib.file_metadata WHERE key = 'ucs' AND "
                    "value = 'DOORS - WOOD'"),
            4);
  EXPECT_EQ(lib_i64("SELECT COUNT(*) FROM lib.file_metadata WHERE key = 'description' AND "
                    "value = 'creaky door'"),
            4);
}

TEST_F(ScanFixture, CancelWritesNothing) {
  write("a.wav");
  ScanOptions options;
  options.cancelled = [] { return true; };
  auto r = scan(options);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, LibrarySyncErrorKind::Cancelled);
  EXPECT_TRUE(rows().empty());
}

TEST_F(ScanFixture, ScopedScanTouchesOnlyItsFolders) {
  write("a/x.wav");
  write("b/y.wav", 20);
  ASSERT_TRUE(scan());
  std::filesystem::remove(root / "b/y.wav");
  write("a/z.wav", 30);
  ScanOptions scoped;
  scoped.scope = std::set<std::string>{"a"};
  auto listing = enumerate_dirty_dirs(root, {"a"}, nullptr);
  auto r = scan_library(*db, 1, uuid, root, listing.entries, 1000, gate, scoped);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->added, 1u);
  EXPECT_EQ(r->removed, 0u);
  r->gate.reset();
  EXPECT_EQ(rows().size(), 3u);  // b/y.wav stays until its own folder is scanned
}

TEST_F(ScanFixture, ScopedScanRemovesOnlyDirectChildrenOfItsFolders) {
  for (const char* p : {"r.wav", "a.wav", "a/x.wav", "a/sub/q.wav", "a-b/w.wav", "ab/v.wav"}) {
    write(p);
  }
  ASSERT_TRUE(scan());
  for (const char* p : {"r.wav", "a.wav", "a/x.wav", "a/sub/q.wav", "a-b/w.wav", "ab/v.wav"}) {
    std::filesystem::remove(root / p);
  }
  struct Case { const char* name; std::set<std::string> scope; std::uint32_t removed; std::size_t left; };
  const Case cases[] = {
      {"folder a: not a/sub, a-b, ab or a.wav", {"a"}, 1, 5},
      {"root: only its own files", {""}, 2, 3},
      {"two folders", {"a/sub", "ab"}, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScanOptions scoped;
    scoped.scope = c.scope;
    auto listing = enumerate_dirty_dirs(root, c.scope, nullptr);
    auto r = scan_library(*db, 1, uuid, root, listing.entries, 1000, gate, scoped);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->removed, c.removed);
    r->gate.reset();
    EXPECT_EQ(rows().size(), c.left);
  }
}

TEST_F(ScanFixture, SameSizeNewContentIsDetectedThroughTheHash) {
  write("a.wav", 10, 0);
  ASSERT_TRUE(scan());
  const auto hash = database::compute_chunk_hash(root / "a.wav");
  ASSERT_TRUE(hash);
  (void)dbw::with_library_mut(*db, uuid, [&](Connection& c) -> Result<void, DbError> {
    (void)c.execute_batch("UPDATE lib.files SET analyzed_at = 5, chunk_hash = " +
                          std::to_string(static_cast<std::int64_t>(*hash)));
    return {};
  });
  write("a.wav", 10, 7);
  std::filesystem::last_write_time(root / "a.wav", std::filesystem::file_time_type::clock::now() +
                                                       std::chrono::hours(1));
  auto r = scan();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->rechecked, 1u);
  EXPECT_EQ(r->updated, 1u);
  r->gate.reset();
  EXPECT_EQ(lib_i64("SELECT COUNT(*) FROM lib.files WHERE analyzed_at IS NULL"), 1);
}

TEST_F(ScanFixture, FilePassWritesBatchesOfFiveHundred) {
  for (int i = 0; i < 1001; ++i) write("f" + std::to_string(i) + ".wav", 4);
  auto r = scan();
  ASSERT_TRUE(r);
  r->gate.reset();
  // As after a change of every file: rows waiting for the pass.
  ASSERT_TRUE(dbw::with_library_mut(*db, uuid, [](Connection& c) -> Result<void, DbError> {
    if (auto done = c.execute_batch("UPDATE lib.files SET analyzed_at = NULL, format_type = NULL, "
                                    "sample_rate = NULL");
        !done) {
      return unexpected(DbError(done.error()));
    }
    return {};
  }));
  auto pending = list_unanalyzed_files(*db, uuid);
  ASSERT_TRUE(pending);
  ASSERT_EQ(pending->size(), 1001u);
  std::vector<std::uint32_t> reports;
  FilePassOptions options;
  options.progress = [&](std::uint32_t done, std::uint32_t, const std::string&) {
    reports.push_back(done);
  };
  auto pass = scan_files_pass(*db, uuid, root, *pending, 1, gate, options);
  ASSERT_TRUE(pass) << pass.error().message;
  EXPECT_EQ(pass->written, 1001u);
  EXPECT_EQ(pass->batches, 3u);
  EXPECT_EQ(reports.front(), 0u);
  EXPECT_EQ(reports.back(), 1001u);
  EXPECT_EQ(reports.size(), 102u);
  EXPECT_EQ(lib_i64("SELECT COUNT(*) FROM lib.files WHERE format_type = 'wav' AND sample_rate = 48000"), 1001);
}

TEST_F(ScanFixture, WriterNeverRecreatesADeletedLibrary) {
  database::evict_library_connection(*db, uuid);
  std::filesystem::remove_all(tmp / "data/libs" / uuid);
  audio_core::AudioFileInfo info;
  info.format_type = "wav";
  auto r = write_scan_result(*db, uuid, 5, {ScanWriteItem{info, 1, {}}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, StoreError::Kind::LibraryMissing);
  EXPECT_FALSE(std::filesystem::exists(tmp / "data/libs" / uuid));
}

TEST(ContentFingerprint, IgnoresOrderAndComposition) {
  const auto a = content_fingerprint({{"b.wav", 10}, {"a/c.wav", 5}});
  EXPECT_EQ(a, content_fingerprint({{"a/c.wav", 5}, {"b.wav", 10}}));
  EXPECT_EQ(content_fingerprint({{"caf\xC3\xA9.wav", 1}}),
            content_fingerprint({{to_nfd("caf\xC3\xA9.wav"), 1}}));
  EXPECT_EQ(content_fingerprint({}), "cbf29ce48422232584222325cbf29ce4");
  // Pinned: lines "path NUL size" in byte order (a path before its own
  // subfolders' files, sizes compared as text), joined by newlines.
  EXPECT_EQ(content_fingerprint({{"a.wav", 10}, {"a.wav", 9}, {"a", 1}, {"a/b.wav", 2},
                                 {"a-b.wav", 3}, {"caf\xC3\xA9/x.wav", 4}, {"Z.wav", 5}}),
            "552c5ca1900ec12897c6b80a98ad6409");
}

TEST_F(ScanFixture, WholeScanStoresTheRootIdentityForPresenceChecks) {
  write("a.wav");
  ASSERT_TRUE(scan());
  auto info = real_file_system().stat(root, true);
  ASSERT_TRUE(info);
  auto stored = dbw::with_core(*db, [](Connection& c) {
    auto st = c.prepare("SELECT root_fs_id FROM libraries WHERE id = 1");
    (void)st->step();
    return *st->get_text(0);
  });
  EXPECT_EQ(stored, format_root_identity(info->dev, info->ino));
}

}  // namespace
}  // namespace orvane::infra::scan

namespace orvane::infra::scan {
namespace {

std::int64_t core_count(database::Db& db, const std::string& sql) {
  return dbw::with_core(db, [&](Connection& c) {
    auto st = c.prepare(sql);
    (void)st->step();
    return *st->get_i64(0);
  });
}

TEST_F(ScanFixture, RemovedFilesLeaveTheirCollectionsAndGenerationStamps) {
  write("a/x.wav");
  write("b/y.wav", 20);
  write("b/z.wav", 30);
  ASSERT_TRUE(scan());
  const auto ids = rows();
  const auto x = std::to_string(ids.at("a/x.wav")), y = std::to_string(ids.at("b/y.wav")),
             z = std::to_string(ids.at("b/z.wav"));
  // Library 2 holds an item with the id of a file about to go: it must stay.
  core("INSERT INTO lists (id, uuid, kind, name, created_at, updated_at) VALUES "
       "(1, 'l1', 'collection', 'Keep', 0, 0);"
       "INSERT INTO list_items VALUES (1, 1, " + x + ", 0, 0), (1, 1, " + y + ", 1, 0), (1, 1, " +
       z + ", 2, 0), (1, 2, " + y + ", 0, 0);"
       "INSERT INTO file_scan_gens (library_uuid, file_id) VALUES ('" + uuid + "', " + x + "), ('" +
       uuid + "', " + y + "), ('" + uuid + "', " + z + "), ('other', " + y + ");");

  struct Case {
    const char* name;
    const char* removed;
    std::optional<std::set<std::string>> scope;
    std::int64_t items_left, stamps_left;
  };
  const Case cases[] = {
      {"folder batch", "b/y.wav", std::set<std::string>{"b"}, 3, 3},
      {"whole library", "b/z.wav", std::nullopt, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(root / c.removed);
    ScanOptions options;
    options.scope = c.scope;
    auto entries = c.scope ? enumerate_dirty_dirs(root, *c.scope, nullptr).entries
                           : walk_library_root(root).files;
    auto r = scan_library(*db, library_id, uuid, root, entries, 1000, gate, options);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->removed, 1u);
    r->gate.reset();
    EXPECT_EQ(core_count(*db, "SELECT COUNT(*) FROM list_items"), c.items_left);
    EXPECT_EQ(core_count(*db, "SELECT COUNT(*) FROM file_scan_gens"), c.stamps_left);
  }
  EXPECT_EQ(core_count(*db, "SELECT COUNT(*) FROM list_items WHERE library_id = 1 AND file_id = " + x), 1);
  EXPECT_EQ(core_count(*db, "SELECT COUNT(*) FROM list_items WHERE library_id = 2"), 1);
  EXPECT_EQ(core_count(*db, "SELECT COUNT(*) FROM file_scan_gens WHERE library_uuid = 'other'"), 1);
}

}  // namespace
}  // namespace orvane::infra::scan

namespace orvane::infra::scan {
namespace {

TEST_F(ScanFixture, NewFilesAreStoredOnceInBatchesThatARestartResumesFrom) {
  constexpr int kFiles = 2500;  // more than one batch
  for (int i = 0; i < kFiles; ++i) write("d" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".wav", 4);

  // The first scan stops after its first batch of new files, as a crash would.
  std::uint32_t reported = 0;
  ScanOptions stopping;
  stopping.full_scan_mode = 1;
  stopping.add_progress = [&](std::uint32_t done, std::uint32_t, const std::string&) { reported = done; };
  stopping.cancelled = [&] { return reported > 0; };
  auto stopped = scan(stopping);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, LibrarySyncErrorKind::Cancelled);
  const auto first_batch = rows();
  ASSERT_GT(first_batch.size(), 0u);
  ASSERT_LT(first_batch.size(), static_cast<std::size_t>(kFiles));

  // What was committed is complete: analysed, with its format values and
  // metadata, stamped with the open generation, never to be parsed again.
  const auto n = static_cast<std::int64_t>(first_batch.size());
  EXPECT_EQ(lib_i64("SELECT COUNT(*) FROM lib.files WHERE analyzed_at IS NOT NULL "
                    "AND format_type = 'wav' AND sample_rate = 48000 AND channels = 1"),
            n);
  EXPECT_EQ(dbw::with_core(*db, [&](Connection& c) {
              auto st = c.prepare("SELECT COUNT(*) FROM file_scan_gens");
              (void)st->step();
              return *st->get_i64(0);
            }),
            n);
  auto pending = list_unanalyzed_files(*db, uuid, true);
  ASSERT_TRUE(pending);
  EXPECT_TRUE(pending->empty());

  // The restart keeps those rows as they are and adds only the rest.
  ScanOptions again;
  again.full_scan_mode = 2;
  auto resumed = scan(again);
  ASSERT_TRUE(resumed) << resumed.error().message;
  EXPECT_EQ(resumed->unchanged, first_batch.size());
  EXPECT_EQ(resumed->added, kFiles - first_batch.size());
  resumed->gate.reset();
  const auto all = rows();
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kFiles));
  for (const auto& [path, id] : first_batch) EXPECT_EQ(all.at(path), id) << path;
  std::set<std::uint32_t> ids;
  for (const auto& [path, id] : all) ids.insert(id);
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kFiles));
  EXPECT_EQ(lib_i64("SELECT COUNT(*) FROM lib.files WHERE analyzed_at IS NULL"), 0);
}

TEST_F(ScanFixture, AFirstScanOfACatalogueMadeFromNothingKeepsCollectionMembers) {
  write("a/x.wav");
  write("a/y.wav", 20);
  ASSERT_TRUE(scan());
  const auto ids = rows();
  core("INSERT INTO lists (id, uuid, kind, name, created_at, updated_at) VALUES "
       "(1, 'l1', 'collection', 'Keep', 0, 0);"
       "INSERT INTO list_items VALUES (1, 1, " + std::to_string(ids.at("a/x.wav")) + ", 0, 0), (1, 1, " +
       std::to_string(ids.at("a/y.wav")) + ", 1, 0), (1, 1, 999, 2, 0);");
  // The catalogue is lost and made again from nothing: its ids are new.
  database::clear_library_connections(*db);
  std::filesystem::remove(tmp / "data" / "libs" / uuid / "meta.db");
  ASSERT_TRUE(dbw::with_library_mut(*db, uuid, [](Connection&) -> Result<void, DbError> { return {}; }));
  ASSERT_TRUE(scan());
  EXPECT_EQ(core_count(*db, "SELECT COUNT(*) FROM list_items"), 3) << "no member is pruned";
  // A later scan of the same catalogue prunes as usual.
  auto again = scan();
  ASSERT_TRUE(again);
  again->gate.reset();
  EXPECT_EQ(core_count(*db, "SELECT COUNT(*) FROM list_items WHERE file_id = 999"), 0);
}

// The program is killed during the first scan of a catalogue made from
// nothing: the next start still knows the catalogue is new and keeps the
// members; only a whole scan that completes ends that.
TEST_F(ScanFixture, ANewCatalogueOutlivesAKillDuringItsFirstScan) {
  write("a/x.wav");
  write("a/y.wav", 20);
  ASSERT_TRUE(scan());
  const auto ids = rows();
  core(
      "INSERT INTO lists (id, uuid, kind, name, created_at, updated_at) VALUES "
      "(1, 'l1', 'collection', 'Keep', 0, 0);"
      "INSERT INTO list_items VALUES (1, 1, " +
      std::to_string(ids.at("a/x.wav")) + ", 0, 0), (1, 1, " + std::to_string(ids.at("a/y.wav")) +
      ", 1, 0), (1, 1, 999, 2, 0);");
  database::clear_library_connections(*db);
  std::filesystem::remove(tmp / "data" / "libs" / uuid / "meta.db");
  ASSERT_TRUE(
      dbw::with_library_mut(*db, uuid, [](Connection&) -> Result<void, DbError> { return {}; }));
  ScanOptions stopped;
  stopped.cancelled = [] { return true; };
  ASSERT_FALSE(scan(stopped));
  // A scoped scan sees only some folders: it prunes nothing and ends nothing.
  ScanOptions scoped;
  scoped.scope = std::set<std::string>{"a"};
  ASSERT_TRUE(scan(scoped));
  // The next start: a new process with nothing of the last one in memory.
  db.reset();
  auto reopened = database::open_databases(tmp / "data", false);
  ASSERT_TRUE(reopened) << reopened.error().display();
  db.emplace(std::move(*reopened));
  auto marked = database::has_new_catalogue_mark(*db, uuid);
  ASSERT_TRUE(marked);
  EXPECT_TRUE(*marked);
  {
    auto first = scan();
    ASSERT_TRUE(first);
  }
  EXPECT_EQ(core_count(*db, "SELECT COUNT(*) FROM list_items"), 3) << "no member is pruned";
  marked = database::has_new_catalogue_mark(*db, uuid);
  ASSERT_TRUE(marked);
  EXPECT_FALSE(*marked) << "the first whole scan has completed";
  auto again = scan();
  ASSERT_TRUE(again);
  again->gate.reset();
  EXPECT_EQ(core_count(*db, "SELECT COUNT(*) FROM list_items WHERE file_id = 999"), 0);
}

}  // namespace
}  // namespace orvane::infra::scan
