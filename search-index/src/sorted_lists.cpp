// Building the stored sort lists.
#include "search_index/sorted_lists.h"

#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <unordered_map>
#include <utility>

#include "list_forms.h"
#include "row_order.h"
#include "scratch_allocator.h"
#include "search_index/paths.h"

namespace orvane::search_index {
namespace {

std::vector<std::uint32_t> rows_of(const auto& entries) {
  std::vector<std::uint32_t> out(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) out[i] = entries[i].row;
  return out;
}

// Every list breaks ties by file name, then row: that is each row's position
// in FileNameAsc, so sorting compares two integers once the texts are ranked.
struct RankedEntry {
  std::uint64_t key;
  std::uint32_t tie;  // 1-based position in file-name order
  std::uint32_t row;
};

// Both directions from one sort: descending is ascending with its runs of
// equal keys in reverse order, each run keeping its ties ascending.
std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> sort_ranked_both(
    ScratchVector<RankedEntry>& entries) {
  tbb::parallel_sort(entries.begin(), entries.end(), [](const RankedEntry& x, const RankedEntry& y) {
    return x.key != y.key ? x.key < y.key : x.tie < y.tie;
  });
  std::vector<std::uint32_t> desc;
  desc.reserve(entries.size());
  std::size_t end = entries.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && entries[start - 1].key == entries[end - 1].key) --start;
    for (std::size_t k = start; k < end; ++k) desc.push_back(entries[k].row);
    end = start;
  }
  return {rows_of(entries), std::move(desc)};
}

constexpr std::uint64_t kEmptyRank = std::uint64_t{1} << 40;  // empty texts: the last run ascending

// The same two lists when every key is a rank below the row count (or the
// empty mark) and the ties are the file-name positions 1..n: the rows, taken
// in file-name order and dealt into one bucket per rank, already keep their
// ties' order, so no comparison sort is needed. Other entries are sorted.
std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> deal_ranked_both(
    ScratchVector<RankedEntry>& entries) {
  const std::size_t n = entries.size();
  // Each row with its bucket above it, put at its file-name position: the
  // rows are then dealt reading this table front to back, where looking each
  // row's bucket up in row order read all over a table as large, and the
  // entries are only written to at random (a start deals a million rows twice).
  constexpr std::uint64_t kNoRow = ~std::uint64_t{0};  // no row reaches it: rows are below 2^32 - 1
  constexpr std::uint32_t kEmptyBucket = 0xFFFFFFFFu;  // no rank reaches it: ranks are below n
  ScratchVector<std::uint64_t> by_tie(n, kNoRow);
  std::uint64_t top = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const RankedEntry& e = entries[i];
    const bool fits = e.row == i && e.tie >= 1 && e.tie <= n && (e.key == kEmptyRank || e.key < n);
    if (!fits) return sort_ranked_both(entries);
    const std::uint32_t bucket = e.key == kEmptyRank ? kEmptyBucket : static_cast<std::uint32_t>(e.key);
    by_tie[e.tie - 1] = (std::uint64_t{bucket} << 32) | e.row;
    if (e.key != kEmptyRank) top = std::max(top, e.key + 1);
  }
  // Buckets 0..top-1 are the ranks, bucket top the empty texts. n ties in
  // 1..n leave a position unfilled exactly when one is given twice.
  std::vector<std::uint32_t> count(static_cast<std::size_t>(top) + 1, 0);
  for (std::uint64_t& slot : by_tie) {
    if (slot == kNoRow) return sort_ranked_both(entries);
    if ((slot >> 32) == kEmptyBucket) slot = (top << 32) | (slot & 0xFFFFFFFFu);
    ++count[slot >> 32];
  }
  std::vector<std::uint32_t> asc_at(count.size(), 0);
  std::vector<std::uint32_t> desc_at(count.size(), 0);
  for (std::size_t b = 1; b < count.size(); ++b) asc_at[b] = asc_at[b - 1] + count[b - 1];
  for (std::size_t b = count.size() - 1; b-- > 0;) desc_at[b] = desc_at[b + 1] + count[b + 1];
  std::vector<std::uint32_t> asc(n);
  std::vector<std::uint32_t> desc(n);
  for (const std::uint64_t slot : by_tie) {
    const auto b = static_cast<std::size_t>(slot >> 32);
    const auto row = static_cast<std::uint32_t>(slot);
    asc[asc_at[b]++] = row;
    desc[desc_at[b]++] = row;
  }
  return {std::move(asc), std::move(desc)};
}

// A text's first natural-key bytes as two words, high byte first: most
// comparisons of a sort are then of integers, and only texts whose heads are
// equal are compared with natural_cmp.
struct KeyHead {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  friend bool operator==(const KeyHead&, const KeyHead&) = default;
  friend bool operator<(const KeyHead& x, const KeyHead& y) {
    return x.high != y.high ? x.high < y.high : x.low < y.low;
  }
};

