// The root cache: exact bytes, strict reading, stale temporary files.
#include "scan/root_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <future>

#include "test_support/deadline.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"

namespace orvane::infra::scan {
namespace {

using orvane::testing::read_text;
using orvane::testing::write_text;

// The entry for bbb goes in before aaa, yet the expected text has aaa first, so the order comes
// from the keys and not from insertion. The empty cache is checked as well, because its entries
// object closes on the same line.
TEST(RootCache, WritesTheExactLayoutInKeyOrder) {
  RootCache cache{1, {}};
  EXPECT_EQ(serialize_root_cache(cache), "{\n  \"version\": 1,\n  \"entries\": {}\n}");
  cache.entries["bbb"] = "../Rain";
  cache.entries["aaa"] = ".";
  EXPECT_EQ(serialize_root_cache(cache),
            "{\n  \"version\": 1,\n  \"entries\": {\n    \"aaa\": \".\",\n"
            "    \"bbb\": \"../Rain\"\n  }\n}");
  // The round trip has two halves: the file holds the same bytes as the serializer returns, and
  // reading it back gives an equal cache.
  orvane::testing::TempDir tmp;
  ASSERT_TRUE(save_root_cache(cache, tmp.path()));
  EXPECT_EQ(read_text(tmp / "library-roots.json"), serialize_root_cache(cache));
  EXPECT_EQ(load_root_cache(tmp.path()), cache);
}

// A refused text gives a wholly empty cache, not the part that could be read. With the repeated
// uuid, for example, neither a nor b is kept.
TEST(RootCache, ReadsStrictlyAndFallsBackToEmpty) {
  struct Case { const char* name; std::string text; RootCache want; };
  const RootCache empty;
  // The version that is too large is 4294967297, which is 2^32 + 1. Cut down to 32 bits it would
  // become 1 and pass as a valid version, so the range has to be checked before any narrowing.
  const Case cases[] = {
      {"keys in any order, unknown key ignored",
       R"( {"entries": {"u1": "sfx"}, "version": 1, "extra": [1]} )", {1, {{"u1", "sfx"}}}},
      {"version 2 is rebuilt", R"({"version": 2, "entries": {"u1": "sfx"}})", empty},
      {"entries missing", R"({"version": 1})", empty},
      {"repeated key", R"({"version": 1, "version": 1, "entries": {}})", empty},
      {"repeated uuid", R"({"version": 1, "entries": {"u": "a", "u": "b"}})", empty},
      {"path not a string", R"({"version": 1, "entries": {"u": 3}})", empty},
      {"version too large", R"({"version": 4294967297, "entries": {}})", empty},
      {"version negative", R"({"version": -1, "entries": {}})", empty},
      {"version fraction", R"({"version": 1.5, "entries": {}})", empty},
      {"trailing text", R"({"version": 1, "entries": {}} x)", empty},
      {"not json", "garbage", empty},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvane::testing::TempDir tmp;
    write_text(tmp / "library-roots.json", c.text);
    EXPECT_EQ(load_root_cache(tmp.path()), c.want);
  }
  // No file at all gives the same result as a refused one, so a caller needs no separate case for
  // the first run.
  orvane::testing::TempDir none;
  EXPECT_EQ(load_root_cache(none.path()), empty);
}

// Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero never reaches an
// end. A loader that simply opened and read the path would hang on the first and read without
// limit on the second.
TEST(RootCache, AnythingButARegularFileIsReadAsNoCacheWithoutWaiting) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
  };
  const Case cases[] = {
      {"FIFO", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"link to /dev/zero", [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); }},
      {"folder", [](const auto& p) { std::filesystem::create_directory(p); }},
      {"larger than any cache", [](const auto& p) {
         // The file starts with valid JSON and is then extended with zero bytes to 2^30 bytes (1
         // GiB), so its size alone is reason enough to refuse it.
         write_text(p, "{\"version\": 1, \"entries\": {}}");
         std::filesystem::resize_file(p, std::uint64_t{1} << 30);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvane::testing::TempDir tmp;
    c.make(tmp / "library-roots.json");
    orvane::testing::LogCapture log("info");
    // The load runs on its own thread so that a blocked read shows up as a missed deadline under
    // the case's name instead of stalling the test here.
    auto loaded = std::async(std::launch::async, [&] { return load_root_cache(tmp.path()); });
    orvane::testing::require_within(loaded, c.name);
    EXPECT_EQ(loaded.get(), RootCache{});
    EXPECT_EQ(log.count("ライブラリルートキャッシュ"), 0u) << "a file that cannot be read is silently no cache: "
                                                             << log.text();
  }
}

// The ages put the limit somewhere above 5 and below 11 minutes. The .bak file and other.tmp are
// 60 minutes old and still stay, so age counts only for names of the cache's own temporary files.
TEST(RootCache, RemovesOnlyStaleTemporaryFiles) {
  orvane::testing::TempDir tmp;
  const auto now = std::filesystem::file_time_type::clock::now();
  struct File { const char* name; std::chrono::minutes age; bool stays; };
  const File files[] = {
      {"library-roots.json.1234.tmp", std::chrono::minutes(11), false},
      {"library-roots.json.5678.tmp", std::chrono::minutes(5), true},
      {".library-roots.json.tmp-AbC123", std::chrono::minutes(11), false},
      {"library-roots.json.bak", std::chrono::minutes(60), true},
      {"other.tmp", std::chrono::minutes(60), true},
      {"library-roots.json.9.tmp", -std::chrono::minutes(5), true},  // in the future
  };
  for (const auto& f : files) {
    write_text(tmp / f.name, "x");
    // The same now is handed to the load below, so the ages are exact however long the loop takes.
    // An age of -5 minutes gives a time 5 minutes ahead, which must not count as old.
    std::filesystem::last_write_time(tmp / f.name, now - f.age);
  }
  (void)load_root_cache(tmp.path(), now);
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(std::filesystem::exists(tmp / f.name), f.stays);
  }
}

