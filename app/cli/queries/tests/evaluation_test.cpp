// Evaluating sound queries over two libraries and the scratch list.
#include "query_fixture.h"

namespace orvane::cli::queries::testing {
namespace {

using QueryEval = QueryFixture;

TEST_F(QueryEval, WhereSpansLibrariesAndScratchWhenScratchIsInPlay) {
  // A leaf alone never brings scratch items in.
  EXPECT_EQ(names_of({}, {{"where", {"name~rain"}}}), (Names{"rain_01.wav", "rain forest.wav"}));
  // With scratch: named positively, its matches come along (folded names).
  EXPECT_EQ(names_of({}, {{"where", {"name~rain"}}, {"in", {"library:Foley", "scratch:"}}}),
            (Names{"rain_01.wav", "Rain_01.WAV"}));
  EXPECT_EQ(names_of({}, {{"where", {"length>2.5"}}, {"in", {"scratch:"}}}), (Names{"Rain_01.WAV"}));
  // Below a Not, a scratch reference puts nothing in play.
  EXPECT_EQ(names_of({}, {{"select", {R"({"not":{"ref":"scratch:#1"}})"}}}),
            (Names{"rain_01.wav", "door.wav", "drops.flac", "rain forest.wav", "wind.wav"}));
  EXPECT_EQ(names_of({}, {{"select", {R"({"any":[{"q":"click"},{"ref":"scratch:#1"}]})"}}}),
            (Names{"Rain_01.WAV", "click.wav"}));
}

TEST_F(QueryEval, UnreadableLibraryIsLeftOutWithOneWarning) {
  damage(kAmbience);
  auto e = run({}, {{"where", {"name~rain", "name~a"}}});
  ASSERT_TRUE(e) << e.error().message;
  EXPECT_EQ(names(*e), (Names{"rain_01.wav"}));
  EXPECT_EQ(e->warnings,
            (std::vector<std::string>{"could not read library #2 while evaluating --where; its sounds are left out of the result"}));
}

TEST_F(QueryEval, IndexConditionsAndTheirRefusals) {
  EXPECT_EQ(names_of({}, {{"where", {"rating>=2"}}}), (Names{"rain_01.wav", "door.wav"}));
  EXPECT_EQ(names_of({}, {{"where", {"format=flac"}}}), (Names{"drops.flac"}));
  EXPECT_EQ(names_of({}, {{"where", {"library!=Foley"}}}), (Names{"rain forest.wav", "wind.wav"}));
  EXPECT_EQ(names_of({}, {{"in", {"library:ambience"}}, {"q", {"wind"}}}), (Names{"wind.wav"}));
  // An operator refusal comes before anything is read.
  auto refused = run({}, {{"where", {"name<5"}}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "--where name: the operator < is not supported");
}

TEST_F(QueryEval, ReferencesAndWhatMatchedNothing) {
  auto e = run({std::string(kFoley) + ":2", "/data/ambience/wind.wav", "/data/ambience/none.wav", "scratch:#2"}, {});
  ASSERT_TRUE(e) << e.error().message;
  EXPECT_EQ(names(*e), (Names{"door.wav", "wind.wav", "click.wav"}));
  EXPECT_EQ(e->unmatched, (std::vector<std::string>{"/data/ambience/none.wav"}));
  ASSERT_EQ(e->path_matches.size(), 1u);
  EXPECT_EQ(e->path_matches.begin()->second.input, "/data/ambience/wind.wav");
  // A folder range: the sibling whose name merely begins like it is not inside.
  EXPECT_EQ(names_of({}, {{"in", {"dir:/data/foley/Rain"}}}), (Names{"rain_01.wav", "drops.flac"}));
  EXPECT_EQ(names_of({}, {{"in", {"dir:/data/foley/Rai"}}}), Names{});
}

TEST_F(QueryEval, ResultTokensNarrowAndCountWhatVanished) {
  auto first = run({}, {{"q", {"rain"}}});
  ASSERT_TRUE(first);
  auto token = tokens.issue(std::make_shared<const SoundKeys>(first->keys), 1, false, {}, services().now);
  ASSERT_TRUE(token);
  EXPECT_EQ(names_of({}, {{"in", {"result:" + *token}}, {"where", {"length>15"}}}), (Names{"rain forest.wav"}));
  // A sound deleted since: one fewer, and counted.
  run_lib(kFoley, "DELETE FROM lib.files WHERE id = 1");
  rebuild();
  auto again = run({"result:" + *token}, {});
  ASSERT_TRUE(again);
  EXPECT_EQ(names(*again), (Names{"rain forest.wav"}));
  EXPECT_EQ(again->vanished, 1u);
  auto unknown = run({}, {{"in", {"result:nothing"}}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, "badToken");
}

TEST_F(QueryEval, HomeScope) {
  // Unset: a query warns and reads every library.
  auto unset = run({}, {{"in", {"home:"}}, {"q", {"wind"}}});
  ASSERT_TRUE(unset);
  EXPECT_EQ(names(*unset), (Names{"wind.wav"}));
  EXPECT_EQ(unset->warnings, (std::vector<std::string>{"the app has no search scope set; home: stands for every library here"}));
  // A changing command never widens to every library.
  auto query = build_sound_query({}, {{"in", {"home:"}}});
  auto s = services();
  s.changing = true;
  auto refused = evaluate_sound_query(s, *query);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "home: cannot be used here: the app has no search scope set");
  // A library, then a folder inside it, then a library that is gone.
  home = domain::search::HomeScope{std::nullopt, 2, std::nullopt};
  EXPECT_EQ(names_of({}, {{"in", {"home:"}}}), (Names{"rain forest.wav", "wind.wav"}));
  home = domain::search::HomeScope{std::nullopt, 1, std::string("/data/foley/Doors")};
  EXPECT_EQ(names_of({}, {{"in", {"home:"}}}), (Names{"door.wav"}));
  home = domain::search::HomeScope{std::nullopt, 9, std::nullopt};
  auto vanished = run({}, {{"in", {"home:"}}});
  ASSERT_TRUE(vanished);
  EXPECT_EQ(vanished->warnings,
            (std::vector<std::string>{"the library of the app's search scope no longer exists; home: stands for every library here"}));
  s.changing = true;
  EXPECT_FALSE(evaluate_sound_query(s, *query));
}

TEST_F(QueryEval, SortOrdersTheKeys) {
  auto e = run({}, {{"sort", {"length:desc"}}, {"in", {"library:Foley"}}});
  ASSERT_TRUE(e);
  EXPECT_EQ(names(*e), (Names{"rain_01.wav", "drops.flac", "door.wav"}));
  EXPECT_TRUE(e->ordered);
}

TEST_F(QueryEval, RelativeUnderRootKeepsPosixNames) {
  EXPECT_EQ(relative_under_root("/data/foley/Rain/a.wav", "/data/foley/").value_or("?"), "Rain/a.wav");
  EXPECT_EQ(relative_under_root("/data/foley", "/data/foley").value_or("?"), "");
  EXPECT_FALSE(relative_under_root("/data/foley2/x", "/data/foley"));
  EXPECT_FALSE(relative_under_root("/Data/foley/x", "/data/foley"));  // names are case-sensitive
  // A backslash is a name character, never a separator.
  EXPECT_FALSE(relative_under_root("/data/foley\\x", "/data/foley"));
  EXPECT_FALSE(relative_under_root("/x", ""));
}

}  // namespace
}  // namespace orvane::cli::queries::testing

namespace orvane::cli::queries::testing {
namespace {

TEST_F(QueryEval, TreeRangesResolveByName) {
  core("INSERT INTO organizing_folders (id, name, created_at, uuid) VALUES (1, 'Outdoor', 0, 'f1');"
       "UPDATE libraries SET parent_folder_id = 1 WHERE id = 2;"
       "INSERT INTO library_sets (id, uuid, name, created_at) VALUES (1, 's1', 'Main', 0);"
       "INSERT INTO library_set_members (set_id, library_id) VALUES (1, 1);"
       "INSERT INTO list_folders (id, name, created_at, uuid) VALUES (1, 'Ep01', 0, 'lf1');"
       "INSERT INTO lists (id, uuid, kind, name, parent_folder_id, created_at, updated_at) VALUES "
       "(1, 'c1', 'collection', 'Picks', 1, 0, 0);"
       "INSERT INTO lists (id, uuid, kind, name, query, created_at, updated_at) VALUES "
       "(2, 'c2', 'smart', 'Loud', '{\"version\":2,\"query\":\"rain\"}', 0, 0),"
       "(3, 'c3', 'smart', 'Broken', 'not a rule', 0, 0);"
       "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES (1, 2, 8, 0, 0), (1, 1, 2, 1, 0);");
  EXPECT_EQ(names_of({}, {{"in", {"libfolder:outdoor"}}}), (Names{"rain forest.wav", "wind.wav"}));
  EXPECT_EQ(names_of({}, {{"in", {"library-set:Main"}}, {"q", {"rain"}}}), (Names{"rain_01.wav"}));
  EXPECT_EQ(names_of({}, {{"in", {"collection:Ep01/Picks"}}}), (Names{"door.wav", "wind.wav"}));
  EXPECT_EQ(names_of({}, {{"in", {"colfolder:#1"}}}), (Names{"door.wav", "wind.wav"}));
  // A smart collection stands for what its stored rule selects now; a rule
  // that cannot be read selects nothing, as in the app.
  EXPECT_EQ(names_of({}, {{"in", {"collection:Loud"}}}), (Names{"rain_01.wav", "rain forest.wav"}));
  EXPECT_EQ(names_of({}, {{"in", {"collection:Loud"}}, {"where", {"length>15"}}}), (Names{"rain forest.wav"}));
  EXPECT_EQ(names_of({}, {{"in", {"collection:Broken"}}}), Names{});
}

}  // namespace
}  // namespace orvane::cli::queries::testing