KeyHead key_head(std::string_view text) {
  // Bytes past a short key stay 0x00, below any key byte: a head never
  // orders two texts against their keys, it may only tie them.
  unsigned char bytes[16] = {};
  natural_sort_key_into(text, reinterpret_cast<char*>(bytes), sizeof bytes);
  KeyHead head;
  for (int i = 0; i < 8; ++i) {
    head.high = (head.high << 8) | bytes[i];
    head.low = (head.low << 8) | bytes[8 + i];
  }
  return head;
}

// Rank of every row's text in natural order (equal texts share a rank); each
// distinct text is compared once, not once per row.
ScratchVector<std::uint32_t> text_ranks(const ScratchVector<std::string_view>& texts) {
  // Distinct texts through an open-addressed table in one flat array.
  std::size_t size = 16;
  while (size < texts.size() * 2) size *= 2;
  ScratchVector<std::uint32_t> table(size, 0);  // distinct index + 1
  ScratchVector<std::string_view> distinct;
  ScratchVector<std::uint32_t> slot(texts.size());
  const std::hash<std::string_view> hash;
  for (std::size_t r = 0; r < texts.size(); ++r) {
    std::size_t at = hash(texts[r]) & (size - 1);
    while (table[at] != 0 && distinct[table[at] - 1] != texts[r]) at = (at + 1) & (size - 1);
    if (table[at] == 0) {
      distinct.push_back(texts[r]);
      table[at] = static_cast<std::uint32_t>(distinct.size());
    }
    slot[r] = table[at] - 1;
  }
  ScratchVector<std::uint32_t>().swap(table);
  struct Headed {
    KeyHead head;
    std::uint32_t slot;
  };
  ScratchVector<Headed> order(distinct.size());
  tbb::parallel_for(std::size_t{0}, distinct.size(), [&](std::size_t i) {
    order[i] = {key_head(distinct[i]), static_cast<std::uint32_t>(i)};
  });
  tbb::parallel_sort(order.begin(), order.end(), [&](const Headed& a, const Headed& b) {
    if (!(a.head == b.head)) return a.head < b.head;
    return natural_cmp(distinct[a.slot], distinct[b.slot]) < 0;
  });
  // Where a new rank starts, found on every core; then numbered in turn.
  ScratchVector<std::uint8_t> starts_rank(order.size(), 0);
  tbb::parallel_for(std::size_t{1}, order.size(), [&](std::size_t i) {
    starts_rank[i] = !(order[i - 1].head == order[i].head) ||
                     natural_cmp(distinct[order[i - 1].slot], distinct[order[i].slot]) != 0;
  });
  ScratchVector<std::uint32_t> rank_of_slot(distinct.size());
  std::uint32_t rank = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    rank += starts_rank[i];
    rank_of_slot[order[i].slot] = rank;
  }
  for (auto& r : slot) r = rank_of_slot[r];
  return slot;
}

// Ascending and descending lists of a text key: empty texts last ascending,
// first descending.
std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> text_lists(
    const ScratchVector<std::string_view>& texts, const std::vector<std::uint32_t>& ties) {
  const ScratchVector<std::uint32_t> ranks = text_ranks(texts);
  const std::size_t n = texts.size();
  ScratchVector<RankedEntry> asc(n);
  tbb::parallel_for(std::size_t{0}, n, [&](std::size_t r) {
    const bool empty = texts[r].empty();
    asc[r] = {empty ? kEmptyRank : ranks[r], ties[r], static_cast<std::uint32_t>(r)};
  });
  // Empty texts are the last run ascending, so they come first descending.
  return deal_ranked_both(asc);
}

std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> value_lists(
    const ColumnStore& store, SortField field, const std::vector<std::uint32_t>& ties) {
  const std::uint32_t n = store.row_count;
  ScratchVector<RankedEntry> entries(n);
  tbb::parallel_for(std::uint32_t{0}, n, [&](std::uint32_t r) {
    entries[r] = {value_key(store, r, field), ties[r], r};
  });
  return sort_ranked_both(entries);
}

// 1-based position of every row in FileNameAsc order.
std::vector<std::uint32_t> file_name_ties(const TextCache& text, std::uint32_t n) {
  struct NameEntry {
    KeyHead head;
    std::string_view name;
    std::uint32_t row;
  };
  ScratchVector<NameEntry> entries(n);
  tbb::parallel_for(std::uint32_t{0}, n, [&](std::uint32_t r) {
    const std::string_view name = text.file_name_text(r);
    entries[r] = NameEntry{key_head(name), name, r};
  });
  tbb::parallel_sort(entries.begin(), entries.end(), [](const NameEntry& x, const NameEntry& y) {
    if (!(x.head == y.head)) return x.head < y.head;
    return name_then_row_less(x.name, x.row, y.name, y.row);
  });
  std::vector<std::uint32_t> position(n, 0);
  for (std::uint32_t k = 0; k < n; ++k) position[entries[k].row] = k + 1;
  return position;
}

