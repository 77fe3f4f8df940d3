// Reading the search request strictly and turning it into the index query.
#include <gtest/gtest.h>

#include "domain_search/index_query.h"
#include "domain_search/json_reader.h"
#include "domain_search/live_index.h"
#include "domain_search/search_request.h"
#include "search_index/search.h"

namespace orvane::domain::search {
namespace {

// Parses the argument object of a search_files call and reads `req` from it.
Result<UiSearchRequestDto, std::string> read_args(std::string_view args_text) {
  // The text goes through the strict parser, not Json::parse, because a duplicate key has to be
  // noticed while reading: a finished JSON object holds a key only once.
  auto args = parse_strict_json(args_text);
  if (!args) {
    // A parse error carries the top-level key it occurred under. A duplicate deep inside
    // formatFilters is therefore still reported against `req`, in the same form as errors from the
    // second stage.
    return unexpected(invalid_args(args.error().top_level_key, "search_files", args.error().message));
  }
  return parse_ui_search_request(*args, "search_files", "req");
}

// Takes only the value of `req` and wraps it in the argument object, so tests go through the same
// reading as a real call. The 5000 passed on is the caller's limit, which has nothing to do with a
// limit in the text.
IndexQuery query_of(std::string_view req_text, std::vector<std::uint32_t> pending = {}) {
  auto req = read_args(std::string(R"({"req":)") + std::string(req_text) + "}");
  EXPECT_TRUE(req) << req.error();
  return build_index_query(std::move(*req), pending, 5000);
}

TEST(SearchRequest, RefusesMalformedRequestsWithTheDispatchersText) {
  struct Case {
    const char* name;
    const char* args;
    const char* want;
  };
  // Number cases sit at the edge of a type or just past it: 4294967296 is 2^32, one more than a
  // u32 holds, and 300 exceeds the 255 of a u8. 5.0 is refused although its value is whole, since
  // the check goes by how the number is written. The null cases show fields that may be left out
  // but not set to null.
  const Case cases[] = {
      {"no req", R"({})",
       "invalid args `req` for command `search_files`: command search_files missing required key req"},
      {"empty object", R"({"req":{}})",
       "invalid args `req` for command `search_files`: missing field `query`"},
      {"query null", R"({"req":{"query":null}})",
       "invalid args `req` for command `search_files`: invalid type: null, expected a string"},
      {"req null", R"({"req":null})",
       "invalid args `req` for command `search_files`: invalid type: null, expected struct "
       "UiSearchRequestDto"},
      {"query twice", R"({"req":{"query":"a","query":"b"}})",
       "invalid args `req` for command `search_files`: duplicate field `query`"},
      {"limit -1", R"({"req":{"query":"","limit":-1}})",
       "invalid args `req` for command `search_files`: invalid value: integer `-1`, expected u32"},
      {"limit 5.0", R"({"req":{"query":"","limit":5.0}})",
       "invalid args `req` for command `search_files`: invalid type: floating point `5.0`, "
       "expected u32"},
      {"limit too big", R"({"req":{"query":"","limit":4294967296}})",
       "invalid args `req` for command `search_files`: invalid value: integer `4294967296`, "
       "expected u32"},
      {"channels 300", R"({"req":{"query":"","formatFilters":{"channels":[300]}}})",
       "invalid args `req` for command `search_files`: invalid value: integer `300`, expected u8"},
      {"formats null", R"({"req":{"query":"","formatFilters":{"formats":null}}})",
       "invalid args `req` for command `search_files`: invalid type: null, expected a sequence"},
      {"sampleRateOther null", R"({"req":{"query":"","formatFilters":{"sampleRateOther":null}}})",
       "invalid args `req` for command `search_files`: invalid type: null, expected a boolean"},
      {"search field null", R"({"req":{"query":"","searchFields":{"title":null}}})",
       "invalid args `req` for command `search_files`: invalid type: null, expected a boolean"},
      {"duplicate deep inside", R"({"req":{"query":"","formatFilters":{"ratings":[1],"ratings":[2]}}})",
       "invalid args `req` for command `search_files`: duplicate field `ratings`"},
      {"sort without direction", R"({"req":{"query":"","sort":{"key":"title"}}})",
       "invalid args `req` for command `search_files`: missing field `direction`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = read_args(c.args);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.want);
  }
}

TEST(SearchRequest, NullMeansAbsentAndUnknownKeysAreSkipped) {
  // The outer hasLoop and page are unknown at this level, so their values are not type-checked and
  // a 1 for hasLoop passes. The inner hasLoop is a known field, and its null reads as not given.
  auto got = read_args(R"({"req":{"query":"x","libraryId":null,"page":{"a":1},"hasLoop":1,
                              "formatFilters":{"hasLoop":null}}})");
  ASSERT_TRUE(got) << got.error();
  EXPECT_FALSE(got->library_id);
  ASSERT_TRUE(got->format_filters);
  EXPECT_FALSE(got->format_filters->has_loop);
}

TEST(SearchRequest, EnsureIncludedAcceptsNegativeFileIdsButNoFractions) {
  // populationEmpty is left out here and reads as false. Further down an explicit null for it is
  // refused, so absent and null are not interchangeable for this field.
  auto ok = ensure_included_from_value(Json::parse(R"({"libraryId":3,"fileId":-4})"));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->file_id, -4);
  EXPECT_FALSE(ok->population_empty);
  auto fraction = ensure_included_from_value(Json::parse(R"({"libraryId":3,"fileId":1.5})"));
  ASSERT_FALSE(fraction);
  EXPECT_EQ(fraction.error(), "invalid type: floating point `1.5`, expected i64");
  // This is 2^63, one above the largest i64. It must fail and not wrap round to a negative id,
  // which would be a valid value.
  auto huge = ensure_included_from_value(
      Json::parse(R"({"libraryId":3,"fileId":9223372036854775808})"));
  EXPECT_FALSE(huge);
  auto null_flag =
      ensure_included_from_value(Json::parse(R"({"libraryId":3,"fileId":1,"populationEmpty":null})"));
  EXPECT_FALSE(null_flag);
}

