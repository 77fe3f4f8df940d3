#pragma once
// Technical attributes of every indexed sound, column by column, one element per
// row. Rows of one library follow ascending file id.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "search_index/int64_column.h"
#include "search_index/row_set.h"

namespace orvane::search_index {

inline constexpr std::uint8_t kUnknownFormat = 255;

// 0 wav, 1 aif/aiff, 2 mp3, 3 flac, 4 aac, 5 ogg, 6 m4a, else 255. Exact bytes:
// callers lower-case first.
std::uint8_t format_code_from_ext(std::string_view lower_extension);
// "wav", "aiff", ... for codes 0-6; none otherwise.
std::optional<std::string_view> format_label(std::uint8_t code);

// One row's fifteen column values.
struct ColumnRow {
  std::int64_t file_id = 0;
  std::int32_t library_id = 0;
  std::int32_t dir_id = 0;
  std::uint8_t format = kUnknownFormat;
  std::uint32_t duration_ms = 0;
  std::uint8_t channels = 0;
  std::uint8_t bit_depth = 0;
  bool is_float = false;
  std::uint32_t bit_rate = 0;
  std::uint32_t sample_rate = 0;
  bool has_loop = false;
  std::int64_t size_bytes = 0;
  std::int64_t modified_at = 0;
  std::int64_t scanned_at = 0;
  std::uint8_t rating = 0;
};

struct ColumnStore {
  Int64Column file_id;
  std::vector<std::int32_t> library_id;
  std::vector<std::int32_t> dir_id;
  std::vector<std::uint8_t> format;
  std::vector<std::uint32_t> duration_ms;
  std::vector<std::uint8_t> channels;
  std::vector<std::uint8_t> bit_depth;
  std::vector<std::uint8_t> is_float;
  std::vector<std::uint32_t> bit_rate;
  std::vector<std::uint32_t> sample_rate;
  std::vector<std::uint8_t> has_loop;
  Int64Column size_bytes;
  Int64Column modified_at;
  Int64Column scanned_at;
  std::vector<std::uint8_t> rating;
  std::uint32_t row_count = 0;

  void reserve(std::size_t rows);
  void append(const ColumnRow& row);
  // Makes room for `rows` rows, then copies `other`'s rows to rows first,
  // first + 1, ...: libraries laid side by side at once, each on any core.
  void resize(std::uint32_t rows);
  void place(const ColumnStore& other, std::uint32_t first);
  ColumnRow row(std::uint32_t r) const;
  // The 64-bit columns in their smaller form where their values allow it
  // (for the live index, once built; any later change turns a column whole).
  void narrow();
};

struct FileKey {
  std::int32_t library_id = 0;
  std::int64_t file_id = 0;
  bool operator==(const FileKey&) const = default;
};

struct RowsForKeys {
  RowSet rows;
  std::unordered_map<std::uint32_t, std::uint32_t> position_of_row;
};

// The rows of the asked keys and, per row, the position of its key in `keys`
// (the first occurrence of a repeated key). One pass over the rows.
RowsForKeys rows_for_keys(const ColumnStore& store, const std::vector<FileKey>& keys);

}  // namespace orvane::search_index