// Both lists of a text field (or the library name) with the given ties.
void set_text_pair(SortedLists& lists, const ColumnStore& store, const TextCache& text,
                   const LibraryNames& names, SortKey asc_key,
                   const std::vector<std::uint32_t>& ties) {
  const SortField field = field_of_key(asc_key);
  const int k = text_field_of(field);
  if (k < 0) {
    // A row's library name follows from its library: each library's name is
    // ranked once and the rows sort by integers.
    std::vector<std::uint32_t> ids;
    for (std::uint32_t r = 0; r < store.row_count; ++r) {
      const auto id = static_cast<std::uint32_t>(store.library_id[r]);
      if (ids.empty() || ids.back() != id) ids.push_back(id);  // rows come library by library
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    ScratchVector<std::string_view> id_names(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const auto it = names.find(ids[i]);
      id_names[i] = it == names.end() ? std::string_view{} : std::string_view(it->second);
    }
    const ScratchVector<std::uint32_t> ranks = text_ranks(id_names);
    ScratchVector<RankedEntry> entries(store.row_count);
    tbb::parallel_for(std::uint32_t{0}, store.row_count, [&](std::uint32_t r) {
      const auto i = static_cast<std::size_t>(
          std::lower_bound(ids.begin(), ids.end(), static_cast<std::uint32_t>(store.library_id[r])) -
          ids.begin());
      // Empty names are the last run ascending, so they come first descending.
      entries[r] = {id_names[i].empty() ? kEmptyRank : ranks[i], ties[r], r};
    });
    auto [asc, desc] = deal_ranked_both(entries);
    lists.set_list(asc_key, std::move(asc));
    lists.set_list(static_cast<SortKey>(static_cast<int>(asc_key) + 1), std::move(desc));
    return;
  }
  ScratchVector<std::string_view> texts(store.row_count);
  tbb::parallel_for(std::uint32_t{0}, store.row_count, [&](std::uint32_t r) {
    texts[r] = text.text_field(r, k);
  });
  auto [asc, desc] = text_lists(texts, ties);
  lists.set_list(asc_key, std::move(asc));
  lists.set_list(static_cast<SortKey>(static_cast<int>(asc_key) + 1), std::move(desc));
}

void column_lists(SortedLists& lists, const ColumnStore& store, const TextCache& text,
                  const LibraryNames& names, const std::vector<std::uint32_t>& ties);
void text_key_lists(SortedLists& lists, const ColumnStore& store, const TextCache& text,
                    const std::vector<std::uint32_t>& ties) {
  const LibraryNames none;
  // The five fields side by side; each list has a slot of its own.
  tbb::parallel_for(14, 24, 2, [&](int p) {
    set_text_pair(lists, store, text, none, static_cast<SortKey>(p), ties);
  });
}

bool is_column_key(int position) { return position < 12 || (position >= 24 && position < 32); }
bool is_text_key(int position) { return position >= 14 && position < 24; }

}  // namespace

std::uint8_t sort_key_code(SortKey key) {
  auto p = static_cast<std::uint8_t>(key);
  return p < 12 ? p : static_cast<std::uint8_t>(p + 2);
}

std::optional<SortKey> sort_key_from_code(std::uint8_t code) {
  if (code < 12) return static_cast<SortKey>(code);
  if (code < 14 || code > 35) return std::nullopt;
  return static_cast<SortKey>(code - 2);
}

std::uint32_t SortedLists::list_count() const {
  std::uint32_t n = 0;
  for (int p = 0; p < kSortKeyCount; ++p) n += has_order(static_cast<SortKey>(p)) ? 1 : 0;
  return n;
}

std::optional<std::vector<std::uint32_t>> SortedLists::rows_in_order(SortKey key) const {
  if (const auto* rows = list(key)) return *rows;
  std::vector<std::uint32_t> out;
  if (!walk(key, [&out](std::uint32_t row) {
        out.push_back(row);
        return true;
      })) {
    return std::nullopt;
  }
  return out;
}

void SortedLists::unfold(int p) {
  if (!folded_runs[p] && !grouped[p] && !packed[p]) return;
  auto rows = rows_in_order(static_cast<SortKey>(p));
  folded_runs[p].reset();
  grouped[p].reset();
  packed[p].reset();
  lists[p] = std::move(rows);
}

void SortedLists::unfold_grouped() {
  // Descending lists folded over a grouped one first, while it still reads.
  for (int p = 1; p < kSortKeyCount; p += 2) {
    if (folded_runs[p] && grouped[p - 1]) unfold(p);
  }
  for (int p = 0; p < kSortKeyCount; ++p) {
    if (grouped[p]) unfold(p);
  }
}