TEST(IndexQueryBuild, TextIsKeptAsWrittenUnlessBlank) {
  struct Case {
    const char* name;
    const char* req;
    std::optional<std::string> want;
  };
  // Blankness goes beyond ASCII: the bytes E3 80 80 are U+3000, the full-width space. Blank text
  // becomes no text at all, but text with any content keeps its surrounding spaces, so "  kick "
  // reaches the query unchanged.
  const Case cases[] = {
      {"three spaces", R"({"query":"   "})", std::nullopt},
      {"ideographic space", "{\"query\":\"\xE3\x80\x80\"}", std::nullopt},
      {"empty", R"({"query":""})", std::nullopt},
      {"padded text kept untrimmed", R"({"query":"  kick "})", std::string("  kick ")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(query_of(c.req).text, c.want);
  }
}

TEST(IndexQueryBuild, ScopeListsFollowTheirPrecedenceRules) {
  using Ids = std::optional<std::vector<std::uint32_t>>;
  // Wraps a list so that ids({}) is a present but empty list, while a plain {} in the table is
  // nullopt. The comparisons below depend on that difference.
  auto ids = [](std::initializer_list<std::uint32_t> v) { return Ids(std::vector<std::uint32_t>(v)); };
  struct Case {
    const char* name;
    const char* req;
    Ids libraries;
    Ids dirs;
    Ids tags;
  };
  // The single and plural fields combine differently. libraryIds replaces libraryId outright,
  // while scopeDirId is added to scopeDirIds unless already there: [4] with 2 gives [4, 2], and
  // [4, 9] with 9 stays as it is. An empty libraryIds is kept as a restriction to nothing, but an
  // empty tagIds is dropped.
  const Case cases[] = {
      {"libraryIds win over libraryId", R"({"query":"","libraryId":3,"libraryIds":[5,6]})",
       ids({5, 6}), {}, {}},
      {"libraryId alone", R"({"query":"","libraryId":3})", ids({3}), {}, {}},
      {"empty libraryIds kept", R"({"query":"","libraryIds":[]})", ids({}),
       {}, {}},
      {"dir already listed", R"({"query":"","scopeDirIds":[4,9],"scopeDirId":9})", {}, ids({4, 9}),
       {}},
      {"dir alone", R"({"query":"","scopeDirId":2})", {}, ids({2}), {}},
      {"dir appended", R"({"query":"","scopeDirIds":[4],"scopeDirId":2})", {}, ids({4, 2}), {}},
      {"empty tag list is none", R"({"query":"","tagIds":[]})", {}, {}, {}},
      {"tags kept", R"({"query":"","tagIds":[7,1]})", {}, {}, ids({7, 1})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IndexQuery q = query_of(c.req);
    EXPECT_EQ(q.library_ids, c.libraries);
    EXPECT_EQ(q.scope_dir_ids, c.dirs);
    EXPECT_EQ(q.tag_ids, c.tags);
  }
}

TEST(IndexQueryBuild, TagModeAnyUnlessExactlyAnd) {
  struct Case {
    std::optional<std::string> mode;
    bool any;
  };
  // Letter case is ignored but spaces are not trimmed, so "AND " with its trailing space falls
  // back to any, as do unknown words and a missing mode.
  const Case cases[] = {{"and", false}, {"AND", false}, {"aNd", false}, {"AND ", true},
                        {"all", true},  {"or", true},   {"", true},     {std::nullopt, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode.value_or("<none>"));
    EXPECT_EQ(tag_mode_is_any(c.mode), c.any);
  }
}

TEST(IndexQueryBuild, FormatFiltersDropUnknownBucketsAndRatings) {
  struct Case {
    const char* name;
    const char* filters;
    std::optional<std::vector<std::uint8_t>> buckets;  // nullopt: no filter at all
    std::vector<std::uint8_t> ratings;
  };
  // Names map to numbers, here Short to 0, long to 2 and verylong to 3, and unknown names are left
  // out one by one. Ratings above 5 go the same way, so [0,5,6,255] leaves [0,5]. When nothing
  // usable remains the whole filter disappears, and the request behaves as if none had been sent.
  const Case cases[] = {
      {"short and verylong", R"({"lengthBuckets":["Short","verylong"]})",
       std::vector<std::uint8_t>{0, 3}, {}},
      {"two words", R"({"lengthBuckets":["very long"]})", std::nullopt, {}},
      {"repeats kept", R"({"lengthBuckets":["long","x","long"]})", std::vector<std::uint8_t>{2, 2},
       {}},
      {"huge dropped", R"({"lengthBuckets":["Short","huge"]})", std::vector<std::uint8_t>{0}, {}},
      {"only huge", R"({"lengthBuckets":["huge"]})", std::nullopt, {}},
      {"ratings", R"({"ratings":[0,5,6,255]})", std::vector<std::uint8_t>{}, {0, 5}},
      {"only rating 7", R"({"ratings":[7]})", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IndexQuery q = query_of(std::string(R"({"query":"","formatFilters":)") + c.filters + "}");
    // Without a filter there is nothing more to compare, and the checks below would dereference an
    // empty optional.
    if (!c.buckets) {
      EXPECT_FALSE(q.format_filter);
      continue;
    }
    ASSERT_TRUE(q.format_filter);
    EXPECT_EQ(q.format_filter->length_buckets, *c.buckets);
    EXPECT_EQ(q.format_filter->ratings, c.ratings);
  }
  // False is a real choice, sounds without a loop, and must survive as a filter. Treating it like
  // an absent value would drop the restriction.
  IndexQuery loop = query_of(R"({"query":"","formatFilters":{"hasLoop":false}})");
  ASSERT_TRUE(loop.format_filter);
  EXPECT_EQ(loop.format_filter->has_loop, std::optional<bool>(false));
}

TEST(IndexQueryBuild, SearchFieldsDefaultsApplyPerKey) {
  SearchFieldsDto defaults;
  EXPECT_EQ(query_of(R"({"query":""})").search_fields, defaults);
  // Each expected value starts from the defaults and changes one field. Naming one key in
  // searchFields must not switch off the others or reset them to false.
  SearchFieldsDto no_title = defaults;
  no_title.title = false;
  EXPECT_EQ(query_of(R"({"query":"","searchFields":{"title":false}})").search_fields, no_title);
  SearchFieldsDto with_folders = defaults;
  with_folders.folder_path = true;
  EXPECT_EQ(query_of(R"({"query":"","searchFields":{"folderPath":true}})").search_fields,
            with_folders);
}

TEST(IndexQueryBuild, PendingDeletionsBecomeExclusionsAndLimitIsTheCallers) {
  // The ids keep the order in which they were passed. With no pending deletions, as in the query
  // further down, the field stays unset and is not an empty list.
  IndexQuery q = query_of(R"({"query":"","limit":0})", {8, 2});
  EXPECT_EQ(q.excluded_library_ids, (std::vector<std::uint32_t>{8, 2}));
  EXPECT_EQ(q.limit, 5000u);  // the caller's limit, not the request's
  EXPECT_FALSE(query_of(R"({"query":""})").excluded_library_ids);
  EXPECT_FALSE(q.library_set_ids);
  EXPECT_FALSE(q.conditions);
}

TEST(IndexQueryBuild, NoSelectionRule) {
  struct Case {
    const char* req;
    bool nothing;
  };
  // A restriction counts as a selection even without text, but only if something is left of it:
  // ratings [9] is dropped as out of range, so that request selects nothing. An empty libraryIds
  // selects nothing as well, and so does a lone "*" between spaces.
  const Case cases[] = {
      {R"({"query":""})", true},
      {R"({"query":" * "})", true},
      {R"({"query":"   "})", true},
      {R"({"query":"kick"})", false},
      {R"({"query":"","libraryIds":[3]})", false},
      {R"({"query":"","libraryIds":[]})", true},
      {R"({"query":"","tagIds":[1]})", false},
      {R"({"query":"","formatFilters":{"ratings":[9]}})", true},
      {R"({"query":"","formatFilters":{"hasLoop":true}})", false},
      {R"({"query":"","scopeDirIds":[4]})", false},
  };
  // Through the index's own rule, which the facet counts answer by.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.req);
    EXPECT_EQ(search_index::query_selects_nothing(to_index_query(query_of(c.req))), c.nothing);
  }
  // A blank text that reaches the index as it is selects nothing too.
  for (const char* blank : {"   ", "\u3000", " * "}) {
    SCOPED_TRACE(blank);
    // The text is set after the query is built, because building turns blank text into no text.
    // Only this way does the index's own rule get to see the blank string.
    IndexQuery q = query_of(R"({"query":""})");
    q.text = blank;
    EXPECT_TRUE(search_index::query_selects_nothing(to_index_query(q)));
  }
}

}  // namespace
}  // namespace orvane::domain::search
