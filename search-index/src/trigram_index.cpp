#include "search_index/trigram_index.h"

#include <roaring/roaring.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>

#include "search_index/text.h"
#include "trigram_internal.h"

namespace orvane::search_index {

namespace {

// Whether the field from `pos` on (up to the next NUL) holds fewer than three
// characters.
bool field_is_short(std::string_view text, std::size_t pos) {
  for (int chars = 0; chars < 3; ++chars) {
    if (pos >= text.size() || text[pos] == '\0') return true;
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
    } else {
      decode_utf8_at(text, pos);
    }
  }
  return false;
}

// Calls `take` with each trigram of `text` in order, each code point's low
// byte decoded as it is read: no copy of the text is made. A trigram holding
// the NUL between two fields is left out unless it holds a character of a
// field shorter than three characters: no query text holds a NUL, and every
// character (and pair) of a longer field lies in a trigram of its own field,
// so only a short field's characters need them to be found by a one- or
// two-character search. They were a fifteenth of all postings.
template <typename Take>
void each_trigram(std::string_view text, Take&& take) {
  enum : std::uint8_t { kLong = 0, kNul = 1, kShort = 2 };
  std::uint8_t a = 0;
  std::uint8_t b = 0;
  std::uint8_t kind_a = kLong;
  std::uint8_t kind_b = kLong;
  int held = 0;
  bool short_field = field_is_short(text, 0);
  for (std::size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    std::uint8_t c = byte;
    std::uint8_t kind = short_field ? kShort : kLong;
    if (byte == 0) {
      ++pos;
      kind = kNul;
      short_field = field_is_short(text, pos);
    } else if (byte < 0x80) {
      ++pos;
    } else {
      c = static_cast<std::uint8_t>(decode_utf8_at(text, pos) & 0xFF);
    }
    if (held == 2) {
      const std::uint8_t kinds = kind_a | kind_b | kind;
      if (kinds == kLong || (kinds & kShort) != 0) take(make_trigram(a, b, c));
    } else {
      ++held;
    }
    a = b;
    b = c;
    kind_a = kind_b;
    kind_b = kind;
  }
}

// Lowercases ASCII in place of normalize_text, which allocates its result.
void append_normalized(std::string_view raw, bool field_ascii, std::string& out) {
  if (!field_ascii) {
    out += normalize_text(raw);
    return;
  }
  const std::size_t at = out.size();
  out.append(raw);
  for (std::size_t i = at; i < out.size(); ++i) {
    if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
  }
}

}  // namespace

