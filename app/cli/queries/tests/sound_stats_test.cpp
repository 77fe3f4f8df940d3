// get stats: totals, breakdowns and groups.
#include "cli_queries/sound_stats.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>

#include "cli_queries/search_sounds.h"

#include "query_fixture.h"
#include "stats_figures.h"

namespace orvane::cli::queries::testing {
namespace {

class GetStats : public QueryFixture {
 protected:
  // `before_the_index_read` runs where a rebuild may swap the index between
  // the smart rules and the counts.
  Result<SortedJson, CmdError> ask(FlagMap flags, std::function<void()> before_the_index_read = {}) {
    SingleReply recorder;
    CmdRequest request;
    request.flags = std::move(flags);
    QueryEnvironment env;
    env.services = [this, before_the_index_read]() -> Result<QueryServices, CmdError> {
      auto s = services();
      s.after_smart_rules = before_the_index_read;
      return s;
    };
    auto done = get_stats_command(env, request, recorder);
    ORVANE_TRY(done);
    return recorder.got;
  }
};

TEST_F(GetStats, CountsAndBreakdowns) {
  auto stats = ask({{"in", {"library:Foley"}}});
  ASSERT_TRUE(stats) << stats.error().message;
  EXPECT_EQ((*stats)["files"], 3);
  EXPECT_EQ((*stats)["length_s"], 15.8);
  EXPECT_EQ((*stats)["size_bytes"], 300);
  const auto& b = (*stats)["breakdown"];
  EXPECT_EQ(b.size(), 9u);
  EXPECT_EQ(b["format"], (SortedJson{{"flac", 1}, {"wav", 2}}));
  EXPECT_EQ(b["length"], (SortedJson{{"long", 1}, {"medium", 1}, {"short", 1}}));
  EXPECT_EQ(b["rating"], (SortedJson{{"0", 1}, {"2", 1}, {"5", 1}}));
  EXPECT_EQ(b["sample_rate"], (SortedJson{{"48000", 3}}));
  EXPECT_EQ(b["tags"], SortedJson::object());
  EXPECT_FALSE(stats->contains("groups"));
}

TEST_F(GetStats, GroupsByLibrary) {
  auto stats = ask({{"where", {"name~rain"}}, {"group-by", {"library"}}});
  ASSERT_TRUE(stats) << stats.error().message;
  const auto& groups = (*stats)["groups"];
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0]["ref"], "library:#1");
  EXPECT_EQ(groups[0]["name"], "Foley");
  EXPECT_EQ(groups[0]["stats"]["files"], 1);
  EXPECT_EQ(groups[1]["name"], "Ambience");
  auto bad = ask({{"group-by", {"Library"}}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message,
            "--group-by expects one of library | libfolder | collection | colfolder | library-set | tag, got: Library");
}

// A smart collection's group holds the sounds its rule selects now, in its
// own group and in its folder's; a broken rule selects nothing.
TEST_F(GetStats, SmartCollectionsCountByTheirRules) {
  core("INSERT INTO list_folders (id, uuid, name, parent_folder_id, sort_order, created_at) VALUES (1, 'f1', 'Picks', NULL, 0, 0);"
       "INSERT INTO lists (id, uuid, kind, name, parent_folder_id, created_at, updated_at) VALUES (10, 'c10', 'collection', 'Doors', 1, 0, 0);"
       "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES (10, 1, 2, 0, 0);"
       "INSERT INTO lists (id, uuid, kind, name, parent_folder_id, query, created_at, updated_at) VALUES "
       "(11, 's11', 'smart', 'Outside', 1, '{\"version\":2,\"query\":\"*\",\"libraryIds\":[2],\"matchMode\":\"all\"}', 0, 0),"
       "(12, 's12', 'smart', 'Broken', NULL, 'old', 0, 0)");
  for (const char* kind : {"collection", "colfolder"}) {
    auto stats = ask({{"in", {"library:Foley", "library:Ambience"}}, {"group-by", {kind}}});
    ASSERT_TRUE(stats) << stats.error().message;
    std::map<std::string, std::int64_t> files;
    for (const auto& g : (*stats)["groups"]) files[g["ref"].get<std::string>()] = g["stats"]["files"].get<std::int64_t>();
    if (std::string(kind) == "collection")
      EXPECT_EQ(files, (std::map<std::string, std::int64_t>{{"collection:#10", 1}, {"collection:#11", 2}}));
    else
      EXPECT_EQ(files, (std::map<std::string, std::int64_t>{{"colfolder:#1", 3}}));
  }
}

// A rebuild swaps the index after get stats ran the smart rules (its groups'
// and its range's) and before it reads the index for the counts: the rows
// the rules left belong to the old index, where they stood for other sounds.
// The first rain goes and another comes, so every Foley row after the first
// moves; the rules' old rows now name the door instead of the new rain. The
// counts are those of a get stats started after the swap.
TEST_F(GetStats, SmartRowsOfAnIndexSwappedBeforeTheCountsAreTakenAgain) {
  core("INSERT INTO list_folders (id, uuid, name, parent_folder_id, sort_order, created_at) VALUES (1, 'f1', 'Picks', NULL, 0, 0);"
       "INSERT INTO lists (id, uuid, kind, name, parent_folder_id, query, created_at, updated_at) VALUES "
       "(2, 's2', 'smart', 'Wet', 1, '{\"version\":2,\"query\":\"rain\"}', 0, 0)");
  auto swap = [&] {
    run_lib(kFoley, "DELETE FROM lib.files WHERE id = 1");
    file(kFoley, 4, "Rain/rain_02.wav", 5000, 0);
    auto fresh = domain::search::testing::DbIndexFeeder(*db).build();
    ASSERT_TRUE(search_index::replace_with(*state, std::move(*fresh)));
  };
  auto unswap = [&] {
    run_lib(kFoley, "DELETE FROM lib.files WHERE id = 4");
    file(kFoley, 1, "Rain/rain_01.wav", 12000, 2);
    rebuild();
  };
  // Where the rain's sounds are counted: a group, or the whole reply.
  struct Case {
    FlagMap flags;
    const char* group;
  };
  const Case cases[] = {
      {{{"group-by", {"collection"}}}, "collection:#2"},
      {{{"group-by", {"colfolder"}}}, "colfolder:#1"},
      {{{"in", {"library:Foley", "library:Ambience"}}, {"group-by", {"collection"}}}, "collection:#2"},
      {{{"in", {"collection:Wet"}}}, nullptr},
      {{{"in", {"collection:Wet"}}, {"group-by", {"colfolder"}}}, "colfolder:#1"},
  };
  auto rain_of = [](const SortedJson& stats, const char* group) -> SortedJson {
    if (!group) return stats;
    for (const auto& g : stats["groups"])
      if (g["ref"] == group) return g["stats"];
    return nullptr;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(SortedJson(c.flags).dump());
    auto before = ask(c.flags);
    ASSERT_TRUE(before) << before.error().message;
    EXPECT_EQ(rain_of(*before, c.group)["length_s"], 32.0) << "one index throughout";

    int reads = 0;
    auto swapped = ask(c.flags, [&] {
      if (reads++ == 0) swap();
    });
    ASSERT_TRUE(swapped) << swapped.error().message;
    EXPECT_GE(reads, 1);
    auto after = ask(c.flags);
    ASSERT_TRUE(after) << after.error().message;
    EXPECT_EQ(rain_of(*after, c.group)["files"], 2);
    EXPECT_EQ(rain_of(*after, c.group)["length_s"], 25.0);
    EXPECT_EQ(*swapped, *after);
    unswap();
  }
}

// The counts as the sounds' printed rows give them, the way get stats and
// --summary counted before they read the index: each row's fields as
// search sounds prints them. A stored rate no 32-bit number holds counts as
// unknown, as the index keeps it.
struct ListedCounts {
  std::map<std::string, std::map<std::string, std::uint64_t>> breakdown;
  std::uint64_t files = 0, length_ms = 0, size = 0;
  std::uint64_t buckets[6] = {}, ratings[6] = {};
  std::map<std::string, std::uint64_t> categories;