void SortedLists::set_list(SortKey key, std::vector<std::uint32_t> rows) {
  const int p = static_cast<int>(key);
  forget_saved_forms(p);
  // A folded or grouped list reads others: it is unfolded before they change.
  if (key == SortKey::FileNameAsc) unfold_grouped();
  if (p % 2 == 0) unfold(p + 1);
  folded_runs[p].reset();
  grouped[p].reset();
  packed[p].reset();
  lists[p] = std::move(rows);
}

void SortedLists::remove_list(SortKey key) {
  const int p = static_cast<int>(key);
  forget_saved_forms(p);
  if (key == SortKey::FileNameAsc) unfold_grouped();
  if (p % 2 == 0) unfold(p + 1);
  folded_runs[p].reset();
  grouped[p].reset();
  packed[p].reset();
  lists[p].reset();
}

void SortedLists::forget_saved_forms(int p) {
  saved_runs[p].reset();
  saved_stretches[p].reset();
  // A descending list's runs are places in its ascending list; stretches are
  // places in the file-name list.
  if (p % 2 == 0 && p + 1 < kSortKeyCount) saved_runs[p + 1].reset();
  if (p == static_cast<int>(SortKey::FileNameAsc)) {
    for (auto& stretches : saved_stretches) stretches.reset();
  }
}

std::optional<RowSet> runs_reversed(const std::vector<std::uint32_t>& asc,
                                    const std::vector<std::uint32_t>& desc) {
  const std::size_t n = asc.size();
  if (desc.size() != n) return std::nullopt;
  ScratchVector<std::uint32_t> position(n, kU32Max);
  for (std::size_t i = 0; i < n; ++i) {
    if (asc[i] >= n || position[asc[i]] != kU32Max) return std::nullopt;
    position[asc[i]] = static_cast<std::uint32_t>(i);
  }
  std::vector<std::uint32_t> starts;
  std::size_t end = n;  // where the run read next must end in `asc`
  std::size_t i = 0;
  while (i < n) {
    if (desc[i] >= n) return std::nullopt;
    const std::size_t start = position[desc[i]];
    if (start >= end) return std::nullopt;
    // The run goes on while desc follows asc one place at a time, up to `end`.
    std::size_t length = 1;
    while (start + length < end && i + length < n && desc[i + length] == asc[start + length]) ++length;
    if (start + length != end) return std::nullopt;
    starts.push_back(static_cast<std::uint32_t>(start));
    end = start;
    i += length;
  }
  if (end != 0) return std::nullopt;
  std::reverse(starts.begin(), starts.end());
  RowSet set;
  set.addMany(starts.size(), starts.data());
  set.runOptimize();
  set.shrinkToFit();
  return set;
}

std::optional<std::vector<std::uint32_t>> unfold_runs_reversed(const std::vector<std::uint32_t>& asc,
                                                               const RowSet& starts) {
  const std::size_t n = asc.size();
  if (n == 0) return starts.isEmpty() ? std::optional(std::vector<std::uint32_t>()) : std::nullopt;
  if (starts.isEmpty() || starts.minimum() != 0 || starts.maximum() >= n) return std::nullopt;
  std::vector<std::uint32_t> first(starts.cardinality());
  starts.toUint32Array(first.data());
  std::vector<std::uint32_t> desc;
  desc.reserve(n);
  std::size_t end = n;
  for (std::size_t j = first.size(); j-- > 0;) {
    desc.insert(desc.end(), asc.begin() + first[j], asc.begin() + static_cast<std::ptrdiff_t>(end));
    end = first[j];
  }
  return desc;
}

namespace {

}  // namespace

std::optional<GroupedList> grouped_by_name(const std::vector<std::uint32_t>& rows,
                                           const ScratchVector<std::uint32_t>& place) {
  const std::size_t n = rows.size();
  if (n == 0 || n != place.size()) return std::nullopt;
  const std::size_t budget = n;  // bytes: a quarter of the list's four per row
  constexpr std::size_t kGroupBytes = 64;  // a set's own share beside its containers
  GroupedList out;
  std::size_t bytes = 0;
  std::vector<std::uint32_t> stretch;
  std::size_t i = 0;
  while (i < n) {
    stretch.clear();
    out.first.push_back(static_cast<std::uint32_t>(i));
    do {
      if (rows[i] >= n) return std::nullopt;
      stretch.push_back(place[rows[i]]);
      ++i;
    } while (i < n && rows[i] < n && place[rows[i]] > stretch.back());
    RowSet set;
    set.addMany(stretch.size(), stretch.data());
    set.runOptimize();
    set.shrinkToFit();
    bytes += set.getSizeInBytes(false) + kGroupBytes;
    if (bytes > budget) return std::nullopt;
    out.groups.push_back(std::move(set));
  }
  return out;
}

std::optional<std::vector<std::uint32_t>> unfold_grouped_by_name(const std::vector<std::uint32_t>& names,
                                                                 const std::vector<RowSet>& groups) {
  std::vector<std::uint32_t> rows;
  rows.reserve(names.size());
  for (const RowSet& g : groups) {
    if (!g.isEmpty() && g.maximum() >= names.size()) return std::nullopt;
    for_each_row(g, [&](std::uint32_t position) { rows.push_back(names[position]); });
    if (rows.size() > names.size()) return std::nullopt;
  }
  if (rows.size() != names.size()) return std::nullopt;
  return rows;
}

