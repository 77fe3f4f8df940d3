// A folder as one list, and whether a sound belongs to a list.
#include "collection_harness.h"
#include "domain_search/union_cache.h"

namespace orvane::commands::collections::testing {
namespace {

// Builds one small folder tree through the commands and asks two things of it: what the folder
// lists as a single union, and whether a given sound is in a given list. Folder F holds Beta (a,
// b) and alpha (b, d), and its subfolder G holds Gamma (b, c), so the union is four sounds from
// three collections. The tests then change memberships, catalogue rows or the set of libraries
// being deleted, and ask again.
class FolderList : public CollectionCommandsTest {
 protected:
  FolderList() {
    manage_collection_states(*registry);
    registry->manage(std::make_shared<domain::search::UnionCache>());
    add_library(1);
    add_library(2);
    add_file(1, 1, "a.wav");
    add_file(1, 2, "b.wav");
    add_file(1, 3, "c.wav");
    add_file(2, 4, "d.wav");
    // The files must be in the catalogue before this, because the index is built from what the
    // catalogue holds.
    index_catalogue();
    folder = call("create_collection_folder", {{"name", "F"}}).value;
    sub = call("create_collection_folder", {{"name", "G"}, {"parentFolderId", folder}}).value;
    a = call("create_collection_with_items", {{"name", "Beta"}, {"parentFolderId", folder}, {"keys", {{1, 1}, {1, 2}}}}).value;
    call("create_collection_with_items", {{"name", "alpha"}, {"parentFolderId", folder}, {"keys", {{1, 2}, {2, 4}}}});
    call("create_collection_with_items", {{"name", "Gamma"}, {"parentFolderId", sub}, {"keys", {{1, 2}, {1, 3}}}});
  }
  tags::testing::Outcome list(Json extra = Json::object()) {
    Json args = {{"folderId", folder}};
    // Merged last, so a key in extra replaces one of the same name here, folderId included.
    args.update(extra);
    return call("collection_folder_list", args);
  }
  Json folder, sub, a;
};

TEST_F(FolderList, TheUnionCarriesOriginsCountsAndOrder) {
  auto r = list();
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(r.value["totalCount"], 4);
  EXPECT_EQ(r.value["includedCount"], 3);
  std::vector<std::string> names;
  for (const auto& f : r.value["files"]) names.push_back(f["fileName"]);
  EXPECT_EQ(names, (std::vector<std::string>{"a.wav", "b.wav", "c.wav", "d.wav"}));
  // b.wav is in all three collections.
  EXPECT_EQ(r.value["origins"][1]["count"], 3);
  // One holder is named in the origin itself, and the remaining two of the three are listed here.
  EXPECT_EQ(r.value["origins"][1]["others"].size(), 2u);
  EXPECT_EQ(r.value.begin().key(), "files");

  auto by_collection = list({{"sort", {{"key", "__collection"}, {"direction", "asc"}}}, {"limit", 2}});
  ASSERT_TRUE(by_collection.ok) << by_collection.value.dump();
  ASSERT_EQ(by_collection.value["files"].size(), 2u);
  EXPECT_EQ(by_collection.value["totalCount"], 4);
  // By the first holding collection's name, ignoring case: alpha's d.wav, then Beta's a.wav.
  EXPECT_EQ(by_collection.value["files"][0]["fileName"], "d.wav");
  // origins runs parallel to files. b.wav is in alpha too but does not sort there: it would then
  // take one of the two places returned, and this name would be alpha.
  EXPECT_EQ(by_collection.value["origins"][1]["name"], "Beta");

  // Library 2 now counts as being deleted. Its d.wav drops out at the next read although no
  // membership row changed, so 4 becomes 3.
  pending->insert(2);
  EXPECT_EQ(list().value["totalCount"], 3);
  auto missing = call("collection_folder_list", {{"folderId", 999}});
  ASSERT_FALSE(missing.ok);
  EXPECT_EQ(missing.value, "no collection folder has the id 999: it no longer exists, or never did");
}

TEST_F(FolderList, ReuseServesTheSnapshotOfTheSameFolderOnly) {
  ASSERT_TRUE(list().ok);
  // a.wav is in Beta alone, so taking it out shrinks the union from 4 to 3. A sound with a second
  // holder would leave the count as it was.
  ASSERT_TRUE(call("remove_collection_items", {{"listId", a}, {"keys", {{1, 1}}}}).ok);
  EXPECT_EQ(list({{"reuse", true}}).value["totalCount"], 4);  // the kept union, by request
  EXPECT_EQ(list().value["totalCount"], 3);
  ASSERT_TRUE(call("collection_folder_list", {{"folderId", sub}}).ok);  // replaces the snapshot
  // Gamma by itself has two sounds, so 3 shows that the subfolder's snapshot is not handed out for
  // the parent folder.
  EXPECT_EQ(list({{"reuse", true}}).value["totalCount"], 3);
}

TEST_F(FolderList, MembershipFollowsEachKindOfList) {
  struct Case { const char* name; Json list; std::uint32_t library; std::uint32_t file; bool want; };
  // Sound 1:3 is in Gamma alone, so it is reached from F through the subfolder; 1:1 is in Beta
  // alone, so asking from G does not find it. A collection's id under the wrong kind is answered
  // with false, not with an error.
  const Case cases[] = {
      {"a member", {{"kind", "list"}, {"id", a}}, 1, 1, true},
      {"not a member", {{"kind", "list"}, {"id", a}}, 1, 3, false},
      {"a collection asked as smart", {{"kind", "smart"}, {"id", a}}, 1, 1, false},
      {"unified: deep member", {{"kind", "unified"}, {"folderId", folder}}, 1, 3, true},
      {"unified: outside", {{"kind", "unified"}, {"folderId", sub}}, 1, 1, false},
      {"nothing checked", {{"kind", "check"}}, 1, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = call("collection_contains_file", {{"list", c.list}, {"libraryId", c.library}, {"fileId", c.file}});
    ASSERT_TRUE(r.ok) << r.value.dump();
    EXPECT_EQ(r.value, c.want);
  }
  // Check marks of two sounds, one per library; a third sound stays unchecked.
  core("INSERT INTO check_entries (library_id, file_id, added_at) VALUES (1, 2, 5), (2, 4, 6)");
  // The last case asks for file 2 in library 2, while file 2 is checked in library 1. It is false
  // because library and file must match as a pair.
  const std::tuple<std::uint32_t, std::uint32_t, bool> checked[] = {{1, 2, true}, {2, 4, true}, {1, 1, false}, {2, 2, false}};
  for (const auto& [library, file, want] : checked) {
    SCOPED_TRACE(std::to_string(library) + ":" + std::to_string(file));
    auto r = call("collection_contains_file", {{"list", {{"kind", "check"}}}, {"libraryId", library}, {"fileId", file}});
    ASSERT_TRUE(r.ok) << r.value.dump();
    EXPECT_EQ(r.value, want);
  }
  auto smart = call("create_smart_collection", {{"name", "S"}, {"queryJson", R"({"version":2,"query":"d.wav"})"}});
  ASSERT_TRUE(smart.ok);
  EXPECT_EQ(call("collection_contains_file", {{"list", {{"kind", "smart"}, {"id", smart.value}}}, {"libraryId", 2}, {"fileId", 4}}).value, true);
  // A library being deleted, and a sound gone from the catalogue, answer false.
  pending->insert(2);
  EXPECT_EQ(call("collection_contains_file", {{"list", {{"kind", "unified"}, {"folderId", folder}}}, {"libraryId", 2}, {"fileId", 4}}).value, false);
  // The membership row in Beta stays, and the same question was answered true above. Removing the
  // catalogue row is enough to turn the answer to false.
  lib(1, "DELETE FROM files WHERE id = 1");
  EXPECT_EQ(call("collection_contains_file", {{"list", {{"kind", "list"}, {"id", a}}}, {"libraryId", 1}, {"fileId", 1}}).value, false);
}

}  // namespace
}  // namespace orvane::commands::collections::testing
