/*
 * Checks the planner, which takes a batch of parsed ops and works out the steps to run or the
 * first op to refuse. A small tree held in memory takes the place of the stored one, and a fake
 * host and evaluator supply tokens, time and filter results. Planning changes the tree it is given
 * as it goes, so later ops in a batch see what earlier ones did, and a tree that has been planned
 * on is no longer the starting tree. The tests read the refusal, the steps or the changed tree.
 */
#include "domain_organize/organize_plan.h"

#include <gtest/gtest.h>

#include "fake_host.h"

namespace orvane::domain::organize {
namespace {

using testing::FakeEvaluator;
using testing::FakeHost;
using Code = OrganizeErrorCode;

// Folders F1 (number "1") > F2 ("2"); F3 ("3") at top; collections C4 ("4")
// in F1 with items, C5 ("5") at top, locked L6 ("6"), smart S7 ("7").
struct Tree {
  ShadowTree tree;
  // Leads from the number an op writes, such as 4, to the key of its node. add fills this map and
  // the tree together; a node put straight into the tree could not be named by a number.
  RefNumberMap numbers;

  Tree() {
    folder("1", "F1", std::nullopt);
    folder("2", "F2", key("1"));
    folder("3", "F3", std::nullopt);
    collection("4", "Rain", key("1"), NodeClass::Collection, {{1, 1}, {1, 2}, {9, 3}});
    collection("5", "Wind", std::nullopt, NodeClass::Collection, {});
    // The helper returns a reference to the node held in the tree, not to a copy, so setting the
    // flag afterwards still locks the stored node.
    auto& locked = collection("6", "Locked", std::nullopt, NodeClass::Collection, {});
    locked.locked = true;
    collection("7", "Smart", std::nullopt, NodeClass::Smart, {});
  }
  // Number 4 becomes the uuid u4. The token sets in the tests spell these uuids out by hand, so a
  // change of the prefix must be made there as well.
  static NodeKey key(const std::string& number) { return StoredNode{"u" + number}; }
  ShadowNode& folder(const std::string& number, const std::string& name, std::optional<NodeKey> parent) {
    return add(number, name, std::move(parent), NodeClass::Folder, {});
  }
  ShadowNode& collection(const std::string& number, const std::string& name, std::optional<NodeKey> parent,
                         NodeClass kind, std::vector<ItemKey> items) {
    return add(number, name, std::move(parent), kind, std::move(items));
  }
  // The number serves three purposes: the name ops use, the uuid behind the key, and the database
  // id. It has to be plain digits, because std::stoi throws on text that does not begin with a
  // number.
  ShadowNode& add(const std::string& number, const std::string& name, std::optional<NodeKey> parent, NodeClass kind,
                  std::vector<ItemKey> items) {
    ShadowNode node;
    node.key = key(number);
    node.name = name;
    node.parent = std::move(parent);
    node.kind = kind;
    node.db_id = std::stoi(number);
    // Copied rather than moved, because the next line still reads items to fill the set. The list
    // keeps the order and the set holds the same keys, so both must come from the same source.
    node.items = items;
    node.item_set.insert(items.begin(), items.end());
    tree.insert(node);
    numbers.emplace(number, node.key);
    // Looks the node up again so that callers get the one in the tree; the local node is gone once
    // this returns.
    return *tree.find(node.key);
  }
};

// Parses each op at its own index. The ops must all parse here, so the refusals seen in the tests
// below come from the planner and not from the parser.
std::vector<OrganizeOp> parse_all(const std::string& ops_json) {
  auto args = parse_organize_args(R"({"ops": )" + ops_json + "}");
  EXPECT_TRUE(args) << args.error();
  std::vector<OrganizeOp> ops;
  for (std::size_t i = 0; i < args->ops.size(); ++i) {
    auto op = parse_organize_op(args->ops[i], i);
    EXPECT_TRUE(op) << "op " << i;
    ops.push_back(*op);
  }
  return ops;
}

// The tree is passed by reference and changed by planning, so a second call on the same tree
// starts from where the first one left it.
Result<OrganizePlan, OrganizeRejection> plan(Tree& t, FakeHost& host, const std::string& ops_json) {
  FakeEvaluator evaluator;
  // Gives the smart collection, whose database id is 7, the members 1:1 and 2:5; its node in the
  // tree has an empty item list.
  evaluator.smart[7] = {{1, 1}, {2, 5}};
  return plan_organize(host, evaluator, t.tree, t.numbers, parse_all(ops_json));
}

// Cycle checks use the tree as changed so far. In the case with three ops, A is made in F3 and F1
// is moved into A, so F2 now lies below F3; moving F3 into F2 would close the loop, and op 2 is
// refused.
TEST(OrganizePlan, RefusesTheFirstBadOpWithItsCode) {
  // One character over the longest name that passes. The 200-character case below also has a space
  // on each side, so the length is counted after trimming.
  const std::string long_name(201, 'n');
  struct Case {
    const char* name;
    std::string ops;
    // Index of the op at fault, counted from 0, with its code; nothing means that the whole batch
    // is planned.
    std::optional<OrganizeRejection> refused;
  };
  // Several cases fix the order of checks. A create with a blank name is NotFound when parent 99
  // does not exist but InvalidName when parent 5 is a collection, so the parent is looked up
  // first, then the name is checked, then the parent's kind. A token must cover exactly the
  // targets deleted with it across the batch: pair holds folders 1 and 3, so deleting both passes,
  // while adding 5 is refused at op 0, before the extra delete is reached.
  const Case cases[] = {
      {"label used by its own create", R"([{"op": "create_folder", "ref": "new1", "name": "A", "parent": "$new1"}])",
       OrganizeRejection{0, Code::InvalidRef}},
      {"label used before its create", R"([{"op": "rename", "target": "$new1", "new_name": "x"},
         {"op": "create_folder", "ref": "new1", "name": "A"}])", OrganizeRejection{0, Code::InvalidRef}},
      {"label used after its create", R"([{"op": "create_folder", "ref": "new1", "name": "A"},
         {"op": "create_collection", "ref": "c", "name": "B", "parent": "$new1"}])", std::nullopt},
      {"label is case-sensitive", R"([{"op": "create_folder", "ref": "new1", "name": "A"},
         {"op": "rename", "target": "$NEW1", "new_name": "x"}])", OrganizeRejection{1, Code::InvalidRef}},
      {"number not found", R"([{"op": "rename", "target": "99", "new_name": "x"}])", OrganizeRejection{0, Code::NotFound}},
      {"renamed after delete", R"([{"op": "delete", "target": "5", "confirm_token": "t5"},
         {"op": "rename", "target": "5", "new_name": "x"}])", OrganizeRejection{1, Code::NotFound}},
      {"rename locked", R"([{"op": "rename", "target": "6", "new_name": "x"}])", OrganizeRejection{0, Code::Locked}},
      {"move locked is allowed", R"([{"op": "move", "target": "6", "new_parent": "3"}])", std::nullopt},
      {"blank name", R"([{"op": "rename", "target": "5", "new_name": "   "}])", OrganizeRejection{0, Code::InvalidName}},
      {"200 characters", R"([{"op": "rename", "target": "5", "new_name": " )" + std::string(200, 'n') + R"( "}])",
       std::nullopt},
      {"201 characters", R"([{"op": "rename", "target": "5", "new_name": ")" + long_name + R"("}])",
       OrganizeRejection{0, Code::InvalidName}},
      {"move into itself", R"([{"op": "move", "target": "1", "new_parent": "1"}])", OrganizeRejection{0, Code::Cycle}},
      {"move into its child", R"([{"op": "move", "target": "1", "new_parent": "2"}])", OrganizeRejection{0, Code::Cycle}},
      {"cycle through a subtree built earlier", R"([{"op": "create_folder", "ref": "a", "name": "A", "parent": "3"},
         {"op": "move", "target": "1", "new_parent": "$a"}, {"op": "move", "target": "3", "new_parent": "2"}])",
       OrganizeRejection{2, Code::Cycle}},
      {"move under a collection", R"([{"op": "move", "target": "5", "new_parent": "4"}])",
       OrganizeRejection{0, Code::WrongKind}},
      {"create inside a smart collection", R"([{"op": "create_folder", "ref": "a", "name": "A", "parent": "7"}])",
       OrganizeRejection{0, Code::WrongKind}},
      {"bad name before missing parent", R"([{"op": "create_folder", "ref": "a", "name": " ", "parent": "99"}])",
       OrganizeRejection{0, Code::NotFound}},
      {"bad name before wrong-kind parent", R"([{"op": "create_folder", "ref": "a", "name": " ", "parent": "5"}])",
       OrganizeRejection{0, Code::InvalidName}},
      {"delete made in the batch", R"([{"op": "create_collection", "ref": "a", "name": "A"},
         {"op": "delete", "target": "$a", "confirm_token": "t5"}])", OrganizeRejection{1, Code::TokenRequired}},
      {"delete locked", R"([{"op": "delete", "target": "6", "confirm_token": "t6"}])", OrganizeRejection{0, Code::Locked}},
      {"token for another set", R"([{"op": "delete", "target": "4", "confirm_token": "t5"}])",
       OrganizeRejection{0, Code::TokenMismatch}},
      {"token of an old preview", R"([{"op": "rename", "target": "5", "new_name": "x"},
         {"op": "delete", "target": "3", "confirm_token": "old"}])", OrganizeRejection{1, Code::TokenMismatch}},
      {"two deletes make up the set", R"([{"op": "delete", "target": "1", "confirm_token": "pair"},
         {"op": "delete", "target": "3", "confirm_token": "pair"}])", std::nullopt},
      {"one target too many for the set", R"([{"op": "delete", "target": "1", "confirm_token": "pair"},
         {"op": "delete", "target": "3", "confirm_token": "pair"}, {"op": "delete", "target": "5", "confirm_token": "pair"}])",
       OrganizeRejection{0, Code::TokenMismatch}},
      {"sort children of a collection", R"([{"op": "sort_children", "parent": "5"}])", OrganizeRejection{0, Code::WrongKind}},
      {"transfer from a folder", R"([{"op": "transfer", "source": "1", "target": "5"}])", OrganizeRejection{0, Code::WrongKind}},
      {"transfer into a smart collection", R"([{"op": "transfer", "source": "4", "target": "7"}])",
       OrganizeRejection{0, Code::WrongKind}},
      {"transfer into a locked one", R"([{"op": "transfer", "source": "4", "target": "6"}])",
       OrganizeRejection{0, Code::Locked}},
      {"transfer with an unknown ucs tag", R"([{"op": "transfer", "source": "4", "target": "5", "ucs_tags": ["UNKNOWN"]}])",
       OrganizeRejection{0, Code::UcsTagUnknown}},
      {"merge deleting a source made here", R"([{"op": "create_collection", "ref": "a", "name": "A"},
         {"op": "merge", "sources": ["$a"], "target": "5", "delete_sources": true, "confirm_token": "t5"}])",
       OrganizeRejection{1, Code::TokenRequired}},
      {"merge deleting a source twice", R"([{"op": "merge", "sources": ["4", "4"], "target": "5", "delete_sources": true, "confirm_token": "t4"}])",
       OrganizeRejection{0, Code::NotFound}},
      {"merge deleting a locked source", R"([{"op": "merge", "sources": ["6"], "target": "5", "delete_sources": true, "confirm_token": "t6"}])",
       OrganizeRejection{0, Code::Locked}},
      {"merge deleting with its token", R"([{"op": "merge", "sources": ["4"], "target": "5", "delete_sources": true, "confirm_token": "t4"}])",
       std::nullopt},
      {"sort a smart collection's items", R"([{"op": "sort_items", "target": "7", "by": "title"}])",
       OrganizeRejection{0, Code::WrongKind}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tree and host for each case, since planning changes the tree and the next case expects
    // the starting one.
    Tree t;
    FakeHost host;
    host.tokens.issue("t4", {{"u4", "collection"}});
    host.tokens.issue("t5", {{"u5", "collection"}});
    host.tokens.issue("t6", {{"u6", "collection"}});
    host.tokens.issue("pair", {{"u1", "folder"}, {"u3", "folder"}});
    host.tokens.issue("old", {{"u3", "folder"}});
    // The clock is moved by 300 and then 301 seconds, which leaves old and t6 601 seconds old. t4,
    // t5 and pair are issued again afterwards and are new when the batch is planned. The set of
    // old matches its delete exactly, so age alone gets it refused; t6 has the same age, yet both
    // its cases expect Locked, so the lock is checked before the token.
    host.now += std::chrono::seconds(300);
    host.tokens.issue("fresh", {});
    host.now += std::chrono::seconds(301);  // "old" is now 601 s old; the others 301 s
    host.tokens.issue("t4", {{"u4", "collection"}});
    host.tokens.issue("t5", {{"u5", "collection"}});
    host.tokens.issue("pair", {{"u1", "folder"}, {"u3", "folder"}});
    auto got = plan(t, host, c.ops);
    if (c.refused) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), *c.refused) << organize_error_code_name(got.error().code);
    } else {
      EXPECT_TRUE(got) << organize_error_code_name(got.error().code) << " at " << got.error().op_index;
    }
  }
}

