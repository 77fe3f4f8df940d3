// Evaluating sound queries over two libraries and the scratch list.
#include "query_fixture.h"

#include "database/root_resolver.h"

namespace orvane::cli::queries::testing {
namespace {

using QueryEval = QueryFixture;

TEST_F(QueryEval, WhereSpansLibrariesAndScratchWhenScratchIsInPlay) {
  // A leaf alone never brings scratch items in.
  EXPECT_EQ(names_of({}, {{"where", {"name~rain"}}}), (Names{"rain forest.wav", "rain_01.wav"}));
  // With scratch: named positively, its matches come along (folded names).
  EXPECT_EQ(names_of({}, {{"where", {"name~rain"}}, {"in", {"library:Foley", "scratch:"}}}),
            (Names{"rain_01.wav", "Rain_01.WAV"}));
  EXPECT_EQ(names_of({}, {{"where", {"length>2.5"}}, {"in", {"scratch:"}}}), (Names{"Rain_01.WAV"}));
  // Below a Not, a scratch reference puts nothing in play.
  EXPECT_EQ(names_of({}, {{"select", {R"({"not":{"ref":"scratch:#1"}})"}}}),
            (Names{"door.wav", "drops.flac", "rain forest.wav", "rain_01.wav", "wind.wav"}));
  EXPECT_EQ(names_of({}, {{"select", {R"({"any":[{"q":"click"},{"ref":"scratch:#1"}]})"}}}),
            (Names{"Rain_01.WAV", "click.wav"}));
}

TEST_F(QueryEval, UnreadableLibraryIsLeftOutWithOneWarning) {
  damage(kAmbience);
  auto e = run({}, {{"where", {"name~rain", "name~a"}}});
  ASSERT_TRUE(e) << e.error().message;
  EXPECT_EQ(names(*e), (Names{"rain_01.wav"}));
  ASSERT_EQ(e->warnings.size(), 1u) << ::testing::PrintToString(e->warnings);
  EXPECT_EQ(e->warnings[0].rfind("library #2 cannot be searched, as its catalogue is damaged: ", 0), 0u) << e->warnings[0];
  // What the index still holds of it is left out too, however the query
  // finds it (a text, a range that reaches it), with the same one warning.
  for (const FlagMap& flags : {FlagMap{{"q", {"rain"}}}, FlagMap{{"q", {"rain"}}, {"in", {"library:Ambience", "library:Foley"}}}}) {
    SCOPED_TRACE(SortedJson(flags).dump());
    auto found = run({}, flags);
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_EQ(names(*found), (Names{"rain_01.wav"}));
    EXPECT_EQ(found->keys.size(), 1u) << "a sound of the damaged library is among the keys";
    ASSERT_EQ(found->warnings.size(), 1u) << ::testing::PrintToString(found->warnings);
    EXPECT_EQ(found->warnings[0].rfind("library #2 cannot be searched, as its catalogue is damaged: ", 0), 0u);
  }
  // A query that cannot reach it says nothing of it.
  auto foley = run({}, {{"in", {"library:Foley"}}, {"q", {"rain"}}});
  ASSERT_TRUE(foley) << foley.error().message;
  EXPECT_TRUE(foley->warnings.empty()) << ::testing::PrintToString(foley->warnings);
}

TEST_F(QueryEval, IndexConditionsAndTheirRefusals) {
  EXPECT_EQ(names_of({}, {{"where", {"rating>=2"}}}), (Names{"door.wav", "rain_01.wav"}));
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
  EXPECT_EQ(names_of({}, {{"in", {"dir:/data/foley/Rain"}}}), (Names{"drops.flac", "rain_01.wav"}));
  EXPECT_EQ(names_of({}, {{"in", {"dir:/data/foley/Rai"}}}), Names{});
}

// A list names each sound by id or path, repeats some, and names a library
// or a sound that is not there: all of it is looked up together.
TEST_F(QueryEval, AListOfReferencesIsResolvedWhole) {
  const std::string foley(kFoley), ambience(kAmbience);
  const std::string stranger = "0a1b2c3d-0000-4000-8000-00000000ffff";
  auto e = run({foley + ":2", ambience + ":8", foley + ":2", stranger + ":1", foley + ":99", "/data/foley/Rain/rain_01.wav",
                ambience + ":8", "scratch:#1"},
               {});
  ASSERT_TRUE(e) << e.error().message;
  EXPECT_EQ(names(*e), (Names{"door.wav", "rain_01.wav", "wind.wav", "Rain_01.WAV"}));
  EXPECT_EQ(e->unmatched, (std::vector<std::string>{stranger + ":1", foley + ":99"}));
  ASSERT_EQ(e->path_matches.size(), 1u);
  EXPECT_EQ(e->path_matches.begin()->first, (SoundKey{1, 1}));
  EXPECT_EQ(e->path_matches.begin()->second.input, "/data/foley/Rain/rain_01.wav");
}

// A reader that has gone (Ctrl+C) stops a long list part way: the rest of it
// is not looked up for nobody.
TEST_F(QueryEval, AListOfReferencesStopsOnceTheReaderHasGone) {
  std::vector<std::string> refs;
  for (int i = 0; i < 5000; ++i) refs.push_back(std::string(kFoley) + ":" + std::to_string(i % 3 + 1));
  auto query = build_sound_query(refs, {});
  ASSERT_TRUE(query) << query.error().message;
  auto s = services();
  int asked = 0;
  s.stopped = [&] { return ++asked > 1; };
  auto stopped = evaluate_sound_query(s, *query);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().code, "cancelled");
  s.stopped = [] { return false; };
  auto whole = evaluate_sound_query(s, *query);
  ASSERT_TRUE(whole) << whole.error().message;
  EXPECT_EQ(names(*whole), (Names{"door.wav", "drops.flac", "rain_01.wav"}));
}

// Without --sort the sounds come by name, equal names by their place in the
// index, and scratch sounds after them in the scratch list's order.
TEST_F(QueryEval, WithoutSortSoundsComeByName) {
  file(kAmbience, 9, "Other/door.wav", 100, 0);
  rebuild();
  auto every = run({}, {});
  ASSERT_TRUE(every) << every.error().message;
  EXPECT_EQ(names(*every), (Names{"door.wav", "door.wav", "drops.flac", "rain forest.wav", "rain_01.wav", "wind.wav"}));
  EXPECT_FALSE(every->ordered);
  ASSERT_GE(every->keys.size(), 2u);
  EXPECT_EQ(every->keys[0], (SoundKey{1, 2})) << "the earlier row of two equal names comes first";
  EXPECT_EQ(every->keys[1], (SoundKey{2, 9}));
  EXPECT_EQ(names_of({}, {{"where", {"length>1"}}, {"in", {"library:Foley", "library:Ambience", "scratch:"}}}),
            (Names{"drops.flac", "rain forest.wav", "rain_01.wav", "wind.wav", "Rain_01.WAV"}));
  EXPECT_EQ(names_of({std::string(kAmbience) + ":8", std::string(kFoley) + ":2"}, {}), (Names{"door.wav", "wind.wav"}));
}

// dir: takes a folder inside a library: the root itself or any folder below
// it. A folder outside every library, or one above a root, is refused.
TEST_F(QueryEval, DirRangesTakeFoldersInsideALibraryOnly) {
  struct Case {
    std::string path;
    Names expected;  // when found
  };
  const Case found[] = {
      {"/data/foley", {"door.wav", "drops.flac", "rain_01.wav"}},
      {"/data/foley/", {"door.wav", "drops.flac", "rain_01.wav"}},
      {"/data/foley/Rain", {"drops.flac", "rain_01.wav"}},
      {"/data/foley/Rain/", {"drops.flac", "rain_01.wav"}},
      {"/data/foley/Doors", {"door.wav"}},
      {"/data/foley/Nothing here", {}},
      {"/data/ambience", {"rain forest.wav", "wind.wav"}},
  };
  for (const auto& c : found) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(names_of({}, {{"in", {"dir:" + c.path}}}), c.expected);
  }
  for (const std::string path : {"/", "/data", "/data/", "/elsewhere", "/data/foley-old", "/data/foleyRain"}) {
    SCOPED_TRACE(path);
    auto refused = run({}, {{"in", {"dir:" + path}}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "notFound");
    EXPECT_EQ(refused.error().message, "no library folder at: " + path);
    EXPECT_EQ(refused.error().hint.value_or(""), "dir: takes a folder inside a registered library (see: orvane get libraries)");
  }
  // In a select's condition too, and beside a folder that is inside.
  auto mixed = run({}, {{"select", {R"({"in":["dir:/data/foley/Rain","dir:/data"]})"}}});
  ASSERT_FALSE(mixed);
  EXPECT_EQ(mixed.error().message, "no library folder at: /data");
}

// With the root resolver on, a library is inside its current root only: a
// moved library's folders answer at the new place, not at the stored one.
TEST_F(QueryEval, DirRangesFollowAMovedLibraryToItsCurrentRoot) {
  db->root_resolver().install();
  infra::database::set_library_root(db->root_resolver(), kFoley, "/media/usb/foley");
  infra::database::set_library_root(db->root_resolver(), kAmbience, "/data/ambience");
  EXPECT_EQ(names_of({}, {{"in", {"dir:/media/usb/foley/Rain"}}}), (Names{"drops.flac", "rain_01.wav"}));
  EXPECT_EQ(names_of({}, {{"in", {"dir:/data/ambience"}}}), (Names{"rain forest.wav", "wind.wav"}));
  auto stale = run({}, {{"in", {"dir:/data/foley/Rain"}}});
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().code, "notFound");
  EXPECT_EQ(stale.error().message, "no library folder at: /data/foley/Rain");
}

// --q searches only the fields --q-fields names, library rows and scratch
// items alike; without it, the app's search fields.
TEST_F(QueryEval, QFieldsChooseTheTextsQSearches) {
  run_lib(kFoley, "INSERT INTO lib.file_metadata (file_id, key, value) VALUES (2, 'title', 'Storm slam')");
  rebuild();
  scratch[1].metadata["title"] = "storm click";
  struct Case {
    const char* q;
    std::vector<std::string> fields;
    Names expected;
  };
  const Case cases[] = {
      {"rain", {"genre"}, {}},
      {"rain", {"title"}, {}},
      {"rain", {"name"}, {"rain forest.wav", "rain_01.wav"}},
      {"storm", {"name"}, {}},
      {"storm", {"title"}, {"door.wav"}},
      {"storm", {}, {"door.wav"}},
      {"slam", {"name", "title"}, {"door.wav"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.q) + " in " + (c.fields.empty() ? std::string("(default)") : c.fields[0]));
    FlagMap flags{{"q", {c.q}}};
    if (!c.fields.empty()) flags["q-fields"] = c.fields;
    EXPECT_EQ(names_of({}, flags), c.expected);
  }
  FlagMap with_scratch{{"q", {"storm"}}, {"in", {"scratch:"}}, {"q-fields", {"name"}}};
  EXPECT_EQ(names_of({}, with_scratch), Names{});
  with_scratch["q-fields"] = {"title"};
  EXPECT_EQ(names_of({}, with_scratch), (Names{"click.wav"}));
}

// --tag takes the tag as get tags prints its path, or as the tag reference
// the tree commands take.
TEST_F(QueryEval, TagsByPathOrByReference) {
  core("INSERT INTO tags (id, name, parent_id, created_at) VALUES (60, 'UCS', NULL, 0), (61, 'DOORS', 60, 0), (62, 'WOOD', 61, 0)");
  run_lib(kFoley, "INSERT INTO lib.file_tags (file_id, tag_id) VALUES (2, 62)");
  rebuild();
  for (const std::string tag : {"UCS/DOORS/WOOD", "tag:UCS/DOORS/WOOD", " tag:UCS/DOORS/WOOD ", "tag:#62"}) {
    SCOPED_TRACE(tag);
    EXPECT_EQ(names_of({}, {{"tag", {tag}}}), (Names{"door.wav"}));
    EXPECT_EQ(names_of({}, {{"select", {R"({"tag":")" + tag + R"("})"}}}), (Names{"door.wav"}));
  }
  auto others = names_of({}, {{"in", {"library:Foley"}}, {"not-tag", {"tag:UCS/DOORS/WOOD"}}});
  std::sort(others.begin(), others.end());
  EXPECT_EQ(others, (Names{"drops.flac", "rain_01.wav"}));
  auto missing = run({}, {{"tag", {"tag:UCS/DOORS/METAL"}}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "no tag at: UCS/DOORS/METAL");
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
  // Unset: a query reads every library, as the app's search does, silently.
  auto unset = run({}, {{"in", {"home:"}}, {"q", {"wind"}}});
  ASSERT_TRUE(unset);
  EXPECT_EQ(names(*unset), (Names{"wind.wav"}));
  EXPECT_EQ(unset->warnings, std::vector<std::string>{});
  // A changing command never widens to every library.
  auto query = build_sound_query({}, {{"in", {"home:"}}});
  auto s = services();
  s.changing = true;
  auto refused = evaluate_sound_query(s, *query);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "home: cannot be used here: the app has no search scope set");
  // A library, then a folder inside it.
  home = domain::search::HomeScope{std::nullopt, 2, std::nullopt};
  EXPECT_EQ(names_of({}, {{"in", {"home:"}}}), (Names{"rain forest.wav", "wind.wav"}));
  home = domain::search::HomeScope{std::nullopt, 1, std::string("/data/foley/Doors")};
  EXPECT_EQ(names_of({}, {{"in", {"home:"}}}), (Names{"door.wav"}));

  struct Gone {
    const char* name;
    std::optional<std::uint32_t> folder_id, library_id;
    const char* dir;  // null: none
    Names expected;
    std::string warning;
  };
  const std::string all_warning =
      "home: the home library or folder no longer exists, so home: covers all libraries (as in the app)";
  const Names every_sound{"door.wav", "drops.flac", "rain forest.wav", "rain_01.wav", "wind.wav"};
  const std::vector<Gone> gone{
      {"a library that is gone", std::nullopt, 9, nullptr, every_sound, all_warning},
      {"a library folder that is gone", 77, std::nullopt, nullptr, every_sound, all_warning},
      {"a folder of a library that is gone", std::nullopt, 9, "/data/gone/Doors", {},
       "home: the home library no longer exists, so home: matched nothing (set the home again in the app)"},
      {"a folder no longer in the library", std::nullopt, 1, "/data/foley/Windows", {},
       "home: the home folder \"/data/foley/Windows\" is no longer in the library, so home: matched nothing (set the "
       "home again in the app)"},
  };
  for (const auto& g : gone) {
    SCOPED_TRACE(g.name);
    home = domain::search::HomeScope{g.folder_id, g.library_id,
                                     g.dir ? std::optional<std::string>(g.dir) : std::nullopt};
    // Two home: ranges give the warning once.
    auto e = run({}, {{"in", {"home:", "home:"}}});
    ASSERT_TRUE(e) << e.error().message;
    EXPECT_EQ(names(*e), g.expected);
    EXPECT_EQ(e->warnings, std::vector<std::string>{g.warning});
    auto changing = evaluate_sound_query(s, *query);
    EXPECT_EQ(static_cast<bool>(changing), g.expected.empty()) << "only what matches nothing is safe to change";
  }
}

TEST_F(QueryEval, SortOrdersTheKeys) {
  auto e = run({}, {{"sort", {"length:desc"}}, {"in", {"library:Foley"}}});
  ASSERT_TRUE(e);
  EXPECT_EQ(names(*e), (Names{"rain_01.wav", "drops.flac", "door.wav"}));
  EXPECT_TRUE(e->ordered);
}

// A sorted result reused through its token keeps the order it was printed
// in; --refresh or a further condition gives the default order again, and
// --sort its own.
TEST_F(QueryEval, AnOrderedTokenKeepsItsOrder) {
  auto sorted = run({}, {{"sort", {"length:desc"}}, {"in", {"library:Foley"}}});
  ASSERT_TRUE(sorted);
  auto token = tokens.issue(std::make_shared<const SoundKeys>(sorted->keys), 1, sorted->ordered,
                            TokenRequest{{}, {}, {}, {{"sort", {"length:desc"}}, {"in", {"library:Foley"}}}}, services().now);
  ASSERT_TRUE(token);
  const Names by_length{"rain_01.wav", "drops.flac", "door.wav"};
  const Names by_name{"door.wav", "drops.flac", "rain_01.wav"};
  struct Case {
    const char* name;
    std::vector<std::string> refs;
    FlagMap flags;
    Names expected;
  };
  const std::string in = "result:" + *token;
  const Case cases[] = {
      {"--in result:", {}, {{"in", {in}}}, by_length},
      {"result: as a reference", {in}, {}, by_length},
      {"--refresh", {}, {{"in", {in}}, {"refresh", {}}}, by_name},
      {"another condition", {}, {{"in", {in}}, {"where", {"length>0"}}}, by_name},
      {"--sort", {}, {{"in", {in}}, {"sort", {"length:asc"}}}, {"door.wav", "drops.flac", "rain_01.wav"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(names_of(c.refs, c.flags), c.expected);
  }
  // A sound gone since is left out, the rest keep their places.
  run_lib(kFoley, "DELETE FROM lib.files WHERE id = 3");
  rebuild();
  auto again = run({}, {{"in", {in}}});
  ASSERT_TRUE(again);
  EXPECT_EQ(names(*again), (Names{"rain_01.wav", "door.wav"}));
  EXPECT_TRUE(again->ordered);
  EXPECT_EQ(again->vanished, 1u);
}

// --refresh runs the stored search as it ran: with its own --q-fields, and
// without Scratch items it did not name.
TEST_F(QueryEval, ARefreshedTokenRunsItsOwnSearch) {
  run_lib(kFoley, "INSERT INTO lib.file_metadata (file_id, key, value) VALUES (2, 'title', 'Storm slam')");
  rebuild();
  scratch[1].metadata["title"] = "storm click";
  struct Case {
    const char* name;
    FlagMap stored;
    Names expected;
  };
  const Case cases[] = {
      {"stored --q-fields", {{"q", {"storm"}}, {"q-fields", {"name"}}}, {}},
      {"stored default fields", {{"q", {"storm"}}}, {"door.wav"}},
      {"no Scratch item named", {{"q", {"rain"}}}, {"rain forest.wav", "rain_01.wav"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto token = tokens.issue(std::make_shared<const SoundKeys>(), 1, false, TokenRequest{{}, {}, {}, c.stored}, services().now);
    ASSERT_TRUE(token);
    EXPECT_EQ(names_of({}, {{"in", {"result:" + *token}}, {"refresh", {}}}), c.expected);
    // The search given now does not reach into the stored one.
    EXPECT_EQ(names_of({}, {{"in", {"result:" + *token}}, {"refresh", {}}, {"q-fields", {"title"}}}), c.expected);
  }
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
  EXPECT_EQ(names_of({}, {{"in", {"collection:Loud"}}}), (Names{"rain forest.wav", "rain_01.wav"}));
  EXPECT_EQ(names_of({}, {{"in", {"collection:Loud"}}, {"where", {"length>15"}}}), (Names{"rain forest.wav"}));
  EXPECT_EQ(names_of({}, {{"in", {"collection:Broken"}}}), Names{});
}

// A rebuild swaps the index after the smart rules ran and before the command
// reads it: the rows the rules left belong to the old index, where they
// stood for other sounds. The command runs the rules again and answers what
// a command started after the swap answers, never the sounds now at the old
// rows' places.
TEST_F(QueryEval, ASmartRangeWhoseIndexIsSwappedBetweenTheTwoReadsRunsItsRulesAgain) {
  core("INSERT INTO lists (id, uuid, kind, name, query, created_at, updated_at) VALUES "
       "(2, 'c2', 'smart', 'Wet', '{\"version\":2,\"query\":\"rain\"}', 0, 0)");
  const FlagMap flags = {{"in", {"collection:Wet"}}};
  ASSERT_EQ(names_of({}, flags), (Names{"rain forest.wav", "rain_01.wav"})) << "one index throughout";

  int swaps = 0;
  auto swapping = services();
  swapping.after_smart_rules = [&] {
    ++swaps;
    // The first rain goes, another comes: every row after the first moves.
    run_lib(kFoley, "DELETE FROM lib.files WHERE id = 1");
    file(kFoley, 4, "Rain/rain_02.wav", 5000, 0);
    auto fresh = domain::search::testing::DbIndexFeeder(*db).build();
    ASSERT_TRUE(search_index::replace_with(*state, std::move(*fresh)));
  };
  auto query = build_sound_query({}, flags);
  ASSERT_TRUE(query) << query.error().message;
  auto swapped = evaluate_sound_query(swapping, *query);
  ASSERT_TRUE(swapped) << swapped.error().message;
  EXPECT_EQ(swaps, 1);
  const Names after_the_swap = names_of({}, flags);
  EXPECT_EQ(after_the_swap, (Names{"rain forest.wav", "rain_02.wav"}));
  EXPECT_EQ(names(*swapped), after_the_swap);
}

}  // namespace
}  // namespace orvane::cli::queries::testing
