// Library sets through the dispatcher.
#include "library_harness.h"

#include "domain_library/library_sets.h"

namespace orvane::commands::library::testing {
namespace {

// Names are compared through a key rather than as typed. Trimming cuts the full-width space U+3000
// as well as the ASCII one, and the key drops case and composition, so " Foley " and "FOLEY" are
// one name.
TEST(LibrarySetNames, KeysAndTrimming) {
  using domain::library::name_key_of;
  using domain::library::trim_unicode_space;
  EXPECT_EQ(trim_unicode_space("\u3000 Foley \u3000"), "Foley");
  // Nothing but spaces trims to the empty string; the create command further down refuses such a
  // name as blank.
  EXPECT_EQ(trim_unicode_space(" \u3000 "), "");
  EXPECT_EQ(name_key_of(" Foley "), name_key_of("FOLEY"));
  EXPECT_EQ(name_key_of("Cafe\u0301"), name_key_of("Caf\u00e9"));  // composition does not count
  EXPECT_NE(name_key_of("\uff26oley"), name_key_of("Foley"));      // full-width stays apart
}

class LibrarySets : public LibraryCommandsTest {
 protected:
  // Returns the new set's uuid, or an empty string after recording the failure. EXPECT is used
  // because ASSERT returns without a value, which a function returning a string cannot do.
  std::string create(const std::string& name, json::Json ids) {
    Outcome r = call("create_library_set", {{"name", name}, {"libraryIds", std::move(ids)}});
    EXPECT_TRUE(r.ok) << r.value.dump();
    return r.ok ? r.value.get<std::string>() : "";
  }
  // The ok flag is not looked at: on a refused call the value holds the error text, so the
  // comparisons made on it fail anyway.
  json::Json sets() { return call("list_library_sets", json::Json::object()).value; }
};

TEST_F(LibrarySets, CreateListDeleteAndTheActiveSet) {
  EXPECT_EQ(sets(), json::Json::parse(R"({"sets":[],"activeUuid":null})"));
  std::uint32_t a = register_folder(make_tree("a", 0));
  std::uint32_t b = register_folder(make_tree("b", 0));
  // The ids go in out of order and with a repeat. The list must give back a and b once each, in
  // the order they were registered, and the name without its spaces.
  std::string first = create(" Foley ", {b, a, a});
  std::string second = create("Ambience", json::Json::array());
  EXPECT_EQ(first.size(), 36u);
  json::Json listed = sets();
  ASSERT_EQ(listed["sets"].size(), 2u);
  EXPECT_EQ(listed["sets"][0]["name"], "Foley");
  EXPECT_EQ(listed["sets"][0]["sortOrder"], 0);
  EXPECT_EQ(listed["sets"][0]["libraryIds"], json::Json({a, b}));
  EXPECT_EQ(listed["sets"][1]["sortOrder"], 1);

  struct Case {
    const char* name;
    json::Json args;
    std::string want;
  };
  // The message quotes the name as the caller typed it, only trimmed: " foley" clashes with the
  // stored "Foley" but is reported as "foley".
  const Case refusals[] = {
      {"blank name", {{"name", "\u3000 "}, {"libraryIds", json::Json::array()}}, "ライブラリセット名を入力してください"},
      {"taken name", {{"name", " foley"}, {"libraryIds", json::Json::array()}}, "「foley」という名前のライブラリセットは既にあります"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call("create_library_set", c.args).value, c.want);
  }
  EXPECT_FALSE(call("create_library_set", {{"name", "x"}, {"libraryIds", {999}}}).ok);  // no such library
  // Three refused creates, two for the name and one for the library id, must not leave a set
  // behind.
  EXPECT_EQ(sets()["sets"].size(), 2u);

  EXPECT_TRUE(call("set_active_library_set", {{"uuid", first}}).ok);
  EXPECT_EQ(sets()["activeUuid"], first);
  EXPECT_EQ(call("set_active_library_set", {{"uuid", "nope"}}).value, "対象のライブラリセットが見つかりません");
  // A refused switch keeps the earlier choice instead of clearing it.
  EXPECT_EQ(sets()["activeUuid"], first);
  // A library registered while a set is active joins it.
  std::uint32_t c = register_folder(make_tree("c", 0));
  EXPECT_EQ(sets()["sets"][0]["libraryIds"], json::Json({a, b, c}));

  EXPECT_TRUE(call("delete_library_set", {{"uuid", second}}).ok);
  // Deleting a set that is not active leaves the active one alone; deleting the active one, next,
  // puts activeUuid back to null.
  EXPECT_EQ(sets()["activeUuid"], first);
  EXPECT_TRUE(call("delete_library_set", {{"uuid", first}}).ok);
  EXPECT_EQ(sets(), json::Json::parse(R"({"sets":[],"activeUuid":null})"));
  EXPECT_EQ(call("delete_library_set", {{"uuid", first}}).value, "対象のライブラリセットが見つかりません");
  // A null uuid means no active set, so it is accepted even with no sets left, while an unknown
  // uuid is refused.
  EXPECT_TRUE(call("set_active_library_set", {{"uuid", nullptr}}).ok);
}

TEST_F(LibrarySets, ApplyTheEditedList) {
  std::uint32_t ids[4];
  for (int i = 0; i < 4; ++i) ids[i] = register_folder(make_tree("lib" + std::to_string(i), 0));
  // ids[3] is the member the editor will not know about, which the merge below has to keep.
  std::string one = create("One", {ids[0], ids[1], ids[3]});
  std::string two = create("Two", json::Json::array());
  std::string gone = create("Gone", json::Json::array());
  // The set about to be deleted is made active, so the apply has to clear activeUuid too.
  ASSERT_TRUE(call("set_active_library_set", {{"uuid", gone}}).ok);

  // Names exchanged, one set deleted, one created; the editor showed libraries 0-2.
  json::Json input = {{"deleted", {gone, "unknown"}},
                      {"knownLibraryIds", {ids[0], ids[1], ids[2]}},
                      {"sets", {{{"uuid", two}, {"name", " One "}, {"libraryIds", json::Json::array()}},
                                {{"uuid", one}, {"name", "Two"}, {"libraryIds", {ids[1], ids[2]}}},
                                {{"name", "New"}, {"libraryIds", {ids[2]}}}}}};
  // The exchange works only if names are checked against the final list: taken one at a time,
  // "One" would still belong to the other set when it is given away. The unknown uuid under
  // "deleted" is passed over without an error.
  Outcome applied = call("apply_library_sets", {{"input", input}});
  ASSERT_TRUE(applied.ok) << applied.value.dump();
  json::Json listed = sets();
  ASSERT_EQ(listed["sets"].size(), 3u);
  EXPECT_EQ(listed["activeUuid"], nullptr);
  // The order of the request becomes the order of the list, so the set created second now stands
  // first.
  EXPECT_EQ(listed["sets"][0]["uuid"], two);
  EXPECT_EQ(listed["sets"][0]["name"], "One");
  // This set held 0, 1 and 3, and the request asks for 1 and 2 while knowing 0 to 2. Library 0 was
  // shown and left out, so it goes; 2 is added; 3 was not shown, so it stays.
  EXPECT_EQ(listed["sets"][1]["name"], "Two");
  // Old members the editor did not show stay.
  EXPECT_EQ(listed["sets"][1]["libraryIds"], json::Json({ids[1], ids[2], ids[3]}));
  // An entry without a uuid creates a set.
  EXPECT_EQ(listed["sets"][2]["libraryIds"], json::Json({ids[2]}));

  // Neither name is taken in the database; the clash is between two entries of the same request,
  // and the message quotes the later one, trimmed.
  json::Json duplicate = {{"deleted", json::Json::array()}, {"knownLibraryIds", json::Json::array()},
                          {"sets", {{{"uuid", two}, {"name", "Same"}, {"libraryIds", json::Json::array()}},
                                    {{"uuid", one}, {"name", "SAME "}, {"libraryIds", json::Json::array()}}}}};
  EXPECT_EQ(call("apply_library_sets", {{"input", duplicate}}).value, "「SAME」という名前のライブラリセットは既にあります");
  json::Json unknown = {{"deleted", json::Json::array()}, {"knownLibraryIds", json::Json::array()},
                        {"sets", {{{"uuid", "nope"}, {"name", "X"}, {"libraryIds", json::Json::array()}}}}};
  EXPECT_EQ(call("apply_library_sets", {{"input", unknown}}).value, "対象のライブラリセットが見つかりません");
  // In the duplicate request the first entry is fine by itself, so writing entry by entry would
  // show up here as a set renamed to "Same".
  EXPECT_EQ(sets(), listed);  // refused applies write nothing
}

}  // namespace
}  // namespace orvane::commands::library::testing