// Positions count from 1 and may go one past the last sibling of the same class. F3 has three
// folders, so a folder coming from elsewhere may take 1 to 4; its two collections, one of them
// smart, allow 1 to 3. The total of five children widens neither range.
TEST(OrganizePlan, MovePositionsCountTheTargetsOwnClass) {
  // F3 gets three folders and two collections; then positions are checked.
  struct Case {
    const char* name;
    const char* target;
    std::uint32_t position;
    bool ok;
  };
  const Case cases[] = {
      {"folder at 1", "1", 1, true},          {"folder at 4 (after the last)", "1", 4, true},
      {"folder at 0", "1", 0, false},         {"folder at 5", "1", 5, false},
      {"collection at 3", "5", 3, true},      {"collection at 4", "5", 4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    // Makes folders 100, 110 and 120; the numbers must not repeat those of the starting tree or
    // the 200 and 201 below.
    for (int i = 0; i < 3; ++i) t.folder("1" + std::to_string(i) + "0", "sub" + std::to_string(i), Tree::key("3"));
    t.collection("200", "x", Tree::key("3"), NodeClass::Collection, {});
    t.collection("201", "y", Tree::key("3"), NodeClass::Smart, {});
    FakeHost host;
    auto got = plan(t, host, std::string(R"([{"op": "move", "target": ")") + c.target +
                                  R"(", "new_parent": "3", "position": )" + std::to_string(c.position) + "}]");
    // Ends the test on a mismatch, so the branches below do not read a step from a refusal or an
    // error from a plan.
    ASSERT_EQ(bool(got), c.ok);
    if (c.ok) {
      // The op counts from 1 and the action from 0, so a requested 3 is planned as 2.
      EXPECT_EQ(std::get<MoveAction>(got->steps[0].action).position, std::int32_t(c.position) - 1);
    } else {
      EXPECT_EQ(got.error().code, Code::PositionOutOfRange);
    }
  }
  // Within its own folder of two collections: positions 1 and 2.
  Tree t;
  t.collection("300", "other", Tree::key("1"), NodeClass::Collection, {});
  FakeHost host;
  EXPECT_TRUE(plan(t, host, R"([{"op": "move", "target": "4", "new_parent": "1", "position": 2}])"));
  Tree t2;
  t2.collection("300", "other", Tree::key("1"), NodeClass::Collection, {});
  // Rain already stands in F1, so it does not add a place: two collections give two positions, and
  // 3 is out of range. A second tree is used because the first has already been planned on.
  EXPECT_FALSE(plan(t2, host, R"([{"op": "move", "target": "4", "new_parent": "1", "position": 3}])"));
}