  ListedCounts() {
    for (const char* k : {"bit_depth", "channels", "format", "length", "library", "rating", "sample_rate", "tags", "ucs"})
      breakdown[k];
  }
  void add(const SortedJson& f) {
    auto number_or_unknown = [](const SortedJson& v) {
      return v.is_number() ? std::to_string(v.get<std::int64_t>()) : std::string("unknown");
    };
    ++files;
    size += static_cast<std::uint64_t>(std::max<std::int64_t>(0, f["size_bytes"].get<std::int64_t>()));
    const std::uint32_t ms =
        f["length_s"].is_number() ? static_cast<std::uint32_t>(std::llround(f["length_s"].get<double>() * 1000.0)) : 0;
    length_ms += ms;
    static const std::set<std::string> kKnown{"wav", "aiff", "mp3", "flac", "aac", "ogg", "m4a"};
    const bool known = f["format"].is_string() && kKnown.count(f["format"].get<std::string>());
    ++breakdown["format"][known ? f["format"].get<std::string>() : "unknown"];
    ++breakdown["channels"][number_or_unknown(f["channels"])];
    ++breakdown["bit_depth"][f["bit_depth"].is_number() ? std::to_string(f["bit_depth"].get<std::int64_t>()) +
                                                               (f["float"].get<bool>() ? "f" : "")
                                                         : "unknown"];
    const bool rate = f["sample_rate"].is_number() && f["sample_rate"].get<std::int64_t>() <= 0xFFFFFFFFll;
    ++breakdown["sample_rate"][rate ? number_or_unknown(f["sample_rate"]) : "unknown"];
    ++breakdown["length"][ms == 0 ? "unknown" : ms < 1000 ? "short" : ms < 10000 ? "medium" : ms < 60000 ? "long" : "very_long"];
    const auto rating = f["rating"].get<std::uint64_t>();
    ++breakdown["rating"][std::to_string(rating)];
    for (const auto& t : std::set<std::string>(f["tags"].begin(), f["tags"].end())) ++breakdown["tags"][t];
    const bool ucs = f["ucs"].is_object() && !f["ucs"]["category"].get<std::string>().empty();
    ++breakdown["ucs"][ucs ? f["ucs"]["category"].get<std::string>() : "unknown"];
    if (ucs) ++categories[f["ucs"]["category"].get<std::string>()];
    ++breakdown["library"][f["library"].get<std::string>()];
    if (ms != 0) {
      std::size_t b = 0;
      for (std::uint32_t bound : {1000u, 3000u, 10000u, 30000u, 60000u}) b += ms >= bound ? 1 : 0;
      ++buckets[b];
    }
    ++ratings[std::min<std::uint64_t>(rating, 5)];
  }
  SortedJson stats() const {
    return SortedJson{{"breakdown", breakdown},
                      {"files", files},
                      {"length_s", static_cast<double>(length_ms) / 1000.0},
                      {"size_bytes", size}};
  }
  SortedJson summary() const {
    SortedJson histogram = SortedJson::array();
    const int bounds[] = {0, 1, 3, 10, 30, 60};
    for (int b = 0; b < 6; ++b)
      histogram.push_back(
          {{"min_s", bounds[b]}, {"max_s", b == 5 ? SortedJson(nullptr) : SortedJson(bounds[b + 1])}, {"count", buckets[b]}});
    SortedJson rating = SortedJson::array();
    for (int r = 0; r < 6; ++r) rating.push_back({{"rating", r}, {"count", ratings[r]}});
    std::vector<std::pair<std::string, std::uint64_t>> top(categories.begin(), categories.end());
    std::stable_sort(top.begin(), top.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (top.size() > 15) top.resize(15);
    SortedJson ucs = SortedJson::array();
    for (const auto& [c, n] : top) ucs.push_back({{"category", c}, {"count", n}});
    return SortedJson{{"length_histogram", histogram}, {"rating_distribution", rating}, {"top_ucs_categories", ucs}};
  }
};

// Sounds of every kind the counts must tell apart: a third library with the
// name of another, rates, depths, channels, lengths and formats unknown or
// odd, UCS values with and without a subcategory, nested tags, a tag on no
// sound, untagged sounds, scratch items, and a sound deleted from its
// catalogue that the index still holds until its next rebuild.
class StatsOfEveryKind : public GetStats {
 protected:
  static constexpr const char* kThird = "0a1b2c3d-0000-4000-8000-000000000003";
  StatsOfEveryKind() {
    library(3, kThird, "Foley", "/data/foley-b");
    struct Row {
      const char* uuid;
      int id;
      const char* path;
      const char* rate;
      const char* depth;
      const char* channels;
      const char* encoding;
      const char* length;
      int rating;
    } rows[] = {
        {kFoley, 4, "odd/rate.aif", "5000000000", "16", "1", "NULL", "999", 3},
        {kFoley, 5, "odd/none.mp3", "NULL", "NULL", "NULL", "NULL", "NULL", 4},
        {kFoley, 6, "odd/zero.wav", "0", "0", "0", "' IEEE_FLOAT '", "0", 1},
        {kAmbience, 9, "float/air.wav", "96000", "32", "2", "'float'", "60000", 5},
        {kAmbience, 10, "float/long.flac", "44100", "24", "6", "NULL", "59999", 2},
        {kThird, 1, "b/one.wav", "48000", "24", "2", "NULL", "1000", 0},
        {kThird, 2, "b/two.ogg", "22050", "8", "1", "NULL", "10000", 5},
    };
    for (const auto& r : rows)
      run_lib(r.uuid, "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at, "
                      "sample_rate, bit_depth, channels, encoding, duration_ms, rating) VALUES (" + std::to_string(r.id) + ", '" +
                          r.path + "', '" + std::string(r.path).substr(std::string(r.path).find('/') + 1) + "', '" +
                          std::string(r.path).substr(std::string(r.path).rfind('.') + 1) + "', " + std::to_string(r.id * 1000) +
                          ", 1, 1, " + r.rate + ", " + r.depth + ", " + r.channels + ", " + r.encoding + ", " + r.length + ", " +
                          std::to_string(r.rating) + ")");
    const std::pair<const char*, std::string> ucs[] = {
        {kFoley, "(1, 'AMBIENCE - BIRDSONG'), (2, '  FOLEY  '), (4, 'A-B'), (5, '   '), (6, 'AMBIENCE')"},
        {kAmbience, "(7, 'ambience - wind'), (9, 'DOORS - Wood'), (10, 'AMBIENCE - X')"},
        {kThird, "(1, 'FOLEY - Cloth'), (2, 'A-B')"},
    };
    for (const auto& [uuid, values] : ucs)
      run_lib(uuid, "INSERT INTO lib.file_metadata (file_id, key, value) SELECT column1, 'ucs', column2 FROM (VALUES " + values + ")");
    core("INSERT INTO tags (id, name, parent_id, created_at) VALUES (1, 'Doors', NULL, 0), (2, 'Wood', 1, 0), "
         "(3, 'Old', 2, 0), (4, 'Unused', NULL, 0), (5, 'Wind', NULL, 0), (6, 'Unused', 5, 0)");
    run_lib(kFoley, "INSERT INTO lib.file_tags (file_id, tag_id) VALUES (1, 2), (2, 1), (2, 3), (4, 3), (6, 5)");
    run_lib(kAmbience, "INSERT INTO lib.file_tags (file_id, tag_id) VALUES (7, 5), (9, 2), (9, 3)");
    run_lib(kThird, "INSERT INTO lib.file_tags (file_id, tag_id) VALUES (2, 1)");
    scratch[0].sample_rate = 44100;
    scratch[0].bit_depth = 24;
    scratch[0].channels = 300;
    scratch[0].metadata["ucs"] = "FOLEY - Steps";
    rebuild();
    // Deleted since the index was built: its next rebuild will know.
    run_lib(kAmbience, "DELETE FROM lib.files WHERE id = 8");
  }

