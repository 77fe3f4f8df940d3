// What the assistant's tag and rating changes write to the log when a read or
// a compensation fails: each failure its own line, as the log's reader looks
// for it, and the answer the assistant is given.
#include <gtest/gtest.h>

#include <functional>

#include "domain_mutation/index_updates.h"
#include "domain_mutation/rating_change.h"
#include "domain_mutation/tag_change.h"
#include "domain_mutation/tag_tree_changes.h"
#include "mutation_fixture.h"
#include "test_support/log_capture.h"

namespace orvane::domain::mutation {
namespace {

using infra::database::testing::core_exec;
using infra::database::testing::lib_exec;
using infra::database::testing::lib_i64;
using infra::database::testing::lib_uuid;
using testing::MutationTest;

class FailureLogLines : public MutationTest {
 protected:
  void SetUp() override {
    MutationTest::SetUp();
    ASSERT_TRUE(refresh_index_tag_definitions(db(), index));
  }
  // Runs `sql` on the undo journal's database or on the catalogue's.
  void run_sql(bool undo_db, const char* sql) {
    if (!undo_db) return core_exec(db(), sql);
    ASSERT_TRUE(infra::database::db::with_undo_mut(db(), [&](infra::database::Connection& conn) {
      return conn.execute_batch(sql);
    }));
  }
  TagChangeContext ctx{db(), index, history, nullptr};
};

// A change made to fail before it writes: the fault made and mended, which
// face asks, the log line it must leave and the answer it gives.
struct BrokenWrite {
  const char* what;
  bool undo_db;  // where the fault is made: the undo journal's database, or the catalogue's
  const char* breaks;
  const char* mends;
  bool command_line;
  const char* line;
  const char* answer;
};

// The tags table unreadable: each tree change logs the read it could not make.
TEST_F(FailureLogLines, ATagTreeChangeNamesTheReadThatFailed) {
  struct Case {
    const char* what;
    std::function<Result<void, MutError>(TagChangeContext&)> change;
    const char* line;  // none: the generic internal error
    const char* message;
  };
  const Case cases[] = {
      {"rename", [](TagChangeContext& c) { return rename_tag_journaled(c, 3, "New"); }, "変更系: タグ改名の親取得に失敗",
       "failed to rename the tag"},
      {"move to the root", [](TagChangeContext& c) { return move_tag_journaled(c, 3, std::nullopt, 0); },
       "変更系: タグ移動の名前取得に失敗", "failed to move the tag"},
      {"move under a tag", [](TagChangeContext& c) { return move_tag_journaled(c, 3, 2u, 0); }, nullptr,
       "tag move failed"},
      {"delete", [](TagChangeContext& c) { return delete_tag_journaled(c, 3, true, false); },
       "変更系: タグ削除の uuid 取得に失敗", "failed to delete the tag"},
  };
  core_exec(db(), "ALTER TABLE tags RENAME TO tags_away");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    orvane::testing::LogCapture log;
    auto failed = c.change(ctx);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, MutErrorKind::Internal);
    EXPECT_EQ(failed.error().message, c.message);
    if (c.line) {
      EXPECT_EQ(log.count(c.line), 1u) << log.text();
      EXPECT_EQ(log.count("変更系: 内部エラー"), 0u) << log.text();
    } else {
      EXPECT_EQ(log.count("変更系: 内部エラー"), 1u) << log.text();
    }
  }
}

TEST_F(FailureLogLines, AnAssistantsTagChangeItCannotForeseeLogsThePrediction) {
  lib_exec(db(), lib_uuid(2), "ALTER TABLE file_tags RENAME TO file_tags_away");
  orvane::testing::LogCapture log;
  TagChangeRequest request{{{1, 1}, {2, 1}}, {2}, {}, true};
  auto failed = change_tags(db(), index, request, Journalling::own_change(history));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().error.message, "tag apply failed");
  EXPECT_EQ(log.count("変更系: タグ変化の予測に失敗"), 1u) << log.text();
}

