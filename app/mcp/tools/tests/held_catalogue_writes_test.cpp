// Another program holding one library's catalogue while a change writes the
// links of a tag in two libraries: the deletion, its undo and its redo each
// hold every catalogue they write before writing anything, so past the wait
// they answer busy (the held file's kind named) and nothing is half done (the tag neither
// gone without its links nor back without them), and the step stays as it
// was, to be taken again once the other program lets go.
#include "catalogue_holder.h"
#include "domain_mutation/mut_error.h"
#include "search_harness.h"

namespace orvane::mcp_tools::testing {
namespace {

using Json = json::Json;
using infra::database::testing::CatalogueHolder;

class HeldCatalogueWritesTest : public SearchToolsTest {
 protected:
  // A tag of this session on every sound of both libraries.
  void SetUp() override {
    Answer made = call("orvane_tag_create", Json{{"path", "Held"}});
    ASSERT_TRUE(made.ok) << made.message;
    tag = made.reply["leaf_tag_id"].get<int>();
    for (int library : {1, 2}) {
      lib(library, "INSERT INTO lib.file_tags (file_id, tag_id) SELECT id, " + std::to_string(tag) + " FROM lib.files");
    }
    rebuild_index();
  }
  std::int64_t links(int library) {
    std::int64_t n = -1;
    (void)infra::database::db::with_library(*db, domain::search::testing::lib_uuid(library),
                                            [&](infra::database::Connection& c) {
      auto stmt = c.prepare("SELECT COUNT(*) FROM lib.file_tags WHERE tag_id = " + std::to_string(tag));
      if (stmt && stmt->step().value_or(false)) n = stmt->get_i64(0).value_or(-1);
      return Result<void, infra::database::DbError>{};
    });
    return n;
  }
  std::int64_t tags_named_held() {
    auto n = infra::database::db::with_core(*db, [](infra::database::Connection& c) {
      return c.query_i64("SELECT COUNT(*) FROM tags WHERE name = 'Held'");
    });
    return n.value_or(-1);
  }
  Answer delete_tag() { return call("orvane_tag_delete", Json{{"tag_id", tag}}); }

  int tag = 0;
};

TEST_F(HeldCatalogueWritesTest, EveryTagWriteRoadIsBusyWithNothingHalfDone) {
  struct Road {
    const char* name;
    std::function<void()> before;   // brings the catalogue to where the road starts
    std::function<Answer()> write;  // the road itself, while library 1 is held
    bool tag_there;                 // what the held state leaves
    int links_each;
  };
  const Road roads[] = {
      {"delete", [] {}, [&] { return delete_tag(); }, true, 10},
      {"undo of the deletion", [&] { ASSERT_TRUE(delete_tag().ok); }, [&] { return call("orvane_undo", Json::object()); },
       false, 0},
      {"redo of the deletion",
       [&] {
         ASSERT_TRUE(delete_tag().ok);
         ASSERT_TRUE(call("orvane_undo", Json::object()).ok);
       },
       [&] { return call("orvane_redo", Json::object()); }, true, 10},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    road.before();
    ASSERT_EQ(tags_named_held(), road.tag_there ? 1 : 0);
    Answer refused;
    {
      CatalogueHolder kept(*db, domain::search::testing::lib_uuid(1), CatalogueHolder::Then::KeepsIt);
      refused = road.write();
      EXPECT_GE(kept.asked(), 1) << "it did not wait for the other writer";
    }
    ASSERT_FALSE(refused.ok) << refused.reply.dump();
    EXPECT_EQ(refused.code, domain::mutation::kMcpBusy) << refused.message;
    EXPECT_EQ(refused.message, domain::mutation::kCatalogueBusy);
    EXPECT_EQ(tags_named_held(), road.tag_there ? 1 : 0) << "core.db is as it was";
    EXPECT_EQ(links(1), road.links_each) << "the held library is as it was";
    EXPECT_EQ(links(2), road.links_each) << "the other library is as it was";

    // Once the other program has let go, the same step goes through whole.
    {
      CatalogueHolder waited(*db, domain::search::testing::lib_uuid(1), CatalogueHolder::Then::LetsGo);
      Answer again = road.write();
      ASSERT_TRUE(again.ok) << again.message;
      EXPECT_GE(waited.asked(), 1) << "it did not wait for the other writer";
    }
    EXPECT_EQ(tags_named_held(), road.tag_there ? 0 : 1);
    EXPECT_EQ(links(1), 10 - road.links_each);
    EXPECT_EQ(links(2), 10 - road.links_each);
    // Back to a tag on every sound for the next road.
    if (road.tag_there) {
      ASSERT_TRUE(call("orvane_undo", Json::object()).ok);
    }
    ASSERT_EQ(links(1), 10);
    ASSERT_EQ(links(2), 10);
  }
}

}  // namespace
}  // namespace orvane::mcp_tools::testing
