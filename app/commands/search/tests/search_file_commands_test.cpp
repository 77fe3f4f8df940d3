// search_files, sort_search_results and get_facet_counts, JSON in and JSON out.
#include <gtest/gtest.h>

#include "commands_search/search_commands.h"
#include "domain_search/catalogue_db.h"
#include "domain_search/live_index.h"
#include "domain_search_testing/db_fixture.h"
#include "domain_search_testing/db_index_feeder.h"
#include "domain_search_testing/fake_ports.h"

namespace orvane::commands::search {
namespace {

using namespace domain::search;
using domain::search::testing::FakeCatalogue;
using domain::search::testing::FakeIndex;
using domain::search::testing::FakeSound;

// Fake index and fake catalogue are filled from the same sounds() list, so a row the index finds
// also exists in the catalogue. Tests go through dispatch_json_for_tests with states, which points
// at the service held here.
class SearchFileCommands : public ::testing::Test {
 protected:
  // Members are built in declaration order, so index, catalogue and last exist before service
  // takes them. The catalogue is filled in the body, after the service was built over it but
  // before a test makes its first call.
  SearchFileCommands()
      : index(sounds()), service(index, catalogue, [] { return std::vector<std::uint32_t>{}; }, last) {
    for (const auto& s : sounds()) catalogue.add(s);
    states.search = &service;
  }
  // Library, file id, name, rating and folder id, as the expected replies show: the two rain
  // sounds give one library hit count of 2 for library 1 and one folder count of 2 for folder 10,
  // and rating 5 puts "rain light" first.
  static std::vector<FakeSound> sounds() {
    return {{1, 1, "rain heavy", 3, 10, {}}, {1, 2, "rain light", 5, 10, {}},
            {2, 3, "wind", 1, 20, {}}};
  }
  // A refused call is recorded as a failure and gives a null Json, so the test goes on to its next
  // checks. reply.error() is evaluated only when the expectation fails, as gtest streams the
  // message in that branch alone.
  Json call(std::string_view name, std::string_view args) {
    auto reply = dispatch_json_for_tests(name, args, states);
    EXPECT_TRUE(reply) << reply.error();
    return reply ? Json::parse(*reply) : Json();
  }
  // The reverse of call(): an unexpected success gives an empty string, so the caller's comparison
  // with the wanted message fails as well.
  std::string refusal(std::string_view name, std::string_view args) {
    auto reply = dispatch_json_for_tests(name, args, states);
    EXPECT_FALSE(reply);
    return reply ? std::string() : reply.error();
  }
  // Keeps the order of the reply, so comparing the result checks the sorting as well as which
  // files came back.
  static std::vector<std::string> names(const Json& reply) {
    std::vector<std::string> out;
    for (const auto& f : reply["files"]) out.push_back(f["fileName"]);
    return out;
  }

