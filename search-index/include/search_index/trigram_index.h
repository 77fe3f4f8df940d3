#pragma once
// Trigrams of three consecutive normalized characters, each reduced to the low 8
// bits of its code point: exact for ASCII, a candidate filter for the rest.
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "search_index/row_set.h"
#include "search_index/text_cache.h"
#include "search_index/trigram_sets.h"

namespace orvane::search_index {

// Trigram: three bytes packed as (b0 << 16) | (b1 << 8) | b2, so numeric order
// is byte order.

inline Trigram make_trigram(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  return (Trigram{a} << 16) | (Trigram{b} << 8) | Trigram{c};
}

// Distinct trigrams of `text` (already normalized), ascending; of those
// spanning the NUL between two fields, only the ones holding a character of a
// field shorter than three characters.
std::vector<Trigram> extract_trigrams(std::string_view text);

struct TrigramIndex {
  TrigramSets trigrams;
  RowSet all_rows;
  RowSet ascii_rows;
  std::uint32_t file_count = 0;

  // Indexes the six raw (not yet normalized) fields of row r: tests build
  // small indexes with it, and hold the bulk build to it row by row.
  void add_row_for_tests(std::uint32_t row, const RowFields& raw_fields);
  // The same with the fields already normalized and NUL-joined.
  void add_normalized(std::uint32_t row, std::string_view normalized, bool ascii);
  // Candidate rows for a query text (normalized here).
  RowSet candidates(std::string_view query) const;
  // Whether a normalized one- or two-character text lies in so many trigrams
  // of so many rows that candidates() gives every row (to be checked row by
  // row) rather than its trigrams' union; `sets`, when given, receives views
  // of those trigrams' sets.
  bool short_run_is_common(std::string_view normalized, std::vector<RowSetView>* sets = nullptr) const;
};

// One index of `parts` laid one after the other: part i's rows move up by
// offsets[i], which must ascend with i. Trigrams are merged on every core.
TrigramIndex concatenate_shifted(const std::vector<const TrigramIndex*>& parts,
                                 const std::vector<std::uint32_t>& offsets);

// Copies the values of `from`, each plus `offset`, into `into`.
void add_shifted(RowSet& into, const roaring_bitmap_t& from, std::uint32_t offset);
inline void add_shifted(RowSet& into, const RowSet& from, std::uint32_t offset) {
  add_shifted(into, from.roaring, offset);
}

}  // namespace orvane::search_index
