// scratch:#<n> read back from a reply: the reply marks the scratch list its
// positions count in, and a position from a list that has changed since is
// refused instead of naming whatever item sits there now.
#include "cli/scratch_marks.h"
#include "cli_queries/search_sounds.h"
#include "query_fixture.h"

namespace orvane::cli::queries::testing {
namespace {

class ScratchPositions : public QueryFixture {
 protected:
  struct Recorder final : QueryReply {
    Result<void, CmdError> single(const SortedJson& result) override {
      got = result;
      return {};
    }
    void start_list() override {}
    Result<void, CmdError> item(const SortedJson& item) override {
      got["items"].push_back(item);
      return {};
    }
    void end_meta(const SortedJson& fields) override {
      for (auto it = fields.begin(); it != fields.end(); ++it) got[it.key()] = it.value();
    }
    SortedJson got = SortedJson::object();
  };
  SortedJson search(FlagMap flags) {
    CmdRequest request;
    request.verb = "search";
    request.target = "sounds";
    request.flags = std::move(flags);
    QueryEnvironment env;
    env.services = [this]() -> Result<QueryServices, CmdError> { return services(); };
    Recorder recorder;
    auto done = search_sounds_command(env, request, recorder);
    EXPECT_TRUE(done) << (done ? "" : done.error().message);
    return recorder.got;
  }
  // What the client sends for the reply's items read from a pipe.
  std::vector<std::string> piped_refs(const SortedJson& reply) {
    std::vector<std::string> refs;
    for (const auto& item : reply["items"])
      refs.push_back(with_scratch_mark(item["id"].get<std::string>(), reply[std::string(kScratchListKey)].get<std::string>()));
    return refs;
  }
};

TEST_F(ScratchPositions, RepliesMarkTheListTheirPositionsCountIn) {
  for (bool all : {false, true}) {
    SCOPED_TRACE(all ? "--all" : "a page");
    FlagMap flags{{"in", {"scratch:"}}, {"fields", {"id"}}};
    if (all) flags["all"] = {};
    auto reply = search(flags);
    ASSERT_TRUE(reply.contains(std::string(kScratchListKey)));
    EXPECT_TRUE(is_scratch_list_mark(reply[std::string(kScratchListKey)].get<std::string>()));
  }
  // No scratch item in the result: nothing to mark.
  EXPECT_FALSE(search({{"in", {"library:Foley"}}}).contains(std::string(kScratchListKey)));
}

TEST_F(ScratchPositions, PipedPositionsResolveOnlyInTheListTheyWereCountedIn) {
  auto reply = search({{"in", {"scratch:"}}, {"fields", {"id"}}});
  auto refs = piped_refs(reply);
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(names_of({refs[1]}, {}), (Names{"click.wav"}));

  struct Change {
    const char* name;
    std::function<void(std::vector<ScratchSound>&)> apply;
  };
  const Change changes[] = {
      {"reordered", [](auto& list) { std::swap(list[0], list[1]); }},
      {"an item added", [](auto& list) { list.push_back(scratch_item(13, "new.wav", 10)); }},
      {"an item removed", [](auto& list) { list.erase(list.begin()); }},
  };
  const auto before = scratch;
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    scratch = before;
    change.apply(scratch);
    auto e = run({refs[1]}, {});
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().code, "stale");
    EXPECT_EQ(e.error().message,
              "scratch:#2 was counted in an earlier scratch list; the list has changed since the command that printed it");
    // Typed by hand, a position counts in the list as it is now.
    auto typed = run({"scratch:#1"}, {});
    ASSERT_TRUE(typed) << typed.error().message;
  }
}

TEST_F(ScratchPositions, MarkedPositionsParseStrictly) {
  const std::string mark = "0123456789abcdef";
  auto ok = parse_sound_ref("scratch:#3@" + mark);
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(*ok, SoundRef(ScratchRef{3, mark}));
  EXPECT_EQ(sound_ref_text(*ok), "scratch:#3");  // reports name the position as printed
  for (const std::string& bad : std::vector<std::string>{"scratch:#3@", "scratch:#3@0123456789ABCDEF", "scratch:#3@0123", "scratch:#@" + mark,
                          "scratch:@" + mark, "scratch:#0@" + mark}) {
    SCOPED_TRACE(bad);
    auto refused = parse_sound_ref(bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "badArgs");
  }
}

}  // namespace
}  // namespace orvane::cli::queries::testing
