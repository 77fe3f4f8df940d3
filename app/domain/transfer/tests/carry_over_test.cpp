// The correspondence of old and new files, the undo of a carry, the smart
// scope rewrite and the matching database the root match keeps.
#include "domain_transfer/carry_over.h"

#include <gtest/gtest.h>

#include "domain_transfer/match_keep.h"

namespace orvane::domain::transfer {
namespace {

namespace dbs = infra::database;

// Builds a catalogue with only ids and paths, so a match can rest on nothing else. UNIQUE compares
// exact bytes here, which lets "A.wav" and "a.WAV" stand side by side as two candidates.
Connection memory_files(const std::vector<std::pair<int, std::string>>& rows) {
  auto c = Connection::open(":memory:", dbs::OpenFlags::kCreate);
  if (!c) throw std::runtime_error("open");
  (void)c->execute_batch(
      "CREATE TABLE files (id INTEGER PRIMARY KEY, relative_path TEXT NOT NULL UNIQUE)");
  for (const auto& [id, path] : rows) {
    auto st = c->prepare("INSERT INTO files VALUES (?1, ?2)");
    (void)st->bind(1, std::int64_t{id});
    (void)st->bind(2, std::string_view(path));
    (void)st->execute();
  }
  return std::move(*c);
}

TEST(CarryOver, FilesCorrespondByPathExactlyOrByPathKey) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> new_files;
    std::vector<std::pair<std::uint32_t, std::optional<std::string>>> old_files;
    std::vector<std::pair<std::uint32_t, std::optional<std::uint32_t>>> expected;
  };
  // The same visible name in two encodings: "e" followed by the combining accent U+0301 (CC 81),
  // and the single letter U+00E9 (C3 A9). Their bytes differ, so only the path key can bring them
  // together.
  const std::string nfd = "Cafe\xCC\x81.wav", nfc = "Caf\xC3\xA9.wav";
  const std::vector<Case> cases = {
      {"case differs", {{5, "music/a.wav"}}, {{1, "Music/A.wav"}}, {{1, 5}}},
      {"backslashes", {{5, "x/y.wav"}}, {{1, "x\\y.wav"}}, {{1, 5}}},
      {"decomposed on one side", {{5, nfc}}, {{1, nfd}}, {{1, 5}}},
      {"two old files of one key",
       {{5, "a.WAV"}},
       {{1, "A.wav"}, {2, "a.wav"}},
       {{1, std::nullopt}, {2, std::nullopt}}},
      {"two new candidates", {{5, "A.wav"}, {6, "a.WAV"}}, {{1, "a.wav"}}, {{1, std::nullopt}}},
      {"an exact match is no one else's candidate",
       {{5, "A.wav"}},
       {{1, "A.wav"}, {2, "a.wav"}},
       {{1, 5}, {2, std::nullopt}}},
      {"no path in the old catalogue", {{5, "a.wav"}}, {{1, std::nullopt}}, {{1, std::nullopt}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto files = memory_files(c.new_files);
    auto map = match_files_by_path(files, c.old_files);
    ASSERT_TRUE(map);
    EXPECT_FALSE(map->old_meta_missing);
    for (const auto& [old_id, new_id] : c.expected) {
      // An old file without a partner still has an entry, holding nullopt. Presence is checked
      // first so that "not matched" cannot be confused with "left out".
      ASSERT_TRUE(map->entries.count(old_id));
      EXPECT_EQ(map->entries.at(old_id), new_id);
    }
  }
}

TEST(CarryOver, SmartScopesMoveToTheNewLibrary) {
  struct Case {
    const char* query;
    std::uint32_t old_id, new_id;
    std::optional<std::string> expected;
  };
  // In the first case 3 becomes 5, giving [5,5,5], and the repeats collapse to [5]. [1,1] does not
  // name library 7, so nothing is rewritten and its repeats do not matter. Only the integer 7
  // counts, not "7", 7.0 or -7, and only in a key of the outermost object; a rewritten query comes
  // back with its keys sorted.
  for (const Case& c : {
           Case{"{\"libraryIds\":[3,5,3]}", 3, 5, "{\"libraryIds\":[5]}"},
           Case{"{\"libraryIds\":[1,1]}", 7, 8, std::nullopt},
           Case{"{\"libraryId\":7,\"b\":1,\"a\":{\"z\":1,\"y\":2}}", 7, 8,
                "{\"a\":{\"y\":2,\"z\":1},\"b\":1,\"libraryId\":8}"},
           Case{"{\"libraryIds\":[7,\"7\",7.0,-7]}", 7, 9, "{\"libraryIds\":[9,\"7\",7.0,-7]}"},
           Case{"not json", 7, 8, std::nullopt},
           Case{"[7]", 7, 8, std::nullopt},
           Case{"{\"nested\":{\"libraryId\":7}}", 7, 8, std::nullopt},
       }) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(repoint_smart_query(c.query, c.old_id, c.new_id), c.expected);
  }
}

TEST(MatchKeeps, TheMatchingDatabaseHoldsWhatTheImportWouldKeep) {
  // The path is only the key under which the keep is stored; no file has to exist there.
  const std::filesystem::path bundle = "/nowhere/keep-test.ovlib";
  MatchKeep keep;
  keep.bundle_path = bundle;
  keep.seq = 900001;
  keep.kept_rows = std::vector<KeptRow>{{"a.wav", 1, false}, {"b.wav", 2, true}};
  store_match_keep(keep);
  for (bool exclude : {false, true}) {
    // A fresh slot for each pass, since a filled slot is returned as it is and would answer for
    // the previous exclude value.
    std::optional<Connection> slot;
    auto built = build_matching_db(slot, bundle, 900001, exclude);
    ASSERT_TRUE(built) << built.error().display();
    auto n = (*built)->query_i64("SELECT COUNT(*) FROM files");
    EXPECT_EQ(*n, exclude ? 1 : 2);
    // Built once per slot.
    auto again = build_matching_db(slot, bundle, 0, exclude);
    ASSERT_TRUE(again);
    // Both results point to the same database, although the second call passed 0 and not the
    // stored sequence number: a filled slot is not checked again.
    EXPECT_EQ(*again, *built);
  }
  std::optional<Connection> slot;
  // The path is known but 900002 is not the stored 900001, so an empty slot gets an error and not
  // rows of another match.
  EXPECT_EQ(build_matching_db(slot, bundle, 900002, false).error().display(),
            "照合の控え (残る音の一覧) がありません");
  drop_match_keep(bundle);
  EXPECT_FALSE(find_match_keep_fields(bundle));
}

TEST(MatchKeeps, RowsBeyondTheNewestSixteenAreTrimmedPastTheBudget) {
  // Seventeen keeps hold 680000 rows in the first pass and 340000 in the second; the budget is
  // exceeded only by the first.
  for (std::size_t rows : {40000u, 20000u}) {
    SCOPED_TRACE(rows);
    std::vector<std::filesystem::path> paths;
    for (int i = 0; i < 17; ++i) {
      MatchKeep keep;
      keep.bundle_path = "/trim/" + std::to_string(rows) + "/" + std::to_string(i) + ".ovlib";
      keep.seq = 800000 + static_cast<std::uint64_t>(i);
      keep.kept_rows = std::vector<KeptRow>(rows, KeptRow{"x.wav", 1, false});
      // The path is copied out before the keep is moved away on the next line.
      paths.push_back(keep.bundle_path);
      store_match_keep(std::move(keep));
    }
    std::optional<Connection> slot;
    // The oldest of the 17 (the 17th newest) keeps its rows only under the budget.
    EXPECT_EQ(static_cast<bool>(build_matching_db(slot, paths.front(), 800000, false)),
              rows == 20000u);
    // Keeps outlive the loop body, so without this the first pass would count towards the second.
    for (const auto& p : paths) drop_match_keep(p);
  }
}

}  // namespace
}  // namespace orvane::domain::transfer
