/*
 * Drives the path, file identity, chunk hash, root matching and journal storage helpers against
 * temporary folders and databases. The text tests compare literals, while the disk tests build
 * files first and then ask the helper about them. Database tests open a store under data_dir(),
 * seed it through SQL and read results back through a loader or a query. Steps inside a test build
 * on one another, since later checks use rows and files left by earlier ones.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "database/journal_store.h"
#include "database/paths.h"
#include "database/root_matching.h"
#include "fixture.h"

namespace orvane::infra::database {
namespace {

using orvane::testing::TempDir;
using orvane::testing::write_text;
using testing::lib_exec;
using testing::lib_uuid;

// Same visible letter, different bytes: C3 A9 is two bytes, 65 CC 81 is three. A plain string
// comparison tells them apart, which the normalisation checks below depend on.
const std::string kE_acute_nfc = "\xC3\xA9";    // é
const std::string kE_acute_nfd = "e\xCC\x81";   // e + combining acute

TEST(PathText, KeysAndDisplay) {
  // Two changes show at once: the combining form is composed and the trailing slash goes. The root
  // is the exception, as dropping its slash would leave an empty key.
  EXPECT_EQ(path_match_key("/Sounds/Caf" + kE_acute_nfd + "/"), "/Sounds/Caf" + kE_acute_nfc);
  EXPECT_EQ(path_match_key("/"), "/");
  EXPECT_EQ(path_match_key("/A\\B"), "/A\\B") << "no separator rewriting, no case folding";
  EXPECT_EQ(path_to_display_string(std::string("/a/\xff.wav")), "/a/\xEF\xBF\xBD.wav");
  EXPECT_EQ(join_relative_path("/Sounds", "a//b/"), std::filesystem::path("/Sounds/a/b"));
  EXPECT_EQ(join_relative_path("/Sounds", ""), std::filesystem::path("/Sounds"));
  EXPECT_EQ(version_components("v1.2.3"), (std::vector<std::string>{"1", "2", "3"}));
  // The run of leading lowercase v is stripped, then the dot splits "1." into "1" and an empty
  // last part. An uppercase V is kept.
  EXPECT_EQ(version_components("vv1."), (std::vector<std::string>{"1", ""}));
  EXPECT_EQ(version_components("V1"), (std::vector<std::string>{"V1"}));
}

TEST(PathText, IdentitiesWrittenEitherWayMatch) {
  EXPECT_EQ(format_file_identity(0xfe00, 0xa80271), "unix:fe00:a80271");
  EXPECT_EQ(format_file_identity(0, 0), "unix:0:0");
  struct Case {
    std::string_view a, b;
    bool same;
  };
  // Well-formed values are compared as hexadecimal numbers, so padding and letter case do not
  // count. 10000000000000000 is 2^64, one past the 64-bit range: wrapped to 0 it would wrongly
  // equal unix:0:1.
  const Case cases[] = {
      {"unix:fe00:a80271", "unix:fe00:a80271", true},
      {"unix:000000000000fe00:0000000000a80271", "unix:fe00:a80271", true},  // padded by earlier versions
      {"unix:FE00:A80271", "unix:fe00:a80271", true},
      {"unix:fe00:a80271", "unix:fe01:a80271", false},
      {"unix:fe00:a80271", "unix:fe00:a80272", false},
      {"unix:fe00:a80271", "unix:fe00", false},
      {"unix:fe00:", "unix:fe00:", true},        // not an identity: compared as text
      {"win:1:2", "win:1:2", true},
      {"win:1:2", "unix:1:2", false},
      {"unix:1:2x", "unix:1:2", false},
      {"unix:10000000000000000:1", "unix:0:1", false},  // out of range: compared as text
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_file_identity(c.a, c.b), c.same) << c.a << " vs " << c.b;
    EXPECT_EQ(same_file_identity(c.b, c.a), c.same) << c.b << " vs " << c.a;
  }
}

TEST(PathText, FileIdentityAndStaging) {
  TempDir tmp;
  std::filesystem::create_directories(tmp / "dir");
  std::filesystem::create_directory_symlink(tmp / "dir", tmp / "link");
  auto a = read_file_identity(tmp / "dir");
  auto b = read_file_identity(tmp / "link");
  ASSERT_TRUE(a && b);
  // The link yields its target's identity, so a folder reached through a symlink matches the
  // folder itself.
  EXPECT_EQ(*a, *b);
  struct stat st {};
  ASSERT_EQ(::stat((tmp / "dir").c_str(), &st), 0);
  EXPECT_EQ(*a, fmt::format("unix:{:x}:{:x}", static_cast<std::uint64_t>(st.st_dev),
                            static_cast<std::uint64_t>(st.st_ino)));
  auto missing = read_file_identity(tmp / "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory);
}

TEST(LocateFile, DecomposedNamesOnDisk) {
  TempDir tmp;
  std::string nfc = "caf" + kE_acute_nfc + ".wav";
  std::string nfd = "caf" + kE_acute_nfd + ".wav";
  EXPECT_EQ(locate_library_file(tmp.path(), "a/b.wav"), tmp.path() / "a" / "b.wav");
  EXPECT_EQ(locate_library_file(tmp.path(), nfc), tmp.path() / nfc) << "neither exists";
  // The decomposed file is written first, while the composed one is absent, to reach the fallback
  // to the other spelling. Once both exist, the exact spelling asked for wins.
  write_text(tmp / nfd, "x");
  EXPECT_EQ(locate_library_file(tmp.path(), nfc), tmp.path() / nfd);
  write_text(tmp / nfc, "x");
  EXPECT_EQ(locate_library_file(tmp.path(), nfc), tmp.path() / nfc);
}

std::string bytes(std::size_t n, char fill) { return std::string(n, fill); }

// 64-bit FNV-1a, computed independently of the tested function: xor the byte, then multiply with
// unsigned wraparound. Reading as unsigned char keeps bytes from 0x80 up from being sign-extended.
// Empty input returns the starting value, which the "empty" case expects.
std::uint64_t fnv(const std::string& data) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : data) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

TEST(ChunkHash, WholeFileUpTo128KiBThenFirstAndLast64KiB) {
  TempDir tmp;
  std::string small = "hello";
  std::string exact = bytes(131072, 'a');
  std::string plus_one = exact + "b";
  // big_a and big_b differ only in the 1000 bytes between the two 64 KiB ends. The file gets big_a
  // but the wanted hash comes from big_b, so reading the middle would break the match.
  std::string big_a = bytes(65536, 'x') + bytes(1000, '1') + bytes(65536, 'y');
  std::string big_b = bytes(65536, 'x') + bytes(1000, '2') + bytes(65536, 'y');
  struct Case {
    const char* name;
    std::string content;
    std::uint64_t want;
  };
  const Case cases[] = {
      {"empty", "", 0xcbf29ce484222325ULL},
      {"small", small, fnv(small)},
      {"exactly 128 KiB is hashed whole", exact, fnv(exact)},
      {"one byte more: first and last 64 KiB", plus_one,
       fnv(plus_one.substr(0, 65536) + plus_one.substr(plus_one.size() - 65536))},
      {"middle bytes are not read", big_a, fnv(big_b.substr(0, 65536) + big_b.substr(big_b.size() - 65536))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(tmp / "f", c.content);
    auto h = compute_chunk_hash(tmp / "f");
    ASSERT_TRUE(h);
    EXPECT_EQ(*h, c.want);
  }
  EXPECT_NE(fnv(exact), fnv(plus_one.substr(0, 65536) + plus_one.substr(plus_one.size() - 65536)));
  EXPECT_FALSE(compute_chunk_hash(tmp / "missing"));
  EXPECT_FALSE(compute_chunk_hash(tmp.path()));
}

using RootMatch = testing::DbTest;

TEST_F(RootMatch, SamplesAndCandidates) {
  auto db = testing::open_test_db(data_dir());
  auto uuid = lib_uuid(1);
  // Ten files, ids 1..10, in three top folders.
  std::string sql = "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, "
                    "modified_at, scanned_at, sample_rate) VALUES ";
  for (int i = 1; i <= 10; ++i) {
    std::string folder = i <= 3 ? "A" : i <= 6 ? "B" : "C";
    sql += (i > 1 ? "," : "") + std::string("(") + std::to_string(i) + ", '" + folder + "/f" +
           std::to_string(i) + ".wav', 'f', 'wav', 4, 0, 0, NULL)";
  }
  lib_exec(db, uuid, sql);
  auto sample = db::with_library(db, uuid, [](Connection& c) -> Result<LibrarySample, DbError> {
    return sample_library_files(c, true);
  });
  ASSERT_TRUE(sample) << sample.error().display();
  std::vector<std::int64_t> ids;
  for (const auto& f : sample->samples) ids.push_back(f.id);
  // Five of ten, first and last included: the positions fit floor(k * 9 / 4) for k = 0..4, that is
  // 0, 2, 4, 6, 9.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 3, 5, 7, 10}));
  EXPECT_EQ(sample->top_folders, (std::vector<std::string>{"A", "B", "C"}));

  TempDir candidate;
  for (int i : {1, 3, 5, 7, 10}) {
    std::string folder = i <= 3 ? "A" : i <= 6 ? "B" : "C";
    write_text(candidate / folder / ("f" + std::to_string(i) + ".wav"), "abcd");
  }
  SampledFile f{1, "A/f1.wav", 4, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(check_sampled_file(candidate.path(), f, MatchPrecision::Size), FileCheckOutcome::Present);
  f.size_bytes = 5;
  EXPECT_EQ(check_sampled_file(candidate.path(), f, MatchPrecision::Size), FileCheckOutcome::Differs);
  f.size_bytes = 4;
  EXPECT_EQ(check_sampled_file(candidate.path(), f, MatchPrecision::Header), FileCheckOutcome::Present)
      << "no probe and nothing stored to compare";
  // The stored rate is now 48000 and the probe reports 44100, so the header comparison fails
  // although the size still agrees.
  f.sample_rate = 48000;
  auto probe = [](const std::filesystem::path&) { return std::optional<AudioFileInfo>(AudioFileInfo{44100, 2, 16, 10}); };
  EXPECT_EQ(check_sampled_file(candidate.path(), f, MatchPrecision::Header, probe), FileCheckOutcome::Differs);
  // "A" exists as a folder, which is not enough even at the Exists level; a path with nothing
  // there is Missing instead.
  f.relative_path = "A";
  EXPECT_EQ(check_sampled_file(candidate.path(), f, MatchPrecision::Exists), FileCheckOutcome::Differs);
  f.relative_path = "nope.wav";
  EXPECT_EQ(check_sampled_file(candidate.path(), f, MatchPrecision::Exists), FileCheckOutcome::Missing);

  testing::add_library(db, 1, uuid, "L", "'/r'");
  testing::add_library(db, 2, lib_uuid(2), "E", "''");
  EXPECT_EQ(load_rooted_libraries(db)->size(), 1u);
  EXPECT_EQ(load_libraries_for_root_match(db)->size(), 1u);
}

// Each root without an identity gets the one its folder has now; a stored
// identity stays, and a root that cannot be read is left for a later start.
TEST_F(RootMatch, MissingRootIdentitiesAreFilledInFromTheFolders) {
  auto db = testing::open_test_db(data_dir());
  TempDir present, moved_away;
  const auto gone = moved_away / "unmounted";
  testing::add_library(db, 1, lib_uuid(1), "Present", "'" + present.path().string() + "'");
  testing::add_library(db, 2, lib_uuid(2), "Known", "'" + present.path().string() + "'");
  // Library 2 points at the same folder as library 1, so overwriting its stored value would show
  // up as a changed identity.
  testing::core_exec(db, "UPDATE libraries SET root_fs_id = 'unix:1:2' WHERE id = 2");
  testing::add_library(db, 3, lib_uuid(3), "Gone", "'" + gone.string() + "'");
  testing::add_library(db, 4, lib_uuid(4), "No root", "''");

  auto filled = backfill_root_fs_ids(db);
  ASSERT_TRUE(filled) << filled.error().message;
  EXPECT_EQ(*filled, 1u);
  auto identity = [&](int id) {
    return db::with_core(db, [&](Connection& c) -> std::optional<std::string> {
      auto st = c.prepare("SELECT root_fs_id FROM libraries WHERE id = " + std::to_string(id));
      // Throws because ASSERT macros need a function returning void, and this lambda returns a
      // value.
      if (!st || !st->step()) throw std::runtime_error("query");
      return *st->get_opt_text(0);
    });
  };
  EXPECT_EQ(identity(1), *read_file_identity(present.path()));
  EXPECT_EQ(identity(2), "unix:1:2");
  EXPECT_EQ(identity(3), std::nullopt);
  EXPECT_EQ(*backfill_root_fs_ids(db), 0u) << "nothing left that can be read";
}

using JournalStore = testing::DbTest;

TEST_F(JournalStore, PositionAndFolderTable) {
  auto db = testing::open_test_db(data_dir());
  auto uuid = lib_uuid(1);
  // Library 1 is touched once before the first load. Library 2 gets no such call and ends as
  // library_missing at the bottom.
  lib_exec(db, uuid, "SELECT 1");
  EXPECT_EQ(*load_usn_position(db, uuid), std::nullopt);
  EXPECT_EQ(*load_dir_frn_missing(db, uuid), 0);
  lib_exec(db, uuid, "INSERT INTO lib.usn_state VALUES ('journal_id', 1)");
  EXPECT_EQ(*load_usn_position(db, uuid), std::nullopt) << "one key alone";

  // The bit pattern becomes a negative int64 (-9223372036854775807), so this covers values with
  // the high bit set passing through SQLite's signed integers.
  const std::int64_t top_bit = static_cast<std::int64_t>(0x8000000000000001ULL);
  ASSERT_TRUE(save_usn_position(db, uuid, 5, 6));
  ASSERT_TRUE(save_usn_position(db, uuid, top_bit, 9));
  EXPECT_EQ(*load_usn_position(db, uuid), (JournalPosition{top_bit, 9}));

  // The later "a" replaces the first, b counts as missing, and the map is keyed by frn. The keys
  // left are top_bit and 2; had a kept 1, there would be three.
  ASSERT_TRUE(save_dir_frns(db, uuid, {{"a", 1}, {"b", std::nullopt}, {"c", top_bit}, {"a", 2}, {"d", 2}}));
  EXPECT_EQ(*load_dir_frn_missing(db, uuid), 1);
  auto map = load_dir_frns(db, uuid);
  ASSERT_TRUE(map);
  EXPECT_EQ(map->size(), 2u) << "a and d share frn 2";
  EXPECT_EQ(map->at(top_bit), "c");

  // A failing insert leaves the earlier table and count in place.
  lib_exec(db, uuid, "CREATE TRIGGER lib.refuse BEFORE INSERT ON dir_frns WHEN new.path = 'bad' "
                     "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  // x comes before the refused row. RAISE(ABORT) undoes only the failing statement, so the old
  // rows and count survive only if the whole replacement is rolled back.
  EXPECT_FALSE(save_dir_frns(db, uuid, {{"x", 7}, {"bad", 8}}));
  EXPECT_EQ(load_dir_frns(db, uuid)->size(), 2u);
  EXPECT_EQ(*load_dir_frn_missing(db, uuid), 1);
  ASSERT_TRUE(save_dir_frns(db, uuid, {}));
  EXPECT_EQ(*load_dir_frn_missing(db, uuid), 0);

  auto gone = load_usn_position(db, lib_uuid(2));
  ASSERT_FALSE(gone);
  EXPECT_NE(gone.error().db()->library_missing(), nullptr);
}

}  // namespace
}  // namespace orvane::infra::database
