// search sounds: pages, cursors, --all and the reply's bookkeeping fields.
#include "cli_queries/search_sounds.h"

#include "query_fixture.h"

namespace orvane::cli::queries::testing {
namespace {

// Runs the command in-process over the fixture's catalogues. ask() builds the request by hand, and
// a Recorder copies whatever the command replies into an Answer, so a test can check the outcome,
// a single reply and a streamed list by the same means.
class SearchSounds : public QueryFixture {
 protected:
  struct Answer {
    Result<void, CmdError> result;
    SortedJson single;              // the single reply's result
    std::vector<SortedJson> items;  // list items
    SortedJson end;                 // the list's end fields
  };
  // The callbacks that carry data write through `answer`, so ask() must set that pointer before
  // the command runs, and the Answer must outlive the call. Returning an empty Result tells the
  // command that the write succeeded.
  struct Recorder final : QueryReply {
    Result<void, CmdError> single(const SortedJson& result) override {
      answer->single = result;
      return {};
    }
    void start_list() override {}
    Result<void, CmdError> item(const SortedJson& item) override {
      answer->items.push_back(item);
      return {};
    }
    void end_meta(const SortedJson& fields) override { answer->end = fields; }
    Answer* answer = nullptr;
  };
  Answer ask(std::vector<std::string> refs, FlagMap flags) {
    CmdRequest request;
    request.verb = "search";
    request.target = "sounds";
    request.refs = std::move(refs);
    request.flags = std::move(flags);
    QueryEnvironment env;
    env.services = [this]() -> Result<QueryServices, CmdError> { return services(); };
    Answer a{{}, nullptr, {}, nullptr};
    Recorder recorder;
    recorder.answer = &a;
    a.result = search_sounds_command(env, request, recorder);
    return a;
  }
  // Adds n catalogue rows to Ambience with the ids 100 to 99 + n: n = 2500 gives 100 to 2599,
  // named 100.wav to 2599.wav. The recursion emits its first row before it tests the bound, so n =
  // 0 would still add id 100. A second call in one test would insert the same ids again.
  void add_many(int n) {
    run_lib(kAmbience, "WITH RECURSIVE k(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM k WHERE i < " + std::to_string(99 + n) +
                           ") INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, "
                           "scanned_at) SELECT i, 'bulk/' || i || '.wav', i || '.wav', 'wav', 1, 1, 1 FROM k");
    rebuild();
  }
};

TEST_F(SearchSounds, FirstPageAndCursorPages) {
  // M = L: no cursor.
  auto exact = ask({}, {{"in", {"library:Foley"}}, {"limit", {"3"}}});
  ASSERT_TRUE(exact.result) << exact.result.error().message;
  EXPECT_EQ(exact.single["count"], 3);
  EXPECT_EQ(exact.single["next_cursor"], nullptr);
  EXPECT_EQ(exact.single["capped"], false);
  EXPECT_FALSE(exact.single.contains("vanished"));
  EXPECT_FALSE(exact.single.contains("unmatched"));
  // M = L + 1: the cursor is the token and L; its page is the last sound.
  auto first = ask({}, {{"in", {"library:Foley"}}, {"limit", {"2"}}, {"fields", {"name"}}});
  ASSERT_TRUE(first.result);
  EXPECT_EQ(first.single["total"], 3);
  EXPECT_EQ(first.single["capped"], true);
  const std::string token = first.single["token"];
  EXPECT_EQ(first.single["next_cursor"], token + ".2");
  EXPECT_EQ(first.single["items"][0], (SortedJson{{"name", "door.wav"}}));
  // Only the token names the result; `in` is not repeated, yet the page holds the Foley sound at
  // offset 2, after door.wav and drops.flac.
  auto next = ask({}, {{"cursor", {token + ".2"}}, {"limit", {"2"}}, {"fields", {"name"}}});
  ASSERT_TRUE(next.result) << next.result.error().message;
  EXPECT_EQ(next.single["items"], (SortedJson::array({{{"name", "rain_01.wav"}}})));
  EXPECT_EQ(next.single["next_cursor"], nullptr);
  EXPECT_EQ(next.single["capped"], false);
  EXPECT_EQ(next.single["vanished"], 0);
  // Past the end: nothing, and no further cursor.
  auto past = ask({}, {{"cursor", {token + ".+40"}}});
  ASSERT_TRUE(past.result);
  EXPECT_EQ(past.single["count"], 0);
  EXPECT_EQ(past.single["next_cursor"], nullptr);
  // A sound deleted since the first page is counted as vanished.
  run_lib(kFoley, "DELETE FROM lib.files WHERE id = 1");
  auto gone = ask({}, {{"cursor", {token + ".2"}}});
  ASSERT_TRUE(gone.result);
  EXPECT_EQ(gone.single["count"], 0);
  EXPECT_EQ(gone.single["vanished"], 1);
}

TEST_F(SearchSounds, NoMatchStillGetsAToken) {
  auto none = ask({}, {{"q", {"nothing-like-this"}}});
  ASSERT_TRUE(none.result);
  EXPECT_EQ(none.single["count"], 0);
  EXPECT_EQ(none.single["total"], 0);
  EXPECT_TRUE(none.single["token"].is_string());
  EXPECT_EQ(none.single["items"], SortedJson::array());
}

TEST_F(SearchSounds, ReferencesReportWhatMatchedNothing) {
  auto a = ask({"/data/foley/Doors/door.wav", "/data/foley/none.wav"}, {{"fields", {"name"}}});
  ASSERT_TRUE(a.result);
  // A path that matches nothing does not fail the command: it is listed as it was passed, and the
  // paths that did match still give items.
  EXPECT_EQ(a.single["unmatched"], (SortedJson::array({"/data/foley/none.wav"})));
  // Only name was asked for; input and match come along with a sound chosen by a path reference.
  EXPECT_EQ(a.single["items"][0],
            (SortedJson{{"input", "/data/foley/Doors/door.wav"}, {"match", "exact"}, {"name", "door.wav"}}));
  // vanished is there, 0, when the condition reads an earlier result.
  auto again = ask({}, {{"in", {"result:" + a.single["token"].get<std::string>()}}});
  ASSERT_TRUE(again.result);
  EXPECT_EQ(again.single["vanished"], 0);
}

// A library whose catalogue was found damaged is not in the index: a search
// in it says so rather than answering as for an empty library; one elsewhere
// says nothing of it.
TEST_F(SearchSounds, ASearchInADamagedLibrarySaysItIsDamaged) {
  // The mark has to be in the database before rebuild(), which then leaves Ambience out of the
  // index.
  infra::database::mark_catalogue_damaged(*db, kAmbience, "database disk image is malformed");
  rebuild();
  auto in_it = ask({}, {{"in", {"library:Ambience"}}});
  ASSERT_TRUE(in_it.result) << in_it.result.error().message;
  EXPECT_EQ(in_it.single["total"], 0);
  ASSERT_TRUE(in_it.single.contains("warnings")) << in_it.single.dump();
  const std::string warning = in_it.single["warnings"][0];
  // rfind from position 0 can match only at the start, so this checks a prefix.
  EXPECT_EQ(warning.rfind("library #2 cannot be searched, as its catalogue is damaged: ", 0), 0u) << warning;
  EXPECT_NE(warning.find(std::string(kAmbience) + "/meta.db"), std::string::npos) << warning;
  EXPECT_NE(warning.find("database disk image is malformed"), std::string::npos) << warning;
  auto elsewhere = ask({}, {{"in", {"library:Foley"}}});
  ASSERT_TRUE(elsewhere.result);
  EXPECT_EQ(elsewhere.single["total"], 3);
  EXPECT_FALSE(elsewhere.single.contains("warnings")) << elsewhere.single.dump();
}

TEST_F(SearchSounds, CursorRefusals) {
  // The forms break in different ways: no dot, no token before it, no offset after it, a sign
  // without digits, a negative offset, trailing text, and 2^64, one more than an unsigned 64-bit
  // number can hold. All get the same message, ending in the cursor as it was passed.
  for (std::string cursor : {"abc", ".5", "abc.", "abc.+", "abc.-1", "abc.1x", "abc.18446744073709551616"}) {
    SCOPED_TRACE(cursor);
    auto a = ask({}, {{"cursor", {cursor}}});
    ASSERT_FALSE(a.result);
    EXPECT_EQ(a.result.error().message, "not a valid --cursor: " + cursor);
    EXPECT_EQ(a.result.error().hint.value_or(""), "pass the next_cursor value of the previous page");
  }
  // Well formed, so it is not refused for its syntax; the token is unknown, which has a code of
  // its own.
  auto unknown = ask({}, {{"cursor", {"abc.0"}}});
  ASSERT_FALSE(unknown.result);
  EXPECT_EQ(unknown.result.error().code, "badToken");
}

TEST_F(SearchSounds, AllStreamsEverySound) {
  add_many(2500);
  auto all = ask({}, {{"in", {"library:Ambience"}}, {"where", {"name~.wav"}}, {"all", {}}, {"fields", {"id"}}});
  ASSERT_TRUE(all.result) << all.result.error().message;
  // The 2500 added sounds, plus rain forest.wav and wind.wav.
  EXPECT_EQ(all.items.size(), 2502u);
  // By name: "100.wav" first, "rain forest.wav" and "wind.wav" last.
  EXPECT_EQ(all.items.front(), (SortedJson{{"id", std::string(kAmbience) + ":100"}}));
  EXPECT_EQ(all.items.back(), (SortedJson{{"id", std::string(kAmbience) + ":8"}}));
  EXPECT_EQ(all.end["next_cursor"], nullptr);
  EXPECT_EQ(all.end["total"], 2502);
  EXPECT_TRUE(all.end["token"].is_string());
}

// A paths or ids stream is read a few batches ahead of what it sends: the
// items still come in the query's order, each once, across batches and
// libraries, as the same query's one page lists them.
TEST_F(SearchSounds, AllStreamKeepsThePagesOrderAcrossBatches) {
  add_many(2500);
  // Ids 100 to 1299 get the names 0.wav to 1199.wav in scrambled order: 7919 shares no factor with
  // 1200, so each remainder comes up exactly once. Id 100 becomes 1100.wav (791900 % 1200) and id
  // 101 becomes 619.wav. Name order thus differs from id order, and the names 100.wav to 1199.wav
  // also exist in Ambience, so equal names meet across the two libraries.
  run_lib(kFoley, "WITH RECURSIVE k(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM k WHERE i < 1299) INSERT INTO lib.files "
                  "(id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at) SELECT i, 'more/' || i || "
                  "'.wav', (i * 7919 % 1200) || '.wav', 'wav', 1, 1, 1 FROM k");
  rebuild();
  const std::vector<FlagMap> queries{
      {},
      {{"sort", {"name"}}},
      {{"sort", {"name:desc"}}},
      {{"in", {"library:Foley"}}, {"sort", {"name"}}},
  };
  for (const auto& query : queries) {
    for (const char* fields : {"path", "id", "id,path,relative_path"}) {
      SCOPED_TRACE(std::string(fields) + " " + dump_compact(SortedJson(query)));
      FlagMap streamed = query, paged = query;
      streamed["all"] = {};
      streamed["fields"] = {fields};
      // The page must hold the whole result to be comparable: 5000 is above the 3705 sounds of
      // both libraries, 2502 in Ambience and 1203 in Foley.
      paged["limit"] = {"5000"};
      paged["fields"] = {fields};
      auto all = ask({}, streamed);
      auto page = ask({}, paged);
      ASSERT_TRUE(all.result) << all.result.error().message;
      ASSERT_TRUE(page.result) << page.result.error().message;
      // Keeps a short stream from passing by matching an equally short page; the smallest query,
      // Foley alone, has 1203 sounds.
      ASSERT_GT(all.items.size(), 1000u);
      EXPECT_EQ(SortedJson(all.items), page.single["items"]);
      EXPECT_FALSE(all.end.contains("vanished"));
    }
  }
}

// A reader that goes away in the middle of a stream ends the command with
// the write's error, without waiting for the batches read ahead.
TEST_F(SearchSounds, AllStreamEndsWhenTheReaderIsGone) {
  add_many(5000);
  struct Gone final : QueryReply {
    Result<void, CmdError> single(const SortedJson&) override { return {}; }
    void start_list() override {}
    Result<void, CmdError> item(const SortedJson&) override {
      if (++taken > 1500) return unexpected(CmdError::make("disconnected", "the reader went away"));
      return {};
    }
    void end_meta(const SortedJson&) override { ended = true; }
    std::size_t taken = 0;
    bool ended = false;
  } reply;
  CmdRequest request;
  request.verb = "search";
  request.target = "sounds";
  request.flags = {{"all", {}}, {"fields", {"path"}}};
  QueryEnvironment env;
  env.services = [this]() -> Result<QueryServices, CmdError> { return services(); };
  auto result = search_sounds_command(env, request, reply);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, "disconnected");
  // Items 1 to 1500 were taken and the 1501st was refused. A higher count would mean that the
  // command went on sending after the error; the end fields must not follow it either.
  EXPECT_EQ(reply.taken, 1501u);
  EXPECT_FALSE(reply.ended);
}

TEST_F(SearchSounds, FieldsAreChecked) {
  auto bogus = ask({}, {{"fields", {"id,bogus"}}});
  ASSERT_FALSE(bogus.result);
  EXPECT_EQ(bogus.result.error().code, "fieldNotAllowed");
  // With all in the list, the unknown name beside it is not refused, unlike above.
  auto all = ask({std::string(kFoley) + ":1"}, {{"fields", {"all,bogus"}}});
  ASSERT_TRUE(all.result);
  const auto& row = all.single["items"][0];
  EXPECT_EQ(row.size(), 26u);
  EXPECT_EQ(row["length_s"], 12.0);
  EXPECT_EQ(row["rating"], 2);
  // 1000 seconds after the epoch, which is 16 minutes and 40 seconds, written in UTC.
  EXPECT_EQ(row["modified_at"], "1970-01-01T00:16:40Z");
  EXPECT_EQ(row["path"], "/data/foley/Rain/rain_01.wav");
  EXPECT_EQ(row["tags"], SortedJson::array());
}

}  // namespace
}  // namespace orvane::cli::queries::testing
