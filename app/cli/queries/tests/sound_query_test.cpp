// Building the sound query: the order of refusals and the shape of the tree.
#include "cli_queries/sound_query.h"

#include <gtest/gtest.h>

namespace orvane::cli::queries {
namespace {

using Kind = SelectExpr::Kind;

// Calls build_sound_query directly with sound references and a flag map, then checks either the
// refusal or the condition tree and paging it returns. The refusal table pins which message wins
// when a command has several faults. The other tests read the tree's children by index, so the
// order of the leaves is part of what they hold fixed, along with how values are grouped under one
// leaf.
TEST(BuildSoundQuery, RefusesInTheFixedOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> refs;
    FlagMap flags;
    std::string message;
  };
  // Rows with two faults are the ones that fix the order. With --all, --limit and --cursor
  // together the message must name --limit; the next row drops --limit, and only then is --cursor
  // named.
  const Case cases[] = {
      {"from before select", {}, {{"from", {"list.txt"}}, {"select", {"{\"q\":\"a\"}"}}},
       "--from is read by the CLI and cannot be sent to the app"},
      {"select with where", {}, {{"select", {"{\"q\":\"a\"}"}}, {"where", {"length<2"}}},
       "--select cannot be combined with --where"},
      // The --select check comes before the --strength one.
      {"select with strength", {}, {{"select", {"{\"q\":\"a\"}"}}, {"strength", {"low"}}},
       "--select cannot be combined with --strength"},
      {"select with refs", {"/a.wav"}, {{"select", {"{\"q\":\"a\"}"}}}, "--select cannot be combined with sound references"},
      {"untagged with tag", {}, {{"untagged", {}}, {"tag", {"a"}}}, "--untagged cannot be combined with --tag"},
      {"tag mode alone", {}, {{"tag-mode", {"any"}}}, "--tag-mode needs --tag"},
      {"strength alone", {}, {{"strength", {"low"}}}, "--strength needs --not-similar-to"},
      {"min seed hits alone", {}, {{"min-seed-hits", {"2"}}}, "--min-seed-hits needs --similar-to"},
      {"all with limit and cursor", {}, {{"all", {}}, {"limit", {"3"}}, {"cursor", {"t.1"}}},
       "--all cannot be combined with --limit"},
      {"all with cursor", {}, {{"all", {}}, {"cursor", {"t.1"}}}, "--all cannot be combined with --cursor"},
      {"bad tag mode", {}, {{"tag", {"a"}}, {"tag-mode", {"both"}}}, "--tag-mode expects all | any, got: both"},
      {"double slash", {}, {{"tag", {"Parent//Child"}}}, "--tag expects a tag path like \"Parent/Child\", got: \"Parent//Child\""},
      {"leading slash", {}, {{"not-tag", {"/x"}}}, "--not-tag expects a tag path like \"Parent/Child\", got: \"/x\""},
      {"blank q", {}, {{"q", {"   "}}}, "--q needs a search expression"},
      {"q twice", {}, {{"q", {"a", "b"}}}, "--q can be given only once"},
      {"zero seed hits", {}, {{"similar-to", {"/a.wav"}}, {"min-seed-hits", {"0"}}}, "--min-seed-hits must be 1 or more"},
      // The first bad reference ends the command, before later bad options.
      {"bad ref first", {"relative.wav"}, {{"where", {"=="}}}, "not an absolute path: relative.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = build_sound_query(c.refs, c.flags);
    // Must stop here on an unexpected success, since error() is read next. It leaves the whole
    // test, so later rows do not run.
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, "badArgs");
    EXPECT_EQ(got.error().message, c.message);
  }
}

TEST(BuildSoundQuery, NoConditionStillCarriesPaging) {
  auto q = build_sound_query({}, {});
  ASSERT_TRUE(q);
  // With no filter at all the condition is unset, not an empty All node, so callers have to test
  // it before reading children.
  EXPECT_FALSE(q->condition);
  EXPECT_EQ(q->paging.limit, 5000u);
  EXPECT_FALSE(q->paging.all);
  // Seeds alone change the default limit, from 5000 to 200.
  auto seeded = build_sound_query({}, {{"similar-to", {"/a.wav"}}});
  ASSERT_TRUE(seeded);
  EXPECT_EQ(seeded->paging.limit, 200u);
}

TEST(BuildSoundQuery, RangesWidenAndTokensNarrow) {
  // The two kinds of range are interleaved on purpose: both libraries must gather into one In
  // leaf, while each result token gets a leaf of its own. Five values therefore give four
  // children.
  auto q = build_sound_query({}, {{"in", {"library:A", "result:T1", "library:B", "result:T2"}}, {"q", {" rain "}}});
  ASSERT_TRUE(q);
  ASSERT_TRUE(q->condition);
  const auto& all = q->condition->children;
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].kind, Kind::In);
  ASSERT_EQ(all[0].ranges.size(), 2u);
  // B is the second range although result:T1 stood between it and A.
  EXPECT_EQ(std::get<std::string>(all[0].ranges[1].name.value), "B");
  EXPECT_EQ(all[1].kind, Kind::InResult);
  EXPECT_EQ(all[1].text, "T1");
  EXPECT_EQ(all[2].text, "T2");
  EXPECT_EQ(all[3].kind, Kind::Query);
  EXPECT_EQ(all[3].text, "rain");
  EXPECT_TRUE(query_uses_result_token(q->condition));
}

TEST(BuildSoundQuery, LeavesComeInOptionOrder) {
  auto q = build_sound_query({"/a.wav"}, {{"where", {"length<2", "rating>=3"}},
                                          {"tag", {" Parent / Child "}},
                                          {"not-tag", {"Old"}},
                                          {"not", {"library:Foley", "/b.wav"}}});
  ASSERT_TRUE(q);
  const auto& all = q->condition->children;
  // The --where flag is written first but its leaves land at 3 and 4, after the reference and tag
  // leaves. Its two values stay separate leaves in the order given.
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[0].kind, Kind::Refs);
  EXPECT_EQ(all[1].kind, Kind::Tag);
  // Only the outer spaces are trimmed; those around the slash stay.
  EXPECT_EQ(all[1].tags[0], "Parent / Child");
  EXPECT_EQ(all[2].kind, Kind::Not);
  EXPECT_FALSE(all[2].children[0].all_tags);
  EXPECT_EQ(all[3].where.field, "length");
  EXPECT_EQ(all[4].where.field, "rating");
  EXPECT_EQ(all[5].kind, Kind::Not);
  // Both --not values sit in one Any under a single Not, so matching either one excludes a sound.
  EXPECT_EQ(all[5].children[0].kind, Kind::Any);
  EXPECT_FALSE(query_uses_result_token(q->condition));
}

TEST(BuildSoundQuery, SelectGoesWithPagingAndSeeds) {
  // The JSON follows two UTF-8 byte order marks, and both must be skipped for it to parse.
  auto q = build_sound_query({}, {{"select", {"\xEF\xBB\xBF\xEF\xBB\xBF{\"all\":[{\"in\":\"library:A\"},{\"where\":\"length<2\"}]}"}},
                                  {"similar-to", {"/a.wav"}},
                                  {"limit", {"50"}}});
  ASSERT_TRUE(q) << q.error().message;
  EXPECT_EQ(q->condition->kind, Kind::All);
  EXPECT_EQ(q->condition->children[0].kind, Kind::In);
  // An explicit limit wins over the default of 200 that seeds bring.
  EXPECT_EQ(q->paging.limit, 50u);
  EXPECT_EQ(q->similar_to.size(), 1u);
}

}  // namespace
}  // namespace orvane::cli::queries
