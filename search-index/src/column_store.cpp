/*
 * Keeps per-file metadata as parallel columns, where one row number picks the same file's value
 * out of each vector, and finds the rows that belong to given file keys. A store grows either row
 * by row through append, or in bulk: resize makes the rows first, then place copies whole stores
 * into their ranges. Both ways keep row_count in step with the column lengths, and the readers use
 * it as their bound. Key lookup prefers arrays indexed by file id and falls back to a hash map
 * when the ids are too spread out.
 */
#include "search_index/column_store.h"

#include "scratch_allocator.h"

#include <algorithm>
#include <optional>

#include <array>

namespace orvane::search_index {

// The match is exact: "WAV" or ".wav" gives kUnknownFormat, so the caller passes a lower-case
// extension without its dot. The codes index kLabels in format_label, so the two must change
// together.
std::uint8_t format_code_from_ext(std::string_view ext) {
  if (ext == "wav") return 0;
  if (ext == "aif" || ext == "aiff") return 1;
  if (ext == "mp3") return 2;
  if (ext == "flac") return 3;
  if (ext == "aac") return 4;
  if (ext == "ogg") return 5;
  if (ext == "m4a") return 6;
  return kUnknownFormat;
}

// Not a full inverse of format_code_from_ext: "aif" and "aiff" share code 1, which comes back as
// "aiff". A code past the table, 7 or more, has no label.
std::optional<std::string_view> format_label(std::uint8_t code) {
  static constexpr std::array<std::string_view, 7> kLabels = {"wav", "aiff", "mp3", "flac",
                                                               "aac", "ogg",  "m4a"};
  if (code < kLabels.size()) return kLabels[code];
  return std::nullopt;
}

// Only capacity changes here; row_count and the contents stay as they were.
void ColumnStore::reserve(std::size_t rows) {
  file_id.reserve(rows);
  library_id.reserve(rows);
  dir_id.reserve(rows);
  format.reserve(rows);
  duration_ms.reserve(rows);
  channels.reserve(rows);
  bit_depth.reserve(rows);
  is_float.reserve(rows);
  bit_rate.reserve(rows);
  sample_rate.reserve(rows);
  has_loop.reserve(rows);
  size_bytes.reserve(rows);
  modified_at.reserve(rows);
  scanned_at.reserve(rows);
  rating.reserve(rows);
}

void ColumnStore::append(const ColumnRow& r) {
  file_id.push_back(r.file_id);
  library_id.push_back(r.library_id);
  dir_id.push_back(r.dir_id);
  format.push_back(r.format);
  duration_ms.push_back(r.duration_ms);
  channels.push_back(r.channels);
  bit_depth.push_back(r.bit_depth);
  is_float.push_back(r.is_float ? 1 : 0);
  bit_rate.push_back(r.bit_rate);
  sample_rate.push_back(r.sample_rate);
  has_loop.push_back(r.has_loop ? 1 : 0);
  size_bytes.push_back(r.size_bytes);
  modified_at.push_back(r.modified_at);
  scanned_at.push_back(r.scanned_at);
  rating.push_back(r.rating);
  // Counted after the pushes, so row_count matches the column lengths again once the call returns.
  ++row_count;
}

namespace {
template <typename T>
void place_column(std::vector<T>& into, const std::vector<T>& from, std::uint32_t first) {
  // Nothing grows here: `into` must already hold first + from.size() elements, or the copy writes
  // past its end.
  std::copy(from.begin(), from.end(), into.begin() + first);
}
void place_column(Int64Column& into, const Int64Column& from, std::uint32_t first) {
  std::copy(from.begin(), from.end(), into.wide().begin() + first);
}
}  // namespace

namespace {

// Room for `rows` in huge pages where the column is long enough to hold one,
// before its new rows are touched.
template <typename T>
void reserve_column(std::vector<T>& column, std::uint32_t rows) {
  // Returning early also covers shrinking, which needs no new memory.
  if (rows <= column.capacity()) return;
  // With capacity 1000, asking for 1001 rows reserves 2000, while asking for 5000 reserves exactly
  // 5000.
  column.reserve(std::max<std::size_t>(rows, column.capacity() * 2));  // growing a row at a time stays linear
  // Only the tail past size() is advised, since the elements before it were already written when
  // the reserve moved them.
  advise_huge_pages(column.data() + column.size(), (column.capacity() - column.size()) * sizeof(T));
}
void reserve_column(Int64Column& column, std::uint32_t rows) { reserve_column(column.wide(), rows); }

}  // namespace

// Room is reserved for the columns before they are resized, because resizing writes the new
// elements and so touches their pages. A smaller `rows` cuts the columns' tails off.
void ColumnStore::resize(std::uint32_t rows) {
  reserve_column(file_id, rows);
  reserve_column(library_id, rows);
  reserve_column(dir_id, rows);
  reserve_column(format, rows);
  reserve_column(duration_ms, rows);
  reserve_column(channels, rows);
  reserve_column(bit_depth, rows);
  reserve_column(is_float, rows);
  reserve_column(bit_rate, rows);
  reserve_column(sample_rate, rows);
  reserve_column(has_loop, rows);
  reserve_column(size_bytes, rows);
  reserve_column(modified_at, rows);
  reserve_column(scanned_at, rows);
  reserve_column(rating, rows);
  file_id.resize(rows);
  library_id.resize(rows);
  dir_id.resize(rows);
  // New rows need an explicit fill here: a zero would read as "wav".
  format.resize(rows, kUnknownFormat);
  duration_ms.resize(rows);
  channels.resize(rows);
  bit_depth.resize(rows);
  is_float.resize(rows);
  bit_rate.resize(rows);
  sample_rate.resize(rows);
  has_loop.resize(rows);
  size_bytes.resize(rows);
  modified_at.resize(rows);
  scanned_at.resize(rows);
  rating.resize(rows);
  row_count = rows;
}

// Overwrites rows first to first + o.row_count - 1 and leaves row_count alone, so resize must have
// made them beforehand. Composing an index calls this for several libraries at once, which relies
// on their row ranges not overlapping.
void ColumnStore::place(const ColumnStore& o, std::uint32_t first) {
  place_column(file_id, o.file_id, first);
  place_column(library_id, o.library_id, first);
  place_column(dir_id, o.dir_id, first);
  place_column(format, o.format, first);
  place_column(duration_ms, o.duration_ms, first);
  place_column(channels, o.channels, first);
  place_column(bit_depth, o.bit_depth, first);
  place_column(is_float, o.is_float, first);
  place_column(bit_rate, o.bit_rate, first);
  place_column(sample_rate, o.sample_rate, first);
  place_column(has_loop, o.has_loop, first);
  place_column(size_bytes, o.size_bytes, first);
  place_column(modified_at, o.modified_at, first);
  place_column(scanned_at, o.scanned_at, first);
  place_column(rating, o.rating, first);
}

ColumnRow ColumnStore::row(std::uint32_t r) const {
  ColumnRow out;
  // A row past the end yields a default ColumnRow instead of reading outside the columns.
  if (r >= row_count) return out;
  out.file_id = file_id[r];
  out.library_id = library_id[r];
  out.dir_id = dir_id[r];
  out.format = format[r];
  out.duration_ms = duration_ms[r];
  out.channels = channels[r];
  out.bit_depth = bit_depth[r];
  out.is_float = is_float[r] != 0;
  out.bit_rate = bit_rate[r];
  out.sample_rate = sample_rate[r];
  out.has_loop = has_loop[r] != 0;
  out.size_bytes = size_bytes[r];
  out.modified_at = modified_at[r];
  out.scanned_at = scanned_at[r];
  out.rating = rating[r];
  return out;
}

namespace {
struct FileKeyHash {
  std::size_t operator()(const FileKey& k) const {
    // Multiplication binds tighter than the xor, so the file id's hash is scaled first and the
    // library's is mixed in after. The product is unsigned and may wrap.
    return std::hash<std::int64_t>()(k.file_id) * 1000003u ^ std::hash<std::int32_t>()(k.library_id);
  }
};
}  // namespace

namespace {

// The keys of one library as a table indexed by file id, for ids that lie
// close together (a library's ids count up from 1): each row is then looked
// up without hashing. Holds the position of the key plus one; 0 is none.
struct DenseKeys {
  std::int32_t library_id = 0;
  std::int64_t first_id = 0;
  std::vector<std::uint32_t> position_plus_one;
};

// Gives one table per library among the keys, or nullopt when tables would be too many or too
// sparse, which sends the caller to its hash map.
std::optional<std::vector<DenseKeys>> dense_tables(const std::vector<FileKey>& keys) {
  struct Span {
    std::int64_t low, high;
    std::size_t count;
  };
  std::vector<std::pair<std::int32_t, Span>> spans;  // a handful of libraries
  for (const auto& k : keys) {
    auto it = std::find_if(spans.begin(), spans.end(), [&](const auto& s) { return s.first == k.library_id; });
    if (it == spans.end()) {
      // The libraries are searched linearly for each key, so a 65th one gives up on tables.
      if (spans.size() == 64) return std::nullopt;
      spans.push_back({k.library_id, Span{k.file_id, k.file_id, 1}});
    } else {
      it->second.low = std::min(it->second.low, k.file_id);
      it->second.high = std::max(it->second.high, k.file_id);
      ++it->second.count;
    }
  }
  std::uint64_t cells = 0;
  for (const auto& [library, span] : spans) {
    // Unsigned, so that ids at both ends of the range do not overflow.
    const std::uint64_t width = static_cast<std::uint64_t>(span.high) - static_cast<std::uint64_t>(span.low) + 1;
    // A width of 0 means the span covers all 2^64 ids and wrapped. Otherwise the limit follows the
    // key count: 1000 keys may span up to 81536 ids.
    if (width == 0 || width > 16 * span.count + 65536) return std::nullopt;
    cells += width;
  }
  // Caps all tables together at 67108864 cells of four bytes, 256 MiB.
  if (cells > (std::uint64_t{1} << 26)) return std::nullopt;
  std::vector<DenseKeys> tables;
  tables.reserve(spans.size());
  for (const auto& [library, span] : spans)
    tables.push_back({library, span.low,
                      std::vector<std::uint32_t>(
                          static_cast<std::size_t>(static_cast<std::uint64_t>(span.high) - static_cast<std::uint64_t>(span.low)) + 1, 0)});
  for (std::size_t i = keys.size(); i-- > 0;) {  // backwards, so a repeated key keeps its first position
    const auto& k = keys[i];
    auto& table = *std::find_if(tables.begin(), tables.end(), [&](const DenseKeys& t) { return t.library_id == k.library_id; });
    // With first_id 100, the key at index 3 with file id 105 stores 4 in cell 5.
    table.position_plus_one[static_cast<std::size_t>(static_cast<std::uint64_t>(k.file_id) -
                                                     static_cast<std::uint64_t>(table.first_id))] = saturate_u32(i) + 1;
  }
  return tables;
}

}  // namespace

// Both paths give the same answer: a row whose key was asked for is added with that key's index in
// `keys`, and a repeated key counts at its first index.
RowsForKeys rows_for_keys(const ColumnStore& store, const std::vector<FileKey>& keys) {
  RowsForKeys out;
  if (keys.empty()) return out;
  if (auto tables = dense_tables(keys)) {
    const DenseKeys* table = nullptr;
    for (std::uint32_t r = 0; r < store.row_count; ++r) {
      const std::int32_t library = store.library_id[r];
      // The last table found is kept, so a run of rows from one library searches for it once.
      if (!table || table->library_id != library) {
        auto it = std::find_if(tables->begin(), tables->end(), [&](const DenseKeys& t) { return t.library_id == library; });
        if (it == tables->end()) continue;
        table = &*it;
      }
      // An id below the table's first wraps past its end.
      const std::uint64_t offset =
          static_cast<std::uint64_t>(std::int64_t{store.file_id[r]}) - static_cast<std::uint64_t>(table->first_id);
      // With first_id 100, file id 98 becomes 2^64 - 2 and fails this same test as an id past the
      // end.
      if (offset >= table->position_plus_one.size()) continue;
      const std::uint32_t position = table->position_plus_one[static_cast<std::size_t>(offset)];
      // The id lies within the span but was not among the keys.
      if (position == 0) continue;
      out.rows.add(r);
      out.position_of_row[r] = position - 1;
    }
    return out;
  }
  std::unordered_map<FileKey, std::uint32_t, FileKeyHash> position;
  position.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // try_emplace leaves an existing entry alone, so the first position of a repeated key stays.
    position.try_emplace(keys[i], saturate_u32(i));
  }
  for (std::uint32_t r = 0; r < store.row_count; ++r) {
    auto it = position.find(FileKey{store.library_id[r], store.file_id[r]});
    if (it == position.end()) continue;
    out.rows.add(r);
    out.position_of_row[r] = it->second;
  }
  return out;
}

// Covers the columns that are Int64Column; bulk writes reach those through wide(), so this belongs
// after the rows are filled.
void ColumnStore::narrow() {
  file_id.narrow();
  size_bytes.narrow();
  modified_at.narrow();
  scanned_at.narrow();
}

}  // namespace orvane::search_index
