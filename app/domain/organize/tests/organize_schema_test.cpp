/*
 * Checks selected points of the JSON schema that organize_args_schema() returns: required keys,
 * property order, number formats, null defaults and one description.
 */
#include "domain_organize/organize_schema.h"

#include <gtest/gtest.h>

namespace orvane::domain::organize {
namespace {

TEST(OrganizeSchema, ListsEveryKeyInOrderWithItsType) {
  const json::Json schema = organize_args_schema();
  EXPECT_EQ(schema["required"].dump(), R"(["ops"])");
  EXPECT_EQ(schema["properties"]["ops"]["items"]["$ref"], "#/definitions/OrganizeOpArgs");
  EXPECT_FALSE(schema["properties"]["ops"].contains("minItems"));
  const json::Json& op = schema["definitions"]["OrganizeOpArgs"];
  EXPECT_EQ(op["required"].dump(), R"(["op"])");
  // Keys are joined in the order the object yields them, with a space after each, so an added,
  // lost or moved property changes the string.
  std::string keys;
  for (const auto& [key, value] : op["properties"].items()) keys += key + " ";
  EXPECT_EQ(keys,
            "op target system_collection new_name new_parent position ref name parent confirm_token order source "
            "sources delete_sources conditions match_mode ucs_tags ucs_tag_mode by keyword formats channels "
            "bit_depths sample_rates has_loop length_buckets ratings search_fields ");
  EXPECT_EQ(op["properties"]["op"]["type"], "string");
  EXPECT_EQ(op["properties"]["position"]["format"], "uint32");
  EXPECT_EQ(op["properties"]["ratings"]["items"]["format"], "uint8");
  EXPECT_TRUE(op["properties"]["ratings"]["default"].is_null());
  EXPECT_FALSE(op["properties"]["conditions"].contains("type"));  // any value
  // Both sides are byte counts: find() gives the offset where the scratch paragraph starts, and it
  // must equal the size of the multi-byte opening sentence. Text slipped in between the two moves
  // the offset and fails the check.
  EXPECT_EQ(op["properties"]["system_collection"]["description"].get<std::string>().find("\n\n**\"scratch\""),
            std::string("対象をシステムコレクションにする。`target` と排他。").size());
  const json::Json& fields = schema["definitions"]["SearchFieldsPatch"]["properties"];
  EXPECT_EQ(fields.size(), 7u);
  EXPECT_TRUE(fields["folder_path"]["default"].is_null());
}

}  // namespace
}  // namespace orvane::domain::organize
