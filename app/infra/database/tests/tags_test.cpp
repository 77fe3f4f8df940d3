/*
 * Checks how tag rows are created, read back as a tree and used to replace UCS conditions in smart
 * lists, and how the library database rewrites decomposed paths. Catalogue values become tag
 * paths, tag paths become rows, and row ids end up in a list's tagIds. The database tests seed
 * rows with raw SQL, make the call and then look at what is stored. The two table-driven migration
 * tests open a fresh temporary folder per case, so one case cannot affect the next.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "database/migrations.h"
#include "database/smart_ucs_migration.h"
#include "database/tags.h"
#include "database/ucs_catalog.h"
#include "fixture.h"
#include "test_support/log_capture.h"

namespace orvane::infra::database {
namespace {

using testing::core_exec;
using testing::core_i64;
using Tags = testing::DbTest;

// Writes a row as id:name<parent#sort_order, with 0 for a root because COALESCE replaces the NULL
// parent: "2:AIR<1#0 " is AIR under tag 1. Rows come in id order, and the last one ends in a space
// too.
std::string tag_rows(Db& db) {
  return db::with_core(db, [](Connection& c) {
    std::string out;
    auto stmt = c.prepare("SELECT id, name, COALESCE(parent_id, 0), sort_order FROM tags ORDER BY id");
    while (*stmt->step()) {
      out += std::to_string(*stmt->get_i64(0)) + ":" + *stmt->get_text(1) + "<" +
             std::to_string(*stmt->get_i64(2)) + "#" + std::to_string(*stmt->get_i64(3)) + " ";
    }
    return out;
  });
}

TEST_F(Tags, EnsureTagPathCreatesOnlyWhatIsMissing) {
  auto db = testing::open_test_db(data_dir());
  core_exec(db, "INSERT INTO tags (id, name, created_at, sort_order) VALUES (1, 'ucs', 0, 4)");
  TagCache cache;
  std::uint32_t created = 0;
  // cache and created are captured by reference, so created is a running total: 1 after the first
  // path, still 1 after the cached one, 2 once the deleted AIR is made again.
  auto run = [&](std::vector<std::string> path) {
    return db::with_core_mut(db, [&](Connection& c) { return ensure_tag_path(c, path, cache, created); });
  };
  auto first = run({"UCS", "AIR"});
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(created, 1u) << "'ucs' is the same name under the name rule: only AIR is new";
  EXPECT_EQ(tag_rows(db), "1:ucs<0#4 2:AIR<1#0 ");
  EXPECT_EQ(core_i64(db, "SELECT COUNT(DISTINCT uuid) FROM tags WHERE length(uuid) = 32 AND uuid = lower(uuid)"), 1);

  // The same path again with the same cache: no statement, nothing new.
  core_exec(db, "DELETE FROM tags WHERE id = 2");
  // The returned id belongs to a row that is gone: a cache is valid only while the tags it names
  // stay in place.
  EXPECT_EQ(*run({"UCS", "AIR"}), *first) << "answered from the cache";
  EXPECT_EQ(created, 1u);
  cache = TagCache{};
  auto again = run({"ucs ", "air"});
  EXPECT_EQ(created, 2u) << "a separate cache looks the rows up again";
  EXPECT_EQ(*run({"UCS"}), 1u);

  // A sibling of exactly that name wins over the first one the rule holds
  // for the same name.
  core_exec(db, "INSERT INTO tags (id, name, created_at, sort_order) VALUES (9, 'UCS', 0, 5)");
  cache = TagCache{};
  EXPECT_EQ(*run({"UCS"}), 9u);
  // UCS has just been cached as 9, yet Ucs gives 1, so a cached answer holds for its own spelling
  // and not for other cases of the name.
  EXPECT_EQ(*run({"Ucs"}), 1u) << "else the first by id";
  EXPECT_EQ(created, 2u);
  (void)again;
}

TEST(UcsValuePath, SplitsAtTheFirstSeparator) {
  struct Case {
    const char* value;
    std::vector<std::string> want;
  };
  // Parts are trimmed, and n/a or #N/A counts as absent. Without a usable category the whole path
  // is empty, even when a subcategory follows; without a usable subcategory the path stops at the
  // category. Later separators stay in the text, so "A - B - C" ends in "B - C".
  const Case cases[] = {
      {"  AMBIENCE  -  FOREST ", {"UCS", "AMBIENCE", "FOREST"}},
      {"AMBIENCE - n/a", {"UCS", "AMBIENCE"}},
      {"#N/A - FOREST", {}},
      {"A - B - C", {"UCS", "A", "B - C"}},
      {"#N/A", {}},
      {"", {}},
      {"   ", {}},
      {"AMBIENCE", {"UCS", "AMBIENCE"}},
      // "/" is refused in tag names everywhere, so such a part makes no tag.
      {"WATER - RAIN/HAIL", {"UCS", "WATER"}},
      {"AIR/WIND - GUST", {}},
      {"AIR/WIND", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(ucs_value_tag_path(c.value), c.want);
  }
}

class CollectingSink : public TagDefinitionSink {
 public:
  std::vector<TagDefinition> defs;
  void insert_tag(TagDefinition d) override { defs.push_back(std::move(d)); }
};

TEST_F(Tags, TreeLoaderHandsParentsFirstWithFullPaths) {
  auto db = testing::open_test_db(data_dir());
  CollectingSink empty;
  ASSERT_TRUE(load_tag_tree(db, empty));
  EXPECT_TRUE(empty.defs.empty());
  // Foreign keys are off because parent 99 does not exist. Switching them on again does not
  // recheck stored rows, so the orphan and the P/Q cycle stay for the loader to deal with.
  core_exec(db,
            "PRAGMA foreign_keys = OFF;"
            "INSERT INTO tags (id, name, parent_id, created_at, sort_order) VALUES "
            "(1, 'A', NULL, 0, 5), (2, 'B', 1, 0, 3), (3, 'C', 2, 0, -9), (4, 'R', NULL, 0, -1),"
            "(5, 'x/y', 4, 0, 0), (6, 'Orphan', 99, 0, 0), (7, 'P', 8, 0, 0), (8, 'Q', 7, 0, 0);"
            "PRAGMA foreign_keys = ON;");
  CollectingSink sink;
  ASSERT_TRUE(load_tag_tree(db, sink));
  std::vector<std::string> got;
  for (const auto& d : sink.defs) got.push_back(d.path);
  // Depth first: roots R (-1), A (5); depth 1: x/y, Orphan (missing parent), B; then C; the
  // cycle P/Q last with the largest depth and 9 names each.
  ASSERT_EQ(got.size(), 8u);
  // Depth outranks sort_order: C has the lowest value, -9, and still follows B. Within one depth
  // sort_order decides, and x/y and Orphan, both 0, come in id order.
  EXPECT_EQ(got[0], "R");
  EXPECT_EQ(got[1], "A");
  // The slash here is part of the name x/y, so this path holds two names, not three; a path cannot
  // be reliably split back into names.
  EXPECT_EQ(got[2], "R/x/y");
  EXPECT_EQ(got[3], "Orphan");
  EXPECT_EQ(got[4], "A/B");
  EXPECT_EQ(got[5], "A/B/C");
  // P and Q are each other's parent, so walking up never meets a root. The walk stops at 9 names,
  // and the path still ends in the tag's own name.
  EXPECT_EQ(got[6], "P/Q/P/Q/P/Q/P/Q/P");
  EXPECT_EQ(sink.defs[0].mode, "inherit");

  auto names = load_tag_names(db);
  ASSERT_TRUE(names);
  EXPECT_EQ(names->at(3), "A/B/C");
  EXPECT_EQ(names->at(6), "Orphan");
  // load_tag_names has a separate cap on cycles, 65 names against 9 in the tree loader; 65 names
  // are joined by 64 slashes.
  EXPECT_EQ(std::count(names->at(7).begin(), names->at(7).end(), '/'), 64) << "65 names in a cycle";

}

// Parsing throws on invalid JSON, so the migration case that stores broken text has no check
// function.
nlohmann::json query_of(Db& db, int list_id) {
  return nlohmann::json::parse(db::with_core(db, [&](Connection& c) {
    auto stmt = c.prepare("SELECT query FROM lists WHERE id = " + std::to_string(list_id));
    (void)stmt->step();
    return *stmt->get_text(0);
  }));
}

const UcsCatalog& small_catalog() {
  static const UcsCatalog catalog({{"AIRBlow", "AIR", "BLOW"},
                                   {"AIRBrst", "AIR", "BURST"},
                                   {"AMBForst", "AMBIENCE", "FOREST"},
                                   {"DIRTSand", "DIRT & SAND", "SAND"}});
  return catalog;
}

// A braced list of strings turns into a JSON array, so {"AIR"} becomes ["AIR"]. Empty braces would
// give null, which is why the empty-list case passes nlohmann::json::array().
std::string ucs_condition(const std::string& op, const nlohmann::json& values) {
  nlohmann::json c = {{"field", "ucsCategory"}, {"operator", op},
                      {"value", {{"type", "stringList"}, {"value", values}}}};
  return c.dump();
}

TEST_F(Tags, SmartUcsConditionsBecomeTags) {
  struct Case {
    const char* name;
    std::string query;
    // The two counts are not exclusive: a row that has a non-UCS tag but no tagMode is converted
    // and flagged as well.
    std::uint32_t want_converted, want_review;
    std::string want_tag_paths;   // tags existing afterwards, by name
    std::function<void(const nlohmann::json&)> check;
    std::string logged = "";  // the row's warning, after "スマコレの UCS 条件の移行:"
  };
  std::string other = R"({"field":"rating","operator":"gte","value":{"type":"number","value":3}})";
  // A list is converted when tags can stand in for its UCS conditions. An unsupported operator, a
  // blank or missing value, or matchMode any beside a non-UCS condition leaves the row for a
  // person to check. matchMode is read without regard to case, as ANY shows, and with UCS
  // conditions alone any is no obstacle.
  const Case cases[] = {
      {"category and subcategory in another case",
       R"({"conditions":[)" + ucs_condition("in", {"ambience - forest"}) + "]}", 1, 0,
       "UCS AMBIENCE FOREST ",
       [](const nlohmann::json& q) {
         // The condition has moved into tagIds. Three tags exist afterwards, but the list holds a
         // single id for the whole path.
         EXPECT_TRUE(q["conditions"].empty());
         EXPECT_EQ(q["tagMode"], "or");
         EXPECT_EQ(q["tagIds"].size(), 1u);
       }},
      {"a CatID gives three segments",
       R"({"conditions":[)" + ucs_condition("eq", {"airblow"}) + "]}", 1, 0, "UCS AIR BLOW ", {}},
      {"a category alone gives two", R"({"conditions":[)" + ucs_condition("in", {"Dirt & Sand"}) + "]}",
       1, 0, "UCS DIRT & SAND ", {}},
      {"unsupported operator", R"({"conditions":[)" + ucs_condition("notIn", {"AIR"}) + "]}", 0, 1, "",
       [](const nlohmann::json& q) { EXPECT_EQ(q["conditions"].size(), 1u); },
       "意味を保てない条件があるため旧行を残しました (要確認) list_id=1 reasons=unsupported_operator"},
      {"malformed value", R"({"conditions":[)" + ucs_condition("in", {"AIR", " "}) + "]}", 0, 1, "", {}},
      {"empty value list", R"({"conditions":[)" + ucs_condition("in", nlohmann::json::array()) + "]}", 0,
       1, "", {}},
      {"any-of with another condition",
       R"({"matchMode":"ANY","conditions":[)" + ucs_condition("in", {"AIR"}) + "," + other + "]}", 0, 1, "",
       [](const nlohmann::json& q) { EXPECT_EQ(q["conditions"][1]["field"], "ucsCategory"); },
       "意味を保てない条件があるため旧行を残しました (要確認) list_id=1 reasons=match_mode_any"},
      {"any-of with UCS only", R"({"matchMode":"any","conditions":[)" + ucs_condition("in", {"AIR"}) + "]}",
       1, 0, "UCS AIR ", {}},
      // The conditions stay and the row gains no id; the tags made for the
      // values before the unknown one stay too.
      {"one value outside the catalogue",
       R"({"conditions":[)" + ucs_condition("in", {"AIR - BLOW", "NOPE"}) + "]}", 0, 1, "UCS AIR BLOW ",
       [](const nlohmann::json& q) {
         EXPECT_EQ(q["conditions"].size(), 1u);
         EXPECT_EQ(q["conditions"][0]["value"]["value"], nlohmann::json({"AIR - BLOW", "NOPE"}));
         EXPECT_TRUE(!q.contains("tagIds") || q["tagIds"].empty());
       }},
      {"non-UCS tag and no tagMode", R"({"tagIds":[999, -1, 1.5, 4294967296],"conditions":[)" +
                                          ucs_condition("in", {"AIR"}) + "]}",
       1, 1, "UCS AIR ",
       [](const nlohmann::json& q) {
         // 999 is kept and the AIR tag is added, giving 2. The entries -1, 1.5 and 4294967296
         // (2^32, one past the unsigned 32-bit range) are dropped.
         EXPECT_EQ(q["tagIds"][0], 999);
         EXPECT_EQ(q["tagIds"].size(), 2u);
         EXPECT_EQ(q["tagMode"], "or");
       }},
      {"tagMode or with a non-UCS tag", R"({"tagMode":"or","tagIds":[999],"conditions":[)" +
                                            ucs_condition("in", {"AIR"}) + "]}",
       1, 0, "UCS AIR ", {}},
      {"conditions null", R"({"conditions":null})", 0, 0, "", {}},
      {"not an object", R"([1,2])", 0, 1, "", {},
       "query JSON がオブジェクトでないため変換をスキップします list_id=1 kind=not_an_object"},
      {"not JSON", R"({oops)", 0, 1, "", {},
       "スマコレの query JSON を読めないため変換をスキップします list_id=1 kind=invalid_json"},
      {"conditions not an array", R"({"conditions":{}})", 0, 1, "", {},
       "conditions が配列でないため変換をスキップします list_id=1 kind=conditions_not_array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvane::testing::TempDir dir;
    auto db = testing::open_test_db(dir.path());
    // Matched by the text of the case name, so a renamed case must be renamed here too. The fixed
    // id 999 keeps this tag out of the names query below.
    if (std::string(c.name) == "non-UCS tag and no tagMode" ||
        std::string(c.name) == "tagMode or with a non-UCS tag") {
      core_exec(db, "INSERT INTO tags (id, name, created_at) VALUES (999, 'Mine', 0)");
    }
    db::with_core_mut(db, [&](Connection& conn) {
      auto stmt = conn.prepare("INSERT INTO lists (id, uuid, kind, name, query, created_at, updated_at) "
                               "VALUES (1, 's', 'smart', 's', ?1, 0, 0)");
      (void)stmt->bind(1, std::string_view(c.query));
      ASSERT_TRUE(stmt->execute());
    });
    orvane::testing::LogCapture log;
    auto report = db::with_core_mut(db, [&](Connection& conn) {
      return migrate_smart_ucs_conditions(conn, small_catalog());
    });
    ASSERT_TRUE(report) << report.error().display();
    const std::string prefix = "orvane::infra::database: スマコレの UCS 条件の移行:";
    if (!c.logged.empty()) {
      EXPECT_EQ(log.count(prefix + c.logged), 1u) << log.text();
    }
    const std::string summary = "スマコレの UCS 条件をタグ指定へ変換しました (UCS 自動タグ付けの実行が必要) converted=" +
                                std::to_string(c.want_converted) + " needs_review=" + std::to_string(c.want_review);
    // The summary is logged once when either count is non-zero and not at all otherwise, as for
    // null conditions.
    EXPECT_EQ(log.count(prefix + summary), c.want_converted || c.want_review ? 1u : 0u) << log.text();
    EXPECT_EQ(report->converted, c.want_converted);
    EXPECT_EQ(report->needs_review, c.want_review);
    std::string names = db::with_core(db, [](Connection& conn) {
      std::string out;
      auto stmt = conn.prepare("SELECT name FROM tags WHERE id <> 999 ORDER BY id");
      while (*stmt->step()) out += *stmt->get_text(0) + " ";
      return out;
    });
    EXPECT_EQ(names, c.want_tag_paths);
    if (c.check) c.check(query_of(db, 1));
  }
}

TEST_F(Tags, SecondSmartCollectionReusesTagsAndAnExistingLowerCaseRoot) {
  auto db = testing::open_test_db(data_dir());
  core_exec(db, "INSERT INTO tags (id, name, created_at) VALUES (1, 'ucs', 0)");
  std::string q = R"({"conditions":[)" + ucs_condition("in", {"AIR - BURST"}) + "]}";
  // Both lists hold the same query, so the second must resolve to the tags made for the first,
  // which shows as 3 rows in all and equal tagIds.
  for (int id : {1, 2}) {
    db::with_core_mut(db, [&](Connection& conn) {
      auto stmt = conn.prepare("INSERT INTO lists (id, uuid, kind, name, query, created_at, updated_at) "
                               "VALUES (?1, ?2, 'smart', 's', ?3, 0, 0)");
      (void)stmt->bind(1, std::int64_t{id});
      (void)stmt->bind(2, std::string_view(id == 1 ? "a" : "b"));
      (void)stmt->bind(3, std::string_view(q));
      ASSERT_TRUE(stmt->execute());
    });
  }
  auto report = db::with_core_mut(db, [&](Connection& c) { return migrate_smart_ucs_conditions(c, small_catalog()); });
  ASSERT_TRUE(report);
  EXPECT_EQ(report->converted, 2u);
  EXPECT_EQ(core_i64(db, "SELECT COUNT(*) FROM tags"), 3) << "ucs (reused), AIR, BURST";
  EXPECT_EQ(query_of(db, 1)["tagIds"], query_of(db, 2)["tagIds"]);
}

TEST(UcsCatalogDocument, EmbeddedDocumentParses) {
  const auto& catalog = embedded_ucs_catalog();
  ASSERT_EQ(catalog.entries().size(), 753u);
  EXPECT_EQ(catalog.entries().front().cat_id, "AIRBlow");
  EXPECT_EQ(catalog.entries().back().cat_id, "WOODTonl");
  EXPECT_TRUE(catalog.is_category(" dirt & sand "));
  auto entry = catalog.entry_by_catid("AIRBLOW");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->second, "BLOW");
  std::string error;
  // A numeric cat_id is rejected. The message left in error is compared with the log below, so
  // this call has to come first and use the same document.
  EXPECT_FALSE(parse_ucs_catalog(R"({"categories":[{"cat_id":1}]})", error));
  EXPECT_FALSE(error.empty());
  orvane::testing::LogCapture log("error");
  // A document that cannot be parsed gives an empty catalogue instead of a failure, and two error
  // lines carry the same parser message.
  EXPECT_TRUE(ucs_catalog_or_empty(R"({"categories":[{"cat_id":1}]})").entries().empty());
  EXPECT_EQ(log.count("orvane::domain::ucs: UCS データ (ucs-v8.2.json) のパースに失敗: " + error), 1u) << log.text();
  EXPECT_EQ(log.count("orvane::domain::ucs: UCS カタログ (ucs-v8.2.json) のパースに失敗: " + error), 1u) << log.text();
}

using NfcRewrite = testing::DbTest;

TEST_F(NfcRewrite, StoredPathsBecomeNfcUnlessAnotherRowHoldsThatForm) {
  const std::string nfc = "caf\xC3\xA9";
  const std::string nfd = "cafe\xCC\x81";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> rows;  // path, name in id order
    std::vector<std::pair<std::string, std::string>> want;
  };
  // Path and name are converted separately, so a name is composed even beside a plain path. A path
  // stays decomposed when another row has the composed form. With two decomposed twins the lower
  // id gets E1 BA AD, and the second then finds that form taken.
  const Case cases[] = {
      {"decomposed row alone", {{nfd + "/a.wav", nfd + ".wav"}}, {{nfc + "/a.wav", nfc + ".wav"}}},
      {"composed twin exists", {{nfc + "/a.wav", "a"}, {nfd + "/a.wav", "a"}},
       {{nfc + "/a.wav", "a"}, {nfd + "/a.wav", "a"}}},
      // Two spellings in different mark order that both normalise to one text.
      {"two decomposed twins: the first wins",
       {{"a\xCC\xA3\xCC\x82.wav", "a"}, {"a\xCC\x82\xCC\xA3.wav", "b"}},
       {{"\xE1\xBA\xAD.wav", "a"}, {"a\xCC\x82\xCC\xA3.wav", "b"}}},
      {"ascii untouched", {{"a/b.wav", "b.wav"}}, {{"a/b.wav", "b.wav"}}},
      {"only the name decomposed", {{"x/n.wav", nfd}}, {{"x/n.wav", nfc}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvane::testing::TempDir dir;
    auto conn = Connection::open(dir.path() / "meta.db", OpenFlags::kCreate);
    ASSERT_TRUE(conn);
    // Runs the first six steps alone, to get a files table that can take decomposed rows before
    // the rewrite. migrate_library_meta_db then applies the remaining steps. The rewrite must stay
    // after the sixth step, or the rows would be inserted too late for it.
    MigrationSet first_six{"lib_meta", {}};
    for (int i = 0; i < 6; ++i) first_six.steps.push_back(library_meta_migrations().steps[i]);
    ASSERT_TRUE(run_migration_set(*conn, first_six, false));
    int id = 1;
    for (const auto& [path, name] : c.rows) {
      auto stmt = conn->prepare("INSERT INTO files (id, relative_path, file_name, extension, size_bytes, "
                                "modified_at, scanned_at) VALUES (?1, ?2, ?3, 'wav', 0, 0, 0)");
      (void)stmt->bind(1, std::int64_t{id++});
      (void)stmt->bind(2, std::string_view(path));
      (void)stmt->bind(3, std::string_view(name));
      ASSERT_TRUE(stmt->execute());
    }
    ASSERT_TRUE(migrate_library_meta_db(*conn, false));
    std::vector<std::pair<std::string, std::string>> got;
    auto stmt = conn->prepare("SELECT relative_path, file_name FROM files ORDER BY id");
    while (*stmt->step()) got.emplace_back(*stmt->get_text(0), *stmt->get_text(1));
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
}  // namespace orvane::infra::database
