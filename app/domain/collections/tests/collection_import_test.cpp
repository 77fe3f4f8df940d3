#include "domain_collections/collection_import.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tags_fixture.h"

namespace orvane::domain::collections {
namespace {

using ::testing::ElementsAre;
using infra::database::testing::core_exec;
using infra::database::testing::lib_exec;
using infra::database::testing::lib_uuid;
namespace dbw = infra::database::db;

ImportedItem item(const std::string& name, std::uint64_t size = 10, std::string path = "") {
  ImportedItem i;
  i.file_name = name;
  i.size_bytes = size;
  i.relative_path = path.empty() ? name : path;
  return i;
}

MatchCandidate candidate(std::uint32_t library, std::uint32_t file, std::uint64_t size,
                         const std::string& path) {
  MatchCandidate c;
  c.library_id = library;
  c.file_id = file;
  c.size_bytes = size;
  c.relative_path = path;
  return c;
}

TEST(CollectionImportMatching, PrecisionDecidesWhichCandidatesQualify) {
  ImportedItem wanted = item("Hit.wav", 10, "sfx\\Hit.wav");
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

  const std::vector<MatchCandidate> all = {other_size, other_rate, no_depth, same_path};
  EXPECT_EQ(best_match_candidate(wanted, all, MatchPrecision::Exists)->file_id, 1u)
      << "the first candidate on the item's own path (backslashes read as slashes) wins";
  EXPECT_EQ(best_match_candidate(wanted, all, MatchPrecision::Size)->file_id, 2u);
  EXPECT_EQ(best_match_candidate(wanted, all, MatchPrecision::Header)->file_id, 4u);
  EXPECT_EQ(best_match_candidate(wanted, {no_depth}, MatchPrecision::Header)->file_id, 3u)
      << "a value the candidate lacks is not compared";
  EXPECT_FALSE(best_match_candidate(wanted, {other_size}, MatchPrecision::Size));
}

class CollectionImport : public tags::testing::TagsTest {
 protected:
  CollectionImportContext context() {
    CollectionImportContext c;
    c.library_ids = {1};
    c.timestamp = 1234;
    for (std::uint32_t f = 1; f <= 3; ++f) {
      std::string name = "f" + std::to_string(f) + ".wav";
      c.index[normalise_name(name)].push_back(candidate(1, f, 10, name));
    }
    c.index[normalise_name("gone.wav")].push_back(candidate(7, 1, 10, "gone.wav"));
    dbw::with_core(db(), [&](Connection& conn) {
      auto stmt = conn.prepare("SELECT name FROM lists WHERE kind IN ('collection', 'smart')");
      while (*stmt->step()) c.taken_names.insert(normalise_name(*stmt->get_text(0)));
    });
    return c;
  }
  Result<void, DbError> run(const ImportedCollection& c, std::optional<std::int64_t> parent,
                            CollectionImportContext& ctx) {
    // The import driver runs every collection inside its one transaction.
    return dbw::with_core_mut(db(), [&](Connection& conn) -> Result<void, DbError> {
      auto tx = conn.begin();
      if (!tx) return unexpected(DbError(tx.error()));
      auto done = import_collection_tree(conn, c, parent, ctx);
      if (!done) return done;
      auto committed = tx->commit();
      if (!committed) return unexpected(DbError(committed.error()));
      return {};
    });
  }
  std::vector<std::string> lists() {
    std::vector<std::string> out;
    dbw::with_core(db(), [&](Connection& c) {
      auto stmt = c.prepare(
          "SELECT name, COALESCE(parent_folder_id, 0), COALESCE(color, '-'), (SELECT group_concat(file_id) FROM "
          "(SELECT file_id FROM list_items WHERE list_id = lists.id ORDER BY position)) FROM lists ORDER BY id");
      while (*stmt->step()) {
        out.push_back(*stmt->get_text(0) + "@" + std::to_string(*stmt->get_i64(1)) + " " + *stmt->get_text(2) +
                      " [" + stmt->get_opt_text(3)->value_or("") + "]");
      }
    });
    return out;
  }
};

TEST_F(CollectionImport, CreatesUnderFreeNamesAndCountsWhatItSkips) {
  core_exec(db(), "INSERT INTO list_folders (id, uuid, name, created_at) VALUES (1, 'f', 'F', 0);"
                  "INSERT INTO lists (id, uuid, kind, name, parent_folder_id, created_at, updated_at) "
                  "VALUES (1, 'k', 'collection', 'kick', 1, 0, 0)");
  auto ctx = context();
  ImportedCollection kick{"Kick", {item("F1.WAV"), item("f1.wav"), item("gone.wav"), item("f2.wav")},
                          "#f00", "name", std::nullopt};
  ASSERT_TRUE(run(kick, std::nullopt, ctx));
  ImportedCollection empty{"Nothing", {item("missing.wav")}, std::nullopt, std::nullopt, std::nullopt};
  ASSERT_TRUE(run(empty, std::nullopt, ctx));
  EXPECT_THAT(lists(), ElementsAre("kick@1 - []", "Kick (1)@0 - [1,2]"))
      << "one item per library file; unregistered libraries dropped; colours only when inherited; "
         "a sort key without direction stores neither";
  EXPECT_EQ(ctx.stats.renamed_count, 1u);
  EXPECT_EQ(ctx.stats.collection_count, 1u);
  EXPECT_EQ(ctx.stats.item_count, 2u);
  EXPECT_EQ(ctx.stats.total_item_count, 5u);
  EXPECT_EQ(ctx.stats.skipped_collection_count, 1u);
}

TEST_F(CollectionImport, OverwriteReplacesOnceThenCreatesAndRespectsLocksAndKinds) {
  core_exec(db(), "INSERT INTO list_folders (id, uuid, name, created_at) VALUES (1, 'f', 'F', 0);"
                  "INSERT INTO lists (id, uuid, kind, name, color, parent_folder_id, created_at, updated_at) "
                  "VALUES (1, 'k', 'collection', 'kick', '#0f0', 1, 0, 0);"
                  "INSERT INTO lists (id, uuid, kind, name, query, parent_folder_id, created_at, updated_at) "
                  "VALUES (2, 's', 'smart', 'Rule', '{}', 1, 0, 0);"
                  "INSERT INTO lists (id, uuid, kind, name, locked, parent_folder_id, created_at, updated_at) "
                  "VALUES (3, 'l', 'collection', 'Kept', 1, 1, 0, 0);"
                  "INSERT INTO list_items VALUES (1, 1, 3, 0, 0)");
  auto ctx = context();
  ctx.overwrite = true;
  ctx.inherit_colors = true;
  ImportedCollection kick{"Kick", {item("f1.wav")}, std::nullopt, std::nullopt, std::nullopt};
  ASSERT_TRUE(run(kick, 1, ctx));
  ASSERT_TRUE(run(kick, 1, ctx));
  ASSERT_TRUE(run({"rule", {item("f1.wav")}, std::nullopt, std::nullopt, std::nullopt}, 1, ctx));
  ASSERT_TRUE(run({"KEPT", {item("f1.wav")}, std::nullopt, std::nullopt, std::nullopt}, 1, ctx));
  EXPECT_THAT(lists(), ElementsAre("kick@1 - [1]", "Rule@1 - []", "Kept@1 - []", "Kick (1)@1 - [1]"));
  EXPECT_EQ(ctx.stats.overwritten_collection_count, 1u);
  EXPECT_EQ(ctx.stats.skipped_kind_count, 1u);
  EXPECT_EQ(ctx.stats.skipped_locked_count, 1u);
  EXPECT_EQ(ctx.stats.skipped_collection_count, 2u);
}

TEST_F(CollectionImport, MoreThanTheCapIsReportedNotTruncated) {
  auto ctx = context();
  ImportedCollection big{"Big", {}, std::nullopt, std::nullopt, std::nullopt};
  for (std::uint32_t f = 1; f <= kMaxCollectionItems + 1; ++f) {
    std::string name = "n" + std::to_string(f) + ".wav";
    ctx.index[name].push_back(candidate(1, f, 10, name));
    big.items.push_back(item(name));
  }
  ASSERT_TRUE(run(big, std::nullopt, ctx));
  EXPECT_EQ(ctx.stats.over_limit, (std::vector<OverLimit>{{"Big", 20001}}));
  EXPECT_TRUE(lists().empty());
  big.items.pop_back();
  ASSERT_TRUE(run(big, std::nullopt, ctx));
  EXPECT_EQ(ctx.stats.item_count, kMaxCollectionItems);
}

TEST_F(CollectionImport, TakeBackRestoresTagsRatingsAndFolderColours) {
  add_library_with_files(1, 2);
  lib_exec(db(), lib_uuid(1), "INSERT INTO file_tags VALUES (1, 5); INSERT INTO file_tags VALUES (2, 5);"
                              "UPDATE files SET rating = 4; INSERT INTO dir_colors (path, color) VALUES ('a', 'red')");
  infra::database::evict_library_connection(db(), lib_uuid(1));
  UserDataTakeBack back{{{1, 5}}, {{2, 1}}, {{"a", std::nullopt}, {"b", "blue"}}};
  ASSERT_TRUE(restore_library_user_data(data_dir() / "libs" / lib_uuid(1) / "meta.db", back));
  EXPECT_THAT(attachments(1), ElementsAre("2:5"));
  auto read = dbw::with_library(db(), lib_uuid(1), [&](Connection& c) -> Result<void, DbError> {
    auto ratings = c.prepare("SELECT group_concat(rating) FROM (SELECT rating FROM lib.files ORDER BY id)");
    EXPECT_TRUE(*ratings->step());
    EXPECT_EQ(*ratings->get_text(0), "4,1");
    auto colors = c.prepare("SELECT group_concat(path || '=' || color) FROM lib.dir_colors");
    EXPECT_TRUE(*colors->step());
    EXPECT_EQ(*colors->get_text(0), "b=blue");
    return {};
  });
  EXPECT_TRUE(read);
  EXPECT_FALSE(restore_library_user_data(data_dir() / "no-such.db", back));
}

}  // namespace
}  // namespace orvane::domain::collections