TEST(RootCache, FailedSaveLeavesNoTemporaryFile) {
  orvane::testing::TempDir tmp;
  // A folder in the way makes the rename fail.
  std::filesystem::create_directories(tmp / "sub" / "library-roots.json" / "x");
  EXPECT_FALSE(save_root_cache(RootCache{1, {{"u", "."}}}, tmp / "sub"));
  // The iterator does not descend, so the one entry expected is the blocking folder itself. A
  // temporary file left behind would make the count 2.
  std::size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(tmp / "sub")) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1u);
  EXPECT_TRUE(std::filesystem::exists(tmp / "sub" / "library-roots.json" / "x"));
}

// Such a path once made the JSON writer throw out of the save.
TEST(RootCache, PathThatIsNotUtf8IsLeftOutWithAWarning) {
  orvane::testing::TempDir tmp;
  orvane::testing::LogCapture log;
  // The byte E9 would have to be followed by continuation bytes in UTF-8, and here the string
  // ends, so the path of bbb is invalid while its key is fine.
  const RootCache cache{1, {{"aaa", "."}, {"bbb", "../Caf\xe9"}}};
  auto saved = save_root_cache(cache, tmp.path());
  ASSERT_TRUE(saved) << saved.error().message;
  // Only the entry with the bad path is lost; the save succeeds and aaa survives. The extra
  // parentheses keep the macro from splitting the braces at their commas.
  EXPECT_EQ(load_root_cache(tmp.path()), (RootCache{1, {{"aaa", "."}}}));
  EXPECT_EQ(log.count("bbb"), 1u) << log.text();
}

TEST(RootCache, TemporaryFileThatCannotBeRemovedIsReported) {
  orvane::testing::TempDir tmp;
  write_text(tmp / "library-roots.json", "old");
  // A folder with content at the temporary name: the write fails and so does the removal.
  std::filesystem::create_directories(root_cache_temporary_path(tmp.path()) / "x");
  orvane::testing::LogCapture log;
  // The save fails at the temporary name, before the real file is touched, which is why the old
  // content is still there at the end.
  EXPECT_FALSE(save_root_cache(RootCache{1, {{"u", "."}}}, tmp.path()));
  EXPECT_EQ(log.count("ライブラリルートキャッシュの中間ファイルを削除できません"), 1u) << log.text();
  EXPECT_EQ(read_text(tmp / "library-roots.json"), "old");
}

}  // namespace
}  // namespace orvane::infra::scan