  // What the sounds of `flags` count as their printed rows, each row's
  // library id beside it.
  std::vector<std::pair<std::int32_t, SortedJson>> listed(const FlagMap& flags) {
    auto e = run({}, flags);
    EXPECT_TRUE(e) << (e ? "" : e.error().message);
    std::vector<std::pair<std::int32_t, SortedJson>> out;
    if (!e) return out;
    auto loader = SoundRowLoader::load(*db, services().scratch);
    EXPECT_TRUE(loader);
    auto rows = loader->rows(e->keys);
    EXPECT_TRUE(rows);
    for (auto& r : *rows) out.emplace_back(r.key.library_id, std::move(r.fields));
    return out;
  }
};

const FlagMap kSelections[] = {
    {},
    {{"in", {"library:#1"}}},
    {{"where", {"rating>=2"}}},
    {{"in", {"scratch:", "library:Ambience"}}},
    {{"q", {"wood OR door OR wood"}}},
};

TEST_F(StatsOfEveryKind, StatsAreThoseOfTheListedRows) {
  for (const auto& flags : kSelections) {
    SCOPED_TRACE(SortedJson(flags).dump());
    ListedCounts want;
    for (const auto& [library, row] : listed(flags)) want.add(row);
    auto got = ask(flags);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, want.stats());
  }
}

// A tag's group holds the sounds of the tags below it too; a tag on no sound
// has no group; a library's group holds its own sounds, another library of
// the same name apart.
TEST_F(StatsOfEveryKind, GroupsAreThoseOfTheListedRows) {
  const std::map<std::int64_t, std::string> tag_paths{{1, "Doors"}, {2, "Doors/Wood"}, {3, "Doors/Wood/Old"},
                                                      {4, "Unused"}, {5, "Wind"},      {6, "Wind/Unused"}};
  const std::map<std::int32_t, std::string> libraries{{1, "Foley"}, {2, "Ambience"}, {3, "Foley"}};
  for (const auto& selection : kSelections) {
    SCOPED_TRACE(SortedJson(selection).dump());
    const auto rows = listed(selection);
    std::vector<std::pair<std::string, std::int64_t>> by_path;
    for (const auto& [id, path] : tag_paths) by_path.emplace_back(path, id);
    std::sort(by_path.begin(), by_path.end());
    SortedJson tag_groups = SortedJson::array(), library_groups = SortedJson::array();
    for (const auto& [path, id] : by_path) {
      ListedCounts counts;
      for (const auto& [library, row] : rows)
        if (std::any_of(row["tags"].begin(), row["tags"].end(), [&, &path = path](const SortedJson& t) {
              const std::string text = t.get<std::string>();
              return text == path || text.rfind(path + "/", 0) == 0;
            }))
          counts.add(row);
      if (counts.files)
        tag_groups.push_back({{"name", path}, {"ref", "tag:#" + std::to_string(id)}, {"stats", counts.stats()}});
    }
    for (const auto& [id, name] : libraries) {
      ListedCounts counts;
      for (const auto& [library, row] : rows)
        if (library == id) counts.add(row);
      if (counts.files)
        library_groups.push_back({{"name", name}, {"ref", "library:#" + std::to_string(id)}, {"stats", counts.stats()}});
    }
    for (const auto& [kind, want] : {std::pair{"tag", tag_groups}, std::pair{"library", library_groups}}) {
      SCOPED_TRACE(kind);
      FlagMap flags = selection;
      flags["group-by"] = {kind};
      auto got = ask(flags);
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ((*got)["groups"], want);
    }
  }
}

TEST_F(StatsOfEveryKind, SummaryIsThatOfTheListedRows) {
  for (const auto& selection : kSelections) {
    SCOPED_TRACE(SortedJson(selection).dump());
    ListedCounts want;
    for (const auto& [library, row] : listed(selection)) want.add(row);
    SingleReply recorder;
    CmdRequest request;
    request.flags = selection;
    request.flags["summary"] = {"true"};
    request.flags["limit"] = {"1"};
    QueryEnvironment env;
    env.services = [this]() -> Result<QueryServices, CmdError> { return services(); };
    ASSERT_TRUE(search_sounds_command(env, request, recorder));
    EXPECT_EQ(recorder.got["summary"], want.summary());
  }
}

// A library whose catalogue cannot be read leaves its sounds out of the
// counts, and says so, even when the page shows none of them.
TEST_F(StatsOfEveryKind, AnUnreadableLibraryIsLeftOutAndTold) {
  damage(kThird);
  auto stats = ask({});
  ASSERT_TRUE(stats) << stats.error().message;
  EXPECT_EQ((*stats)["breakdown"]["library"], (SortedJson{{"Ambience", 3}, {"Foley", 6}}));
  const std::string left_out = "library #3 cannot be searched, as its catalogue is damaged: " +
                               (db->data_dir() / "libs" / kThird / "meta.db").string() +
                               ": It is not an SQLite database (its header is missing)";
  ASSERT_EQ((*stats)["warnings"].size(), 1u) << (*stats)["warnings"].dump();
  EXPECT_EQ((*stats)["warnings"][0].get<std::string>().rfind(left_out, 0), 0u) << (*stats)["warnings"].dump();
  SingleReply recorder;
  CmdRequest request;
  request.flags = {{"summary", {"true"}}, {"limit", {"1"}}, {"in", {"library:Ambience", "library:#3"}}};
  QueryEnvironment env;
  env.services = [this]() -> Result<QueryServices, CmdError> { return services(); };
  ASSERT_TRUE(search_sounds_command(env, request, recorder));
  EXPECT_EQ(recorder.got["items"][0]["name"], "air.wav");
  // Said once, by the one rule of every read, not again by the page's rows.
  ASSERT_EQ(recorder.got["warnings"].size(), 1u) << recorder.got["warnings"].dump();
  EXPECT_EQ(recorder.got["warnings"][0].get<std::string>().rfind(left_out, 0), 0u) << recorder.got["warnings"].dump();
}

}  // namespace
}  // namespace orvane::cli::queries::testing

