// orvane_collection_tree over a real catalogue and operation index: the
// disclosure refusal, display order and positions, numbers, scopes, counts.
#include <functional>
#include <iomanip>
#include <set>
#include <sstream>
#include <unordered_map>

#include "domain_change_events/collection_revisions.h"
#include "domain_change_events/data_changed.h"
#include "domain_change_events/op_index.h"
#include "tree_tools_fixture.h"

namespace orvane::mcp_tools::testing {
namespace {

using infra::database::testing::core_exec;

class CollectionTree : public TreeToolsTest {
 protected:
  void SetUp() override {
    TreeToolsTest::SetUp();
    core_exec(db(), "DELETE FROM lists");
    disclose(true);
  }
  void disclose(bool on) {
    const std::string v = on ? "1" : "0";
    core_exec(
        db(),
        "INSERT OR REPLACE INTO app_config (key, value) VALUES ('ai_integration_enabled', '1'), "
        "('mcp_op_index_enabled', '1'), ('mcp_tree_disclosure_enabled', '" +
            v + "')");
  }
  void number_tree() { number_trees(); }
  // "index kind name parent position locked" per listed node.
  static std::vector<std::string> lines(const json::Json& reply) {
    std::vector<std::string> out;
    for (const auto& n : reply["nodes"]) {
      out.push_back(n["index"].get<std::string>() + " " + n["kind"].get<std::string>() + " " +
                    n["name"].get<std::string>() + " <" +
                    (n["parent_index"].is_null() ? "-" : n["parent_index"].get<std::string>()) +
                    " #" + std::to_string(n["position"].get<int>()) +
                    (n["locked"].get<bool>() ? " locked" : ""));
    }
    return out;
  }
  // Top: folder A (sort 5) holding folder A2 and collection "in A"; folder
  // B (sort 5); collections "beta" and "Beta" with equal sort order and a
  // locked smart "z" with sort 0; collection "lost" under a missing folder.
  void seed_tree() {
    core_exec(db(),
              "INSERT INTO list_folders (id, uuid, name, parent_folder_id, sort_order, created_at) "
              "VALUES "
              "(1, 'fa', 'A', NULL, 5, 0), (2, 'fb', 'B', NULL, 5, 0), (3, 'fa2', 'A2', 1, 0, 0)");
    core_exec(db(),
              "INSERT INTO lists (id, uuid, kind, name, parent_folder_id, sort_order, locked, "
              "created_at, "
              "updated_at, query) VALUES "
              "(20, 'l20', 'collection', 'beta', NULL, 3, 0, 0, 0, NULL), "
              "(21, 'l21', 'collection', 'Beta', NULL, 3, 0, 0, 0, NULL), "
              "(22, 'l22', 'smart', 'z', NULL, 0, 1, 0, 0, '{}'), "
              "(23, 'l23', 'collection', 'in A', 1, 0, 0, 0, 0, NULL), "
              "(24, 'l24', 'collection', 'lost', NULL, 0, 0, 0, 0, NULL)");
    // A collection whose folder row was removed without moving it.
    core_exec(db(),
              "PRAGMA foreign_keys = OFF; UPDATE lists SET parent_folder_id = 99 WHERE id = 24; "
              "PRAGMA foreign_keys = ON");
  }
};

TEST_F(CollectionTree, NotDisclosedIsRefusedBeforeTheFrameEvenWithAScope) {
  seed_tree();
  number_tree();
  for (const char* args : {"{}", R"({"scope_index": "1"})"}) {
    disclose(false);
    auto refused = call("orvane_collection_tree", args);
    EXPECT_EQ(refused.code, -32602);
    EXPECT_EQ(refused.text.rfind("collection-tree-not-disclosed: ", 0), 0u);
    EXPECT_EQ(refused.text.size(), 1520u);
  }
  EXPECT_TRUE(activity().empty());
}

TEST_F(CollectionTree, TheWholeTreeInDisplayOrderWithPositionsPerKind) {
  seed_tree();
  number_tree();
  auto got = call("orvane_collection_tree");
  ASSERT_TRUE(got.ok) << got.text;
  // Folders first at each level, each followed by its subtree; equal sort
  // orders by name bytes ("Beta" before "beta"); the lost collection is absent.
  const auto listed = lines(got.reply);
  ASSERT_EQ(listed.size(), 7u);
  std::vector<std::string> names;
  for (const auto& n : got.reply["nodes"]) names.push_back(n["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "A2", "in A", "B", "z", "Beta", "beta"}));
  std::vector<int> positions;
  for (const auto& n : got.reply["nodes"]) positions.push_back(n["position"]);
  EXPECT_EQ(positions, (std::vector<int>{1, 1, 1, 2, 1, 2, 3}));
  EXPECT_EQ(got.reply["nodes"][4]["locked"], true);
  EXPECT_EQ(got.reply["nodes"][4]["kind"], "smart");
  EXPECT_EQ(got.reply["nodes"][1]["parent_index"], got.reply["nodes"][0]["index"]);
  for (const auto& n : got.reply["nodes"]) {
    EXPECT_TRUE(n["item_count"].is_null());
    EXPECT_FALSE(n.contains("count_status"));
  }
  EXPECT_EQ(got.reply["total_nodes"], 7);
  EXPECT_EQ(got.reply["counts_omitted"], 0);
  EXPECT_EQ(got.reply["nodes_omitted"], 0);
  // Keys in the order clients read them.
  std::vector<std::string> keys;
  for (auto it = got.reply.begin(); it != got.reply.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"nodes", "total_nodes", "counts_omitted", "nodes_omitted"}));
  std::vector<std::string> node_keys;
  for (auto it = got.reply["nodes"][0].begin(); it != got.reply["nodes"][0].end(); ++it)
    node_keys.push_back(it.key());
  EXPECT_EQ(node_keys, (std::vector<std::string>{"index", "kind", "name", "parent_index",
                                                 "position", "locked", "item_count"}));
  EXPECT_EQ(activity().back().detail, "7 nodes / omitted=0");
}

// A name stored in bytes that are not UTF-8 (a folder imported from a disk
// that spoke Latin-1) is listed with those bytes replaced: the tree answers.
TEST_F(CollectionTree, ANameStoredInBytesThatAreNotUtf8IsListedReplaced) {
  core_exec(db(),
            "INSERT INTO lists (id, uuid, kind, name, parent_folder_id, sort_order, locked, created_at, updated_at, "
            "query) VALUES (30, 'l30', 'collection', CAST(X'4B69636B20C3282E776176' AS TEXT), NULL, 0, 0, 0, 0, NULL)");
  number_tree();
  auto got = call("orvane_collection_tree");
  ASSERT_TRUE(got.ok) << got.text;
  ASSERT_EQ(got.reply["nodes"].size(), 1u);
  EXPECT_EQ(got.reply["nodes"][0]["name"], "Kick \xEF\xBF\xBD(.wav");
}

TEST_F(CollectionTree, ScopesByNumber) {
  seed_tree();
  number_tree();
  auto all = call("orvane_collection_tree");
  ASSERT_TRUE(all.ok) << all.text;
  auto number_of = [&](const std::string& name) {
    for (const auto& n : all.reply["nodes"])
      if (n["name"] == name) return n["index"].get<std::string>();
    return std::string("?");
  };
  struct Case {
    std::string scope;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {" " + number_of("A") + " ", {"A2", "in A"}},
      {number_of("B"), {}},
      {number_of("in A"), {"in A"}},
      {"   ", {"A", "A2", "in A", "B", "z", "Beta", "beta"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("scope '" + c.scope + "'");
    auto got = call("orvane_collection_tree", json::Json{{"scope_index", c.scope}}.dump());
    ASSERT_TRUE(got.ok) << got.text;
    std::vector<std::string> names;
    for (const auto& n : got.reply["nodes"]) names.push_back(n["name"]);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(got.reply["total_nodes"], c.names.size());
    EXPECT_EQ(got.reply["nodes_omitted"], 0);
  }
  auto missing = call("orvane_collection_tree", R"({"scope_index": "999"})");
  EXPECT_EQ(missing.code, -32602);
  EXPECT_EQ(missing.text.rfind("collection-index-not-found: ", 0), 0u);
  EXPECT_EQ(activity().back().detail, "\tERR code=-32602");
}

// The collection-tree tools write a failed call's code after a tab; every
// other tool writes it bare.
TEST_F(CollectionTree, AFailedCallsActivityDetailIsTabbedForTheTreeToolsOnly) {
  seed_tree();
  number_tree();
  struct Case {
    const char* tool;
    const char* args;
    const char* detail;
  };
  const Case cases[] = {
      {"orvane_collection_tree", R"({"scope_index":"999"})", "\tERR code=-32602"},
      {"orvane_collection_stats", R"({"indexes":["999"]})", "\tERR code=-32602"},
      {"orvane_smart_query_get", R"({"index":"999"})", "\tERR code=-32602"},
      {"orvane_collection_delete_preview", R"({"indexes":["1"],"collection_ids":[20]})", "\tERR code=-32602"},
      {"orvane_collection_organize", R"({"ops":[]})", "\tERR code=-32602"},
      {"orvane_collection_rename", R"({"id":20,"new_name":"x"})", "ERR code=-32602"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    const std::size_t before = activity().size();
    auto got = call(c.tool, c.args);
    ASSERT_FALSE(got.ok) << got.text;
    ASSERT_EQ(activity().size(), before + 1);
    EXPECT_EQ(activity().back().detail, c.detail) << got.text;
    EXPECT_FALSE(activity().back().ok);
  }
}

TEST_F(CollectionTree, ANodeAddedAfterNumberingIsOmittedAndItsChildHasNoParentNumber) {
  seed_tree();
  number_tree();
  core_exec(
      db(),
      "INSERT INTO list_folders (id, uuid, name, parent_folder_id, sort_order, created_at) VALUES "
      "(4, 'fnew', 'New', NULL, 9, 0)");
  core_exec(db(), "UPDATE lists SET parent_folder_id = 4 WHERE id = 20");
  auto got = call("orvane_collection_tree");
  ASSERT_TRUE(got.ok) << got.text;
  EXPECT_EQ(got.reply["nodes_omitted"], 1);
  for (const auto& n : got.reply["nodes"]) {
    EXPECT_NE(n["name"], "New");
    if (n["name"] == "beta") {
      EXPECT_TRUE(n["parent_index"].is_null());
    }
  }
}

// No window has shown the badges yet: the first tool call numbers the trees
// as the window would, and every tool reads the same numbers from then on.
TEST_F(CollectionTree, WithoutAWindowEveryToolReadsTheSameNumbers) {
  seed_tree();
  registry->manage(op_index);  // switched on, never numbered
  auto tree = call("orvane_collection_tree");
  ASSERT_TRUE(tree.ok) << tree.text;
  std::string beta;
  for (const auto& n : tree.reply["nodes"])
    if (n["name"] == "beta") beta = n["index"];
  ASSERT_FALSE(beta.empty());
  EXPECT_EQ(beta, number_of("list#l20")) << "the badge the window shows when it opens";
  EXPECT_FALSE(host->payloads("op-index-changed").empty()) << "a window that is open is told";

  auto stats = call("orvane_collection_stats", R"({"indexes": [")" + beta + R"("]})");
  ASSERT_TRUE(stats.ok) << stats.text;
  auto preview = call("orvane_collection_delete_preview", R"({"indexes": [")" + beta + R"("]})");
  ASSERT_TRUE(preview.ok) << preview.text;
  EXPECT_EQ(preview.reply["collections"], 1);
}

TEST_F(CollectionTree, ANumberReadOffTheBadgesWorksInTheFirstCall) {
  seed_tree();
  // The numbers the window would show, worked out aside from the shared index.
  domain::change_events::OpIndexInner badges;
  ASSERT_TRUE(domain::change_events::rebuild_op_index(db(), badges));
  const auto& numbers = badges.numbering[static_cast<std::size_t>(domain::change_events::OpIndexTree::Collection)].numbers;
  const std::string beta = std::to_string(numbers.at("list#l20"));
  registry->manage(op_index);  // switched on, never numbered
  auto stats = call("orvane_collection_stats", R"({"indexes": [")" + beta + R"("]})");
  ASSERT_TRUE(stats.ok) << stats.text;
  EXPECT_EQ(stats.reply["collections"][0]["index"], beta) << stats.text;
}

TEST_F(CollectionTree, AnUnreadableTreeIsARefusal) {
  number_tree();
  core_exec(db(), "DROP TABLE list_items; ALTER TABLE list_folders RENAME TO list_folders_gone");
  auto unreadable = call("orvane_collection_tree");
  EXPECT_EQ(unreadable.code, -32602);
  EXPECT_EQ(unreadable.text.rfind("collection-read-failed: ", 0), 0u);
}

TEST_F(CollectionTree, CountsExactForCollectionsAndAtMostTwentySmartOnes) {
  core_exec(db(),
            "INSERT INTO lists (id, uuid, kind, name, sort_order, created_at, updated_at) VALUES "
            "(1, 'c1', 'collection', 'held', 0, 0, 0)");
  core_exec(db(),
            "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES "
            "(1, 1, 1, 0, 0), (1, 1, 2, 1, 0), (1, 2, 1, 2, 0)");
  for (int i = 0; i < 25; ++i) {
    core_exec(db(),
              "INSERT INTO lists (id, uuid, kind, name, query, sort_order, created_at, updated_at) "
              "VALUES (" +
                  std::to_string(100 + i) + ", 's" + std::to_string(i) + "', 'smart', 'smart " +
                  std::to_string(100 + i) + "', 'not a rule', " + std::to_string(1 + i) +
                  ", 0, 0)");
  }
  core_exec(db(),
            "INSERT INTO lists (id, uuid, kind, name, sort_order, created_at, updated_at) VALUES "
            "(2, 'c2', 'collection', '" +
                std::string(130, 'x') + "', 99, 0, 0)");
  number_tree();
  auto got = call("orvane_collection_tree", R"({"include_counts": true})");
  ASSERT_TRUE(got.ok) << got.text;
  const auto& nodes = got.reply["nodes"];
  ASSERT_EQ(nodes.size(), 27u);
  EXPECT_EQ(nodes[0]["item_count"], 3);
  EXPECT_FALSE(nodes[0].contains("count_status"));
  for (int i = 1; i <= 20; ++i) EXPECT_EQ(nodes[i]["count_status"], "evaluation_unavailable") << i;
  for (int i = 21; i <= 25; ++i) {
    EXPECT_TRUE(nodes[i]["item_count"].is_null());
    EXPECT_FALSE(nodes[i].contains("count_status")) << i;
  }
  EXPECT_EQ(got.reply["counts_omitted"], 5);
  EXPECT_EQ(nodes[26]["name"], std::string(120, 'x') + "…");
  EXPECT_EQ(nodes[26]["item_count"], 0);
}

// A tree larger than the assistant's client reads in one line comes in
// parts. Names full of quotes grow the most when the reply text travels as a
// JSON string.
class CollectionTreeInParts : public CollectionTree {
 protected:
  static constexpr int kCollections = 40000;
  void SetUp() override {
    CollectionTree::SetUp();
    // The program's log of collection changes, which says what changed between two parts.
    registry->manage(std::make_shared<domain::change_events::CollectionRevisions>());
    seed_parts();
  }
  void seed_parts() {
    core_exec(db(), "DELETE FROM lists");
    core_exec(db(),
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kCollections) +
                  ") INSERT INTO lists (id, uuid, kind, name, sort_order, created_at, updated_at) "
                  "SELECT 1000 + i, 'u' || i, 'collection', printf('%05d', i) || replace(hex(zeroblob(47)), '00', '\"x'), "
                  "i, 0, 0 FROM n");
    number_tree();
  }
  static std::string name_of(int i) {
    return (std::ostringstream() << std::setw(5) << std::setfill('0') << i).str() + [] {
      std::string tail;
      for (int k = 0; k < 47; ++k) tail += "\"x";
      return tail;
    }();
  }

  struct Reading {
    std::vector<std::string> names;  // of the parts kept, in order, as changed_nodes left them
    int parts = 0;
    int restarts = 0;  // replies that said the tree changed
    int told_changed = 0;  // nodes sent again in changed_nodes
    std::vector<json::Json> changed;  // their records
    std::uint32_t omitted = 0;  // the last reply's
  };
  // Reads the whole tree part by part as a client does: keeps each part,
  // puts the nodes a part says changed in place of those held, starts again
  // when a part says the tree changed; `between` runs after each part (given
  // its reply and its number).
  Reading read_in_parts(const std::function<void(const json::Json&, int)>& between,
                        const json::Json& scope = json::Json::object()) {
    constexpr std::size_t kClientLine = 10u << 20;
    Reading read;
    std::unordered_map<std::string, std::size_t> held;  // number → place in names
    json::Json args = scope;
    for (; read.parts < 20; ++read.parts) {
      auto got = call("orvane_collection_tree", args.dump());
      EXPECT_TRUE(got.ok) << got.text.substr(0, 300);
      if (!got.ok) return read;
      // The reply's text as it sits in the line: a JSON string.
      EXPECT_LT(json::Json(got.text).dump().size(), kClientLine - 4096) << "part " << read.parts;
      if (got.reply.value("tree_changed", false)) {
        ++read.restarts;
        read.names.clear();
        held.clear();
        EXPECT_FALSE(got.reply.contains("changed_nodes")) << "a fresh start names nothing as changed";
      }
      for (const auto& n : got.reply.value("changed_nodes", json::Json::array())) {
        ++read.told_changed;
        read.changed.push_back(n);
        const auto at = held.find(n["index"].get<std::string>());
        EXPECT_NE(at, held.end()) << "a node told changed that was never sent: " << n.dump();
        if (at != held.end()) read.names[at->second] = n["name"];
      }
      for (const auto& n : got.reply["nodes"]) {
        held[n["index"].get<std::string>()] = read.names.size();
        read.names.push_back(n["name"]);
      }
      read.omitted = got.reply["nodes_omitted"];
      if (!got.reply.contains("continue_after_index")) {
        EXPECT_FALSE(got.reply.contains("nodes_not_sent"));
        EXPECT_FALSE(got.reply.contains("tree_revision"));
        EXPECT_EQ(got.reply["total_nodes"], read.names.size()) << "the whole tree's, in the last part";
        break;
      }
      between(got.reply, read.parts);
      EXPECT_EQ(got.reply["continue_after_index"], got.reply["nodes"].back()["index"]);
      EXPECT_EQ(got.reply["nodes_not_sent"], got.reply["total_nodes"].get<std::size_t>() - read.names.size());
      args = scope;
      args["after_index"] = got.reply["continue_after_index"];
      args["tree_revision"] = got.reply["tree_revision"];
    }
    return read;
  }
  // `change` between the first part and the second only.
  Reading read_in_parts_changed_once(const std::function<void(const json::Json&)>& change) {
    return read_in_parts([&](const json::Json& part, int n) {
      if (n == 0) change(part);
    });
  }
  ToolCall organize(const json::Json& op) {
    return call("orvane_collection_organize", json::Json{{"ops", json::Json::array({op})}}.dump());
  }
};

TEST_F(CollectionTreeInParts, EachPartFitsTheClientsLineAndTheTreeComesWholeOnce) {
  auto read = read_in_parts([](const json::Json&, int) {});
  EXPECT_GE(read.parts, 1) << "the whole tree fitted one reply; the fixture no longer shows the limit";
  EXPECT_EQ(read.restarts, 0);
  ASSERT_EQ(read.names.size(), static_cast<std::size_t>(kCollections));
  for (int i = 0; i < kCollections; i += 997) EXPECT_EQ(read.names[i], name_of(i + 1));

  // A number that is in no part of this tree.
  auto first = call("orvane_collection_tree");
  ASSERT_TRUE(first.ok);
  auto unknown = call("orvane_collection_tree",
                      json::Json{{"after_index", "999999"}, {"tree_revision", first.reply["tree_revision"]}}.dump());
  EXPECT_EQ(unknown.code, -32602);
  EXPECT_EQ(unknown.text.rfind("collection-index-not-found: ", 0), 0u);
  // A continuation that does not say which tree it continues.
  auto unanchored = call("orvane_collection_tree", R"({"after_index": "5"})");
  EXPECT_EQ(unanchored.code, -32602);
  EXPECT_EQ(unanchored.text.rfind("collection-tree-revision-missing: ", 0), 0u) << unanchored.text;
}

// The tree changed in the app between two parts: the parts kept hold every
// collection of the tree as it is now, each once. A change that moves no
// node lets the reading go on, naming what changed among the nodes sent;
// one that adds, deletes or moves a node, or that the program cannot name,
// starts it again from a fresh beginning.
TEST_F(CollectionTreeInParts, AChangeBetweenPartsNeverSkipsOrRepeatsACollection) {
  struct Case {
    std::string name;
    std::function<void(const json::Json& first_part)> change;
    int restarts;
    std::size_t listed;                  // names the reading ends with
    std::optional<std::string> first, last;  // the tree's first and last name then
    int told_changed = 0;
  };
  const Case cases[] = {
      {"none", [](const json::Json&) {}, 0, kCollections, name_of(1), name_of(kCollections)},
      {"the last collection moved to the front",
       [this](const json::Json&) {
         auto got = organize({{"op", "move"}, {"target", number_of("list#u40000")}, {"position", 1}});
         ASSERT_EQ(got.reply["ok"], true) << got.text;
       },
       1, kCollections, name_of(kCollections), name_of(kCollections - 1)},
      {"the first collection moved to the end",
       [this](const json::Json&) {
         auto got = organize({{"op", "move"}, {"target", number_of("list#u1")}});
         ASSERT_EQ(got.reply["ok"], true) << got.text;
       },
       1, kCollections, name_of(2), name_of(1)},
      {"the part's last collection deleted",
       [this](const json::Json& part) {
         const std::string anchor = part["continue_after_index"];
         auto preview = call("orvane_collection_delete_preview", json::Json{{"indexes", {anchor}}}.dump());
         ASSERT_TRUE(preview.ok) << preview.text;
         auto got = organize({{"op", "delete"}, {"target", anchor}, {"confirm_token", preview.reply["confirm_token"]}});
         ASSERT_EQ(got.reply["ok"], true) << got.text;
       },
       1, kCollections - 1, name_of(1), name_of(kCollections)},
      {"a collection of the first part renamed",
       [this](const json::Json&) {
         auto got = organize({{"op", "rename"}, {"target", number_of("list#u2")}, {"new_name", "00002 renamed"}});
         ASSERT_EQ(got.reply["ok"], true) << got.text;
       },
       0, kCollections, name_of(1), name_of(kCollections), 1},
      {"a collection not yet sent renamed",
       [this](const json::Json&) {
         auto got = organize({{"op", "rename"}, {"target", number_of("list#u39999")}, {"new_name", "39999 renamed"}});
         ASSERT_EQ(got.reply["ok"], true) << got.text;
       },
       0, kCollections, name_of(1), name_of(kCollections)},
      // Written past the program's changes: its log cannot say which node that was.
      {"a collection of the first part renamed behind the program's back",
       [this](const json::Json&) {
         core_exec(db(), "UPDATE lists SET name = '00002 renamed' WHERE uuid = 'u2'");
         domain::change_events::broadcast_data_changed(app, {domain::change_events::DataDomain::Collections});
       },
       1, kCollections, name_of(1), name_of(kCollections)},
      // The change numbers it at once; a top-level collection of the same
      // sort order comes after the others.
      {"a collection added",
       [this](const json::Json&) {
         auto got = organize({{"op", "create_collection"}, {"ref", "n"}, {"name", "added"}, {"parent", nullptr}});
         ASSERT_EQ(got.reply["ok"], true) << got.text;
       },
       1, kCollections + 1, name_of(1), "added"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seed_parts();
    auto read = read_in_parts_changed_once(c.change);
    EXPECT_EQ(read.restarts, c.restarts);
    EXPECT_EQ(read.told_changed, c.told_changed);
    EXPECT_EQ(read.names.size(), c.listed);
    EXPECT_EQ(std::set<std::string>(read.names.begin(), read.names.end()).size(), read.names.size())
        << "a collection came twice";
    ASSERT_FALSE(read.names.empty());
    EXPECT_EQ(read.names.front(), c.first);
    EXPECT_EQ(read.names.back(), c.last);
    EXPECT_EQ(read.omitted, 0u);
    if (c.name.starts_with("a collection of the first part renamed")) {
      EXPECT_EQ(read.names[1], "00002 renamed");
    }
    if (c.name == "a collection not yet sent renamed") {
      EXPECT_EQ(read.names[kCollections - 2], "39999 renamed");
    }
  }
}

// A user tidying names while the assistant reads: one rename of a node
// already sent between every two parts, and the reading still ends, in as
// many parts as without them, with every name as it is now.
TEST_F(CollectionTreeInParts, ARenameBetweenEveryTwoPartsLetsTheReadingEnd) {
  const int parts = read_in_parts([](const json::Json&, int) {}).parts;
  int renamed = 0;
  auto read = read_in_parts([&](const json::Json& part, int) {
    const std::string sent = part["nodes"][0]["index"];
    auto got = organize({{"op", "rename"}, {"target", sent}, {"new_name", "renamed " + std::to_string(++renamed)}});
    ASSERT_EQ(got.reply["ok"], true) << got.text;
  });
  EXPECT_EQ(read.restarts, 0);
  EXPECT_EQ(read.parts, parts);
  EXPECT_EQ(read.told_changed, renamed);
  ASSERT_EQ(read.names.size(), static_cast<std::size_t>(kCollections));
  const auto current = call("orvane_collection_tree", R"({"scope_index": ")" + number_of("list#u1") + R"("})");
  ASSERT_TRUE(current.ok) << current.text;
  EXPECT_EQ(read.names[0], current.reply["nodes"][0]["name"]);
  EXPECT_EQ(read.names[0], "renamed 1");
}

// With counts, a node sent before whose items changed comes again with its
// count as it is now, though nothing about its place or name changed.
TEST_F(CollectionTreeInParts, ACountOfANodeSentBeforeIsToldAgainWhenItsItemsChange) {
  core_exec(db(), "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES (1001, 1, 1, 0, 0)");
  auto read = read_in_parts(
      [&](const json::Json& part, int n) {
        if (n != 0) return;
        EXPECT_EQ(part["nodes"][2]["item_count"], 0);
        auto got = organize({{"op", "merge"}, {"sources", {number_of("list#u1")}}, {"target", number_of("list#u3")}});
        ASSERT_EQ(got.reply["ok"], true) << got.text;
      },
      json::Json{{"include_counts", true}});
  EXPECT_EQ(read.restarts, 0);
  ASSERT_EQ(read.changed.size(), 1u);
  EXPECT_EQ(read.changed[0]["index"], number_of("list#u3"));
  EXPECT_EQ(read.changed[0]["item_count"], 1);
  EXPECT_EQ(read.names.size(), static_cast<std::size_t>(kCollections));
}

TEST_F(CollectionTree, ArgumentsThatDoNotDecode) {
  number_tree();
  for (const char* args :
       {R"({"include_counts": null})", R"({"include_counts": "yes"})", R"({"scope_index": 3})"}) {
    SCOPED_TRACE(args);
    auto got = call("orvane_collection_tree", args);
    EXPECT_EQ(got.code, -32602);
    EXPECT_EQ(got.text.rfind("failed to deserialize parameters: ", 0), 0u) << got.text;
  }
}

}  // namespace
}  // namespace orvane::mcp_tools::testing
