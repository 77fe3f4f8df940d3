// Metadata batch, ratings, UCS values and holdings, identity match, on a real catalogue.
#include <gtest/gtest.h>

#include <filesystem>

#include "domain_search/catalogue_lookups.h"
#include "domain_search_testing/db_fixture.h"

namespace orvane::domain::search {
namespace {

namespace fs = std::filesystem;
using testing::CatalogueTest;
using testing::LogCapture;
using testing::lib_uuid;

class ScratchRows final : public ScratchMetadataReader {
 public:
  Result<std::vector<ScratchMetadataRow>, std::string> item_metadata(
      std::span<const std::int64_t>) override {
    return std::vector<ScratchMetadataRow>{{3, "title", "scratch title"}};
  }
};

TEST_F(CatalogueTest, MetadataBatchInKeyOrderWithSortedTags) {
  add_library(1);
  add_library(2);
  add_file(2, 10, "a.wav");
  add_file(1, 4, "b.wav");
  // The tag ids run against the names: in id order the tags would read b, A, a, so a reply that
  // skipped the sorting would differ.
  core("INSERT INTO tags (id, name, created_at) VALUES (5, 'b', 0), (6, 'A', 0), (7, 'a', 0)");
  lib(2, "INSERT INTO lib.file_metadata VALUES (10, 'title', 'Rain'), (10, 'comment', 'x');"
         "INSERT INTO lib.file_tags VALUES (10, 5), (10, 6), (10, 7);");
  ScratchRows scratch;
  // Library 0 stands for the scratch items. The second {2, 10} is a repeat, {1, 4} is a file
  // without metadata, and library 9 does not exist.
  std::vector<FileKey> keys = {{2, 10}, {0, 3}, {2, 10}, {1, 4}, {9, 9}};
  auto reply = files_metadata_batch(*db, &scratch, keys);
  ASSERT_TRUE(reply) << reply.error();
  // Five keys give four entries: the repeat is dropped, but the unknown {9, 9} keeps an entry with
  // null fields, unlike in fetch_files_by_keys, which leaves such keys out.
  ASSERT_EQ(reply->size(), 4u);
  // tagIds follows the order of tags, so both lists can be read by the same position. The stored
  // 'comment' value has no member in the reply.
  EXPECT_EQ((*reply)[0].dump(),
            R"({"libraryId":2,"fileId":10,"title":"Rain","artist":null,"description":null,)"
            R"("genre":null,"ucs":null,"tags":["A","a","b"],"tagIds":[6,7,5]})");
  EXPECT_EQ((*reply)[1]["title"], "scratch title");
  EXPECT_EQ((*reply)[2]["fileId"], 4);
  EXPECT_TRUE((*reply)[3]["title"].is_null());  // an id that names nothing
}

TEST_F(CatalogueTest, MetadataBatchLimitsAndFailures) {
  add_library(1);
  // The same key 5001 times: the limit counts the keys as given, before repeats are dropped, so
  // this is refused although it names one file.
  std::vector<FileKey> many(5001, FileKey{1, 1});
  auto too_many = files_metadata_batch(*db, nullptr, many);
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error(), "keys exceeds max batch size (5001 > 5000)");
  many.pop_back();
  // Exactly 5000 keys are still accepted.
  EXPECT_TRUE(files_metadata_batch(*db, nullptr, many));
  EXPECT_EQ(files_metadata_batch(*db, nullptr, {})->dump(), "[]");

  LogCapture log;
  // Without a reader a scratch key does not fail the batch; it is reported in the log with the
  // number of items concerned.
  auto no_scratch = files_metadata_batch(*db, nullptr, std::vector<FileKey>{{0, 3}});
  ASSERT_TRUE(no_scratch);
  EXPECT_EQ(log.count("スクラッチが利用できないためメタデータを返せません"), 1u);
  EXPECT_NE(log.text().find("count=1"), std::string::npos);

  remove_library_files(1);
  auto gone = files_metadata_batch(*db, nullptr, std::vector<FileKey>{{1, 1}});
  // A catalogued library whose files are gone fails the whole batch, while the unknown library 9
  // in the test above did not.
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "library not found (deleted): " + lib_uuid(1));
}