namespace orvane::cli::queries::testing {
namespace {

// search sounds --summary of these rows, tallied as the command tallies its
// sounds: length histogram, ratings and the 15 most frequent UCS categories.
SortedJson summarize_stats_rows(const std::vector<StatsRow>& rows) {
  SoundFigures figures;
  for (const auto& r : rows) add_stats_row(figures, r);
  StatsTally tally(figures);
  for (std::size_t i = 0; i < figures.sounds.size(); ++i) tally.add(i);
  return tally.summary();
}

TEST(SearchSummary, BucketsRatingsAndCategories) {
  std::vector<StatsRow> rows;
  for (std::uint32_t ms : {999u, 1000u, 59999u, 60000u, 0u}) {
    StatsRow r;
    r.length_ms = ms;
    r.rating = ms == 0 ? 7 : 1;
    rows.push_back(r);
  }
  for (int i = 0; i < 17; ++i) {
    StatsRow r;
    r.ucs_category = i < 2 ? "AMB" : "c" + std::to_string(i % 16);
    rows.push_back(r);
  }
  auto s = summarize_stats_rows(rows);
  std::vector<int> counts;
  for (const auto& b : s["length_histogram"]) counts.push_back(b["count"].get<int>());
  EXPECT_EQ(counts, (std::vector<int>{1, 1, 0, 0, 1, 1}));
  EXPECT_EQ(s["length_histogram"][5]["max_s"], nullptr);
  EXPECT_EQ(s["length_histogram"][3]["min_s"], 10);
  EXPECT_EQ(s["rating_distribution"][5]["count"], 1);  // 7 counts as 5
  EXPECT_EQ(s["rating_distribution"][0]["count"], 17);
  const auto& top = s["top_ucs_categories"];
  ASSERT_EQ(top.size(), 15u);
  EXPECT_EQ(top[0], (SortedJson{{"category", "AMB"}, {"count", 2}}));
  // Equal counts in byte order (c0, c10, c11, ... c9); the sixteenth, c9, is cut.
  EXPECT_EQ(top[1]["category"], "c0");
  EXPECT_EQ(top[2]["category"], "c10");
  EXPECT_EQ(top[14]["category"], "c8");
}

}  // namespace
}  // namespace orvane::cli::queries::testing
