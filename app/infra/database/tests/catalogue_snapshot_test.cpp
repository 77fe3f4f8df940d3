/*
 * Checks how a library's rows are read from the database into an index builder and how several
 * libraries are saved by a worker. RecordingSink takes the builder's place and keeps what it is
 * handed, so the tests can compare narrowed values, row numbers, folder entries and tags directly.
 * The save tests give the worker a factory for such sinks and make one of the saves fail. The rest
 * covers the library lists, the format and encoding helpers and the poisoned rebuild lock.
 */
#include <gtest/gtest.h>

#include <map>

#include "database/catalogue_snapshot.h"
#include "fixture.h"

namespace orvane::infra::database {
namespace {

using testing::add_library;
using testing::lib_exec;
using testing::lib_uuid;
using Snapshot = testing::DbTest;

// Records what the index parts would receive.
class RecordingSink : public LibraryIndexBuilder {
 public:
  // A row's number is its position in this vector; the maps below and the first field of a folder
  // entry use the same number, not the file id.
  std::vector<SnapshotColumns> columns;
  std::map<std::uint32_t, SnapshotTexts> texts;
  std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string>> folders;
  std::map<std::uint32_t, std::vector<std::uint32_t>> tags;
  // Lets a test decide the result of save; when it is empty, save succeeds and writes nothing to
  // disk.
  std::function<Result<void, std::string>(const std::filesystem::path&)> on_save;