TEST_F(CatalogueTest, UcsValuesSkipUnreadableLibraries) {
  add_library(1);
  add_library(2);
  add_library(3);
  // Metadata rows alone are written, with no rows in lib.files, so the values must be found
  // without looking at the files table.
  lib(1,
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000) "
      "INSERT INTO lib.file_metadata SELECT i, 'ucs', ' Rain ' FROM n;");
  add_file(3, 1, "x.wav");
  lib(3, "INSERT INTO lib.file_metadata VALUES (1, 'ucs', 'Wind')");
  remove_library_files(2);
  std::vector<FileKey> keys;
  for (std::int64_t i = 1; i <= 40000; ++i) keys.push_back({1, i});
  keys.push_back({1, 5});
  keys.push_back({2, 1});
  keys.push_back({3, 1});
  keys.push_back({3, 99});
  LogCapture log;
  auto ucs = ucs_values_for_files(*db, keys);
  // 40000 values of library 1 and one of library 3. The repeated {1, 5}, the unreadable library 2
  // and the missing {3, 99} add nothing.
  EXPECT_EQ(ucs.size(), 40001u);  // above SQLite's parameter limit, read in chunks
  // The blanks around the value are kept here; the holdings below trim and fold them.
  EXPECT_EQ((ucs[FileKey{1, 7}]), " Rain ");
  EXPECT_EQ((ucs[FileKey{3, 1}]), "Wind");
  EXPECT_EQ(log.count("MCP: ucs 値取得で library を skip"), 1u);
  EXPECT_TRUE(ucs_values_for_files(*db, {}).empty());
}

TEST_F(CatalogueTest, UcsHoldingsFoldCaseAndBlanks) {
  add_library(1);
  add_library(2);
  add_library(3);
  // Three spellings in capitals count, while the blank and the empty value must not appear under
  // an empty key.
  lib(1, "INSERT INTO lib.file_metadata VALUES (1, 'ucs', 'RAIN'), (2, 'ucs', 'RAIN'), (3, 'ucs', 'RAIN'),"
         "(4, 'ucs', '   '), (5, 'ucs', '');");
  lib(2, "INSERT INTO lib.file_metadata VALUES (1, 'ucs', 'rain '), (2, 'ucs', 'rain ');");
  remove_library_files(3);
  LogCapture log;
  auto all = ucs_holdings_counts(*db, std::nullopt);
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(all->size(), 1u);
  // 'RAIN' three times in library 1 and 'rain ' twice in library 2 meet under one key: 3 + 2 = 5.
  EXPECT_EQ((*all)["rain"], 5u);
  EXPECT_EQ(log.count("MCP: ucs holdings で library を skip"), 1u);
  // An empty list of libraries means none, so nothing is counted; std::nullopt above means all of
  // them.
  EXPECT_TRUE(ucs_holdings_counts(*db, std::vector<std::uint32_t>{})->empty());
  EXPECT_EQ((*ucs_holdings_counts(*db, std::vector<std::uint32_t>{2}))["rain"], 2u);
}

// Two libraries whose roots lie in the temporary folder, so a test can put a file inside a root or
// outside both.
class IdentityMatch : public CatalogueTest {
 protected:
  IdentityMatch() {
    root = tmp.path() / "lib1";
    add_library(1, root.string());
    add_library(2, (tmp.path() / "lib2").string());
  }
  // A file on disk and a catalogue row with its name, size and time.
  fs::path disk_file(const fs::path& path, std::int64_t mtime) {
    // Five bytes, which is the size 5 that matching rows carry. The time is set afterwards because
    // writing would change it.
    orvane::testing::write_text(path, "12345");
    fs::last_write_time(path, std::chrono::file_clock::from_sys(
                                  std::chrono::sys_seconds(std::chrono::seconds(mtime))));
    return path;
  }
  // Written by hand instead of through add_file, so that size and time can be made to agree or
  // disagree with the file on disk.
  void row(int library_id, std::int64_t id, const std::string& rel, std::int64_t size, std::int64_t mtime) {
    // For "z/d.wav" this takes what follows the slash. For "d.wav" rfind gives npos, and npos + 1
    // wraps to 0, so the whole string is the name.
    std::string name = rel.substr(rel.rfind('/') + 1);
    lib(library_id, "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, "
                    "modified_at, scanned_at) VALUES (" + std::to_string(id) + ", '" + rel + "', '" +
                        name + "', 'wav', " + std::to_string(size) + ", " + std::to_string(mtime) + ", 0)");
  }
  // Turns the three outcomes into text for one comparison: the match as JSON, "null" when nothing
  // matches, or the error with a prefix.
  std::string reply(const fs::path& p) {
    auto r = resolve_library_file_by_identity(*db, p);
    return r ? r->dump() : "error: " + r.error();
  }
  fs::path root;
};