// Names are compared without regard to case but keep the spelling asked for. Rain exists, so rain
// becomes rain (1); RAIN then meets both and becomes RAIN (2). Folders clash with siblings alone:
// sub is free in F1, but in F3 it meets Sub and becomes sub (1), and the folder moved there last
// finds both taken and becomes sub (2).
TEST(OrganizePlan, NamesAreMadeUnique) {
  Tree t;
  t.folder("50", "Sub", Tree::key("3"));
  FakeHost host;
  auto got = plan(t, host, R"([
    {"op": "create_collection", "ref": "a", "name": "rain", "parent": "3"},
    {"op": "create_collection", "ref": "b", "name": "RAIN"},
    {"op": "create_folder", "ref": "c", "name": "sub", "parent": "1"},
    {"op": "create_folder", "ref": "d", "name": "sub", "parent": "3"},
    {"op": "rename", "target": "5", "new_name": "Wind"},
    {"op": "move", "target": "$c", "new_parent": "3"}])");
  ASSERT_TRUE(got);
  // Each of the six ops yields one step, so a step has the index of its op. Only steps 0 to 3 are
  // creates; std::get throws std::bad_variant_access for the others.
  auto name = [&](std::size_t i) { return std::get<CreateAction>(got->steps[i].action).applied_name; };
  EXPECT_EQ(name(0), "rain (1)");  // collections clash across the whole tree
  EXPECT_EQ(name(1), "RAIN (2)");
  EXPECT_EQ(name(2), "sub");        // only sibling folders count
  EXPECT_EQ(name(3), "sub (1)");
  EXPECT_EQ(std::get<RenameAction>(got->steps[4].action).applied_name, "Wind");  // its own name is kept
  const auto& move = std::get<MoveAction>(got->steps[5].action);
  EXPECT_EQ(move.applied_name, "sub (2)");
}

