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
using infra::database::testing::lib_uuid;
using testing::MutationTest;

class FailureLogLines : public MutationTest {
 protected:
  void SetUp() override {
    MutationTest::SetUp();
    ASSERT_TRUE(refresh_index_tag_definitions(db(), index));
  }
  TagChangeContext ctx{db(), index, history, nullptr};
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