TEST_F(IdentityMatch, ByLocationThenByIdentity) {
  disk_file(root / "Rain/a.wav", 1000);
  row(1, 4, "Rain/a.wav", 99, 1);  // found by location although size and time changed
  EXPECT_EQ(reply(root / "Rain/a.wav"), R"({"libraryId":1,"fileId":4})");

  disk_file(tmp / "copy/b.wav", 2000);
  // The file lies outside both roots and the row has another folder, so name, size 5 and time 2000
  // alone make the match.
  row(2, 9, "x/b.wav", 5, 2000);
  EXPECT_EQ(reply(tmp / "copy/b.wav"), R"({"libraryId":2,"fileId":9})");

  disk_file(tmp / "copy/B.wav", 2000);  // another name on a case-sensitive file system
  EXPECT_EQ(reply(tmp / "copy/B.wav"), "null");

  disk_file(root / "Rain/c.wav", 3000);  // under a root but not catalogued: twin elsewhere
  row(2, 11, "y/c.wav", 5, 3000);
  EXPECT_EQ(reply(root / "Rain/c.wav"), R"({"libraryId":2,"fileId":11})");
}

TEST_F(IdentityMatch, TiesGoToTheLowestLibraryWithAWarning) {
  disk_file(tmp / "copy/d.wav", 4000);
  // The row of library 2 is inserted first and has the lower file id, so neither of these can
  // explain why library 1 wins.
  row(2, 1, "d.wav", 5, 4000);
  row(1, 8, "z/d.wav", 5, 4000);
  LogCapture log;
  EXPECT_EQ(reply(tmp / "copy/d.wav"), R"({"libraryId":1,"fileId":8})");
  EXPECT_EQ(log.count("名前 + サイズ + 更新日時が一致する行が複数あります"), 1u);
  EXPECT_NE(log.text().find("matches=2"), std::string::npos);
}

TEST_F(IdentityMatch, DecomposedNameAndTimesBefore1970) {
  // The same visible name in two forms: é as one code point (C3 A9), and e followed by a combining
  // acute accent (CC 81). Compared byte by byte they would differ.
  const std::string nfc = "caf\xC3\xA9.wav";
  const std::string nfd = "cafe\xCC\x81.wav";
  // The file's time is 50 seconds before 1970 and the row holds 0, so the match needs negative
  // times to be taken as 0.
  disk_file(tmp / "copy" / nfd, -50);
  row(2, 3, nfc, 5, 0);
  EXPECT_EQ(reply(tmp / "copy" / nfd), R"({"libraryId":2,"fileId":3})");
}

TEST_F(IdentityMatch, RefusesFoldersAndMissingFiles) {
  fs::create_directories(tmp / "folder");
  EXPECT_EQ(reply(tmp / "folder"), "error: ファイルではありません: " + (tmp / "folder").string());
  // rfind with position 0 tests for a prefix; the system's own reason follows the colon and is
  // left unchecked.
  EXPECT_EQ(reply(tmp / "nope.wav").rfind("error: ファイルを読めません (" + (tmp / "nope.wav").string() + "): ", 0), 0u);
}

}  // namespace
}  // namespace orvane::domain::search