  // index, catalogue and last must stay above service, which is constructed from them and has to
  // be destroyed before them.
  FakeIndex index;
  FakeCatalogue catalogue;
  LastSearchStore last;
  SearchService service;
  SearchCommandStates states;
};

TEST_F(SearchFileCommands, SearchRepliesRowsPerfAndGeneration) {
  Json reply = call("search_files", R"({"req":{"query":"rain","sort":{"key":"rating","direction":"desc"}},"runId":1})");
  EXPECT_EQ(names(reply), (std::vector<std::string>{"rain light", "rain heavy"}));
  // The ordinal is not the place in the reply: "rain light" is the first row here but stands at
  // position 1, counted from 0, in sounds().
  EXPECT_EQ(reply["files"][0]["ordinal"], 1);
  EXPECT_EQ(reply["indexGeneration"], 1);
  std::vector<std::string> perf_keys;
  for (auto it = reply["perf"].begin(); it != reply["perf"].end(); ++it) perf_keys.push_back(it.key());
  // Looks through the whole text, so the key may not turn up at any depth of a plain text search.
  EXPECT_EQ(reply.dump().find("similarScores"), std::string::npos);
  EXPECT_TRUE(reply["perf"].contains("sqlMs") && reply["perf"].contains("mapMs") &&
              reply["perf"].contains("totalNativeMs"));
  // Ordered writer: files, perf, indexGeneration.
  auto text = dispatch_json_for_tests("search_files", R"({"req":{"query":""}})", states);
  ASSERT_TRUE(text);
  // Order is checked on the raw text, by where each quoted key first occurs, because a parsed
  // object need not keep the order in which it was written.
  EXPECT_LT(text->find("\"files\""), text->find("\"perf\""));
  EXPECT_LT(text->find("\"perf\""), text->find("\"indexGeneration\""));
}

TEST_F(SearchFileCommands, ArgumentsAreTakenInOrder) {
  EXPECT_EQ(refusal("search_files", R"({"req":{"query":""},"ensureIncluded":{"libraryId":1}})"),
            "invalid args `ensureIncluded` for command `search_files`: missing field `fileId`");
  EXPECT_EQ(refusal("search_files", R"({"req":{"query":""},"runId":-1})"),
            "invalid args `runId` for command `search_files`: invalid value: integer `-1`, expected u64");
  // Both arguments are bad here, and the message names `req`: it is read before `runId`, so the
  // first bad argument decides the refusal.
  EXPECT_EQ(refusal("search_files", R"({"req":{},"runId":-1})"),
            "invalid args `req` for command `search_files`: missing field `query`");
  EXPECT_EQ(refusal("get_facet_counts", R"({"req":{"query":1}})"),
            "invalid args `req` for command `get_facet_counts`: invalid type: integer `1`, expected a string");
  // The second `sort` is also of the wrong type, yet the repeat is what gets reported.
  EXPECT_EQ(refusal("sort_search_results", R"({"req":{"sort":{"key":"a","direction":"b"},"sort":1}})"),
            "invalid args `req` for command `sort_search_results`: duplicate field `sort`");
  // A default SearchCommandStates has no search service set, so even a well-formed request is
  // refused.
  SearchCommandStates none;
  auto unmanaged = dispatch_json_for_tests("search_files", R"({"req":{"query":""}})", none);
  ASSERT_FALSE(unmanaged);
  // rfind with position 0 can match only at the start, which makes this a prefix test; the rest of
  // the message is left open.
  EXPECT_EQ(unmanaged.error().rfind("state not managed for field `db` on command `search_files`", 0), 0u);
}

TEST_F(SearchFileCommands, ResortAndFacets) {
  // The reply is dropped, but the call matters: the resort requests below carry no query, so the
  // rows they order come from this search.
  call("search_files", R"({"req":{"query":"rain"},"runId":3})");
  Json sorted = call("sort_search_results", R"({"req":{"sort":{"key":"rating","direction":"desc"},"limit":1,"traceId":"t"}})");
  EXPECT_EQ(names(sorted), (std::vector<std::string>{"rain light", "rain heavy"}));  // limit only logged
  // The array form gives the fields of the request by position: the first is the sort, itself a
  // pair of key and direction. Descending by name, "rain light" comes before "rain heavy".
  Json pair_form = call("sort_search_results", R"({"req":[["filename","desc"]]})");
  EXPECT_EQ(names(pair_form), (std::vector<std::string>{"rain light", "rain heavy"}));

  // Both rain sounds are in library 1 while the request selects library 2, and they are still
  // counted: the selected libraries do not narrow these counts.
  Json facets = call("get_facet_counts", R"({"req":{"query":"rain","libraryIds":[2]}})");
  EXPECT_EQ(facets["libraryHits"].dump(), R"({"1":2})");
  EXPECT_EQ(facets["dirHits"].dump(), R"({"10":2})");
  EXPECT_EQ(facets["noSelection"], false);
  EXPECT_TRUE(facets.contains("totalNativeMs"));
}

// A sound asked to be included though the format filter leaves it out is
// still added, and the reply names the parts of the filter that leave it
// out, for the window to drop; a sound the filter lets through, or a search
// without one, replies as before.
class EnsuredUnderAFormatFilter : public domain::search::testing::CatalogueTest {
 protected:
  // Rows first, then the index state built from them, then the live index, then the service. Each
  // step uses the one before, so a row added after the feeder has run would not be in the index.
  EnsuredUnderAFormatFilter() {
    add_library(1, "/data/one");
    const std::string columns = ", sample_rate, channels, rating";
    add_file(1, 1, "Doors/door wav 48k stereo.wav", columns, ", 48000, 2, 3");
    add_file(1, 2, "Doors/door flac 44k mono.flac", columns, ", 44100, 1, 3");
    add_file(1, 3, "Doors/door wav 48k mono.wav", columns, ", 48000, 1, 0");
    add_file(1, 4, "Doors/door wav 96k stereo.wav", columns, ", 96000, 2, 5");
    // The formats case for file 2 relies on this stored extension, so it is set before the index
    // is built.
    lib(1, "UPDATE lib.files SET extension = 'flac' WHERE id = 2");
    state = domain::search::testing::DbIndexFeeder(*db).build();
    index = std::make_unique<LiveIndex>(*state);
    service = std::make_unique<SearchService>(*index, catalogue, [] { return std::vector<std::uint32_t>{}; }, last);
    states.search = service.get();
  }
  Json call(const Json& args) {
    auto reply = dispatch_json_for_tests("search_files", args.dump(), states);
    EXPECT_TRUE(reply) << reply.error();
    return reply ? Json::parse(*reply) : Json();
  }

