/*
 * Pins down the JSON text of journal records, both the exact layout that is written and what is
 * accepted when it is read back. Records are built by hand, written with op_record_to_json and
 * read with op_record_from_json; the writer has one compact form, while the reader also takes
 * other field orders, unknown fields and an array form. Values out of range, doubled or missing
 * fields and trailing text are refused. The packed form of file ids inside tag tombstones is
 * checked on its own at the end.
 */
#include "domain_mutation/op_record.h"

#include <gtest/gtest.h>

#include "domain_collections/node_delete.h"

namespace orvane::domain::mutation {
namespace {

// Writing can fail, for instance on text that is not UTF-8. The failure is reported here and an
// empty text returned, so the calling test goes on to its other checks.
std::string write(const OpRecord& r) {
  auto text = op_record_to_json(r);
  EXPECT_TRUE(text) << text.error().display();
  return text ? *text : std::string();
}

TEST(OpRecordFormat, WritesTheOneCompactLayout) {
  EXPECT_EQ(write(TagChanges{}), R"({"TagChanges":[]})");
  // An unset tag_uuid is left out altogether, as the first entry shows; only the second has one.
  EXPECT_EQ(write(TagChanges{{{1, 2, 3, true, std::nullopt}, {1, 2, 4, false, "u"}}}),
            R"({"TagChanges":[{"library_id":1,"file_id":2,"tag_id":3,"attached":true},)"
            R"({"library_id":1,"file_id":2,"tag_id":4,"attached":false,"tag_uuid":"u"}]})");
  // Three optional fields are unset here, but they are not treated alike: parent_uuid is written
  // as null, while query and id are left out.
  EXPECT_EQ(write(NodeCreate{"tag", "u1", "Rain", std::nullopt, std::nullopt, std::nullopt}),
            R"({"NodeCreate":{"kind":"tag","uuid":"u1","name":"Rain","parent_uuid":null}})");
  EXPECT_EQ(write(NodeMove{"collection", 7, "u", std::nullopt, 0, "p", 2}),
            R"({"NodeMove":{"kind":"collection","id":7,"uuid":"u","old_parent_uuid":null,"old_index":0,)"
            R"("new_parent_uuid":"p","new_index":2}})");
  // Strings: quotes, backslashes and control characters escaped; solidus and
  // non-ASCII text as they are.
  EXPECT_EQ(write(SmartQueryUpdate{"l", "a\"b\\c\n\x01/é", "{}"}),
            "{\"SmartQueryUpdate\":{\"list_uuid\":\"l\",\"old_query\":\"a\\\"b\\\\c\\n\\u0001/é\",\"new_query\":\"{}\"}}");

  const std::string uuid = "5b0c2f7e-9d13-4a86-b1e4-0c7a2d9f3e58";
  // The hashes are taken over pairs of library and file in list order, without the positions.
  ItemOrder order{uuid, {{1, 42, 0}, {1, 43, 1}}, {{1, 43, 0}, {1, 42, 0}},
                  item_order_hash({{1, 42}, {1, 43}}), item_order_hash({{1, 43}, {1, 42}})};
  EXPECT_EQ(order.old_hash, "aa4a01493309c736");
  // The same two items in the other order give another hash, so a hash stands for an order and not
  // just for a set of items.
  EXPECT_EQ(order.new_hash, "b3d6c9b657c40e18");
  // An empty list has a hash as well, so an emptied collection needs no special case.
  EXPECT_EQ(item_order_hash({}), "cbf29ce484222325");
  // Entries are written as bare arrays of library, file and position, without field names, which
  // keeps long lists short.
  EXPECT_EQ(write(order), R"({"ItemOrder":{"collection_uuid":")" + uuid +
                              R"(","old":[[1,42,0],[1,43,1]],"new":[[1,43,0],[1,42,0]],"old_hash":"aa4a01493309c736","new_hash":"b3d6c9b657c40e18"}})");
  // The reader also takes the five fields as an array in their fixed order. Both forms must give
  // the same record.
  auto array_form = op_record_from_json(R"({"ItemOrder":[")" + uuid +
                                        R"(",[[1,42,0],[1,43,1]],[[1,43,0],[1,42,0]],"aa4a01493309c736","b3d6c9b657c40e18"]})");
  ASSERT_TRUE(array_form) << array_form.error();
  EXPECT_EQ(*array_form, OpRecord{order});

  // The byte 0xff can't occur in UTF-8, so there is no valid JSON string for this name and the
  // writer returns an error.
  auto bad_utf8 = op_record_to_json(NodeRename{"tag", 1, "u", "\xff", "x"});
  ASSERT_FALSE(bad_utf8);
  // rfind with position 0 can match only at the very start, so this checks the beginning of the
  // message and leaves the rest open.
  EXPECT_EQ(bad_utf8.error().display().rfind("journal payload の直列化に失敗: ", 0), 0u);
}

