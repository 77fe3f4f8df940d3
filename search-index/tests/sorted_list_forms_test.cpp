// The smaller forms the live index keeps its sort lists in must read back as
// exactly the lists they were made from, also after the lists they read change.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <string>

#include "codecs.h"
#include "search_index/sorted_lists.h"

namespace orvane::search_index {
namespace {

struct Made {
  std::vector<std::uint32_t> names, asc, desc;
};

// Lists as the builds make them: `names` a file-name order, the key's lists
// ordered by key and then by file-name position, descending keeping its ties
// ascending.
Made lists_for(std::uint32_t n, std::uint32_t distinct_keys, std::uint32_t seed,
               bool keys_follow_names = false) {
  std::mt19937 rng(seed);
  Made m;
  m.names.resize(n);
  std::iota(m.names.begin(), m.names.end(), 0u);
  std::shuffle(m.names.begin(), m.names.end(), rng);
  std::vector<std::uint32_t> position(n), key(n);
  for (std::uint32_t k = 0; k < n; ++k) position[m.names[k]] = k;
  for (std::uint32_t r = 0; r < n; ++r) {
    // Keys that rise with the file name make one stretch over several runs.
    key[r] = keys_follow_names ? static_cast<std::uint32_t>(std::uint64_t{position[r]} * distinct_keys / n)
                               : static_cast<std::uint32_t>(rng() % std::max(1u, distinct_keys));
  }
  m.asc = m.names;
  m.desc = m.names;
  std::sort(m.asc.begin(), m.asc.end(), [&](std::uint32_t x, std::uint32_t y) {
    return key[x] != key[y] ? key[x] < key[y] : position[x] < position[y];
  });
  std::sort(m.desc.begin(), m.desc.end(), [&](std::uint32_t x, std::uint32_t y) {
    return key[x] != key[y] ? key[x] > key[y] : position[x] < position[y];
  });
  return m;
}

SortedLists with(const Made& m) {
  SortedLists l;
  l.set_list(SortKey::FileNameAsc, m.names);
  l.set_list(SortKey::DurationAsc, m.asc);
  l.set_list(SortKey::DurationDesc, m.desc);
  return l;
}

std::vector<std::uint32_t> first_walked(const SortedLists& l, SortKey key, std::size_t count) {
  std::vector<std::uint32_t> out;
  if (count == 0) return out;
  l.walk(key, [&](std::uint32_t row) {
    out.push_back(row);
    return out.size() < count;
  });
  return out;
}

TEST(SortedListForms, ReadBackAsTheListsTheyWereMadeFrom) {
  struct Case {
    const char* name;
    std::uint32_t rows, distinct_keys;
    bool grouped, runs_folded;
    bool keys_follow_names = false;
  };
  const Case cases[] = {
      {"no rows", 0, 1, false, true},
      {"one row", 1, 1, false, true},
      {"every row its own key", 2000, 100000, false, true},
      {"two keys", 70000, 2, true, true},
      {"one key for all", 3000, 1, true, true},
      {"many keys, stretches too short to pay", 5000, 1500, false, true},
      {"runs inside one stretch", 70000, 7, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Made m = lists_for(c.rows, c.distinct_keys, c.rows + c.distinct_keys, c.keys_follow_names);
    SortedLists l = with(m);
    const std::uint32_t count = l.list_count();
    l.fold();
    EXPECT_EQ(l.list_count(), count);
    EXPECT_EQ(l.grouped[static_cast<int>(SortKey::DurationAsc)].has_value(), c.grouped);
    EXPECT_EQ(l.folded_runs[static_cast<int>(SortKey::DurationDesc)].has_value(), c.runs_folded);
    // Whatever is neither grouped nor folded is packed, the file-name list
    // the stretches read too.
    EXPECT_EQ(l.packed[static_cast<int>(SortKey::DurationAsc)].has_value(), !c.grouped);
    EXPECT_TRUE(l.packed[static_cast<int>(SortKey::FileNameAsc)].has_value());
    EXPECT_EQ(l.rows_in_order(SortKey::FileNameAsc), m.names);
    EXPECT_EQ(l.rows_in_order(SortKey::DurationAsc), m.asc);
    EXPECT_EQ(l.rows_in_order(SortKey::DurationDesc), m.desc);
    EXPECT_FALSE(l.rows_in_order(SortKey::TitleAsc).has_value());
    // A walk stopped early gives the list's first rows, in every form.
    for (const std::size_t k : {std::size_t{1}, std::size_t{7}, std::size_t{c.rows / 2},
                                std::size_t{c.rows / 2 + 12345}}) {
      const std::size_t take = std::min<std::size_t>(k, c.rows);
      EXPECT_EQ(first_walked(l, SortKey::DurationAsc, take),
                std::vector<std::uint32_t>(m.asc.begin(), m.asc.begin() + take));
      EXPECT_EQ(first_walked(l, SortKey::DurationDesc, take),
                std::vector<std::uint32_t>(m.desc.begin(), m.desc.begin() + take));
    }
  }
}

TEST(SortedListForms, ListsOfAnotherShapeStayWhole) {
  const Made m = lists_for(70000, 2, 9);
  struct Case {
    const char* name;
    std::function<void(Made&)> change;
  };
  const Case cases[] = {
      {"descending is not the runs reversed", [](Made& x) { std::swap(x.desc.front(), x.desc.back()); }},
      {"a row beyond the rows", [](Made& x) { x.asc[3] = 4'000'000'000u; x.desc[3] = 4'000'000'000u; }},
      {"a row twice", [](Made& x) { x.asc[1] = x.asc[0]; x.desc[1] = x.desc[0]; }},
      {"the file-name list repeats a row", [](Made& x) { x.names[1] = x.names[0]; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Made changed = m;
    c.change(changed);
    SortedLists l = with(changed);
    l.fold();
    EXPECT_EQ(l.rows_in_order(SortKey::FileNameAsc), changed.names);
    EXPECT_EQ(l.rows_in_order(SortKey::DurationAsc), changed.asc);
    EXPECT_EQ(l.rows_in_order(SortKey::DurationDesc), changed.desc);
  }
}

TEST(SortedListForms, KeepTheirRowsWhenTheListsTheyReadAreReplaced) {
  const Made m = lists_for(70000, 2, 3);
  const Made other = lists_for(70000, 2, 4);
  {
    SortedLists l = with(m);
    l.fold();
    l.set_list(SortKey::FileNameAsc, other.names);
    EXPECT_EQ(l.rows_in_order(SortKey::DurationAsc), m.asc);
    EXPECT_EQ(l.rows_in_order(SortKey::DurationDesc), m.desc);
    l.remove_list(SortKey::FileNameAsc);
    EXPECT_EQ(l.rows_in_order(SortKey::DurationAsc), m.asc);
  }
  {
    SortedLists l = with(m);
    l.fold();
    l.set_list(SortKey::DurationAsc, other.asc);
    EXPECT_EQ(l.rows_in_order(SortKey::DurationAsc), other.asc);
    EXPECT_EQ(l.rows_in_order(SortKey::DurationDesc), m.desc);
  }
  {
    SortedLists l = with(m);
    l.fold();
    l.remove_list(SortKey::DurationAsc);
    EXPECT_FALSE(l.has_order(SortKey::DurationAsc));
    EXPECT_EQ(l.rows_in_order(SortKey::DurationDesc), m.desc);
  }
}


// A library's saved lists keep the same smaller forms and must read back as
// the whole lists; a form that cannot be unfolded is damage, never a guess.
std::string encoded(const SortedLists& l) {
  PayloadWriter w;
  encode_sorted_lists(w, l);
  auto sealed = std::move(w).seal(kMagicSorted, l.list_count());
  return sealed ? sealed->substr(kHeaderBytes) : std::string();
}

TEST(SavedSortedLists, ReadBackWholeInEveryForm) {
  struct Case {
    const char* name;
    std::uint32_t rows, keys;
    bool keys_follow_names;
  };
  const Case cases[] = {{"no rows", 0, 1, false},     {"one key", 300, 1, false},
                        {"few keys", 2000, 3, false}, {"keys rising with names", 2000, 40, true},
                        {"a key a row", 500, 100000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Made m = lists_for(c.rows, c.keys, 11);
    SortedLists l = with(m);
    std::vector<std::uint32_t> names_desc(m.names.rbegin(), m.names.rend());
    l.set_list(SortKey::FileNameDesc, names_desc);
    l.set_list(SortKey::ChannelsAsc, m.asc);  // a descending list's ascending one left out
    l.set_list(SortKey::ChannelsDesc, m.desc);
    l.set_list(SortKey::SampleRateDesc, m.desc);
    l.filename_position.assign(c.rows, 1);
    const std::string payload = encoded(l);
    PayloadCursor cursor(payload);
    auto back = decode_sorted_lists(cursor);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(cursor.remaining(), 0u);
    for (int p = 0; p < kSortKeyCount; ++p) {
      const auto key = static_cast<SortKey>(p);
      EXPECT_EQ(back->rows_in_order(key), l.rows_in_order(key)) << p;
    }
    EXPECT_EQ(back->filename_position, l.filename_position);
  }
}

TEST(SavedSortedLists, FormsThatDoNotFitAreDamage) {
  const Made m = lists_for(2000, 3, 5);
  SortedLists l = with(m);
  const std::string good = encoded(l);
  // The descending list's form byte follows its key code, after the two
  // lists before it: count u32, DurationAsc (code, form, count, rows).
  const std::size_t desc_at = 4 + 1 + 1 + 4 + 2000 * 4;
  ASSERT_EQ(static_cast<std::uint8_t>(good[desc_at]), sort_key_code(SortKey::DurationDesc));
  ASSERT_EQ(good[desc_at + 1], 1) << "saved as its runs' starts";
  struct Case {
    const char* name;
    std::string payload;
  };
  std::string unknown_form = good;
  unknown_form[desc_at + 1] = 9;
  std::string ascending_as_runs = good;  // only a descending list reverses another
  ascending_as_runs[4 + 1] = 1;
  const Case cases[] = {{"unknown form", unknown_form}, {"ascending list as runs", ascending_as_runs}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PayloadCursor cursor(c.payload);
    EXPECT_FALSE(decode_sorted_lists(cursor));
  }
}

}  // namespace
}  // namespace orvane::search_index