// A tag change that fails before it writes anything: the command line's
// sound update and the assistant's own change each say so in their words,
// and the command line names the answer it gives.
TEST_F(FailureLogLines, ATagChangeThatFailsBeforeWritingIsLoggedInItsCallersWords) {
  using Case = BrokenWrite;
  const Case cases[] = {
      {"the command line: the tags' uuids cannot be read", false, "ALTER TABLE tags RENAME COLUMN uuid TO uuid_away",
       "ALTER TABLE tags RENAME COLUMN uuid_away TO uuid", true, "変更系: 音の変更の操作が失敗", "tag apply failed"},
      {"the assistant: the tags' uuids cannot be read", false, "ALTER TABLE tags RENAME COLUMN uuid TO uuid_away",
       "ALTER TABLE tags RENAME COLUMN uuid_away TO uuid", false, "変更系: タグ uuid の焼き込みに失敗", "tag apply failed"},
      {"the command line: the journal refuses the record", true,
       "CREATE TRIGGER refuse BEFORE INSERT ON journal_ops BEGIN SELECT RAISE(ABORT, 'refused'); END",
       "DROP TRIGGER refuse", true, "変更系: 音の変更の操作が失敗", "undo journal write failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto session = begin_journal(db());
    ASSERT_TRUE(session);
    run_sql(c.undo_db, c.breaks);
    TagChangeRequest request{{{1, 1}, {2, 1}}, {2}, {}, true};
    orvane::testing::LogCapture log;
    auto failed = change_tags(db(), index, request,
                              c.command_line ? Journalling::step(*session, 1) : Journalling::own_change(history));
    run_sql(c.undo_db, c.mends);
    ASSERT_FALSE(failed) << log.text();
    EXPECT_EQ(failed.error().error.message, c.answer);
    EXPECT_EQ(log.count(c.line), 1u) << log.text();
    EXPECT_EQ(log.count("変更系: 内部エラー"), 0u) << "one line for one failure: " << log.text();
    if (c.command_line) {
      EXPECT_EQ(log.count(std::string("message=") + c.answer), 1u) << log.text();
    }
    for (int lib : {1, 2})
      EXPECT_EQ(lib_i64(db(), lib_uuid(lib), "SELECT COUNT(*) FROM lib.file_tags WHERE tag_id = 2"), 0)
          << "nothing was written";
  }
}

// A rating change that fails before it writes anything, in the same words.
TEST_F(FailureLogLines, ARatingChangeThatFailsBeforeWritingIsLoggedInItsCallersWords) {
  using Case = BrokenWrite;
  const Case cases[] = {
      {"the command line: the old ratings cannot be read", false, "ALTER TABLE libraries RENAME TO libraries_away",
       "ALTER TABLE libraries_away RENAME TO libraries", true, "変更系: 音の変更の操作が失敗", "rating set failed"},
      {"the assistant: the old ratings cannot be read", false, "ALTER TABLE libraries RENAME TO libraries_away",
       "ALTER TABLE libraries_away RENAME TO libraries", false, "変更系: レーティング旧値の読み取りに失敗",
       "rating set failed"},
      {"the command line: the journal refuses the record", true,
       "CREATE TRIGGER refuse BEFORE INSERT ON journal_ops BEGIN SELECT RAISE(ABORT, 'refused'); END",
       "DROP TRIGGER refuse", true, "変更系: 音の変更の操作が失敗", "undo journal write failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto session = begin_journal(db());
    ASSERT_TRUE(session);
    run_sql(c.undo_db, c.breaks);
    RatingChangeRequest request;
    request.targets = {{1, 1, 0}, {2, 1, 1}};
    request.rating = 4;
    RatingJournalling journalling{c.command_line ? Journalling::step(*session, 1) : Journalling::own_change(history), {}};
    orvane::testing::LogCapture log;
    auto failed = change_ratings(db(), index, request, journalling);
    run_sql(c.undo_db, c.mends);
    ASSERT_FALSE(failed) << log.text();
    EXPECT_EQ(failed.error().error.message, c.answer);
    EXPECT_EQ(log.count(c.line), 1u) << log.text();
    EXPECT_EQ(log.count(std::string("message=") + c.answer), 1u) << log.text();
    for (int lib : {1, 2})
      EXPECT_EQ(lib_i64(db(), lib_uuid(lib), "SELECT COUNT(*) FROM lib.files WHERE rating = 4"), 0)
          << "nothing was written";
  }
}

// The index cannot take the new ratings and the old ones cannot be written
// back: the assistant's own rating change says so in its words.
TEST_F(FailureLogLines, AnAssistantsRatingCompensationThatFailsIsLoggedInItsWords) {
  lib_exec(db(), lib_uuid(1), "CREATE TRIGGER lib.only_four BEFORE UPDATE OF rating ON files WHEN NEW.rating != 4 "
                              "BEGIN SELECT RAISE(ABORT, 'injected'); END;");
  RatingChangeRequest request;
  request.targets = {{1, 1, 0}, {2, 1, 1}};
  request.rating = 4;
  request.rows_known = true;
  RatingJournalling journalling{Journalling::own_change(history), {}};
  journalling.hooks.patch_rows = [](auto&, const auto&, const auto&, std::uint8_t) -> Result<void, std::string> {
    return unexpected(std::string("index lock poisoned"));
  };
  orvane::testing::LogCapture log;
  auto failed = change_ratings(db(), index, request, journalling);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().partial);
  EXPECT_EQ(log.count("変更系: レーティング設定の自己補償に失敗 (部分状態が残存)"), 1u) << log.text();
  EXPECT_EQ(log.count("変更系: レーティングの自己補償に失敗"), 0u) << log.text();
}

}  // namespace
}  // namespace orvane::domain::mutation