TEST(OrganizePlan, DeleteLiftsChildrenAndTheyStayAddressable) {
  Tree t;
  FakeHost host;
  host.tokens.issue("t1", {{"u1", "folder"}});
  // Deleting F1 does not delete F2 and Rain: both rise to F1's own parent, here the top level. F2
  // can still be named by its number in the next op, and sort_children without a parent works on
  // the top level.
  auto got = plan(t, host, R"([{"op": "delete", "target": "1", "confirm_token": "t1"},
                              {"op": "move", "target": "2", "new_parent": "3"},
                              {"op": "sort_children"}])");
  ASSERT_TRUE(got) << organize_error_code_name(got.error().code);
  EXPECT_EQ(t.tree.find(Tree::key("4"))->parent, std::nullopt);  // Rain moved up to the top
  EXPECT_EQ(t.tree.find(Tree::key("2"))->parent, Tree::key("3"));
  // Top level after: F3, Rain, Wind, Locked, Smart.
  EXPECT_EQ(std::get<SortChildrenAction>(got->steps[2].action).child_count, 5u);
  // One token was used in the batch, so one confirmation is handed on with the plan.
  ASSERT_EQ(got->confirmations.size(), 1u);
  EXPECT_TRUE(host.tokens.holds("t1"));  // checked, not spent
}

