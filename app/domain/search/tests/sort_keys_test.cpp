/*
 * Checks the reading of a sort request in two steps: JSON becomes a key and a direction, and these
 * become a sort field and a descending flag. The steps differ in strictness: a wrong JSON shape is
 * refused with an error text, while an unknown key still yields an order and leaves a log entry.
 */
#include <gtest/gtest.h>

#include <memory>

#include "base/logging.h"
#include "domain_search/sort_keys.h"

namespace orvane::domain::search {
namespace {

TEST(SortKeys, MapsKeysExactlyAndDirectionsByAsciiCase) {
  struct Case {
    const char* key;
    const char* direction;
    SortField field;
    bool descending;
  };
  // Of these directions only desc, in whatever letter case, gives descending. The fallback
  // replaces the field alone, so fileName with desc becomes Filename, still descending.
  const Case cases[] = {
      {"filename", "asc", SortField::Filename, false},
      {"fileSize", "DESC", SortField::FileSize, true},
      {"folder", "Desc", SortField::Folder, true},
      {"rating", "descending", SortField::Rating, false},
      {"relevance", "desc", SortField::Relevance, true},
      {"ucs", "", SortField::Ucs, false},
      {"fileName", "desc", SortField::Filename, true},  // wrong case falls back
      {"Filename", "asc", SortField::Filename, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    SortOrder got = sort_key_from_dto({c.key, c.direction});
    EXPECT_EQ(got.field, c.field);
    EXPECT_EQ(got.descending, c.descending);
  }
  // Filename is also the fallback, so a code whose key was not recognised would come back as
  // Filename and fail here, unless it is Filename's own.
  for (int code = 0; code < 19; ++code) {
    auto field = static_cast<SortField>(code);
    EXPECT_EQ(sort_key_from_dto({sort_field_key_for_tests(field), "asc"}).field, field);
  }
}

TEST(SortKeys, UnknownKeyLogsTheFallback) {
  auto buffer = std::make_shared<std::string>();
  auto filter = logging::LogFilter::parse("warn");
  ASSERT_TRUE(filter);
  logging::install_for_tests(*filter, buffer, {});
  sort_key_from_dto({"fileName", "asc"});
  // Reset comes before the checks, so a failing one cannot leave the capture installed for later
  // tests.
  logging::reset_for_tests();
  EXPECT_NE(buffer->find("SortDto: unknown key, fallback to Filename"), std::string::npos);
  EXPECT_NE(buffer->find("unknown_sort_key"), std::string::npos);
  EXPECT_NE(buffer->find("fileName"), std::string::npos);
}

TEST(SortKeys, ReadsObjectOrPairAndRefusesOtherShapes) {
  auto pair = sort_dto_from_value(Json::parse(R"(["title","desc"])"));
  ASSERT_TRUE(pair) << pair.error();
  EXPECT_EQ(pair->key, "title");
  EXPECT_EQ(pair->direction, "desc");
  // Member order is free and the extra x is ignored, whereas a pair with a third element is
  // refused.
  auto object = sort_dto_from_value(Json::parse(R"({"direction":"asc","key":"genre","x":1})"));
  ASSERT_TRUE(object) << object.error();
  EXPECT_EQ(object->key, "genre");

  struct Case {
    const char* text;
    const char* want_prefix;
  };
  const Case refused[] = {
      {R"(["title","desc","x"])", "invalid length 3"},
      {R"({"key":"title"})", "missing field `direction`"},
      {R"({"key":1,"direction":"asc"})", "invalid type: integer `1`, expected a string"},
      {R"("title")", "invalid type: string \"title\""},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    auto got = sort_dto_from_value(Json::parse(c.text));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().rfind(c.want_prefix, 0), 0u) << got.error();
  }
}

}  // namespace
}  // namespace orvane::domain::search