namespace {

}  // namespace

void SortedLists::fold() {
  // Descending lists first, while their ascending lists are still whole.
  tbb::parallel_for(0, kSortKeyCount / 2, [&](int pair) {
    const int asc = 2 * pair;
    const int desc = asc + 1;
    if (!lists[asc] || !lists[desc]) return;
    if (saved_runs[desc]) {
      // Read from the saved runs: walking them gives this very list.
      folded_runs[desc] = std::move(*saved_runs[desc]);
      folded_runs[desc]->runOptimize();
      folded_runs[desc]->shrinkToFit();
      lists[desc].reset();
      return;
    }
    if (auto runs = runs_reversed(*lists[asc], *lists[desc])) {
      folded_runs[desc] = std::move(*runs);
      lists[desc].reset();
    }
  });
  group_by_name();
  // What stays whole is packed (the stretches read the file-name list in
  // either form).
  tbb::parallel_for(0, kSortKeyCount, [&](int p) {
    if (!lists[p]) return;
    packed[p] = PackedRows(*lists[p]);
    lists[p].reset();
  });
  saved_runs = {};
  saved_stretches = {};
}

void SortedLists::group_by_name() {
  constexpr int kNames = static_cast<int>(SortKey::FileNameAsc);
  if (!lists[kNames]) return;
  const std::vector<std::uint32_t>& names = *lists[kNames];
  // Lists read from their saved stretches take them as they are (unfolding
  // them gave these very lists); the others are grouped here.
  bool to_group = false;
  for (int p = 0; p < kSortKeyCount; ++p) {
    if (p == kNames || p == kNames + 1 || !lists[p]) continue;
    if (!saved_stretches[p]) {
      to_group = true;
      continue;
    }
    GroupedList g;
    g.groups = std::move(*saved_stretches[p]);
    std::uint32_t at = 0;
    for (RowSet& set : g.groups) {
      g.first.push_back(at);
      at += static_cast<std::uint32_t>(set.cardinality());
      set.runOptimize();
      set.shrinkToFit();
    }
    grouped[p] = std::move(g);
    lists[p].reset();
  }
  if (!to_group) return;
  ScratchVector<std::uint32_t> place(names.size(), kU32Max);
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (names[k] >= names.size() || place[names[k]] != kU32Max) return;  // not an order of the rows
    place[names[k]] = static_cast<std::uint32_t>(k);
  }
  tbb::parallel_for(0, kSortKeyCount, [&](int p) {
    if (p == kNames || p == kNames + 1 || !lists[p]) return;
    if (auto g = grouped_by_name(*lists[p], place)) {
      grouped[p] = std::move(*g);
      lists[p].reset();
    }
  });
}

namespace {

void column_lists(SortedLists& lists, const ColumnStore& store, const TextCache& text,
                  const LibraryNames& names, const std::vector<std::uint32_t>& ties) {
  // One field at a time, each sorted in parallel: twenty full-size entry arrays
  // at once would cost gigabytes on a large index. Both directions per sort.
  for (int p = 0; p < kSortKeyCount; p += 2) {
    if (!is_column_key(p)) continue;
    auto key = static_cast<SortKey>(p);
    const SortField field = field_of_key(key);
    if (field == SortField::Library) {
      set_text_pair(lists, store, text, names, key, ties);
      continue;
    }
    auto [asc, desc] = value_lists(store, field, ties);
    lists.set_list(key, std::move(asc));
    lists.set_list(static_cast<SortKey>(p + 1), std::move(desc));
  }
}

// Stores FileNameAsc, the FileNameDesc made from it and the positions.
void set_filename_lists(SortedLists& lists, std::vector<std::uint32_t> asc,
                        std::vector<std::uint32_t> position, const TextCache& text) {
  const std::size_t n = asc.size();
  // Descending: empty names first (in ascending order, where they lead), then
  // the runs of equal names in reverse, each run keeping its ascending order.
  std::vector<std::uint32_t> desc;
  desc.reserve(n);
  std::size_t empties = 0;
  while (empties < n && text.file_name_text(asc[empties]).empty()) desc.push_back(asc[empties++]);
  // Which names equal the one before them, found on every core.
  ScratchVector<std::uint8_t> same_as_before(n, 0);
  tbb::parallel_for(empties + 1, std::max(n, empties + 1), [&](std::size_t k) {
    same_as_before[k] = natural_cmp(text.file_name_text(asc[k - 1]), text.file_name_text(asc[k])) == 0;
  });
  std::size_t end = n;
  while (end > empties) {
    std::size_t start = end - 1;
    while (start > empties && same_as_before[start]) --start;
    desc.insert(desc.end(), asc.begin() + static_cast<std::ptrdiff_t>(start),
                asc.begin() + static_cast<std::ptrdiff_t>(end));
    end = start;
  }
  lists.set_list(SortKey::FileNameAsc, std::move(asc));
  lists.set_list(SortKey::FileNameDesc, std::move(desc));
  lists.filename_position = std::move(position);
}

}  // namespace