TEST(OpRecordFormat, EveryKindRoundTrips) {
  // The attachment pairs a library with its file ids in packed form: 0502a502 stands for 5, 7 and
  // 300. The empty braces after it are the list of renamed children, which the last check of this
  // test relies on.
  TagTombstone tag{"t", "Rain", std::nullopt, "p", 1, 2, {"c"}, {{"lib", "0502a502"}}, {}, 7, {"s1"}};
  CollectionFolderTombstone folder;
  folder.folder.uuid = "f";
  folder.folder.name = "F";
  folder.folder.parent_folder_uuid = "p";
  folder.folder.created_at = 1;
  folder.child_folder_uuids = {"a"};
  folder.child_collection_uuids = {"b"};
  folder.renamed = {{"a", "A", "A (1)"}};
  // Differs from folder only in having an id, so tombstones with and without one are both read
  // back.
  CollectionFolderTombstone kept_folder = folder;
  kept_folder.id = 7;
  // Some numbers are chosen to show a loss of width. 4294967298 is 2^32 + 2 and would become 2 in
  // 32 bits; 9007199254740993 is 2^53 + 1, which a double can't hold and would turn into a number
  // ending in 992. Negative file ids and positions must survive too.
  std::vector<OpRecord> records = {
      Ratings{{{1, -5, 0, 5}}},
      CollectionAdd{1, "c", {{1, 2, 3, 4}}},
      CollectionAdd{1, "c", {{1, 4294967298LL, 3, 4}}},  // file ids are row ids of 64 bits
      CollectionRemove{1, "c", {{1, 2, -1, 4}}},
      WatchSet{"lib", false, true},
      NodeDelete{tag},
      NodeDelete{CollectionTombstone{"c", "smart", "S", "#fff", std::nullopt, 3, "name", "asc", "{\"q\":1}", 1, 2,
                                     true, {{1, 2, 0, 9}}, 12}},
      NodeDelete{folder},
      NodeDelete{CollectionTombstone{"c", "collection", "C", std::nullopt, std::nullopt, 0, std::nullopt, std::nullopt,
                                     std::nullopt, 1, 2, false, {{2, 9007199254740993LL, 1024, 9}}, std::nullopt}},
      ItemOrder{"c", {{1, 4294967297LL, 0}}, {{1, 4294967297LL, 0}}, "a", "a"},
      NodeDelete{OrganizingFolderTombstone{"o", "O", std::nullopt, std::nullopt, 0, 1, {}, {"l"}, {}, std::nullopt}},
      // A folder's id at deletion, kept for the restore.
      NodeDelete{kept_folder},
      NodeDelete{OrganizingFolderTombstone{"o", "O", std::nullopt, std::nullopt, 0, 1, {}, {"l"}, {}, 8}},
      NodeRename{"library", 4, "u", "Old", "New"},
      NodeCreate{"collection", "u", "S", "p", "{\"query\":\"\"}", 9},
      ChildrenOrder{std::nullopt, {{"f", 0, 1}}, {{"c", 1, 0}}},
      SiblingOrder{"tag", "p", {{"tags", "", 2, 0}}},
      LibrarySet{std::nullopt, LibrarySetSnap{"s", "Set", 0, {"a", "b"}, true}, {{"s", 1, 0}}},
  };
  for (const OpRecord& r : records) {
    std::string text = write(r);
    auto back = op_record_from_json(text);
    ASSERT_TRUE(back) << text << ": " << back.error();
    // Compares the records and not their texts, so a field that the writer dropped would show up
    // here.
    EXPECT_EQ(*back, r) << text;
  }
  EXPECT_EQ(write(NodeDelete{tag}).find("renamed"), std::string::npos) << "an empty rename list is left out";
}

