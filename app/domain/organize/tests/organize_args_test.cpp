/*
 * Checks how the JSON of an organize call is read into typed ops: wrong types, widths and
 * duplicate keys are refused with a precise message, while unknown keys are ignored. It also
 * covers the lookup of system collections by name.
 */
#include "domain_organize/organize_args.h"

#include <gtest/gtest.h>

namespace orvane::domain::organize {
namespace {

// Wraps one op in a full argument object, so each case runs through the public parser, and hands
// back that op or the parser's message.
Result<OrganizeOpArgs, std::string> read(std::string_view text) {
  auto args = parse_organize_args(std::string(R"({"ops": [)") + std::string(text) + "]}");
  if (!args) return unexpected(std::move(args).error());
  return args->ops.at(0);
}

TEST(OrganizeArgs, RefusesWrongTypesAndWidths) {
  struct Case {
    const char* name;
    const char* op;
    const char* error;
  };
  // Widths are checked as well as types: 256 does not fit the u8 of a rating, and -1 does not fit
  // the u32 of a position. A repeated key is an error rather than letting the last value win.
  const Case cases[] = {
      {"number as reference", R"({"op": "rename", "target": 12})", "invalid type: integer `12`, expected a string"},
      {"negative position", R"({"op": "move", "target": "1", "position": -1})",
       "invalid value: integer `-1`, expected u32"},
      {"fractional position", R"({"op": "move", "target": "1", "position": 1.5})",
       "invalid type: floating point `1.5`, expected u32"},
      {"rating above a byte", R"({"op": "smart_update", "target": "1", "ratings": [1, 256]})",
       "invalid value: integer `256`, expected u8"},
      {"duplicate key", R"({"op": "rename", "target": "1", "target": "2"})", "duplicate field `target`"},
      {"missing op", R"({"target": "1"})", "missing field `op`"},
      {"op not a string", R"({"op": 3})", "invalid type: integer `3`, expected a string"},
      {"op record not an object", R"("rename")", "invalid type: string \"rename\", expected struct OrganizeOpArgs"},
      {"search_fields not an object", R"({"op": "smart_update", "search_fields": true})",
       "invalid type: boolean `true`, expected struct SearchFieldsPatch"},
      {"search field not a bool", R"({"op": "smart_update", "search_fields": {"title": "yes"}})",
       "invalid type: string \"yes\", expected a boolean"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = read(c.op);
    ASSERT_FALSE(got);
    // Compared as a part of the message, so the parser may add text around it.
    EXPECT_NE(got.error().find(c.error), std::string::npos) << got.error();
  }
}

TEST(OrganizeArgs, ReadsWhatIsGivenAndIgnoresTheRest) {
  auto misspelled = read(R"({"op": "rename", "target": "12", "new_nmae": "x"})");
  ASSERT_TRUE(misspelled) << misspelled.error();
  EXPECT_EQ(misspelled->target, "12");
  // The misspelled key is dropped silently, so the op parses with no new name.
  EXPECT_FALSE(misspelled->new_name);

  auto null_loop = read(R"({"op": "smart_update", "has_loop": null})");
  auto no_loop = read(R"({"op": "smart_update"})");
  ASSERT_TRUE(null_loop && no_loop);
  // An explicit null reads the same as a missing field.
  EXPECT_EQ(*null_loop, *no_loop);

  auto object_conditions = read(R"({"op": "transfer", "conditions": {"a": 1}})");
  ASSERT_TRUE(object_conditions);
  // conditions is kept as raw JSON here, so even an object gets through parsing.
  EXPECT_TRUE(object_conditions->conditions->is_object());

  auto one_field = read(R"({"op": "smart_update", "search_fields": {"folder_path": true}})");
  ASSERT_TRUE(one_field);
  // Fields that were not named must stay unset, which comparing with a fresh patch checks in one
  // go.
  SearchFieldsPatch want;
  want.folder_path = true;
  EXPECT_EQ(one_field->search_fields, want);

  // An op may also be an array, read by field position: slot 0 is op, slot 4 new_parent and slot 5
  // position. Nulls skip a slot and the missing tail stays unset, so reordering the fields would
  // change what such an array means.
  auto array_form = read(R"(["move", "5", null, null, "7", 2])");
  ASSERT_TRUE(array_form) << array_form.error();
  EXPECT_EQ(array_form->op, "move");
  EXPECT_EQ(array_form->new_parent, "7");
  EXPECT_EQ(array_form->position, 2u);
}

TEST(OrganizeArgs, TheOpsList) {
  // An empty list is valid to the parser; only a missing one is an error.
  auto empty = parse_organize_args(R"({"ops": []})");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->ops.empty());
  auto missing = parse_organize_args("{}");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "missing field `ops`");
}

TEST(OrganizeArgs, SystemCollectionNames) {
  struct Case {
    const char* in;
    std::optional<SystemCollectionKind> want;
  };
  // Case and surrounding space are ignored, including the wide space U+3000, but the rest must
  // match in full: "histories" is no name.
  const Case cases[] = {{" Scratch ", SystemCollectionKind::Scratch}, {"CHECK", SystemCollectionKind::Check},
                        {"history", SystemCollectionKind::History},  {"histories", std::nullopt},
                        {"", std::nullopt},                           {"\u3000scratch", SystemCollectionKind::Scratch}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(system_collection_from_name(c.in), c.want);
  }
}

}  // namespace
}  // namespace orvane::domain::organize