void rebuild_filename(SortedLists& lists, std::uint32_t n, const TextCache& text) {
  std::vector<std::uint32_t> position = file_name_ties(text, n);
  std::vector<std::uint32_t> asc(n);
  for (std::uint32_t r = 0; r < n; ++r) asc[position[r] - 1] = r;
  set_filename_lists(lists, std::move(asc), std::move(position), text);
}

namespace {

void folder_lists(SortedLists& lists, const ColumnStore& store, const ScopeIndex& scope,
                  const LibraryPaths& paths, const std::vector<std::uint32_t>& ties) {
  const std::uint32_t n = store.row_count;
  // A row's folder path follows from its library and folder: the distinct
  // pairs are far fewer than the rows, so each path is made and ranked once.
  auto pair_of = [&](std::uint32_t r) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(store.library_id[r])) << 32) |
           static_cast<std::uint32_t>(store.dir_id[r]);
  };
  // Each pair numbered as first met, with a row of it that stands for it
  // when its path is made. A folder's rows mostly follow one another, so the
  // table is asked only where the pair changes.
  std::unordered_map<std::uint64_t, std::uint32_t> number_of;
  std::vector<std::uint32_t> example;
  ScratchVector<std::uint32_t> pair_number(n);
  std::uint64_t last = 0;
  std::uint32_t last_number = 0;
  for (std::uint32_t r = 0; r < n; ++r) {
    const std::uint64_t pair = pair_of(r);
    if (r == 0 || pair != last) {
      const auto [at, added] = number_of.try_emplace(pair, static_cast<std::uint32_t>(example.size()));
      if (added) example.push_back(r);
      last = pair;
      last_number = at->second;
    }
    pair_number[r] = last_number;
  }
  const std::size_t distinct = example.size();
  std::vector<std::string> path_text(distinct);
  tbb::parallel_for(std::size_t{0}, distinct, [&](std::size_t d) {
    path_text[d] = row_folder_path(example[d], store, scope, paths);
  });
  ScratchVector<std::string_view> texts(distinct);
  for (std::size_t d = 0; d < distinct; ++d) texts[d] = path_text[d];
  const ScratchVector<std::uint32_t> ranks = text_ranks(texts);
  ScratchVector<RankedEntry> entries(n);
  tbb::parallel_for(std::uint32_t{0}, n, [&](std::uint32_t r) {
    const std::size_t d = pair_number[r];
    // Empty paths are the last run ascending, so they come first descending.
    const std::uint64_t key = texts[d].empty() ? kEmptyRank : ranks[d];
    entries[r] = {key, ties[r], r};
  });
  auto [asc, desc] = deal_ranked_both(entries);
  lists.set_list(SortKey::FolderPathAsc, std::move(asc));
  lists.set_list(SortKey::FolderPathDesc, std::move(desc));
}

}  // namespace

void rebuild_library_lists(SortedLists& lists, const ColumnStore& store, const TextCache& text,
                           const LibraryNames& names) {
  set_text_pair(lists, store, text, names, SortKey::LibraryAsc, file_name_ties(text, store.row_count));
}

void build_all_lists(SortedLists& lists, const ColumnStore& store, const TextCache& text,
                     const LibraryNames& names, const ScopeIndex& scope, const LibraryPaths& paths,
                     bool per_library, SortTimings* timings, const std::function<void()>& make_tree) {
  SortTimings local;
  SortTimings& t = timings ? *timings : local;
  auto timed = [](std::int64_t& ms, auto&& step) {
    const auto started = std::chrono::steady_clock::now();
    step();
    ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               started)
             .count();
  };
  // File names first: their order breaks every other list's ties.
  timed(t.filename_ms, [&] { rebuild_filename(lists, store.row_count, text); });
  const std::vector<std::uint32_t>& ties = lists.filename_position;
  // The three groups side by side; every list has a slot of its own.
  tbb::parallel_invoke(
      [&] {
        timed(t.column_ms, [&] {
          column_lists(lists, store, text, names, ties);
          if (per_library) {
            lists.remove_list(SortKey::LibraryAsc);
            lists.remove_list(SortKey::LibraryDesc);
          }
        });
      },
      [&] { timed(t.text_ms, [&] { text_key_lists(lists, store, text, ties); }); },
      [&] {
        if (make_tree) make_tree();
        timed(t.folder_ms, [&] { folder_lists(lists, store, scope, paths, ties); });
      });
}