std::vector<Trigram> extract_trigrams(std::string_view text) {
  std::vector<Trigram> out;
  each_trigram(text, [&](Trigram t) { out.push_back(t); });
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

void distinct_trigrams(std::string_view text, std::vector<Trigram>& out) {
  out.clear();
  if (text.size() < 3) return;
  // Every code point takes a byte at least: the text's bytes bound the
  // trigrams' count. A table at least four times that, on the stack, for the
  // texts rows hold; a longer text is sorted in `out` instead.
  const std::size_t most = text.size() - 2;
  constexpr std::size_t kSlots = 4096;
  if (most * 4 > kSlots) {
    each_trigram(text, [&](Trigram t) { out.push_back(t); });
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return;
  }
  std::array<Trigram, kSlots> seen;
  std::size_t bits = 6;
  while ((std::size_t{1} << bits) < most * 4) ++bits;
  const std::size_t mask = (std::size_t{1} << bits) - 1;
  constexpr Trigram kEmpty = 0xFFFFFFFFu;  // trigrams take 24 bits
  std::fill_n(seen.begin(), mask + 1, kEmpty);
  each_trigram(text, [&](Trigram t) {
    std::size_t at = static_cast<std::size_t>((std::uint64_t{t} * 0x9E3779B97F4A7C15ull) >> (64 - bits));
    while (seen[at] != kEmpty && seen[at] != t) at = (at + 1) & mask;
    if (seen[at] == kEmpty) {
      seen[at] = t;
      out.push_back(t);
    }
  });
}

void append_normalized_fields(const RowFields& raw_fields, std::string& out, bool& ascii) {
  ascii = true;
  for (int k = 0; k < kTextFieldCount; ++k) {
    bool field_ascii = true;
    for (char ch : raw_fields[k]) {
      if (static_cast<unsigned char>(ch) >= 0x80) field_ascii = false;
    }
    ascii = ascii && field_ascii;
    // NUL is neither cased nor case-ignorable and a starter, so normalizing
    // field by field equals normalizing the joined text.
    append_normalized(raw_fields[k], field_ascii, out);
    if (k + 1 < kTextFieldCount) out.push_back('\0');
  }
}

std::string join_normalized_fields(const RowFields& raw_fields, bool& ascii) {
  std::string joined;
  append_normalized_fields(raw_fields, joined, ascii);
  return joined;
}

void TrigramIndex::add_normalized(std::uint32_t row, std::string_view normalized, bool ascii) {
  std::unordered_map<Trigram, RowSet> grams;
  for (Trigram t : extract_trigrams(normalized)) grams[t].add(row);
  trigrams.merge(std::move(grams));
  all_rows.add(row);
  file_count = saturate_u32(all_rows.cardinality());
  if (ascii) ascii_rows.add(row);
}

void TrigramIndex::add_row_for_tests(std::uint32_t row, const RowFields& raw_fields) {
  bool ascii = true;
  std::string joined = join_normalized_fields(raw_fields, ascii);
  add_normalized(row, joined, ascii);
}

RowSet TrigramIndex::candidates(std::string_view query) const {
  std::string normalized = normalize_text(query);
  std::vector<Trigram> grams = extract_trigrams(normalized);
  if (!grams.empty()) {
    if (trigrams.empty()) return {};
    std::vector<const FrozenRowSet*> sets;
    sets.reserve(grams.size());
    for (Trigram t : grams) {
      const FrozenRowSet* rows = trigrams.find(t);
      if (!rows) return {};
      sets.push_back(rows);
    }
    // The smallest sets first: every later step has fewer rows to keep.
    std::sort(sets.begin(), sets.end(),
              [](const FrozenRowSet* a, const FrozenRowSet* b) { return a->cardinality() < b->cardinality(); });
    RowSet result = sets[0]->thaw();
    for (std::size_t i = 1; i < sets.size() && !result.isEmpty(); ++i) {
      roaring_bitmap_and_inplace(&result.roaring, sets[i]->view().get());
    }
    return result;
  }
  if (normalized.empty()) return all_rows;
  // One or two characters: the union of every trigram holding them as a
  // contiguous run, unless those sets hold every row many times over: then
  // checking every row costs less than the union.
  std::vector<RowSetView> views;
  if (short_run_is_common(normalized, &views)) return all_rows;
  if (views.empty()) return {};
  std::vector<const roaring_bitmap_t*> parts;
  parts.reserve(views.size());
  for (const auto& v : views) parts.push_back(v.get());
  return RowSet(roaring_bitmap_or_many(parts.size(), parts.data()));
}

bool TrigramIndex::short_run_is_common(std::string_view normalized, std::vector<RowSetView>* sets) const {
  std::u32string chars = decode_utf8(normalized);
  if (chars.empty() || chars.size() > 2) return false;
  std::uint8_t run[2] = {static_cast<std::uint8_t>(chars[0] & 0xFF), 0};
  const bool pair = chars.size() == 2;
  if (pair) run[1] = static_cast<std::uint8_t>(chars[1] & 0xFF);
  std::uint64_t held = 0;  // rows counted once per trigram: an upper bound
  for (const auto& [t, rows] : trigrams) {
    const std::uint8_t b[3] = {static_cast<std::uint8_t>(t >> 16), static_cast<std::uint8_t>(t >> 8),
                               static_cast<std::uint8_t>(t)};
    bool hit = pair ? (b[0] == run[0] && b[1] == run[1]) || (b[1] == run[0] && b[2] == run[1])
                    : b[0] == run[0] || b[1] == run[0] || b[2] == run[0];
    if (!hit) continue;
    held += rows.cardinality();
    if (sets) sets->push_back(rows.view());
  }
  // The union's work follows the sets' sizes and gives ASCII rows without a
  // look at their text; a check of every row reads every text. Measured on
  // catalogue-like text the union wins by far until the sets hold each row
  // many times over.
  return held >= 16 * all_rows.cardinality();
}

namespace {

// Up to this many values a container is an array, above it a bitset.
constexpr std::int32_t kArrayMost = 4096;

// Puts a container at `key` after the ones there, joining it with the last
// when that has the same key.
void append_container(roaring_array_t& out, std::uint32_t key, void* container, std::uint8_t type) {
  const std::int32_t last = out.size - 1;
  if (last >= 0 && out.keys[last] == key) {
    // The upper part of the container before meets the lower part of this one.
    std::uint8_t merged_type = 0;
    void* merged = container_or(out.containers[last], out.typecodes[last], container, type, &merged_type);
    container_free(out.containers[last], out.typecodes[last]);
    container_free(container, type);
    out.containers[last] = merged;
    out.typecodes[last] = merged_type;
    return;
  }
  ra_append(&out, static_cast<std::uint16_t>(key), container, type);
}

// `bits` as the container it should be: none when empty, an array when small.
void append_bits(roaring_array_t& out, std::uint32_t key, bitset_container_t* bits) {
  bits->cardinality = bitset_container_compute_cardinality(bits);
  if (bits->cardinality == 0) {
    bitset_container_free(bits);
  } else if (bits->cardinality <= kArrayMost) {
    append_container(out, key, array_container_from_bitset(bits), ARRAY_CONTAINER_TYPE_CODE);
    bitset_container_free(bits);
  } else {
    append_container(out, key, bits, BITSET_CONTAINER_TYPE_CODE);
  }
}

// Ascending values below 65536 as an array container; none when there are none.
void append_values(roaring_array_t& out, std::uint32_t key, const std::uint16_t* values, std::int32_t n) {
  if (n == 0) return;
  array_container_t* array = array_container_create_given_capacity(n);
  std::copy_n(values, n, array->array);
  array->cardinality = n;
  append_container(out, key, array, ARRAY_CONTAINER_TYPE_CODE);
}

}  // namespace

// Moves whole containers rather than single values: each container's values
// land in one or two containers of the shifted keys, a bitset moved word by
// word. A start merges every library's trigram sets so, and moving them value
// by value was a third of its processor time.
void add_shifted(RowSet& into, const roaring_bitmap_t& from, std::uint32_t offset) {
  if (offset == 0) {
    roaring_bitmap_or_inplace(&into.roaring, &from);
    return;
  }
  const std::uint32_t key_shift = offset >> 16;
  const std::uint32_t bit_shift = offset & 0xFFFFu;
  const std::uint32_t word_shift = bit_shift / 64;
  const std::uint32_t in_word = bit_shift % 64;
  const roaring_array_t& ra = from.high_low_container;
  if (ra.size == 0) return;
  // Where every moved value lands at or after the last container of `into`
  // (parts laid one after another), the moved containers are appended to it
  // directly; otherwise they are gathered apart and joined, which copies each
  // container once more.
  roaring_array_t& into_ra = into.roaring.high_low_container;
  const bool lands_after = !roaring_bitmap_get_copy_on_write(&into.roaring) &&
                           (into_ra.size == 0 ||
                            into_ra.keys[into_ra.size - 1] <= static_cast<std::uint32_t>(ra.keys[0]) + key_shift);
  roaring_bitmap_t* shifted = lands_after ? nullptr : roaring_bitmap_create();
  roaring_array_t& out = lands_after ? into_ra : shifted->high_low_container;
  // The two containers a source container lands in, side by side, and the
  // moved values: kept by each thread, as a start makes this call for every
  // trigram of every library and fresh buffers each time were most of its
  // heap growth and page zeroing.
  struct Scratch {
    std::vector<std::uint64_t> words = std::vector<std::uint64_t>(2 * BITSET_CONTAINER_SIZE_IN_WORDS);
    std::vector<std::uint32_t> values;
    std::vector<std::uint16_t> moved;
  };
  thread_local Scratch scratch;
  std::vector<std::uint64_t>& words = scratch.words;
  std::vector<std::uint32_t>& values = scratch.values;
  std::vector<std::uint16_t>& moved = scratch.moved;
  for (std::int32_t i = 0; i < ra.size; ++i) {
    std::uint8_t type = ra.typecodes[i];
    const void* container = container_unwrap_shared(ra.containers[i], &type);
    const std::uint32_t key = static_cast<std::uint32_t>(ra.keys[i]) + key_shift;
    if (type == ARRAY_CONTAINER_TYPE_CODE) {
      // Values moved up; those that pass the container's end start the next.
      const auto* array = static_cast<const array_container_t*>(container);
      moved.resize(static_cast<std::size_t>(array->cardinality));
      std::int32_t below = 0;
      for (std::int32_t v = 0; v < array->cardinality; ++v) {
        const std::uint32_t at = static_cast<std::uint32_t>(array->array[v]) + bit_shift;
        if (at < 0x10000u) ++below;
        moved[static_cast<std::size_t>(v)] = static_cast<std::uint16_t>(at);
      }
      append_values(out, key, moved.data(), below);
      append_values(out, key + 1, moved.data() + below, array->cardinality - below);
      continue;
    }
    std::fill(words.begin(), words.end(), 0);
    if (type == BITSET_CONTAINER_TYPE_CODE) {
      const std::uint64_t* source = static_cast<const bitset_container_t*>(container)->array;
      for (std::uint32_t w = 0; w < BITSET_CONTAINER_SIZE_IN_WORDS; ++w) {
        const std::uint64_t bits = source[w];
        if (bits == 0) continue;
        words[w + word_shift] |= bits << in_word;
        if (in_word != 0) words[w + word_shift + 1] |= bits >> (64 - in_word);
      }
    } else {
      values.resize(static_cast<std::size_t>(container_get_cardinality(container, type)));
      const int n = container_to_uint32_array(values.data(), container, type, 0);
      for (int v = 0; v < n; ++v) {
        const std::uint32_t at = values[static_cast<std::size_t>(v)] + bit_shift;
        words[at / 64] |= std::uint64_t{1} << (at % 64);
      }
    }
    for (std::uint32_t half = 0; half < 2; ++half) {
      bitset_container_t* bits = bitset_container_create();
      std::copy_n(words.begin() + half * BITSET_CONTAINER_SIZE_IN_WORDS, BITSET_CONTAINER_SIZE_IN_WORDS, bits->array);
      append_bits(out, key + half, bits);
    }
  }
  if (shifted) {
    roaring_bitmap_or_inplace(&into.roaring, shifted);
    roaring_bitmap_free(shifted);
  }
}

TrigramIndex concatenate_shifted(const std::vector<const TrigramIndex*>& parts,
                                 const std::vector<std::uint32_t>& offsets) {
  TrigramIndex out;
  std::vector<Trigram> keys;
  for (const TrigramIndex* part : parts) {
    for (const auto& [t, rows] : part->trigrams) keys.push_back(t);
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  // Each trigram's rows come from the parts in order, so every add lands
  // after what is there already.
  std::vector<FrozenRowSet> merged(keys.size());
  // Small ranges: a few trigrams hold most rows, and one range holding
  // several of them would keep the others waiting.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, keys.size(), 8),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t k = range.begin(); k != range.end(); ++k) {
                        RowSet joined;
                        for (std::size_t i = 0; i < parts.size(); ++i) {
                          if (const FrozenRowSet* rows = parts[i]->trigrams.find(keys[k])) {
                            add_shifted(joined, *rows->view(), offsets[i]);
                          }
                        }
                        // As compact as a freshly built set: loaded sets carry no runs.
                        joined.runOptimize();
                        merged[k] = FrozenRowSet(joined);
                      }
                    });
  out.trigrams = TrigramSets::adopt(keys, std::move(merged));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    add_shifted(out.all_rows, parts[i]->all_rows, offsets[i]);
    add_shifted(out.ascii_rows, parts[i]->ascii_rows, offsets[i]);
  }
  out.all_rows.runOptimize();
  out.ascii_rows.runOptimize();
  out.file_count = saturate_u32(out.all_rows.cardinality());
  return out;
}

}  // namespace orvane::search_index
