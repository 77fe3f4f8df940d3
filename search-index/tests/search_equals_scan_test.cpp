// Every kind of keyword query gives exactly the rows a plain scan of every
// row's texts gives, however the index gets there (trigram candidates, the
// ASCII shortcut, a scan of its own when most rows match).
#include <gtest/gtest.h>

#include <random>

#include "search_index/builder.h"
#include "search_index/search.h"
#include "support/memory_catalogue.h"
#include "support/reference_scan.h"

namespace orvane::search_index {
namespace {

using testing::MemoryCatalogue;
using testing::ReferenceScan;

// Texts with what real catalogues hold: common and rare words, Japanese and
// Greek, full-width letters, punctuation between words, digits; a common
// phrase in about 15 % of rows and one word in every row.
CatalogueFile generated_file(std::int64_t id, std::mt19937& rng) {
  // Accented, Greek, full-width and Japanese words make queries depend on normalizing and on rows
  // that are not all ASCII. Words of one and two letters are there because such short texts form
  // no trigram.
  static const char* const kWords[] = {
      "door",  "wood",   "glass", "break", "metal",       "impact", "wind",   "rain",     "kick",
      "snare", "ドア",   "雨",    "木",    "ガラス",      "金属",   "Σκύλος", "ＦＵＬＬ", "Éclair",
      "take2", "take10", "yak",   "close", "perspective", "a",      "by",     "ra"};
  // A single space stands three times among nine entries, so about a third of the joins are plain
  // spaces. The others make phrases cross one, two or three separator characters.
  static const char* const kJoins[] = {" ", " ", " ", "-", "_", ". ", " / ", ":", "  "};
  // Joins n random words, with a separator before each word but the first. Randomness comes only
  // from the caller's generator.
  auto words = [&](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
      if (i) s += kJoins[rng() % std::size(kJoins)];
      s += kWords[rng() % std::size(kWords)];
    }
    return s;
  };
  CatalogueFile f;
  f.id = id;
  f.file_name = words(1 + rng() % 3) + "_" + std::to_string(rng() % 50) + ".wav";
  f.relative_path = "d" + std::to_string(rng() % 7) + "/" + f.file_name;
  f.extension = "wav";
  // Title, genre and UCS text are left out of some rows, so a missing field is met next to a
  // filled one.
  if (rng() % 4) f.title = words(1 + rng() % 4);
  f.artist = "Recordist " + std::to_string(rng() % 9);  // in every row
  std::string desc = words(2 + rng() % 6);
  // Appended to about 15 % of the descriptions, though the same two words can also meet by chance
  // in any generated text.
  if (rng() % 100 < 15) desc += ", close perspective";
  // Half the rows hold "x" in dozens of different trigrams: a one-character
  // query for it checks every row instead of joining its trigrams' sets.
  if (rng() % 2) {
    desc += " ";
    // Writes 40 pairs such as "xqxbxm", in which the x stands next to ever different letters.
    for (int i = 0; i < 40; ++i) desc += std::string("x") + static_cast<char>('a' + rng() % 26);
  }
  f.description = desc;
  if (rng() % 2) f.genre = rng() % 2 ? "SFX" : "Foley";
  if (rng() % 3) f.ucs = "DOORS - Wood";
  return f;
}

TEST(SearchEqualsScan, EveryKindOfQueryFindsTheScansRows) {
  MemoryCatalogue cat;
  ReferenceScan scan;
  std::mt19937 rng(11);
  std::int64_t id = 0;
  for (std::uint32_t lib = 1; lib <= 3; ++lib) {
    cat.add_library(lib, "uuid-" + std::to_string(lib), "Lib " + std::to_string(lib));
    // Three libraries of 4000 files give 12000 rows. The id runs on across libraries, and scan and
    // catalogue are filled in the same order, since the comparison is by row number.
    for (int i = 0; i < 4000; ++i) {
      CatalogueFile f = generated_file(++id, rng);
      auto view = [](const std::optional<std::string>& s) {
        return s ? std::string_view(*s) : std::string_view();
      };
      // The views point into f, so this has to come before f is moved into the catalogue. The
      // field order (file name, title, artist, description, genre, UCS) is the one the mask below
      // uses.
      scan.add_row({f.file_name, view(f.title), view(f.artist), view(f.description), view(f.genre),
                    view(f.ucs)});
      cat.libs[lib].files.push_back(std::move(f));
    }
  }
  SearchIndexState state;
  ASSERT_TRUE(rebuild_all(cat, state));

  struct Case {
    const char* query;
    // Without a value the query searches with no field restriction, and the scan gets no mask
    // either.
    std::optional<UiSearchFields> fields = std::nullopt;
  };
  UiSearchFields title_only;
  title_only.file_name = title_only.artist = title_only.description = title_only.genre =
      title_only.ucs = false;
  UiSearchFields no_description;
  no_description.description = false;
  // Expected rows are not written here; the scan supplies them. "recordist" is in every artist and
  // so matches all 12000 rows, while "wav recordist" as a phrase joins words that only occur in
  // different fields. "take1" is there to be found inside "take10".
  const Case cases[] = {
      {"x"},
      {"-x"},
      {"x door"},
      {"k"},
      {"a"},
      {"r"},
      {"ra"},
      {"by"},
      {"e "},
      {"雨"},
      {"木"},
      {"ド"},
      {"ドア"},
      {"ガラス"},
      {"door ドア"},
      {"σκύλος"},
      {"full"},
      {"ＦＵＬＬ"},
      {"éclair"},
      {"take1"},
      {"yak"},
      {"door"},
      {"door wood"},
      {"door wood glass"},
      {"close perspective"},
      {"\"close perspective\""},
      {"\"glass break\""},
      {"\"glass-break\""},
      {"\"wood. door\""},
      {"\"-by\""},
      {"\"a\""},
      {"\"recordist 3\""},
      {"\"recordist-3\""},
      {"\"wav recordist\""},
      {"\"close perspective\" recordist"},
      {"recordist -\"close perspective\""},
      {"\"ドア 雨\""},
      {"\"doors - wood\""},
      {"recordist"},
      {"recordist 3"},
      {"-recordist"},
      {"recordist -door"},
      {"recordist -close"},
      {"recordist -door -wood"},
      {"recordist -door -\"glass break\""},
      {"recordist -foley*"},
      {"recordist -*ord*"},
      {"recordist -*wood*"},
      {"door -wood -x"},
      {"-door -wood"},
      {"\"recordist 3\" -close -door"},
      {"wind -rain"},
      {"NOT rain"},
      {"-ra"},
      {"-雨 door"},
      {"glass OR metal"},
      {"yak OR 雨"},
      // Groups written again, or with their terms in another order or twice,
      // and groups that overlap, with and without negated terms.
      {"door OR door OR door"},
      {"door wood OR wood door OR door door wood"},
      {"door -wood OR wood -door OR door wood"},
      {"door OR -door"},
      {"-door OR -door OR wood"},
      {"x OR door OR -x"},
      {"rain -雨 OR 雨 rain OR rain"},
      {"\"close perspective\" OR close perspective OR perspective close"},
      {"door* OR *wood* OR door"},
      {"a OR ra OR by OR a"},
      {"* OR door"},
      {"yak OR 雨 OR yak -雨", title_only},
      {"door*"},
      {"foley*"},
      {"wood*"},
      {"doors*"},
      {"ra*"},
      {"sfx*"},
      {"recordist*"},
      {"recordist* -foley*"},
      {"sfx* close"},
      {"*wood*"},
      {"*ドア*"},
      {"*ord*"},
      {"f*y"},
      {"*wav"},
      {"d*r*"},
      {"*"},
      {"* -door"},
      {"door", title_only},
      {"a", title_only},
      {"recordist", title_only},
      {"\"close perspective\"", no_description},
      {"-wood", title_only},
      {"recordist -door", no_description},
      {"door -wood", title_only},
      {"door*", title_only},
      {"*door*", title_only},
      {"recordist*", no_description},
      {"\"recordist 3\"", title_only},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    IndexQuery q;
    q.query_text = c.query;
    q.search_fields = c.fields;
    // The view is opened with the mask of the same fields the query carries. Rows are copied out
    // inside the callback, in ascending order, so nothing of the view is used after it closes.
    auto got = state.with_view(search_field_mask(c.fields), [&](IndexView& v) {
      const RowSet hits = run_pipeline(v, q, PipelineMode::Normal).hits;
      std::vector<std::uint32_t> rows(hits.cardinality());
      hits.toUint32Array(rows.data());
      return rows;
    });
    ASSERT_TRUE(got);
    std::optional<ReferenceScan::Mask> mask;
    if (c.fields) {
      // Listed in the order of the fields given to add_row; a swapped pair would make the scan
      // search another field than the index.
      mask = ReferenceScan::Mask{c.fields->file_name,   c.fields->title, c.fields->artist,
                                 c.fields->description, c.fields->genre, c.fields->ucs};
    }
    const std::vector<std::uint32_t> want = scan.matches(c.query, mask, 4);
    // The sizes are compared on their own so that a failure shows how far the counts are apart,
    // while the plain truth check below keeps long row lists out of the message.
    EXPECT_EQ(got->size(), want.size());
    EXPECT_TRUE(*got == want);
  }
}

// A query of a thousand OR groups, most written many times, some
// overlapping, gives the rows of the scan.
TEST(SearchEqualsScan, ManyOrGroupsFindTheScansRows) {
  MemoryCatalogue cat;
  ReferenceScan scan;
  std::mt19937 rng(29);
  cat.add_library(1, "uuid-1", "Lib 1");
  for (std::int64_t id = 1; id <= 6000; ++id) {
    CatalogueFile f = generated_file(id, rng);
    auto view = [](const std::optional<std::string>& s) { return s ? std::string_view(*s) : std::string_view(); };
    // As above, the scan reads f before it is moved, and both sides receive the rows in the same
    // order.
    scan.add_row({f.file_name, view(f.title), view(f.artist), view(f.description), view(f.genre), view(f.ucs)});
    cat.libs[1].files.push_back(std::move(f));
  }
  SearchIndexState state;
  ASSERT_TRUE(rebuild_all(cat, state));
  // Fourteen entries but twelve different groups: "door" and "wood -door" stand twice and are
  // drawn twice as often.
  const char* const kGroups[] = {"door", "wood -door", "glass break", "\"close perspective\"", "-x", "yak", "雨 door",
                                 "take2*", "ra", "metal -impact", "door", "wood -door", "xq", "*ドア*"};
  // With 1000 groups drawn from twelve different ones, at least 988 repeat an earlier group. One
  // group and twelve groups cover the short queries of the same form.
  for (int groups : {1, 12, 1000}) {
    SCOPED_TRACE(groups);
    std::string query;
    for (int g = 0; g < groups; ++g) query += (g ? " OR " : "") + std::string(kGroups[rng() % std::size(kGroups)]);
    IndexQuery q;
    q.query_text = query;
    auto got = state.with_view(std::nullopt, [&](IndexView& v) {
      const RowSet hits = run_pipeline(v, q, PipelineMode::Normal).hits;
      std::vector<std::uint32_t> rows(hits.cardinality());
      hits.toUint32Array(rows.data());
      return rows;
    });
    ASSERT_TRUE(got);
    EXPECT_TRUE(*got == scan.matches(query, std::nullopt, 4));
  }
}

TEST(QueryGroups, RepeatedGroupsAreOne) {
  // The result equals the tokenized form of the single group, so dropping repeats leaves the group
  // itself unchanged.
  EXPECT_EQ(distinct_groups(tokenize_query("ice OR ice OR ice")), tokenize_query("ice"));
  // "b a", "a b" and "a a b" count as one group: neither the order of the terms nor a doubled term
  // makes a difference. Both sides go through distinct_groups, so the test does not fix which
  // spelling is kept.
  EXPECT_EQ(distinct_groups(tokenize_query("b a OR a b OR a a b OR c")), distinct_groups(tokenize_query("a b OR c")));
  // A negated term, a phrase and a pattern are other terms than the word.
  EXPECT_EQ(distinct_groups(tokenize_query("a OR -a OR \"a\" OR a* OR a")).size(), 4u);
}

}  // namespace
}  // namespace orvane::search_index