void build_library_and_folder_lists(SortedLists& lists, const ColumnStore& store,
                                    const LibraryNames& names, const ScopeIndex& scope,
                                    const LibraryPaths& paths, SortTimings* timings) {
  const auto began = std::chrono::steady_clock::now();
  const std::vector<std::uint32_t>& ties = lists.filename_position;
  const TextCache no_text;  // the library list reads names only
  tbb::parallel_invoke([&] { set_text_pair(lists, store, no_text, names, SortKey::LibraryAsc, ties); },
                       [&] { folder_lists(lists, store, scope, paths, ties); });
  if (timings) {
    timings->folder_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - began)
                             .count();
  }
}

namespace {

// Merges runs[i][from[i], to[i]) (rows moved up by offsets[i]) into `out`.
template <typename Less>
void merge_ranges(const std::vector<const std::vector<std::uint32_t>*>& runs,
                  const std::vector<std::uint32_t>& offsets, const std::vector<std::size_t>& from,
                  const std::vector<std::size_t>& to, const Less& less, std::uint32_t* out) {
  struct Head {
    std::uint32_t row;
    std::size_t part;
    std::size_t next;
  };
  auto later = [&](const Head& a, const Head& b) { return less(b.row, a.row); };
  std::vector<Head> heap;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (from[i] < to[i]) heap.push_back({(*runs[i])[from[i]] + offsets[i], i, from[i] + 1});
  }
  std::make_heap(heap.begin(), heap.end(), later);
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    Head& h = heap.back();
    *out++ = h.row;
    if (h.next < to[h.part]) {
      h.row = (*runs[h.part])[h.next++] + offsets[h.part];
      std::push_heap(heap.begin(), heap.end(), later);
    } else {
      heap.pop_back();
    }
  }
}

// One list from the parts' lists of the same key: part i's rows move up by
// offsets[i]; `less` is the key's order, which each part's list already
// follows. Cut at rows of the longest part into slices merged side by side.
template <typename Less>
std::vector<std::uint32_t> merge_runs(const std::vector<const std::vector<std::uint32_t>*>& runs,
                                      const std::vector<std::uint32_t>& offsets, const Less& less) {
  constexpr std::size_t kRowsPerSlice = 4096;
  const std::size_t k = runs.size();
  std::size_t total = 0;
  std::size_t longest = 0;
  for (std::size_t i = 0; i < k; ++i) {
    total += runs[i]->size();
    if (runs[i]->size() > runs[longest]->size()) longest = i;
  }
  std::vector<std::uint32_t> out(total);
  if (total == 0) return out;
  const std::size_t slices = std::min<std::size_t>(256, total / kRowsPerSlice + 1);
  // cuts[c][i]: where slice c starts in part i. Each cut is the first row of
  // the part not before a pivot taken from the longest part, so the slices
  // follow one another in the key's order.
  std::vector<std::vector<std::size_t>> cuts(slices + 1, std::vector<std::size_t>(k, 0));
  for (std::size_t i = 0; i < k; ++i) cuts[slices][i] = runs[i]->size();
  const auto& pivots = *runs[longest];
  tbb::parallel_for(std::size_t{1}, slices, [&](std::size_t c) {
    const std::uint32_t pivot = pivots[pivots.size() * c / slices] + offsets[longest];
    for (std::size_t i = 0; i < k; ++i) {
      const auto& run = *runs[i];
      cuts[c][i] = static_cast<std::size_t>(
          std::partition_point(run.begin(), run.end(),
                               [&](std::uint32_t r) { return less(r + offsets[i], pivot); }) -
          run.begin());
    }
  });
  std::vector<std::size_t> starts(slices + 1, 0);
  for (std::size_t c = 0; c < slices; ++c) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < k; ++i) n += cuts[c + 1][i] - cuts[c][i];
    starts[c + 1] = starts[c] + n;
  }
  tbb::parallel_for(std::size_t{0}, slices, [&](std::size_t c) {
    merge_ranges(runs, offsets, cuts[c], cuts[c + 1], less, out.data() + starts[c]);
  });
  return out;
}

}  // namespace