TEST(OpRecordFormat, ReaderRefusesWhatIsNotARecord) {
  // In order: no object, a key in the wrong case, two records in one, a missing field, a doubled
  // field, a negative index, an index one above the 32-bit maximum, a fraction, an array with four
  // of five fields, a rating that doesn't fit a byte, a negative library id, a tombstone type in
  // the wrong case, null for a required name, and text after the end.
  const char* refused[] = {
      R"("NodeDelete")",
      R"({"nodemove":{}})",
      R"({"NodeMove":{"kind":"tag","id":1,"uuid":"u","old_index":0,"new_index":0},"NodeRename":{}})",
      R"({"NodeMove":{"kind":"tag","id":1,"uuid":"u","old_index":0}})",
      R"({"NodeMove":{"kind":"tag","id":1,"uuid":"u","uuid":"v","old_index":0,"new_index":0}})",
      R"({"NodeMove":{"kind":"tag","id":1,"uuid":"u","old_index":-1,"new_index":0}})",
      R"({"NodeMove":{"kind":"tag","id":1,"uuid":"u","old_index":4294967296,"new_index":0}})",
      R"({"NodeMove":{"kind":"tag","id":1,"uuid":"u","old_index":2.0,"new_index":0}})",
      R"({"ItemOrder":["u",[[1,42,0]],[[1,42,0]],"h"]})",
      R"({"Ratings":[{"library_id":1,"file_id":1,"old":0,"new":256}]})",
      R"({"CollectionAdd":{"collection_id":1,"collection_uuid":"c","items":[{"library_id":-1,"file_id":1,"position":0,"added_at":0}]}})",
      R"({"NodeDelete":{"tombstone":{"type":"Tag","uuid":"t","name":"n","sort_order":0,"created_at":0,"child_tag_uuids":[],"attachments":[]}}})",
      R"({"NodeDelete":{"tombstone":{"type":"tag","uuid":"t","name":null,"sort_order":0,"created_at":0,"child_tag_uuids":[],"attachments":[]}}})",
      R"({"TagChanges":[]} x)",
  };
  for (const char* text : refused) EXPECT_FALSE(op_record_from_json(text)) << text;

  // What the reader lets pass: fields in any order, unknown ones skipped, blanks around the
  // record, the highest 32-bit index, and null or absence for an optional value. The last
  // tombstone has its type at the end, so the reader can't count on knowing the type before it
  // meets the other fields.
  const std::pair<const char*, OpRecord> accepted[] = {
      {R"( {"NodeMove":{"new_index":3,"kind":"tag","id":1,"extra":[1,{"a":2}],"uuid":"u","old_index":4294967295}} )",
       NodeMove{"tag", 1, "u", std::nullopt, 4294967295u, std::nullopt, 3}},
      {R"({"NodeCreate":{"kind":"tag","uuid":"u","name":"n","parent_uuid":null,"query":null,"id":null}})",
       NodeCreate{"tag", "u", "n", std::nullopt, std::nullopt, std::nullopt}},
      {R"({"TagChanges":[{"library_id":1,"file_id":2,"tag_id":3,"attached":true,"tag_uuid":null}]})",
       TagChanges{{{1, 2, 3, true, std::nullopt}}}},
      {R"({"Ratings":[{"library_id":1,"file_id":1,"old":0,"new":6}]})", Ratings{{{1, 1, 0, 6}}}},
      {R"({"NodeDelete":{"tombstone":{"uuid":"t","name":"n","sort_order":0,"created_at":0,"child_tag_uuids":[],"attachments":[],"type":"tag"}}})",
       NodeDelete{TagTombstone{"t", "n", std::nullopt, std::nullopt, 0, 0, {}, {}, {}, std::nullopt, {}}}},
  };
  for (const auto& [text, want] : accepted) {
    auto r = op_record_from_json(text);
    ASSERT_TRUE(r) << text << ": " << r.error();
    EXPECT_EQ(*r, want) << text;
  }
}

TEST(FileIdPacking, MatchesTheStoredForm) {
  // Ids are stored as differences in groups of seven bits, lowest first, with the high bit set
  // when another byte follows. 5 gives 05, 7 - 5 = 2 gives 02, and 300 - 7 = 293 = 2 * 128 + 37
  // gives a5 02.
  EXPECT_EQ(collections::pack_file_ids({5, 7, 300}), "0502a502");
  // The smallest number that needs two bytes: 128 leaves 0 in the low seven bits, hence 80, and
  // carries 1.
  EXPECT_EQ(collections::pack_file_ids({128}), "8001");
  // Hex digits in capitals are read too, though the packing writes small ones.
  EXPECT_EQ(collections::unpack_file_ids("0502A502"), (std::vector<std::uint32_t>{5, 7, 300}));
}

}  // namespace
}  // namespace orvane::domain::mutation
