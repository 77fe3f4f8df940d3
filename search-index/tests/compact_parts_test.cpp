// The compact live forms of three parts against plain models: the row -> tags
// table through long runs of changes (its slots are shared by rows whose
// homes collide, and freed slots pull later rows back), the frozen trigram
// sets through freezing, joining, moving and thawing, row lists packed in fewer bits
// than 32, and row texts kept one offset a row.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "search_index/file_tags.h"
#include "search_index/packed_rows.h"
#include "search_index/text_cache.h"
#include "search_index/trigram_index.h"
#include "search_index/trigram_sets.h"

namespace orvane::search_index {
namespace {

std::map<std::uint32_t, std::vector<std::uint32_t>> contents(const FileTags& t) {
  std::map<std::uint32_t, std::vector<std::uint32_t>> out;
  t.for_each([&](std::uint32_t row, const std::vector<std::uint32_t>& tags) {
    EXPECT_TRUE(out.emplace(row, tags).second) << "row " << row << " listed twice";
  });
  return out;
}

TEST(FileTags, FollowsAPlainMapThroughChanges) {
  // Rows close together and rows far apart (whose homes collide after the
  // table's mask), tags added, removed and replaced, so runs of taken slots
  // form, break and wrap around the table's end.
  struct Case {
    const char* name;
    std::uint32_t row_span;
    std::uint32_t row_step;
  };
  const Case cases[] = {{"dense rows", 3000, 1}, {"rows 64 apart", 2000, 64}, {"rows 4096 apart", 500, 4096}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileTags tags;
    std::map<std::uint32_t, std::vector<std::uint32_t>> model;
    std::mt19937 rng(11);
    for (int step = 0; step < 40000; ++step) {
      const std::uint32_t row = (rng() % c.row_span) * c.row_step;
      const std::uint32_t tag = 1 + rng() % 5;
      auto& want = model[row];
      switch (rng() % 4) {
        case 0: {
          const bool fresh = std::find(want.begin(), want.end(), tag) == want.end();
          EXPECT_EQ(tags.add(row, tag), fresh);
          if (fresh) want.push_back(tag);
          break;
        }
        case 1:
          tags.remove(row, tag);
          want.erase(std::remove(want.begin(), want.end(), tag), want.end());
          break;
        case 2:
          tags.set(row, {tag});
          want = {tag};
          break;
        default:
          tags.set(row, {});
          want.clear();
          break;
      }
      if (want.empty()) model.erase(row);
      if (step % 997 == 0) {
        for (std::uint32_t r = 0; r < c.row_span; ++r) {
          const auto it = model.find(r * c.row_step);
          ASSERT_EQ(tags.of(r * c.row_step), it == model.end() ? std::vector<std::uint32_t>{} : it->second)
              << "row " << r * c.row_step << " at step " << step;
        }
      }
    }
    EXPECT_EQ(contents(tags), model);
    EXPECT_EQ(tags.size(), model.size());
    tags.clear();
    EXPECT_TRUE(contents(tags).empty());
    EXPECT_TRUE(tags.of(0).empty());
  }
}

TEST(FileTags, KeepsTheOrderGivenAndTheFreeMarkerAsATag) {
  FileTags tags;
  tags.set(7, {9, 3, 5});
  EXPECT_EQ(tags.of(7), (std::vector<std::uint32_t>{9, 3, 5}));
  tags.remove(7, 3);
  EXPECT_EQ(tags.of(7), (std::vector<std::uint32_t>{9, 5}));
  tags.remove(7, 9);
  EXPECT_EQ(tags.of(7), (std::vector<std::uint32_t>{5}));
  // The id that marks a free slot is still a tag a row can carry.
  EXPECT_TRUE(tags.add(8, 0xFFFFFFFFu));
  EXPECT_EQ(tags.of(8), (std::vector<std::uint32_t>{0xFFFFFFFFu}));
  EXPECT_FALSE(tags.add(8, 0xFFFFFFFFu));
  EXPECT_EQ(tags.size(), 2u);
}

std::vector<std::uint32_t> values(const roaring_bitmap_t* s) {
  std::vector<std::uint32_t> v(roaring_bitmap_get_cardinality(s));
  roaring_bitmap_to_uint32_array(s, v.data());
  return v;
}

TEST(TrigramSets, FrozenSetsReadAsTheLiveOnes) {
  // Each container kind (array, bitset, run), an empty set, and rows past
  // the first 65,536, so a set spans several containers.
  RowSet sparse;
  for (std::uint32_t r = 0; r < 300'000; r += 97) sparse.add(r);
  RowSet dense;
  for (std::uint32_t r = 0; r < 200'000; r += 3) dense.add(r);
  RowSet runs;
  runs.addRange(10, 150'000);
  runs.runOptimize();
  std::unordered_map<Trigram, RowSet> live = {{3, sparse}, {1, dense}, {2, runs}, {4, RowSet()}};
  TrigramSets frozen = TrigramSets::freeze(std::unordered_map<Trigram, RowSet>(live));
  EXPECT_TRUE(live.size() == frozen.size());
  Trigram last = 0;
  for (const auto& [t, rows] : frozen) {
    EXPECT_GE(t, last) << "ascending";
    last = t;
    EXPECT_EQ(values(rows.view().get()), values(&live.at(t).roaring)) << t;
    EXPECT_EQ(rows.cardinality(), live.at(t).cardinality());
    EXPECT_TRUE(rows.thaw() == live.at(t));
  }
  EXPECT_EQ(frozen.find(5), nullptr);
  EXPECT_EQ(frozen.thaw(), live);
  const TrigramSets copy = frozen;
  EXPECT_TRUE(copy == frozen);

  // Joined with further rows: held trigrams gain them, new ones are added.
  RowSet more;
  more.addRange(400'000, 400'010);
  frozen.merge(std::unordered_map<Trigram, RowSet>{{1, more}, {9, more}});
  EXPECT_EQ(frozen.find(1)->cardinality(), dense.cardinality() + 10);
  EXPECT_EQ(values(frozen.find(9)->view().get()), values(&more.roaring));
  EXPECT_EQ(frozen.size(), 5u);
  EXPECT_FALSE(copy == frozen);

  // Sorted live sets go in among the held ones: every trigram is still
  // found, held ones joined, new ones between and after them in place.
  TrigramPostings sorted;
  for (Trigram t : {0u, 2u, 5u, 7u, 12u}) sorted.emplace_back(t, more);
  frozen.merge(std::move(sorted));
  std::vector<Trigram> order;
  for (const auto& [t, rows] : frozen) order.push_back(t);
  EXPECT_EQ(order, (std::vector<Trigram>{0, 1, 2, 3, 4, 5, 7, 9, 12}));
  EXPECT_EQ(frozen.find(2)->cardinality(), runs.cardinality() + 10);
  for (Trigram t : {0u, 5u, 7u, 12u}) EXPECT_EQ(values(frozen.find(t)->view().get()), values(&more.roaring)) << t;
}

TEST(TrigramSets, ShiftedSetsHoldEveryRowMovedByTheOffset) {
  // Sets of every container kind (sparse arrays, dense bitsets, runs), moved
  // by offsets that keep the containers' bounds, cross them by a bit, by a
  // word and by all but one value, onto a set that holds rows already, before
  // the moved ones or among them: each row lands at row + offset, no other
  // row appears, none held is lost.
  struct Kind {
    const char* name;
    std::uint32_t span;
    std::uint32_t every;  // one row in this many
    bool runs;
  };
  const Kind kinds[] = {{"sparse", 300000, 97, false},
                        {"dense", 200000, 3, false},
                        {"runs", 200000, 1, true},
                        {"container ends", 70000, 1, false}};
  const std::uint32_t offsets[] = {0, 1, 63, 64, 65, 65535, 65536, 65536 * 3 + 100, 1000003};
  std::mt19937 rng(5);
  for (const Kind& kind : kinds) {
    RowSet from;
    for (std::uint32_t r = 0; r < kind.span; ++r) {
      const bool at_ends = kind.every == 1 && !kind.runs && r % 65536 > 3 && r % 65536 < 65532;
      if (at_ends) continue;
      if (kind.every == 1 || rng() % kind.every == 0) from.add(r);
    }
    if (kind.runs) from.runOptimize();
    for (std::uint32_t offset : offsets) {
      // Rows of a part before (the last one just below the offset, in the
      // container the first moved rows land in), or rows among and after
      // the moved ones.
      const std::vector<std::vector<std::uint32_t>> held = {
          offset > 1 ? std::vector<std::uint32_t>{7, offset - 1} : std::vector<std::uint32_t>{7},
          {offset + 5, offset + kind.span / 2 + 1, offset + kind.span + 70000}};
      for (const auto& rows : held) {
        SCOPED_TRACE(std::string(kind.name) + " moved by " + std::to_string(offset) + " onto " +
                     std::to_string(rows.size()) + " rows from " + std::to_string(rows.front()));
        RowSet into;
        for (std::uint32_t r : rows) into.add(r);
        add_shifted(into, from, offset);
        RowSet want;
        for (std::uint32_t r : rows) want.add(r);
        for (std::uint32_t r : from) want.add(r + offset);
        EXPECT_EQ(into.cardinality(), want.cardinality());
        EXPECT_TRUE(into == want);
      }
    }
  }
}

TEST(PackedRows, ReadBackEveryWidth) {
  // Widths from one bit to 32, so values cross word boundaries at every
  // offset, the widest one at the very end of the list.
  struct Case {
    const char* name;
    std::vector<std::uint32_t> rows;
  };
  std::vector<std::uint32_t> ramp(1000);
  for (std::uint32_t i = 0; i < ramp.size(); ++i) ramp[i] = (i * 7919u) % 1000u;
  std::vector<std::uint32_t> wide(257);
  for (std::uint32_t i = 0; i < wide.size(); ++i) wide[i] = 0xFFFFFFFFu - i * 3u;
  const Case cases[] = {
      {"empty", {}},
      {"zeros", {0, 0, 0}},
      {"one bit", {1, 0, 1, 1}},
      {"ten bits", ramp},
      {"32 bits", wide},
      {"mixed widths, the widest last", {3, 70000, 5, 0x80000000u}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PackedRows packed(c.rows);
    ASSERT_EQ(packed.size(), c.rows.size());
    for (std::size_t i = 0; i < c.rows.size(); ++i) ASSERT_EQ(packed[i], c.rows[i]) << i;
  }
}

TEST(TextCache, RowsEndWhereTheNextBegin) {
  TextCache t;
  t.add_row_for_tests(0, {"Kick", "", "", "", "", ""});
  t.add_row_for_tests(2, {"snare", "", "", "", "", ""});  // row 1 comes without text
  EXPECT_EQ(t.row_count(), 3u);
  EXPECT_EQ(t.text_field(0, 0), "kick");
  EXPECT_FALSE(t.row_text(1).has_value());
  EXPECT_EQ(t.text_field(2, 0), "snare");
  // A row given again has its text replaced in place; the rows after it move.
  t.add_row_for_tests(0, {"bass drum", "Title", "", "", "", ""});
  t.add_row_for_tests(1, {"hat", "", "", "", "", ""});
  EXPECT_EQ(t.text_field(0, 0), "bass drum");
  EXPECT_EQ(t.text_field(0, 1), "title");
  EXPECT_EQ(t.text_field(1, 0), "hat");
  EXPECT_EQ(t.text_field(2, 0), "snare");
  EXPECT_EQ(t.offsets.front(), 0u);
  EXPECT_EQ(t.offsets.back(), t.arena.size());
  EXPECT_EQ(t.non_empty_span_count(), 3u);
}

}  // namespace
}  // namespace orvane::search_index