bool merge_library_lists(SortedLists& lists, const std::vector<const SortedLists*>& parts,
                         const std::vector<std::uint32_t>& offsets, const ColumnStore& store,
                         const TextCache& text, const LibraryNames& names, const ScopeIndex& scope,
                         const LibraryPaths& paths, SortTimings* timings) {
  // Every list a part holds must be whole; otherwise the caller builds.
  std::vector<int> merged_keys;
  for (int p = 0; p < kSortKeyCount; ++p) {
    const auto key = static_cast<SortKey>(p);
    const SortField field = field_of_key(key);
    if (field == SortField::Library || field == SortField::Folder || key == SortKey::FileNameDesc) {
      continue;  // made below from the merged file-name order
    }
    merged_keys.push_back(p);
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::uint32_t rows = (i + 1 < offsets.size() ? offsets[i + 1] : store.row_count) - offsets[i];
    for (int p : merged_keys) {
      const auto* list = parts[i]->list(static_cast<SortKey>(p));
      if (!list || list->size() != rows) return false;
      // The rows index the columns and texts below: one outside the part
      // would read past them.
      if (!list->empty() && *std::max_element(list->begin(), list->end()) >= rows) return false;
    }
  }
  SortTimings local;
  SortTimings& t = timings ? *timings : local;
  auto ms_since = [](std::chrono::steady_clock::time_point started) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 started)
        .count();
  };
  auto runs_of = [&](int p) {
    std::vector<const std::vector<std::uint32_t>*> runs;
    for (const auto* part : parts) runs.push_back(part->list(static_cast<SortKey>(p)));
    return runs;
  };
  // Each text field of every row found once, not on every comparison.
  struct FieldRef {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
  };
  const std::uint32_t n = store.row_count;
  std::vector<std::array<FieldRef, kTextFieldCount>> fields(n);
  tbb::parallel_for(std::uint32_t{0}, n, [&](std::uint32_t r) {
    for (int k = 0; k < kTextFieldCount; ++k) {
      const std::string_view f = text.text_field(r, k);
      if (!f.empty()) {
        fields[r][static_cast<std::size_t>(k)] = {static_cast<std::uint32_t>(f.data() - text.arena.data()),
                                                  static_cast<std::uint32_t>(f.size())};
      }
    }
  });
  auto field_text = [&](std::uint32_t r, int k) {
    const FieldRef f = fields[r][static_cast<std::size_t>(k)];
    return std::string_view(text.arena.data() + f.start, f.length);
  };
  auto started = std::chrono::steady_clock::now();
  // File names first: their order breaks every other list's ties.
  const int fname = static_cast<int>(SortKey::FileNameAsc);
  std::vector<std::uint32_t> asc = merge_runs(runs_of(fname), offsets, [&](std::uint32_t x, std::uint32_t y) {
    return name_then_row_less(field_text(x, 0), x, field_text(y, 0), y);
  });
  std::vector<std::uint32_t> position(store.row_count, 0);
  for (std::size_t k = 0; k < asc.size(); ++k) position[asc[k]] = static_cast<std::uint32_t>(k + 1);
  set_filename_lists(lists, std::move(asc), std::move(position), text);
  t.filename_ms = ms_since(started);
  const std::vector<std::uint32_t>& ties = lists.filename_position;

  std::vector<int> others;
  for (int p : merged_keys) {
    if (p != fname) others.push_back(p);
  }
  std::vector<std::vector<std::uint32_t>> merged(others.size());
  std::vector<std::int64_t> merge_ms(others.size(), 0);
  tbb::parallel_invoke(
      [&] {
        // Each list on a core of its own; the parts already hold each order,
        // so a merge takes n·log(parts) comparisons where a sort takes n·log(n).
        tbb::parallel_for(std::size_t{0}, others.size(), [&](std::size_t j) {
          const auto began = std::chrono::steady_clock::now();
          const auto key = static_cast<SortKey>(others[j]);
          const SortField field = field_of_key(key);
          const bool desc = key_is_desc(key);
          const int k = text_field_of(field);
          if (k >= 0) {
            // Ties go by file name, then row: the merged file-name position.
            merged[j] = merge_runs(runs_of(others[j]), offsets, [&](std::uint32_t x, std::uint32_t y) {
              const std::string_view xt = field_text(x, k);
              const std::string_view yt = field_text(y, k);
              if (xt.empty() != yt.empty()) return desc ? xt.empty() : yt.empty();
              if (!xt.empty()) {
                const auto c = natural_cmp(xt, yt);
                if (c != 0) return desc ? c > 0 : c < 0;
              }
              return ties[x] < ties[y];
            });
          } else {
            // Every row's key made once, not twice per comparison.
            std::vector<std::uint64_t> keys(n);
            for (std::uint32_t r = 0; r < n; ++r) keys[r] = value_key(store, r, field);
            merged[j] = merge_runs(runs_of(others[j]), offsets, [&](std::uint32_t x, std::uint32_t y) {
              if (keys[x] != keys[y]) return desc ? keys[x] > keys[y] : keys[x] < keys[y];
              return ties[x] < ties[y];
            });
          }
          merge_ms[j] = ms_since(began);
        });
      },
      [&] {
        const auto began = std::chrono::steady_clock::now();
        set_text_pair(lists, store, text, names, SortKey::LibraryAsc, ties);
        folder_lists(lists, store, scope, paths, ties);
        t.folder_ms = ms_since(began);
      });
  std::vector<std::array<FieldRef, kTextFieldCount>>().swap(fields);
  for (std::size_t j = 0; j < others.size(); ++j) {
    lists.set_list(static_cast<SortKey>(others[j]), std::move(merged[j]));
    std::int64_t& slot = is_text_key(others[j]) ? t.text_ms : t.column_ms;
    slot = std::max(slot, merge_ms[j]);
  }
  return true;
}

}  // namespace orvane::search_index
