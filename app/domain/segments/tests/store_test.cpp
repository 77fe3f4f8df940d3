/*
 * Runs the segment cache against real SQLite files, with a fresh temporary folder for each test or
 * round. A test builds a key with `info_for` and a payload with `value_with`, writes them through
 * `put`, and reads them back with `segments_store_get`, which also moves the row's `last_used` on.
 * `rows` and `last_used` query the table directly, so looking does not disturb the eviction order.
 * Where messages are counted, the `LogCapture` has to exist before the call that logs them.
 */
#include "domain_segments/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "domain_segments/codec.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"

namespace orvane::domain::segments {
namespace {

using infra::database::Connection;
using infra::database::OpenFlags;
using orvane::testing::LogCapture;
using orvane::testing::TempDir;

// Equal arguments give equal keys, so a test can rebuild a key instead of keeping it. `chunk_hash`
// stays unset; a test that needs one sets it afterwards.
SegmentFileInfo info_for(std::string uuid, std::int64_t id) {
  SegmentFileInfo i;
  i.path = "/x.wav";
  i.library_uuid = std::move(uuid);
  i.file_id = id;
  i.base_extractor = "clap-htsat-unfused-int8@2";
  i.pooled_hash = 0xFEEDFACECAFEBEEFull;  // above the signed range: stored as its bit pattern
  i.size_bytes = 1000;
  i.modified_at = 1700000000;
  i.full_gen_hwm = 4;
  i.root_hash = -77;
  return i;
}

// The region count is the only thing that varies, so it alone decides the encoded length, which
// the eviction tests rely on. Region 1 gets the bounds 10, 11, 12, 13 and an embedding filled with
// 1: all distinct, so swapped fields or regions show up in a comparison.
SegmentEmbeddings value_with(std::size_t regions) {
  SegmentEmbeddings v;
  v.block_frames = 480;
  v.level = {1, 2, 3};
  v.peak = {4, 5, 6};
  v.threshold_amplitude = 0.01f;
  for (std::size_t i = 0; i < regions; ++i) {
    SegmentRegion r;
    r.embedding.assign(512, static_cast<std::int8_t>(i));
    r.padded_start = i * 10;
    r.start = i * 10 + 1;
    r.end = i * 10 + 2;
    r.padded_end = i * 10 + 3;
    r.scale = 1.0f;
    v.regions.push_back(r);
  }
  return v;
}

// Gives -1 when the row is missing or the step fails. Goes past `segments_store_get` because that
// call would itself change the number being read.
std::int64_t last_used(SegmentStore& s, const SegmentFileInfo& i) {
  auto st = s.conn.prepare(
      "SELECT last_used FROM audio_features WHERE library_uuid = ?1 AND file_id = ?2");
  EXPECT_TRUE(st);
  (void)st->bind(1, std::string_view(i.library_uuid));
  (void)st->bind(2, i.file_id);
  auto row = st->step();
  if (!row || !*row) return -1;
  return *st->get_i64(0);
}

std::int64_t rows(SegmentStore& s) {
  return *s.conn.query_i64("SELECT COUNT(*) FROM audio_features");
}

// Takes the mutex because `segments_store_put_locked` leaves locking to its caller. A failed
// ASSERT here returns from this helper only; the calling test is marked as failed but carries on.
void put(SegmentStore& s, const SegmentFileInfo& i, const SegmentEmbeddings& v) {
  std::lock_guard lock(s.mutex);
  auto done = segments_store_put_locked(s, i, v, 1700000000);
  ASSERT_TRUE(done) << done.error();
}

TEST(SegmentsDbOpen, ANewFileGetsTheSchemaSilently) {
  TempDir dir;
  LogCapture log("info");
  auto store = open_segments_db(dir / "segments.db");
  EXPECT_FALSE(store->in_memory);
  EXPECT_EQ(*read_segments_user_version(store->conn), 2);
  EXPECT_EQ(rows(*store), 0);
  EXPECT_EQ(log.count("segments.db"), 0u) << log.text();
  // The total stays unknown after opening; a write works it out.
  EXPECT_FALSE(store->total_bytes);
}

TEST(SegmentsDbOpen, OtherVersionsAreEmptiedWithAMessage) {
  // One version below the current 2 and one above it: an older and a newer file are treated alike.
  for (int version : {1, 3}) {
    TempDir dir;
    {
      // Lives only in this inner block, so the connection is gone before the store opens the same
      // file.
      auto c = Connection::open(dir / "segments.db", OpenFlags::kCreate);
      ASSERT_TRUE(c);
      // The second table's name contains a double quote, so dropping it works only if names taken
      // from the schema are quoted and escaped.
      ASSERT_TRUE(c->execute_batch(
          "CREATE TABLE old (x); INSERT INTO old VALUES (1); CREATE TABLE \"we\"\"ird\" (y);"
          "PRAGMA user_version = " +
          std::to_string(version)));
    }
    LogCapture log("info");
    auto store = open_segments_db(dir / "segments.db");
    EXPECT_FALSE(store->in_memory);
    EXPECT_EQ(*read_segments_user_version(store->conn), 2);
    EXPECT_EQ(*store->conn.query_i64("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), 1);
    EXPECT_EQ(log.count("segments.db の版が違うため作り直します"), 1u);
    EXPECT_NE(log.text().find("found=" + std::to_string(version)), std::string::npos) << log.text();
  }
}

TEST(SegmentsDbOpen, ADamagedFileIsDeletedWithItsCompanionsAndCreatedAgain) {
  TempDir dir;
  const auto path = dir / "segments.db";
  // A page of 'x' lacks the header every SQLite database begins with, so it is refused as not
  // being a database.
  orvane::testing::write_text(path, std::string(4096, 'x'));
  for (const char* s : {"-wal", "-shm", "-journal"})
    orvane::testing::write_text(path.string() + s, "junk");
  LogCapture log;
  auto store = open_segments_db(path);
  EXPECT_FALSE(store->in_memory);
  EXPECT_EQ(rows(*store), 0);
  EXPECT_EQ(log.count("segments.db を開けないため作り直します"), 1u) << log.text();
  // Only `-journal` is checked: a reopened database in WAL mode may have a `-wal` and `-shm` of
  // its own, so finding those would prove nothing.
  EXPECT_FALSE(std::filesystem::exists(path.string() + "-journal"));
}

TEST(SegmentsDbOpen, AnUnusableFolderKeepsTheCacheInMemory) {
  TempDir dir;
  // A file where the folder should be: no folder can be made, whoever runs this.
  orvane::testing::write_text(dir / "data", "a file");
  LogCapture log;
  auto store = open_segments_db(dir / "data" / "segments.db");
  EXPECT_TRUE(store->in_memory);
  EXPECT_EQ(log.count("この起動中はメモリ上に置きます"), 1u) << log.text();
  put(*store, info_for("lib", 1), value_with(1));
  EXPECT_TRUE(segments_store_get(*store, info_for("lib", 1)));
}

TEST(SegmentsDbOpen, ABusyDatabaseIsNeverDeleted) {
  TempDir dir;
  const auto path = dir / "segments.db";
  auto holder = Connection::open(path, OpenFlags::kCreate);
  ASSERT_TRUE(holder);
  // Rollback-journal mode matters: there an exclusive transaction shuts out readers too, while
  // under WAL they could still read. The version is already 2, so being locked is the only
  // obstacle.
  ASSERT_TRUE(holder->execute_batch(
      "PRAGMA journal_mode = DELETE; CREATE TABLE keep (x); INSERT INTO keep VALUES (42);"
      "PRAGMA user_version = 2; BEGIN EXCLUSIVE; INSERT INTO keep VALUES (43);"));
  LogCapture log;
  auto store = open_segments_db(path);
  EXPECT_TRUE(store->in_memory);
  EXPECT_EQ(log.count("を開けないため作り直します"), 0u) << log.text();
  ASSERT_TRUE(holder->execute_batch("COMMIT"));
  EXPECT_EQ(*holder->query_i64("SELECT COUNT(*) FROM keep"), 2);
}

TEST(SegmentsDbRead, OnlyAMatchingRowIsUsedAndEachReadBumpsIt) {
  TempDir dir;
  auto store = open_segments_db(dir / "segments.db");
  const auto base = info_for("lib", 7);
  put(*store, base, value_with(2));
  put(*store, info_for("lib", 8), value_with(1));
  auto got = segments_store_get(*store, base);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, value_with(2));
  const auto first = last_used(*store, base);
  // Writes and reads draw on one count for the whole table: the two puts take 1 and 2, this read
  // takes 3.
  EXPECT_EQ(first, 3);
  ASSERT_TRUE(segments_store_get(*store, base));
  EXPECT_EQ(last_used(*store, base), first + 1);

  struct Case {
    const char* field;
    std::function<void(SegmentFileInfo&)> change;
  } cases[] = {
      {"base_extractor", [](auto& i) { i.base_extractor = "other"; }},
      {"pooled_hash", [](auto& i) { i.pooled_hash ^= 1; }},
      {"size_bytes", [](auto& i) { i.size_bytes += 1; }},
      {"modified_at", [](auto& i) { i.modified_at += 1; }},
      {"chunk_hash", [](auto& i) { i.chunk_hash = 5; }},
      {"full_gen_hwm", [](auto& i) { i.full_gen_hwm += 1; }},
      {"root_hash", [](auto& i) { i.root_hash += 1; }},
      {"file_id", [](auto& i) { i.file_id += 100; }},
  };
  for (const auto& c : cases) {
    // A fresh copy each time, so exactly one field differs and a miss can be blamed on it.
    auto changed = base;
    c.change(changed);
    EXPECT_FALSE(segments_store_get(*store, changed)) << c.field;
  }
  // A row with a chunk hash matches only that hash, never its absence.
  auto hashed = info_for("lib", 9);
  hashed.chunk_hash = 11;
  put(*store, hashed, value_with(1));
  EXPECT_TRUE(segments_store_get(*store, hashed));
  auto without = hashed;
  without.chunk_hash.reset();
  EXPECT_FALSE(segments_store_get(*store, without));
}

TEST(SegmentsDbRead, ADamagedValueReadsAsAbsentAndIsReplacedByTheNextWrite) {
  TempDir dir;
  auto store = open_segments_db(dir / "segments.db");
  const auto i = info_for("lib", 1);
  put(*store, i, value_with(1));
  // Changes the value behind the store's back and leaves the key columns alone, so the row still
  // matches and the read fails only at decoding.
  ASSERT_TRUE(store->conn.execute_batch("UPDATE audio_features SET value = x'4f565334'"));
  LogCapture log;
  EXPECT_FALSE(segments_store_get(*store, i));
  EXPECT_EQ(log.count("segments.db の値が壊れているため作り直します"), 1u);
  put(*store, i, value_with(1));
  EXPECT_TRUE(segments_store_get(*store, i));
}

TEST(SegmentsDbWrite, EvictsLeastRecentlyUsedButNeverTheNewRow) {
  TempDir dir;
  auto store = open_segments_db(dir / "segments.db");
  const auto one = encode_segment_value(value_with(1)).size();
  // Room for exactly three one-region values. The puts of a, b, c and the read of a leave b the
  // oldest, so the fourth put pushes b out.
  store->max_bytes = 3 * one;
  const auto a = info_for("lib", 1), b = info_for("lib", 2), c = info_for("lib", 3),
             d = info_for("lib", 4);
  put(*store, a, value_with(1));
  put(*store, b, value_with(1));
  put(*store, c, value_with(1));
  ASSERT_TRUE(segments_store_get(*store, a));  // a is now newer than b
  put(*store, d, value_with(1));
  EXPECT_EQ(rows(*store), 3);
  EXPECT_FALSE(segments_store_get(*store, b));
  EXPECT_TRUE(segments_store_get(*store, a));
  EXPECT_EQ(*store->total_bytes, 3 * one);
  // A value above the cap stays alone.
  store->max_bytes = one;
  put(*store, info_for("lib", 5), value_with(3));
  EXPECT_EQ(rows(*store), 1);
  EXPECT_TRUE(segments_store_get(*store, info_for("lib", 5)));
}

TEST(SegmentsDbWrite, AnUnknownTotalIsRecountedFromTheTable) {
  TempDir dir;
  auto store = open_segments_db(dir / "segments.db");
  put(*store, info_for("lib", 1), value_with(1));
  put(*store, info_for("lib", 2), value_with(2));
  store->total_bytes.reset();
  // The recount must not include the value being replaced: one region for file 1 plus one for the
  // new file 2, not the former two.
  put(*store, info_for("lib", 2), value_with(1));  // replaces a longer value
  EXPECT_EQ(*store->total_bytes, 2 * encode_segment_value(value_with(1)).size());
}

TEST(SegmentsDbPurge, EachTargetDeletesOnlyItsRows) {
  TempDir dir;
  auto store = open_segments_db(dir / "segments.db");
  using K = SegmentPurgeTarget::Kind;
  // Each round starts from six rows: two in "a", one in "b", three in "scratch". Id 99 has no row,
  // so {1, 3, 99} deletes 2; an empty id list deletes nothing rather than everything.
  struct Case {
    SegmentPurgeTarget target;
    std::int64_t deleted;
    std::int64_t left_scratch, left_lib_a;
  } cases[] = {
      {{K::Library, "a", {}}, 2, 3, 0},
      {{K::AllLibraries, "", {}}, 3, 3, 0},
      {{K::ScratchItems, "", {1, 3, 99}}, 2, 1, 2},
      {{K::ScratchItems, "", {}}, 0, 3, 2},
      {{K::ScratchAll, "", {}}, 3, 0, 2},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(store->conn.execute_batch("DELETE FROM audio_features"));
    // Ids repeat across the libraries on purpose: a delete by id alone would take rows of "a" and
    // "b" along with those of "scratch".
    for (int id : {1, 2}) put(*store, info_for("a", id), value_with(1));
    put(*store, info_for("b", 1), value_with(1));
    for (int id : {1, 2, 3}) put(*store, info_for("scratch", id), value_with(1));
    auto n = delete_segment_rows(store->conn, c.target);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, c.deleted) << debug_text(c.target);
    EXPECT_EQ(*store->conn.query_i64(
                  "SELECT COUNT(*) FROM audio_features WHERE library_uuid = 'scratch'"),
              c.left_scratch);
    EXPECT_EQ(
        *store->conn.query_i64("SELECT COUNT(*) FROM audio_features WHERE library_uuid = 'a'"),
        c.left_lib_a);
  }
  EXPECT_EQ(debug_text({K::ScratchItems, "", {1, 2}}), "ScratchItems([1, 2])");
}

}  // namespace
}  // namespace orvane::domain::segments