TEST(OrganizePlan, ItemLimitAndCounts) {
  // The library id controls the overlap: new items are in library 2 and cannot be in the target,
  // while old ones repeat the target's first keys 1:0, 1:1 and so on. offered_old must not exceed
  // existing, or the surplus would count as new.
  auto with_items = [](std::size_t existing, std::size_t offered_new, std::size_t offered_old) {
    Tree t;
    std::vector<ItemKey> target, source;
    for (std::size_t i = 0; i < existing; ++i) target.push_back({1, static_cast<std::int32_t>(i)});
    for (std::size_t i = 0; i < offered_new; ++i) source.push_back({2, static_cast<std::int32_t>(i)});
    for (std::size_t i = 0; i < offered_old; ++i) source.push_back({1, static_cast<std::int32_t>(i)});
    t.collection("100", "T", std::nullopt, NodeClass::Collection, target);
    t.collection("101", "S", std::nullopt, NodeClass::Collection, source);
    FakeHost host;
    return plan(t, host, R"([{"op": "transfer", "source": "101", "target": "100"}])");
  };
  struct Case {
    const char* name;
    std::size_t existing, fresh, old;
    bool ok;
  };
  // The limit is 20000 members after the add, with duplicates left out. In the third case five
  // items are offered to 19998, but three are already there, so the result is exactly 20000; five
  // new ones would make 20003.
  const Case cases[] = {
      {"19990 + 10 passes", 19990, 10, 0, true},
      {"19990 + 11 fails", 19990, 11, 0, false},
      {"19998 + 2 new + 3 present passes", 19998, 2, 3, true},
      {"19998 + 5 new fails", 19998, 5, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = with_items(c.existing, c.fresh, c.old);
    ASSERT_EQ(bool(got), c.ok);
    if (!c.ok) {
      EXPECT_EQ(got.error().code, Code::TooManyItems);
      // A refusal has no steps to look at.
      continue;
    }
    const auto& add = std::get<AddItemsAction>(got->steps[0].action);
    EXPECT_EQ(add.added.size(), c.fresh);
    // matched counts what was offered, whether or not it was added: in the third case 5, made up
    // of 2 added and 3 skipped.
    EXPECT_EQ(add.matched, c.fresh + c.old);
    EXPECT_EQ(add.skipped_duplicates, c.old);
  }
}

// Follows collection n through the batch: it starts empty, takes 1:1 and 1:2 through the filter,
// then 9:3, loses 9:3 to keep_matching, and takes 2:5 from the smart collection, which offers 1:1
// as well. The sort at the end must see 1:1, 1:2 and 2:5, so each op has to work on the planned
// members.
TEST(OrganizePlan, ItemOpsSeeEarlierOps) {
  Tree t;
  FakeHost host;
  host.tokens.issue("t4", {{"u4", "collection"}});
  auto got = plan(t, host, R"([
    {"op": "create_collection", "ref": "n", "name": "New"},
    {"op": "transfer", "source": "4", "target": "$n", "conditions": [{"field": "x"}]},
    {"op": "transfer", "source": "4", "target": "$n"},
    {"op": "keep_matching", "target": "$n", "ucs_tags": ["AMB"]},
    {"op": "transfer", "source": "7", "target": "$n"},
    {"op": "merge", "sources": ["4"], "target": "5", "delete_sources": true, "confirm_token": "t4"},
    {"op": "sort_items", "target": "$n", "by": "title"}])");
  ASSERT_TRUE(got) << organize_error_code_name(got.error().code) << " at " << got.error().op_index;
  const auto& filtered = std::get<AddItemsAction>(got->steps[1].action);
  EXPECT_EQ(filtered.added, (std::vector<ItemKey>{{1, 1}, {1, 2}}));  // 9:3 is not in the index
  const auto& all = std::get<AddItemsAction>(got->steps[2].action);
  EXPECT_EQ(all.added, (std::vector<ItemKey>{{9, 3}}));
  // 1:1 and 1:2 came in with the filtered transfer, so offering Rain's three items again adds one
  // and skips two.
  EXPECT_EQ(all.skipped_duplicates, 2u);
  const auto& kept = std::get<RemoveItemsAction>(got->steps[3].action);
  // keep_matching is planned as a removal of what does not match, while matched counts the two
  // items that stay.
  EXPECT_EQ(kept.removed, (std::vector<ItemKey>{{9, 3}}));
  EXPECT_EQ(kept.matched, 2u);
  const auto& smart = std::get<AddItemsAction>(got->steps[4].action);
  EXPECT_EQ(smart.added, (std::vector<ItemKey>{{2, 5}}));
  // merge: one AddItems then one Delete, only the first marked first.
  EXPECT_TRUE(std::holds_alternative<AddItemsAction>(got->steps[5].action));
  EXPECT_TRUE(std::holds_alternative<DeleteAction>(got->steps[6].action));
  EXPECT_TRUE(got->steps[5].first_of_op);
  EXPECT_FALSE(got->steps[6].first_of_op);
  // Step 7 belongs to op 6, because the merge took two steps.
  EXPECT_EQ(std::get<SortItemsAction>(got->steps[7].action).items,
            (std::vector<ItemKey>{{1, 1}, {1, 2}, {2, 5}}));
}

}  // namespace
}  // namespace orvane::domain::organize