  // db belongs to the base class and so exists before this member. The pointers below are filled
  // in the constructor body and destroyed in reverse order: service, index, state.
  DbCatalogue catalogue{*db};
  LastSearchStore last;
  std::unique_ptr<search_index::SearchIndexState> state;
  std::unique_ptr<LiveIndex> index;
  std::unique_ptr<SearchService> service;
  SearchCommandStates states;
};

TEST_F(EnsuredUnderAFormatFilter, TheReplyNamesThePartsOfTheFilterThatLeaveTheSoundOut) {
  // WAV at 48 kHz in stereo, rated 3 or more.
  const Json filter = {{"formats", {0}}, {"sampleRates", {48000}}, {"channels", {2}}, {"ratings", {3, 4, 5}}};
  struct Case {
    const char* what;
    Json filters;
    std::int64_t ensured;
    bool population_empty;
    Json excluded_by;  // null: no such member
    std::vector<std::string> files;
  };
  // File 2 is FLAC, 44.1 kHz and mono but rated 3, so every part except ratings leaves it out.
  // File 3 is a 48 kHz WAV, out by its one channel and its rating of 0. The names come in a fixed
  // order, channels before sampleRates, whatever the order in the request. In the last case file 1
  // passes the filter, yet populationEmpty keeps it out of the reply.
  const std::vector<Case> cases = {
      {"a FLAC at 44.1 kHz in mono", filter, 2, false, {"formats", "channels", "sampleRates"},
       {"door flac 44k mono.flac", "door wav 48k stereo.wav"}},
      {"a mono WAV no one rated", filter, 3, false, {"channels", "ratings"},
       {"door wav 48k mono.wav", "door wav 48k stereo.wav"}},
      {"a sound of a rate the filter does not call other", {{"sampleRateOther", true}}, 1, false, {"sampleRates"},
       {"door wav 48k stereo.wav"}},
      {"a sound among the hits", filter, 1, false, nullptr, {"door wav 48k stereo.wav"}},
      {"no format filter", nullptr, 2, false, nullptr, {"door flac 44k mono.flac", "door wav 48k stereo.wav"}},
      {"nothing else can match", filter, 4, true, {"sampleRates"}, {"door wav 96k stereo.wav"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // With a filter the query is "*", so the filter alone narrows the files. Without one, "48k
    // stereo" matches only file 1, and file 2 can appear only because it was asked for. Sorting by
    // name shows that the added sound takes its sorted place.
    Json req = {{"query", c.filters.is_null() ? "48k stereo" : "*"}, {"sort", {{"key", "filename"}, {"direction", "asc"}}}};
    if (!c.filters.is_null()) req["formatFilters"] = c.filters;
    Json reply = call({{"req", req},
                       {"ensureIncluded", {{"libraryId", 1}, {"fileId", c.ensured}, {"populationEmpty", c.population_empty}}},
                       {"runId", 1}});
    std::vector<std::string> files;
    for (const auto& f : reply["files"]) files.push_back(f["fileName"]);
    EXPECT_EQ(files, c.files) << reply.dump();
    if (c.excluded_by.is_null()) {
      EXPECT_FALSE(reply.contains("ensuredExcludedBy")) << reply.dump();
    } else {
      EXPECT_EQ(reply["ensuredExcludedBy"], c.excluded_by) << reply.dump();
    }
  }
}

}  // namespace
}  // namespace orvane::commands::search
