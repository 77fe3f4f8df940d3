// The option and name rules of the tree verbs, without a database.
#include "cli_tree/tree_rules.h"

#include <gtest/gtest.h>

#include <fstream>

#include "cli_tree/tree_change.h"
#include "database/connection.h"
#include "domain_mutation/mut_error.h"
#include "test_support/temp_dir.h"
#include "test_support/zeroed_page.h"

namespace orvane::cli::tree {
namespace {

// An option can hold several values, so even a single one is wrapped in a list.
OptionMap with(std::string name, std::string value) { return OptionMap{{std::move(name), {std::move(value)}}}; }

TEST(TreeRules, NamesAreTrimmedAndMustNotBeEmpty) {
  // Trimming also covers the ideographic space U+3000, not just ASCII blanks.
  auto trimmed = read_name_option(with("name", " \t Delivery\u3000"));
  ASSERT_TRUE(trimmed);
  // The first star opens the result, the second the optional inside it.
  EXPECT_EQ(**trimmed, "Delivery");
  auto empty = read_name_option(with("name", "  \u3000 "));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().code, "badArgs");
  EXPECT_EQ(empty.error().message, "--name needs a name (not empty)");
  EXPECT_FALSE(empty.error().hint);
  // Leaving --name out succeeds with no value, whereas a blank name is an error. Callers can
  // therefore tell "not given" from "given but empty".
  auto absent = read_name_option({});
  ASSERT_TRUE(absent);
  EXPECT_FALSE(*absent);
}

TEST(TreeRules, TagNamesCannotHoldTheSeparator) {
  auto refused = read_tag_name_option(with("name", "Delivery/Approved"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "a tag name cannot contain \"/\": Delivery/Approved");
  ASSERT_TRUE(refused.error().hint);
  // The same name passes here: the slash is reserved just for tags, whose paths are built with it,
  // as in A/A1.
  auto folder = read_name_option(with("name", "Delivery/Approved"));
  ASSERT_TRUE(folder) << "folders may hold a slash";
}

TEST(TreeRules, PositionsFromOneToTheLargestUnsignedValue) {
  struct Case {
    const char* value;
    std::optional<std::uint32_t> want;
  };
  // Accepted values run from 1 to 4294967295, the largest 32-bit unsigned number. One more is
  // refused instead of wrapping round to 0. A plus sign is allowed if digits follow, but a leading
  // space is not trimmed as it would be in a name.
  const Case cases[] = {{"1", 1},      {"+2", 2},         {"4294967295", 4294967295u}, {"0", {}},  {"-1", {}},
                        {"1.5", {}},   {"", {}},          {" 3", {}},                  {"4294967296", {}},
                        {"99999999999", {}}, {"+", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto got = read_position_option(with("position", c.value), "position");
    if (c.want) {
      ASSERT_TRUE(got);
      EXPECT_EQ(**got, *c.want);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message, std::string("--position expects a position from 1 (1 = first), got: ") + c.value);
    }
  }
}

TEST(TreeRules, NamesCompareByCaseFoldAndNormalForm) {
  // The key ignores surrounding blanks as well as case.
  EXPECT_EQ(name_key("Delivery"), name_key(" delivery "));
  EXPECT_EQ(name_key("STRASSE"), name_key("stra\u00dfe")) << "full folding";
  EXPECT_EQ(name_key("Caf\u00e9"), name_key("CAFE\u0301")) << "composed and decomposed are one name";
  EXPECT_NE(name_key("Take 2"), name_key("Take 3"));

  // Two siblings already share a key, Mood and MOOD. Both are returned, in sibling order, so an
  // error can list each candidate.
  const std::vector<SiblingRow> siblings{{"u1", 1, "Mood"}, {"u2", 2, "Calm"}, {"u3", 3, "MOOD"}};
  auto clashes = name_clashes(siblings, "mood");
  ASSERT_EQ(clashes.size(), 2u);
  EXPECT_EQ(clashes[0].id, 1u);
  EXPECT_EQ(clashes[1].name, "MOOD");
  // Without leaving out its own id, changing just the case of a name, Calm to CALM, would be
  // refused.
  EXPECT_TRUE(name_clashes_except({{"u2", 2, "Calm"}}, 2, "CALM").empty()) << "a node never clashes with itself";
}

TEST(TreeRules, SharedErrorsKeepTheirWords) {
  auto taken = name_taken_error("colfolder", "Delivery", {{7, "delivery"}});
  EXPECT_EQ(taken.code, "nameTaken");
  EXPECT_EQ(taken.message, "a colfolder named \"Delivery\" already exists");
  EXPECT_EQ(taken.details->dump(), R"({"candidates":[{"id":7,"kind":"colfolder","name":"delivery"}]})");
  // The second number is the last position allowed, so it is part of the range.
  EXPECT_EQ(position_out_of_range_error("position", 5, 4).message, "--position 5 is out of range: it can be 1 to 4");
  EXPECT_EQ(wrong_kind_error("--parent", "a tag (tag:<path> or tag:#<id>)", "collection").message,
            "--parent takes a tag (tag:<path> or tag:#<id>), got a collection reference");
  auto both = check_parent_or_top(OptionMap{{"parent", {"colfolder:A"}}, {"top", {"collections"}}});
  ASSERT_TRUE(both);
  EXPECT_EQ(both->message, "give either --parent or --top, not both");
  EXPECT_FALSE(tree_from_top_value("tags"));
  EXPECT_EQ(tree_from_top_value("tags").error().message, "--top takes collections or libraries, got: tags");
  // The raw database text must not reach the user through this message.
  auto internal = tree_read_error("SQLITE_BUSY: database is locked");
  EXPECT_EQ(internal.message, "internal error while reading the tree") << "the reason stays in the log";
}

TEST(TreeRules, ResultObjectNeverCountsBelowZero) {
  // 1 matched minus 3 changed would be -2, so "unchanged" stops at 0.
  auto result = tree_result_json(1, 3, {SortedJson{{"from", "a"}, {"to", "a (1)"}}}, true);
  EXPECT_EQ(result.dump(),
            R"x({"auto_detached":0,"changed":3,"dry_run":true,"failed":[],"matched":1,"renamed":[{"from":"a","to":"a (1)"}],)x"
            R"x("unchanged":0,"undo_available":false})x");
  SortedJson target{{"matched", 1}};
  // An existing key is overwritten, not added up: matched goes from 1 to 2. The next call passes
  // an array, which has no fields to merge and leaves the target alone.
  merge_result_fields(target, SortedJson{{"matched", 2}});
  merge_result_fields(target, SortedJson::array({1}));
  EXPECT_EQ(target.dump(), R"({"matched":2})");
  // The usual text form of a UUID: 32 hex digits and 4 hyphens.
  EXPECT_EQ(new_node_uuid().size(), 36u);
}

// What SQLite says of a core.db one of whose tables has its root page zeroed.
std::string damaged_core_read() {
  orvane::testing::TempDir tmp;
  namespace dbs = infra::database;
  const auto file = tmp / "core.db";
  {
    // This connection ends with the inner block, before the page in the file is overwritten; the
    // read below uses a new one.
    auto c = dbs::Connection::open(file, dbs::OpenFlags::kCreate);
    EXPECT_TRUE(c);
    EXPECT_TRUE(c->execute_batch("CREATE TABLE pad (x); CREATE TABLE lists (id INTEGER PRIMARY KEY, name TEXT); "
                                 "INSERT INTO lists (name) VALUES ('a'), ('b')"));
  }
  orvane::testing::zero_root_page(file, "lists");
  auto c = dbs::Connection::open(file, dbs::OpenFlags::kNoCreate);
  EXPECT_TRUE(c);
  // Counting a column makes SQLite read the table itself and so reach the zeroed page.
  auto read = c->query_i64("SELECT COUNT(name) FROM lists");
  EXPECT_FALSE(read);
  // If the read succeeds after all, the empty text makes the caller's search for "(core.db)" fail.
  return read ? std::string() : read.error().display();
}

// A damaged core.db met after the start is named and called damaged, on the
// reading road and the changing one, never passed off as an internal fault.
TEST(TreeRules, ADamagedCoreDbIsNamedAndCalledDamaged) {
  const std::string detail = damaged_core_read();
  // The checks below all work on this text, so the test stops here if the file is not named in it.
  ASSERT_NE(detail.find("(core.db)"), std::string::npos) << detail;
  auto read = damaged_database_error("the collection counts", detail);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->code, "damaged");
  // rfind with position 0 tests for a prefix. The rest of the message, in the parentheses, is left
  // open because it carries the detail.
  EXPECT_EQ(read->message.rfind("core.db in Orvane's data folder is damaged, so the collection counts could not be read (", 0), 0u)
      << read->message;
  EXPECT_EQ(tree_read_error(detail).code, "damaged");
  const CmdError changed = mut_error_to_cmd_error(domain::mutation::mut_internal_error("create failed", detail));
  EXPECT_EQ(changed.code, "damaged");
  EXPECT_EQ(changed.message, domain::mutation::kCoreDamaged);
  // Another failure stays what it was.
  EXPECT_FALSE(damaged_database_error("the collection counts", "disk I/O error"));
  EXPECT_EQ(tree_read_error("disk I/O error").code, "internal");
}

}  // namespace
}  // namespace orvane::cli::tree
