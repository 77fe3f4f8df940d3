/*
 * Checks how one organize op, given as JSON, is turned into a typed op or refused with an error
 * code. A helper takes the text through the strict JSON parser and the argument deserializer, and
 * parse_organize_op then makes the decision under test. The first test runs a table of op texts
 * and compares the refusals; the second looks inside accepted ops to see what they carry on to
 * planning. No tree, host or database takes part, so the refusals come from the op's own fields.
 */
#include "domain_organize/organize_ops.h"

#include <gtest/gtest.h>

namespace orvane::domain::organize {
namespace {

// EXPECT is used because the helper returns a value, and gtest's ASSERT macros compile only in
// functions returning void. Texts passed here must therefore be well-formed JSON whose fields have
// the right types; refusals by parse_organize_op are left to the callers.
OrganizeOpArgs args_of(const char* text) {
  auto value = search::parse_strict_json(text);
  EXPECT_TRUE(value);
  auto args = deserialize_organize_op_args(*value);
  EXPECT_TRUE(args) << args.error();
  return *args;
}

TEST(OrganizeOpParse, RefusesWithTheRightCode) {
  constexpr auto kInvalid = OrganizeErrorCode::InvalidArguments;
  struct Case {
    const char* name;
    const char* op;
    std::optional<OrganizeErrorCode> refused;  // nothing: parses
  };
  // Words differ in how strictly they are matched: op, match_mode and order must be in lower case,
  // though spaces around op and match_mode are dropped, while the system collection name is taken
  // in capitals too. A blank token counts as none and a blank order as ascending, but a ref of one
  // space passes at this step.
  const Case cases[] = {
      {"rename with spaces around", R"({"op": " rename ", "target": "1", "new_name": "x"})", std::nullopt},
      {"capital Rename", R"({"op": "Rename", "target": "1", "new_name": "x"})", kInvalid},
      {"unknown kind", R"({"op": "copy"})", kInvalid},
      {"rename without new_name", R"({"op": "rename", "target": "1"})", kInvalid},
      {"sort_items target and system", R"({"op": "sort_items", "target": "1", "system_collection": "scratch", "by": "title"})", kInvalid},
      {"sort_items on check", R"({"op": "sort_items", "system_collection": "check", "by": "title"})", OrganizeErrorCode::WrongKind},
      {"unknown system collection", R"({"op": "sort_items", "system_collection": "inbox", "by": "title"})", OrganizeErrorCode::NotFound},
      {"scratch in capitals", R"({"op": "sort_items", "system_collection": "SCRATCH", "by": "title"})", std::nullopt},
      {"scratch sort without by", R"({"op": "sort_items", "system_collection": "scratch"})", kInvalid},
      {"rename on scratch", R"({"op": "rename", "system_collection": "scratch", "new_name": "x"})", OrganizeErrorCode::WrongKind},
      {"delete without token", R"({"op": "delete", "target": "1"})", OrganizeErrorCode::TokenRequired},
      {"delete with blank token", R"({"op": "delete", "target": "1", "confirm_token": "   "})", OrganizeErrorCode::TokenRequired},
      {"delete without target", R"({"op": "delete", "confirm_token": "t"})", kInvalid},
      {"merge deleting without token", R"({"op": "merge", "sources": ["1"], "target": "2", "delete_sources": true})", OrganizeErrorCode::TokenRequired},
      {"merge as a copy", R"({"op": "merge", "sources": ["1"], "target": "2", "delete_sources": false})", std::nullopt},
      {"merge without sources", R"({"op": "merge", "target": "2"})", kInvalid},
      {"remove_matching with nothing", R"({"op": "remove_matching", "target": "1", "conditions": []})", kInvalid},
      {"keep_matching by ucs", R"({"op": "keep_matching", "target": "1", "ucs_tags": ["AMB"]})", std::nullopt},
      {"transfer conditions object", R"({"op": "transfer", "source": "1", "target": "2", "conditions": {}})", kInvalid},
      {"transfer match_mode ANY", R"({"op": "transfer", "source": "1", "target": "2", "match_mode": "ANY"})", kInvalid},
      {"transfer match_mode spaced", R"({"op": "transfer", "source": "1", "target": "2", "match_mode": " any "})", std::nullopt},
      {"transfer ucs_tag_mode odd", R"({"op": "transfer", "source": "1", "target": "2", "ucs_tag_mode": "some"})", kInvalid},
      {"transfer without source", R"({"op": "transfer", "target": "2"})", kInvalid},
      {"smart_update empty search_fields", R"({"op": "smart_update", "target": "1", "search_fields": {}})", kInvalid},
      {"smart_update one search field", R"({"op": "smart_update", "target": "1", "search_fields": {"folder_path": true}})", std::nullopt},
      {"smart_update conditions object", R"({"op": "smart_update", "target": "1", "conditions": {}})", kInvalid},
      {"smart_update without target", R"({"op": "smart_update", "keyword": "x"})", kInvalid},
      {"order DESC in capitals", R"({"op": "sort_children", "order": "DESC"})", kInvalid},
      {"order blank is ascending", R"({"op": "sort_children", "order": "  "})", std::nullopt},
      {"sort_items by unknown key", R"({"op": "sort_items", "target": "1", "by": "loudness"})", kInvalid},
      {"create without ref", R"({"op": "create_folder", "name": "x"})", kInvalid},
      {"create with blank ref passes here", R"({"op": "create_collection", "ref": " ", "name": "x"})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The index 7 is arbitrary but not zero, so a parser that left the rejection's index at a
    // default of 0 would fail the comparison below.
    auto got = parse_organize_op(args_of(c.op), 7);
    if (!c.refused) {
      EXPECT_TRUE(got) << organize_error_code_name(got.error().code);
    } else {
      // Ends the test if the op parsed, since an accepted result has no error to compare.
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), (OrganizeRejection{7, *c.refused}));
    }
  }
}

TEST(OrganizeOpParse, KeepsWhatThePlannerNeeds) {
  auto scratch = parse_organize_op(args_of(R"({"op": "sort_items", "system_collection": "scratch", "by": " rating ", "order": "desc"})"), 0);
  ASSERT_TRUE(scratch);
  const auto& sort = std::get<SortScratchOp>(*scratch);
  EXPECT_EQ(sort.key, ItemSortKey::Rating);
  EXPECT_TRUE(sort.descending);
  // A Scratch sort has a type of its own, SortScratchOp, yet still reports the kind name that was
  // written as op.
  EXPECT_EQ(organize_op_kind_name(*scratch), "sort_items");

  auto create = parse_organize_op(args_of(R"({"op": "create_collection", "ref": "new1", "name": "Rain", "parent": "$f"})"), 0);
  ASSERT_TRUE(create);
  EXPECT_EQ(organize_op_kind_name(*create), "create_collection");
  // The label stays as written, dollar sign included; one op parsed alone cannot know which labels
  // other ops create.
  EXPECT_EQ(std::get<CreateOp>(*create).parent, "$f");

  // A mode word with spaces is carried on trimmed.
  auto transfer = parse_organize_op(args_of(R"({"op": "transfer", "source": "1", "target": "2", "match_mode": " any ", "ucs_tag_mode": "all "})"), 0);
  ASSERT_TRUE(transfer);
  EXPECT_EQ(std::get<TransferOp>(*transfer).filter.match_mode, "any");
  EXPECT_EQ(std::get<TransferOp>(*transfer).filter.ucs_tag_mode, "all");
  // In a raw string the \t reaches the JSON parser as an escape and becomes a real tab, so this
  // covers the trimming of tabs as well as spaces.
  auto smart = parse_organize_op(args_of(R"({"op": "smart_update", "target": "1", "match_mode": "\tall "})"), 0);
  ASSERT_TRUE(smart);
  EXPECT_EQ(std::get<SmartUpdateOp>(*smart).match_mode, "all");
}

}  // namespace
}  // namespace orvane::domain::organize
