/*
 * Holds the normalized text of the rows in one arena, where row r lies between offsets r and r + 1
 * and its fields are split by NUL bytes. Rows with bad UTF-8 are kept in a sorted list, so reads
 * can consult that list before checking bytes. When the arena is filled directly,
 * find_invalid_rows has to run for the new rows; add_row_for_tests updates the list itself.
 */
#include "search_index/text_cache.h"

#include "base/unicode.h"
#include "search_index/row_set.h"
#include "search_index/text.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstring>

namespace orvane::search_index {
namespace {

// Row texts are nearly always ASCII: eight bytes at a time up to the first
// byte above 0x7F, the full check from there (an ASCII byte ends a character).
bool valid_utf8_fast(std::string_view text) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    // The mask tests the top bit of all eight bytes at once; the loop below then finds the exact
    // byte. Twenty ASCII bytes take two words and four single steps.
    if (word & 0x8080808080808080ull) break;
  }
  for (; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return is_valid_utf8(text.substr(i));
  }
  return true;
}

}  // namespace

// Added rows are empty: growing offsets 0, 5 to three rows gives 0, 5, 5, 5.
void TextCache::resize_rows(std::uint32_t rows) {
  if (offsets.empty()) offsets.push_back(saturate_u32(arena.size()));
  offsets.resize(std::size_t{rows} + 1, offsets.back());
}

void TextCache::add_row_for_tests(std::uint32_t row, const RowFields& fields) {
  if (row_count() < row + 1) resize_rows(row + 1);
  std::string text;
  for (int k = 0; k < kTextFieldCount; ++k) {
    text += normalize_text(fields[k]);
    if (k + 1 < kTextFieldCount) text.push_back('\0');
  }
  const TextSpan old = span(row);
  arena.replace(old.start, old.end - old.start, text);
  // The rows after it move by the change in length.
  const std::int64_t grown = static_cast<std::int64_t>(text.size()) - (old.end - old.start);
  // Starts at row + 1, which is this row's own end: with offsets 0, 4, 9, row 0 growing to six
  // bytes gives 0, 6, 11.
  for (std::size_t r = std::size_t{row} + 1; r < offsets.size(); ++r) {
    offsets[r] = saturate_u32(static_cast<std::uint64_t>(offsets[r] + grown));
  }
  const std::size_t start = old.start;
  const auto at = std::lower_bound(invalid_rows.begin(), invalid_rows.end(), row);
  const bool was_invalid = at != invalid_rows.end() && *at == row;
  const bool valid = valid_utf8_fast(std::string_view(arena).substr(start, text.size()));
  if (!valid && !was_invalid) invalid_rows.insert(at, row);
  if (valid && was_invalid) invalid_rows.erase(at);
}

bool TextCache::is_invalid_row(std::uint32_t row) const {
  // Nearly always empty: then no search pays for a lookup.
  return !invalid_rows.empty() && std::binary_search(invalid_rows.begin(), invalid_rows.end(), row);
}

void TextCache::find_invalid_rows(std::uint32_t first) {
  constexpr std::size_t kBlock = 16384;
  const std::size_t n = row_count();
  const std::size_t from = std::min<std::size_t>(first, n);
  // One list per block, so the threads share none, and joining them in block order keeps
  // invalid_rows sorted for its binary search. For 40000 rows from 0 this makes three.
  std::vector<std::vector<std::uint32_t>> found((n - from + kBlock - 1) / kBlock);
  tbb::parallel_for(std::size_t{0}, found.size(), [&](std::size_t b) {
    for (std::size_t r = from + b * kBlock; r < std::min(n, from + (b + 1) * kBlock); ++r) {
      const TextSpan s = span(static_cast<std::uint32_t>(r));
      if (s.start >= s.end || s.end > arena.size()) continue;  // no text: never matches anyway
      if (!valid_utf8_fast(std::string_view(arena.data() + s.start, s.end - s.start))) {
        found[b].push_back(static_cast<std::uint32_t>(r));
      }
    }
  });
  // Rows below first keep their earlier result; the rest are dropped so that a second run adds no
  // duplicates.
  invalid_rows.erase(std::lower_bound(invalid_rows.begin(), invalid_rows.end(), first), invalid_rows.end());
  for (const auto& f : found) invalid_rows.insert(invalid_rows.end(), f.begin(), f.end());
}

// The view points into the arena, so it must not outlive a change to the arena.
std::optional<std::string_view> TextCache::row_text(std::uint32_t row, bool checked_utf8) const {
  if (row >= row_count()) return std::nullopt;
  const TextSpan s = span(row);
  if (s.start >= s.end || s.end > arena.size()) return std::nullopt;
  if (checked_utf8 && is_invalid_row(row)) return std::nullopt;
  return std::string_view(arena.data() + s.start, s.end - s.start);
}

// k counts from 0: in a row holding "kick", NUL, "drums", field 1 is "drums". A missing row, too
// few separators or bad bytes give an empty view, just like an empty field.
std::string_view TextCache::text_field(std::uint32_t row, int k) const {
  auto text = row_text(row, false);
  if (!text) return {};
  std::string_view rest = *text;
  for (int i = 0; i < k; ++i) {
    auto nul = rest.find('\0');
    if (nul == std::string_view::npos) return {};
    rest.remove_prefix(nul + 1);
  }
  auto field = rest.substr(0, rest.find('\0'));
  // Only a row known to hold bad bytes needs its field checked.
  if (is_invalid_row(row) && !valid_utf8_fast(field)) return {};
  return field;
}

std::uint32_t TextCache::non_empty_span_count() const {
  std::uint64_t n = 0;
  for (std::size_t r = 0; r + 1 < offsets.size(); ++r) n += offsets[r] != offsets[r + 1] ? 1 : 0;
  return saturate_u32(n);
}

}  // namespace orvane::search_index