  // Grows with each append_columns, so a sink that is reused for a second library already reports
  // the rows of the first.
  std::uint32_t row_count() const override { return static_cast<std::uint32_t>(columns.size()); }
  void append_columns(const SnapshotColumns& c) override { columns.push_back(c); }
  void add_texts(std::uint32_t row, const SnapshotTexts& t) override { texts[row] = t; }
  void add_folder_entry(std::uint32_t row, std::uint32_t lib, std::string path) override {
    folders.emplace_back(row, lib, std::move(path));
  }
  void set_row_tags(std::uint32_t row, std::vector<std::uint32_t> ids) override { tags[row] = ids; }
  Result<void, std::string> save(const std::filesystem::path& dir, std::uint32_t,
                                 const std::string&) override {
    return on_save ? on_save(dir) : Result<void, std::string>();
  }
};

// Ends at VALUES so that each test appends its own tuples; a tuple needs sixteen values in this
// column order.
const char* kInsert =
    "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, "
    "scanned_at, sample_rate, bit_depth, channels, bit_rate, duration_ms, loop_start_sample, "
    "loop_end_sample, encoding, rating) VALUES ";

// File 5 is inserted before file 2, yet row 0 must be file 2 and row 1 file 5. File 2 holds values
// that fit, file 5 those that are missing, negative, too large or oddly spelled.
TEST_F(Snapshot, NarrowsEachValueAndKeepsFileIdOrder) {
  auto db = testing::open_test_db(data_dir());
  auto uuid = lib_uuid(1);
  lib_exec(db, uuid, std::string(kInsert) +
      "(5, 'b/x.WAV', 'x.WAV', 'WAV', -10, 100, 200, NULL, 24, 300, NULL, NULL, 1, NULL, ' IEEE_Float ', 5),"
      "(2, 'a/y.flac', 'y.flac', 'flac', 1000, 1, 2, 48000, 16, 2, 320, 1500, 1, 9, 'pcm', 3)");
  lib_exec(db, uuid,
           "INSERT INTO lib.file_metadata VALUES (2, 'title', 'T'), (2, 'ucs', 'AMB'), (5, 'artist', 'A');"
           "INSERT INTO lib.file_tags VALUES (2, 7), (2, 8), (99, 1);"
           // A damaged rating that the CHECK would refuse on a fresh table.
           "PRAGMA lib.ignore_check_constraints = ON; UPDATE lib.files SET rating = 7 WHERE id = 5;");
  RecordingSink sink;
  auto loaded = load_library_rows_for_rebuild(db, uuid, 11, sink);
  ASSERT_TRUE(loaded) << loaded.error().display();
  ASSERT_EQ(sink.columns.size(), 2u);

  const auto& first = sink.columns[0];  // id 2
  EXPECT_EQ(first.file_id, 2);
  EXPECT_EQ(first.library_id, 11u);
  EXPECT_EQ(first.format_code, 3);
  EXPECT_EQ(first.duration_ms, 1500u);
  EXPECT_EQ(first.channels, 2);
  EXPECT_EQ(first.sample_rate, 48000u);
  EXPECT_EQ(first.bit_rate, 320u);
  // File 2 has a loop start of 1 and an end of 9; the flag needs both, as file 5 with only a start
  // shows below.
  EXPECT_EQ(first.loop_flag, 1);
  EXPECT_EQ(first.float_flag, 0);
  EXPECT_EQ(first.rating, 3);

  const auto& second = sink.columns[1];  // id 5
  EXPECT_EQ(second.format_code, 0) << "extension is lower-cased";
  EXPECT_EQ(second.size_bytes, 0u) << "negative size";
  EXPECT_EQ(second.sample_rate, 0u) << "NULL";
  EXPECT_EQ(second.channels, 0) << "300 does not fit 8 bits";
  EXPECT_EQ(second.bit_depth, 24);
  EXPECT_EQ(second.loop_flag, 0) << "loop start without end";
  EXPECT_EQ(second.float_flag, 1);
  EXPECT_EQ(second.rating, 5) << "7 clamped";
  EXPECT_EQ(second.modified_at, 100);
  EXPECT_EQ(second.scanned_at, 200);

  EXPECT_EQ(sink.texts[0].title, "T");
  EXPECT_EQ(sink.texts[0].ucs, "AMB");
  EXPECT_EQ(sink.texts[1].artist, "A");
  // File 5 has no title row, and the text arrives as an empty string.
  EXPECT_EQ(sink.texts[1].title, "");
  EXPECT_EQ(std::get<2>(sink.folders[0]), "a/y.flac");
  // One entry also means that file 5, which has no tags, does not get an empty list.
  EXPECT_EQ(sink.tags.size(), 1u) << "the link of a missing file is ignored";
  EXPECT_EQ(sink.tags[0], (std::vector<std::uint32_t>{7, 8}));
}

// Both libraries hold a file with id 1, so only the row number can tell them apart in a shared
// sink.
TEST_F(Snapshot, RowNumbersContinueAcrossLibrariesInARebuild) {
  auto db = testing::open_test_db(data_dir());
  for (int lib : {1, 2}) {
    lib_exec(db, lib_uuid(lib), std::string(kInsert) +
        "(1, 'a.wav', 'a.wav', 'wav', 1, 0, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0)");
    // The tag id equals the library number: finding tag 2 at row 1 proves that the second
    // library's tags were not put on row 0.
    lib_exec(db, lib_uuid(lib), "INSERT INTO lib.file_tags VALUES (1, " + std::to_string(lib) + ")");
  }
  RecordingSink sink;
  ASSERT_TRUE(load_library_rows_for_rebuild(db, lib_uuid(1), 1, sink));
  ASSERT_TRUE(load_library_rows_for_rebuild(db, lib_uuid(2), 2, sink));
  ASSERT_EQ(sink.columns.size(), 2u);
  EXPECT_EQ(sink.tags[1], (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(std::get<0>(sink.folders[1]), 1u);
  // Nothing was ever written for library 3, and this must come back as the library-missing error
  // rather than as an empty load.
  auto missing = load_library_rows_for_rebuild(db, lib_uuid(3), 3, sink);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().library_missing(), nullptr);
}

// An empty display_path falls back to the root path, so library 1 shows /root/a, while library 2
// shows its own /shown/b. The folder index state becomes a number: 0 for the untouched library and
// 2 for 'error'.
TEST_F(Snapshot, LibraryListsForTheIndex) {
  auto db = testing::open_test_db(data_dir());
  add_library(db, 1, lib_uuid(1), "A", "'/root/a'");
  add_library(db, 2, lib_uuid(2), "B", "'/root/b'");
  testing::core_exec(db, "UPDATE libraries SET display_path = '' WHERE id = 1;"
                         "UPDATE libraries SET display_path = '/shown/b', folder_index_state = 'error' WHERE id = 2;");
  auto rebuild = load_libraries_for_rebuild(db);
  ASSERT_TRUE(rebuild);
  EXPECT_EQ((*rebuild)[0].path, "/root/a");
  EXPECT_EQ((*rebuild)[1].path, "/shown/b");
  auto index = load_index_libraries(db, false);
  ASSERT_TRUE(index);
  EXPECT_EQ((*index)[0].folder_index_state, 0);
  EXPECT_EQ((*index)[1].folder_index_state, 2);
  // With the flag set to true the display path is passed over and the root path is returned.
  EXPECT_EQ((*load_index_libraries(db, true))[1].path, "/root/b");
}

TEST_F(Snapshot, ParallelSaveStopsTakingLibrariesAfterAFailure) {
  auto db = testing::open_test_db(data_dir());
  std::vector<IndexLibraryRow> libs;
  for (int i = 1; i <= 4; ++i) {
    add_library(db, i, lib_uuid(i), "L");
    // The statement changes nothing; it goes through lib_exec so that the library's database is
    // there. A library never touched that way is reported missing, as the rebuild test above
    // shows.
    lib_exec(db, lib_uuid(i), "SELECT 1");
    libs.push_back({static_cast<std::uint32_t>(i), lib_uuid(i), 0, "/p"});
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  int saves = 0;
  // The factory numbers its sinks, and each sink keeps its own number by value, so exactly the
  // second save fails. A plain int is enough for the counter because the one worker runs on this
  // thread.
  ParallelSave work{&libs, &next, &stop, &db, tmp / "index", [&]() {
                      auto sink = std::make_unique<RecordingSink>();
                      int n = ++saves;
                      sink->on_save = [n](const std::filesystem::path&) -> Result<void, std::string> {
                        if (n == 2) return unexpected(std::string("disk full"));
                        return {};
                      };
                      return sink;
                    }};
  auto results = save_libraries_worker(work);
  // Four libraries are queued, but the failure at the second sets stop, and libraries 3 and 4
  // leave no result at all.
  ASSERT_EQ(results.size(), 2u) << "one thread: the first save, then the failing one";
  EXPECT_TRUE(results[0].second);
  EXPECT_EQ(*results[0].second, 0u) << "a library without files saves 0 rows";
  ASSERT_FALSE(results[1].second);
  EXPECT_EQ(results[1].second.error().display(),
            "per-library 索引保存に失敗 (" + lib_uuid(2) + "): disk full");
  EXPECT_TRUE(stop.load());
  // The sink's save creates nothing, so this directory was made by the worker.
  EXPECT_TRUE(std::filesystem::is_directory(tmp / "index" / lib_uuid(1)));

  // Joined to tmp / "index", this uuid would resolve to tmp / "escape". The worker must report an
  // error for it and leave that path uncreated.
  std::vector<IndexLibraryRow> bad{{1, "../escape", 0, "/p"}};
  std::atomic<std::size_t> next2{0};
  std::atomic<bool> stop2{false};
  // The reused factory is past its second sink, so on_save would succeed here and cannot be the
  // cause of the expected failure.
  ParallelSave bad_work{&bad, &next2, &stop2, &db, tmp / "index", work.factory};
  auto bad_results = save_libraries_worker(bad_work);
  ASSERT_EQ(bad_results.size(), 1u);
  EXPECT_FALSE(bad_results[0].second);
  EXPECT_FALSE(std::filesystem::exists(tmp / "escape"));
}

TEST(SnapshotHelpers, FormatCodesAndFloatEncodings) {
  EXPECT_EQ(format_code_from_ext("aiff"), 1);
  EXPECT_EQ(format_code_from_ext("m4a"), 6);
  EXPECT_EQ(format_code_from_ext("WAV"), 255) << "callers lower-case first";
  EXPECT_TRUE(is_float_encoding(std::string(" IEEE_Float ")));
  EXPECT_TRUE(is_float_encoding(std::string("float")));
  EXPECT_FALSE(is_float_encoding(std::string("pcm")));
  EXPECT_FALSE(is_float_encoding(std::nullopt));
  PoisonableMutex<int> lock(1);
  EXPECT_TRUE(lock_for_rebuild_all(lock));
  // The guard is a temporary that is released at the end of this statement. Holding it in a
  // variable would leave the mutex locked when lock_for_rebuild_all asks for it next.
  lock.lock_ignoring_poison().poison();
  auto poisoned = lock_for_rebuild_all(lock);
  ASSERT_FALSE(poisoned);
  EXPECT_EQ(poisoned.error().display(), "internal lock poisoned during rebuild_all");
  EXPECT_EQ(global_meta_save_error("x").display(), "global-meta 保存に失敗: x");
}

}  // namespace
}  // namespace orvane::infra::database
