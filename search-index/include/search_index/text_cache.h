#pragma once
// The normalized text of every row's six searchable fields (file name, title,
// artist, description, genre, UCS), NUL-separated, in one arena.
#include <array>
#include <optional>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::search_index {

inline constexpr int kTextFieldCount = 6;
using RowFields = std::array<std::string_view, kTextFieldCount>;

struct TextSpan {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

struct TextCache {
  std::string arena;
  // Row r's text is arena[offsets[r], offsets[r + 1]): each row's text starts
  // where the one before ends, so one offset a row (and one more) is enough.
  // A row without text has two equal offsets. Empty for no rows.
  std::vector<std::uint32_t> offsets;
  // Rows whose text is not valid UTF-8 (ascending), found once when the cache
  // is built or loaded so that no search checks a row's bytes again. Whoever
  // fills `arena` and `spans` directly calls find_invalid_rows afterwards.
  std::vector<std::uint32_t> invalid_rows;

  std::uint32_t row_count() const {
    return offsets.empty() ? 0 : static_cast<std::uint32_t>(offsets.size() - 1);
  }
  // The row's place in the arena; the row must be below row_count().
  TextSpan span(std::uint32_t row) const { return TextSpan{offsets[row], offsets[row + 1]}; }
  // Makes room for `rows` rows, those added without text.
  void resize_rows(std::uint32_t rows);
  // Sets the row's normalized text (rows before it without text are added
  // empty; a row given again has its text replaced in place): tests build
  // small caches with it, and hold the bulk build to it row by row.
  void add_row_for_tests(std::uint32_t row, const RowFields& fields);
  // The row's whole text, or none when its span is empty, out of range or not
  // valid UTF-8 (`checked_utf8`).
  std::optional<std::string_view> row_text(std::uint32_t row, bool checked_utf8 = true) const;
  // Field k of the row; empty when missing, malformed or absent.
  std::string_view text_field(std::uint32_t row, int k) const;
  std::string_view file_name_text(std::uint32_t row) const { return text_field(row, 0); }
  bool is_invalid_row(std::uint32_t row) const;
  // Fills invalid_rows from the texts of rows `first` on, on every core (the
  // entries of earlier rows stay).
  void find_invalid_rows(std::uint32_t first = 0);
  // Header value of text_cache.bin.
  std::uint32_t non_empty_span_count() const;
};

}  // namespace orvane::search_index
