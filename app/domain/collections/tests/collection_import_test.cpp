/*
 * Checks how an imported collection's items find their library files, how free names are chosen,
 * and what the import writes or skips. The matching tests work on plain values, while the fixture
 * tests run inserts in a real database with a context that carries the index, options, known names
 * and counts from one run to the next. A test therefore sets up its rows first, then builds the
 * context, then runs its collections in order. The last test covers taking tags, ratings and
 * folder colours back in a library's own database.
 */
#include "domain_collections/collection_import.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "database/collections.h"
#include "tags_fixture.h"

namespace orvane::domain::collections {
namespace {

using infra::database::testing::core_exec;
using infra::database::testing::lib_exec;
using infra::database::testing::lib_uuid;
using ::testing::ElementsAre;
namespace dbw = infra::database::db;

// The path falls back to the file name, so an item without any path needs an explicit reset
// afterwards.
ColItem item(const std::string& name, std::int64_t size = 10,
             std::optional<std::string> path = std::nullopt) {
  ColItem i;
  i.file_name = name;
  i.size_bytes = size;
  i.relative_path = path ? path : std::optional<std::string>(name);
  return i;
}

// Keys are set after the path and the library names are filled in. The tests change only sample
// rate, bit depth or channels on a finished candidate, not the values it is matched by name with.
MatchCandidate candidate(std::uint32_t library, std::uint32_t file, std::int64_t size,
                         const std::string& path, const std::string& display = "Lib",
                         std::optional<std::string> folder = std::nullopt,
                         std::int64_t created_at = 0) {
  MatchCandidate c;
  c.library_id = library;
  c.file_id = file;
  c.size_bytes = size;
  c.relative_path = path;
  c.library_display_name = display;
  c.library_folder_name = std::move(folder);
  c.library_created_at = created_at;
  set_candidate_keys(c);
  return c;
}

ColCollection collection(std::string name, std::vector<ColItem> items,
                         std::optional<std::string> color = std::nullopt,
                         std::optional<std::string> sort_key = std::nullopt,
                         std::optional<std::string> sort_direction = std::nullopt) {
  ColCollection c;
  // The uuid must be built before the next line moves the name away.
  c.uuid = "u-" + name;
  c.name = std::move(name);
  c.items = std::move(items);
  c.color = std::move(color);
  c.sort_key = std::move(sort_key);
  c.sort_direction = std::move(sort_direction);
  return c;
}

// One member is held against candidates that each differ in a single respect. A missing match is a
// null pointer, so the lines that read file_id directly rely on a match being there.
TEST(CollectionImportMatching, PrecisionDecidesWhichCandidatesQualify) {
  ColItem wanted = item("Hit.wav", 10, "sfx\\Hit.wav");
  wanted.sample_rate = 48000;
  wanted.bit_depth = 24;
  MatchCandidate other_size = candidate(1, 1, 11, "sfx/Hit.wav");
  MatchCandidate other_rate = candidate(1, 2, 10, "sfx/Hit.wav");
  other_rate.sample_rate = 44100;
  MatchCandidate no_depth = candidate(1, 3, 10, "elsewhere/Hit.wav");
  no_depth.sample_rate = 48000;
  MatchCandidate same_path = candidate(1, 4, 10, "sfx/Hit.wav");
  same_path.sample_rate = 48000;
  same_path.bit_depth = 24;
  MatchCandidate with_channels = candidate(1, 5, 10, "sfx/Hit.wav");
  with_channels.channels = 2;

  const std::vector<MatchCandidate> all = {other_size, other_rate, no_depth, same_path};
  // Exists ignores the size: file 1 has 11 bytes instead of 10 and still wins, because it shares
  // the path with files 2 and 4 and has the lowest id.
  EXPECT_EQ(choose_match_candidate(wanted, all, MatchPrecision::Exists)->file_id, 1u)
      << "the first candidate on the item's own path (backslashes read as slashes) wins";
  // Size drops file 1. Files 2 and 4 both lie on the wanted path, and the lower id decides.
  EXPECT_EQ(choose_match_candidate(wanted, all, MatchPrecision::Size)->file_id, 2u);
  // Header also drops file 2, with 44100 against 48000. File 3 still qualifies but lies on another
  // path, so file 4 wins.
  EXPECT_EQ(choose_match_candidate(wanted, all, MatchPrecision::Header)->file_id, 4u);
  EXPECT_EQ(choose_match_candidate(wanted, {no_depth}, MatchPrecision::Header)->file_id, 3u)
      << "a value the candidate lacks is not compared";
  // The header check is not symmetric: file 5 has 2 channels and the member states none, which
  // rules it out, while the missing bit depth of file 3 did no harm.
  EXPECT_EQ(choose_match_candidate(wanted, {with_channels}, MatchPrecision::Header), nullptr)
      << "a value the candidate has must be known to the member";
  ColItem stereo = wanted;
  stereo.channels = 2;
  stereo.sample_rate.reset();
  stereo.bit_depth.reset();
  // Now both sides state 2 channels, so the candidate refused above is accepted.
  EXPECT_EQ(choose_match_candidate(stereo, {with_channels}, MatchPrecision::Header)->file_id, 5u);
  EXPECT_EQ(choose_match_candidate(wanted, {other_size}, MatchPrecision::Size), nullptr);
}

// Which of two same-name files a member takes: its own path, then its
// library's folder name, then its display name, then the older library, the
// lower library id, the lower file id. Names fold case and normalisation.
TEST(CollectionImportMatching, RankingTable) {
  ColItem member = item("Door.wav", 10, "Foley\\Door.wav");
  member.library_folder_name = "SFX";
  // The cases below spell the same letter in decomposed form, so a plain byte comparison would
  // miss the match.
  member.library_display_name = "Caf\xC3\xA9";  // composed
  struct Case {
    const char* what;
    MatchCandidate a, b;
    std::uint32_t winner;  // file id
  };
  // In each of the first five rows the loser is ahead on a lower-ranked rule, which proves the
  // order of the rules and not just their existence. In the "older library" row, for example, file
  // 1 has the lower library id but its library was created at 9, so the one created at 3 wins.
  const Case cases[] = {
      {"path over folder name", candidate(1, 1, 10, "foley/door.wav", "x", "other"),
       candidate(2, 2, 10, "elsewhere/Door.wav", "x", "sfx"), 1},
      {"folder name over display name", candidate(1, 1, 10, "a/Door.wav", "Cafe\xCC\x81"),
       candidate(2, 2, 10, "a/Door.wav", "x", "Sfx"), 2},
      {"display name (decomposed) over nothing",
       candidate(1, 1, 10, "a/Door.wav", "x", std::nullopt, -5),
       candidate(2, 2, 10, "a/Door.wav", "CAFE\xCC\x81", std::nullopt, 9), 2},
      {"older library", candidate(1, 1, 10, "a/Door.wav", "x", std::nullopt, 9),
       candidate(2, 2, 10, "a/Door.wav", "x", std::nullopt, 3), 2},
      {"lower library id", candidate(3, 1, 10, "a/Door.wav"), candidate(2, 2, 10, "a/Door.wav"), 2},
      {"lower file id", candidate(1, 9, 10, "a/Door.wav"), candidate(1, 4, 10, "a/Door.wav"), 4},
      {"equal scores keep the earlier", candidate(1, 4, 10, "a/Door.wav"),
       candidate(1, 4, 10, "b/Door.wav"), 4},
  };
  for (const Case& c : cases) {
    // Both orders are tried, so a winner cannot come merely from standing first in the list.
    for (bool reversed : {false, true}) {
      std::vector<MatchCandidate> list = reversed ? std::vector{c.b, c.a} : std::vector{c.a, c.b};
      const MatchCandidate* chosen = choose_match_candidate(member, list, MatchPrecision::Exists);
      ASSERT_NE(chosen, nullptr) << c.what;
      EXPECT_EQ(chosen->file_id, c.winner) << c.what << (reversed ? " (reversed)" : "");
      // Both candidates carry file id 4, so only the address tells them apart: the first element
      // has to win in either order.
      if (std::string_view(c.what) == "equal scores keep the earlier") {
        EXPECT_EQ(chosen, &list[0]) << c.what;
      }
    }
  }
  // The display name "x" differs from the member's, yet no mismatch is scored, because the
  // matching folder name already settles the library.
  EXPECT_EQ(score_match_candidate(member, candidate(1, 1, 10, "FOLEY/DOOR.WAV", "x", "sfx")),
            (MatchScore{0, 0, 0, 1, 1}));
  ColItem bare = item("Door.wav", 10);
  // The reset is needed because item() copies the name into the path, which would then equal the
  // candidate's path.
  bare.relative_path.reset();
  EXPECT_EQ(score_match_candidate(bare, candidate(1, 1, 10, "Door.wav")).path_mismatch, 1)
      << "a member without a path matches no path";
}

TEST(CollectionImportMatching, FileNamesFoldCaseAndNormalisation) {
  MatchIndex index;
  // Entries are filed under the folded key, while the lookup takes the raw name and folds it
  // itself. The composed lower-case entry is thus found by a decomposed upper-case name.
  index[match_key("Caf\xC3\xA9.wav")].push_back(candidate(1, 1, 10, "Caf\xC3\xA9.wav"));
  EXPECT_EQ(find_match_candidates(index, "CAFE\xCC\x81.WAV").size(), 1u);
  EXPECT_TRUE(find_match_candidates(index, "other.wav").empty());
}

TEST(CollectionImportMatching, UniqueNamesStripNumbersAndTheHintAgreesWithTheScan) {
  // The set holds folded keys, not display names; unique_name folds its candidate for the
  // comparison and returns it in the spelling it was given.
  std::set<std::string> taken = {match_key("Drums"), match_key("drums (1)"),
                                 match_key("Drums (1) (4)")};
  using infra::database::unique_name;
  // "Drums (1)" is taken, so its number is stripped and counting starts again from "Drums": 1 is
  // taken, 2 is free. Without stripping the result would be "Drums (1) (1)".
  EXPECT_EQ(unique_name(taken, "Drums (1)"), "Drums (2)");
  EXPECT_EQ(unique_name(taken, "Drums (x)"), "Drums (x)");
  EXPECT_EQ(unique_name(taken, "Other"), "Other");
  // Both trailing numbers are dropped, not just the last one; otherwise the name would keep its
  // "(1)" and become "DRUMS (1) (1)".
  EXPECT_EQ(unique_name(taken, "DRUMS (1) (4)"), "DRUMS (2)");
  // Many same-name nodes in a row: the numbered search resumes where it stopped.
  TakenNames hinted;
  std::set<std::string> plain;
  for (const char* n : {"A", "a (3)", "B"}) {
    hinted.add(n);
    plain.insert(match_key(n));
  }
  // The plain set is searched from the start each time and serves as the reference for the
  // remembered position. "A" and "a (1)" share one base: the first round gives "A (1)" and "a
  // (2)", and the second "A" must step over the existing 3 to "A (4)".
  for (int i = 0; i < 6; ++i) {
    for (const char* n : {"A", "a (1)", "B"}) {
      std::string expected = unique_name(plain, n);
      std::string got = unique_collection_name(n, hinted);
      EXPECT_EQ(got, expected);
      plain.insert(match_key(expected));
      hinted.add(got);
    }
  }
}

// Gives each test a match index with files 1 to 3 of library 1, a way to run one collection, and a
// text view of the resulting lists.
class CollectionImport : public tags::testing::TagsTest {
 protected:
  // Call this once, after the test's own rows are inserted: the names already in use are read
  // here, and every call appends the same candidates to the index again.
  CollectionImportContext context() {
    CollectionImportContext c;
    c.library_ids = {1};
    c.import_time = 1234;
    for (std::uint32_t f = 1; f <= 3; ++f) {
      std::string name = "f" + std::to_string(f) + ".wav";
      index[match_key(name)].push_back(candidate(1, f, 10, name));
    }
    // Library 7 is absent from library_ids, so this file is found by name but must not end up in a
    // collection.
    index[match_key("gone.wav")].push_back(candidate(7, 1, 10, "gone.wav"));
    // The context points at the fixture's index, so entries a test adds later are seen as well.
    c.index = &index;
    dbw::with_core(db(), [&](Connection& conn) {
      auto stmt = conn.prepare("SELECT name FROM lists WHERE kind IN ('collection', 'smart')");
      while (*stmt->step()) c.collection_names.add(*stmt->get_text(0));
    });
    return c;
  }
  MatchIndex index;
  // Commits only if the insert succeeds. The context is passed by reference, so counts, used names
  // and overwritten collections add up over several runs.
  Result<void, DbError> run(const ColCollection& c, std::optional<std::int64_t> parent,
                            CollectionImportContext& ctx) {
    // The import driver runs every collection inside its one transaction.
    return dbw::with_core_mut(db(), [&](Connection& conn) -> Result<void, DbError> {
      auto tx = conn.begin();
      if (!tx) return unexpected(DbError(tx.error()));
      auto done = insert_imported_collection(conn, c, parent, ctx);
      if (!done) return done;
      auto committed = tx->commit();
      if (!committed) return unexpected(DbError(committed.error()));
      return {};
    });
  }
  // One line per list, as in "Kick (1)@0 - [1,2]": name, parent (0 for the root), colour ("-" for
  // none) and file ids. The inner query sorts by position so that the joined ids show the stored
  // order.
  std::vector<std::string> lists() {
    std::vector<std::string> out;
    dbw::with_core(db(), [&](Connection& c) {
      auto stmt = c.prepare(
          "SELECT name, COALESCE(parent_folder_id, 0), COALESCE(color, '-'), (SELECT "
          "group_concat(file_id) FROM "
          "(SELECT file_id FROM list_items WHERE list_id = lists.id ORDER BY position)) FROM lists "
          "ORDER BY id");
      while (*stmt->step()) {
        out.push_back(*stmt->get_text(0) + "@" + std::to_string(*stmt->get_i64(1)) + " " +
                      *stmt->get_text(2) + " [" + stmt->get_opt_text(3)->value_or("") + "]");
      }
    });
    return out;
  }
};

TEST_F(CollectionImport, CreatesUnderFreeNamesAndCountsWhatItSkips) {
  core_exec(db(),
            "INSERT INTO list_folders (id, uuid, name, created_at) VALUES (1, 'f', 'F', 0);"
            "INSERT INTO lists (id, uuid, kind, name, parent_folder_id, created_at, updated_at) "
            "VALUES (1, 'k', 'collection', 'kick', 1, 0, 0)");
  auto ctx = context();
  // Four items give two rows: the first two name file 1 in different case and collapse into one,
  // gone.wav belongs to library 7, and f2.wav adds file 2.
  ColCollection kick =
      collection("Kick", {item("F1.WAV"), item("f1.wav"), item("gone.wav"), item("f2.wav")}, "#f00",
                 "name", std::nullopt);
  ASSERT_TRUE(run(kick, std::nullopt, ctx));
  // No item finds a file, so no empty collection is created and the run counts as skipped.
  ColCollection empty = collection("Nothing", {item("missing.wav")});
  ASSERT_TRUE(run(empty, std::nullopt, ctx));
  // The existing "kick" sits in folder 1 and the import goes to the root, yet it is renamed: names
  // are unique across folders.
  EXPECT_THAT(lists(), ElementsAre("kick@1 - []", "Kick (1)@0 - [1,2]"))
      << "one item per library file; unregistered libraries dropped; colours only when inherited; "
         "a sort key without direction stores neither";
  EXPECT_EQ(ctx.counts.renamed_count, 1u);
  EXPECT_EQ(ctx.counts.collection_count, 1u);
  EXPECT_EQ(ctx.counts.item_count, 2u);
  // Counts the items asked for, four plus one, whether or not they matched.
  EXPECT_EQ(ctx.counts.total_item_count, 5u);
  EXPECT_EQ(ctx.counts.skipped_collection_count, 1u);
}

TEST_F(CollectionImport, OverwriteReplacesOnceThenCreatesAndRespectsLocksAndKinds) {
  // List 1 starts with file 3 and a colour, so a real replacement shows up in both.
  core_exec(
      db(),
      "INSERT INTO list_folders (id, uuid, name, created_at) VALUES (1, 'f', 'F', 0);"
      "INSERT INTO lists (id, uuid, kind, name, color, parent_folder_id, created_at, updated_at) "
      "VALUES (1, 'k', 'collection', 'kick', '#0f0', 1, 0, 0);"
      "INSERT INTO lists (id, uuid, kind, name, query, parent_folder_id, created_at, updated_at) "
      "VALUES (2, 's', 'smart', 'Rule', '{}', 1, 0, 0);"
      "INSERT INTO lists (id, uuid, kind, name, locked, parent_folder_id, created_at, updated_at) "
      "VALUES (3, 'l', 'collection', 'Kept', 1, 1, 0, 0);"
      "INSERT INTO list_items VALUES (1, 1, 3, 0, 0)");
  auto ctx = context();
  ctx.options.overwrite = true;
  ctx.options.inherit_colors = true;
  ColCollection kick = collection("Kick", {item("f1.wav")});
  // The first run replaces the contents of "kick" and keeps its spelling. The second may not
  // overwrite what this import has just written, so it creates "Kick (1)".
  ASSERT_TRUE(run(kick, 1, ctx));
  ASSERT_TRUE(run(kick, 1, ctx));
  // A smart list and a locked collection hold these names; both stay untouched, and no renamed
  // copy is made beside them.
  ASSERT_TRUE(run(collection("rule", {item("f1.wav")}), 1, ctx));
  ASSERT_TRUE(run(collection("KEPT", {item("f1.wav")}), 1, ctx));
  // With colours inherited, the old "#0f0" is gone too, since the imported collection has none.
  EXPECT_THAT(lists(),
              ElementsAre("kick@1 - [1]", "Rule@1 - []", "Kept@1 - []", "Kick (1)@1 - [1]"));
  EXPECT_EQ(ctx.counts.overwritten_collection_count, 1u);
  EXPECT_EQ(ctx.counts.skipped_kind_count, 1u);
  EXPECT_EQ(ctx.counts.skipped_locked_count, 1u);
  EXPECT_EQ(ctx.counts.skipped_collection_count, 2u);
}

TEST_F(CollectionImport, MoreThanTheCapIsReportedNotTruncated) {
  auto ctx = context();
  ColCollection big = collection("Big", {});
  // Goes one item past the limit, each with its own file so that none collapse. The names are
  // plain lower case and can serve as index keys unfolded.
  for (std::uint32_t f = 1; f <= kMaxCollectionItems + 1; ++f) {
    std::string name = "n" + std::to_string(f) + ".wav";
    index[name].push_back(candidate(1, f, 10, name));
    big.items.push_back(item(name));
  }
  ASSERT_TRUE(run(big, std::nullopt, ctx));
  EXPECT_EQ(ctx.counts.over_limit, (std::vector<OverLimit>{{"Big", 20001}}));
  EXPECT_TRUE(lists().empty());
  // Exactly the limit is allowed. The item count then equals the limit, which also shows that the
  // refused run added nothing to it.
  big.items.pop_back();
  ASSERT_TRUE(run(big, std::nullopt, ctx));
  EXPECT_EQ(ctx.counts.item_count, kMaxCollectionItems);
}

TEST_F(CollectionImport, TakeBackRestoresTagsRatingsAndFolderColours) {
  add_library_with_files(1, 2);
  lib_exec(db(), lib_uuid(1),
           "INSERT INTO file_tags VALUES (1, 5); INSERT INTO file_tags VALUES (2, 5);"
           "UPDATE files SET rating = 4; INSERT INTO dir_colors (path, color) VALUES ('a', 'red')");
  // The restore gets the database by its file path, so the cached connection that made the changes
  // is dropped first.
  infra::database::evict_library_connection(db(), lib_uuid(1));
  // Takes tag 5 off file 1, sets the rating of file 2 to 1, clears the colour of "a" and gives "b"
  // blue. What is not listed stays: file 2 keeps its tag and file 1 its rating of 4.
  UserDataTakeBack back{{{1, 5}}, {{2, 1}}, {{"a", std::nullopt}, {"b", "blue"}}};
  ASSERT_TRUE(restore_library_user_data(data_dir() / "libs" / lib_uuid(1) / "meta.db", back));
  EXPECT_THAT(attachments(1), ElementsAre("2:5"));
  auto read = dbw::with_library(db(), lib_uuid(1), [&](Connection& c) -> Result<void, DbError> {
    auto ratings =
        c.prepare("SELECT group_concat(rating) FROM (SELECT rating FROM lib.files ORDER BY id)");
    EXPECT_TRUE(*ratings->step());
    EXPECT_EQ(*ratings->get_text(0), "4,1");
    auto colors = c.prepare("SELECT group_concat(path || '=' || color) FROM lib.dir_colors");
    EXPECT_TRUE(*colors->step());
    EXPECT_EQ(*colors->get_text(0), "b=blue");
    return {};
  });
  EXPECT_TRUE(read);
  // A missing database is reported as an error.
  EXPECT_FALSE(restore_library_user_data(data_dir() / "no-such.db", back));
}

}  // namespace
}  // namespace orvane::domain::collections
