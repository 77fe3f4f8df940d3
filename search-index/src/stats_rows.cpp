// Statistics records from the live index and the scratch list.
#include "search_index/stats_rows.h"

#include <fmt/format.h>

#include <unordered_map>

#include "search_index/format_index.h"
#include "search_index/text.h"

namespace orvane::search_index {
namespace {

// A failed read() comes out as "internal error: rebuild guard poisoned (read): ...", since the
// detail is kept whole.
StatsError internal_error(const std::string& detail) {
  return StatsError{"internal", fmt::format("internal error: {}", detail)};
}

// Columns may be shorter than the row number: row 5 in a column of 3 entries gives 0 instead of
// reading past the end.
template <typename T>
T column_or_zero(const std::vector<T>& column, std::uint32_t row) {
  return row < column.size() ? column[row] : T{};
}
std::int64_t column_or_zero(const Int64Column& column, std::uint32_t row) {
  return row < column.size() ? column[row] : 0;
}

// Copies the view into an owned string, so the record does not depend on the storage behind the
// label.
std::optional<std::string> label_of(std::optional<std::string_view> label) {
  return label ? std::optional<std::string>(*label) : std::nullopt;
}

// Two kinds of key meet here: columns and tags go by row, ratings and ucs by library and file id.
// A missing entry leaves the record's default and never drops the record.
StatsRecord library_record(const StatsItem& item, const ColumnStore& store, const TagIndex& tags,
                           const std::map<std::uint32_t, std::string>& names,
                           const std::map<StatsKey, std::uint8_t>& ratings,
                           const std::map<StatsKey, std::string>& ucs) {
  const std::uint32_t r = item.row;
  StatsRecord rec;
  if (auto it = names.find(item.library_id); it != names.end()) rec.library = it->second;
  for (std::uint32_t id : tags.tags_of_file(r)) {
    // Ids without a node are skipped, so a file can show fewer tags than it has ids.
    if (const TagNode* node = tags.node(id)) rec.tags.push_back(node->path);
  }
  const std::uint8_t bits = column_or_zero(store.bit_depth, r);
  // Depth 0, which a row past the column also yields, leaves the label unset.
  if (bits != 0) rec.bit_depth_label = bit_depth_label(bits, column_or_zero(store.is_float, r) != 0);
  const StatsKey key{item.library_id, item.file_id};
  if (auto it = ucs.find(key); it != ucs.end()) rec.ucs = it->second;
  rec.row = r;
  rec.size_bytes = column_or_zero(store.size_bytes, r);
  // A row past the format column has no format, not code 0 (wav).
  if (r < store.format.size()) rec.format_label = label_of(format_label(store.format[r]));
  rec.duration_ms = column_or_zero(store.duration_ms, r);
  rec.channels = column_or_zero(store.channels, r);
  rec.sample_rate = column_or_zero(store.sample_rate, r);
  if (auto it = ratings.find(key); it != ratings.end()) rec.rating = it->second;
  return rec;
}

// Only the text after the last dot counts: "take.2.wav" looks up "wav". A name without a dot has
// no label.
std::optional<std::string> extension_label(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return label_of(format_label(format_code_from_ext(normalize_text(file_name.substr(dot + 1)))));
}

// Scratch items have no index row, so row, tags and rating keep their defaults.
StatsRecord scratch_record(const ScratchStatsRecord& s, const ScratchSnapshot& snapshot) {
  StatsRecord rec;
  rec.library = std::string(kScratchLibraryName);
  // A float depth of 32 becomes "32f", an integer depth of 24 becomes "24".
  if (s.bit_depth) rec.bit_depth_label = s.is_float ? fmt::format("{}f", *s.bit_depth)
                                                    : fmt::format("{}", *s.bit_depth);
  // The lookup callback may be unset, so it is tested before the call.
  if (snapshot.meta_value) rec.ucs = snapshot.meta_value(s.id, "ucs");
  rec.scratch = true;
  rec.size_bytes = s.size_bytes;
  rec.format_label = extension_label(s.file_name);
  // Only 1 to kU32Max passes, so the cast cannot wrap; 0, -5 or a larger value leaves the default
  // duration.
  if (s.duration_ms && *s.duration_ms >= 1 && *s.duration_ms <= std::int64_t{kU32Max}) {
    rec.duration_ms = static_cast<std::uint32_t>(*s.duration_ms);
  }
  rec.channels = s.channels.value_or(0);
  rec.sample_rate = s.sample_rate.value_or(0);
  return rec;
}

}  // namespace

// A library_id of 0 marks a scratch item. Library records come first, then scratch records, each
// group in input order: scratch A, library B, scratch C gives B, A, C.
Result<std::vector<StatsRecord>, StatsError> build_stats_rows(StatsCatalogue& catalogue,
                                                              SearchIndexState& state,
                                                              const std::vector<StatsItem>& items,
                                                              const ScratchSnapshot& scratch) {
  std::vector<StatsKey> keys;
  for (const auto& item : items) {
    if (item.library_id != 0) keys.emplace_back(item.library_id, item.file_id);
  }
  std::map<StatsKey, std::uint8_t> ratings;
  std::map<StatsKey, std::string> ucs;
  if (!keys.empty()) {
    // Catalogue lookups finish before the index is locked, so slow ones do not hold up a swap.
    ratings = catalogue.ratings_for_files(keys);
    ucs = catalogue.ucs_values_for_files(keys);
  }
  // Names are fetched even for a scratch-only list, so a failure here fails that call too.
  auto names = catalogue.library_names();
  if (!names) return unexpected(internal_error(names.error()));

  std::vector<StatsRecord> out;
  out.reserve(items.size());
  {
    auto access = state.read();
    if (!access) return unexpected(internal_error(access.error()));
    // Columns before tags, the same order as in LockedView::lock. Both locks and the access end
    // with this block, before the scratch records are built.
    auto store = lock_internal(access->parts().column_store);
    if (!store) return unexpected(internal_error(store.error()));
    auto tags = lock_internal(access->parts().tag_index);
    if (!tags) return unexpected(internal_error(tags.error()));
    for (const auto& item : items) {
      if (item.library_id != 0) out.push_back(library_record(item, **store, **tags, *names, ratings, ucs));
    }
  }
  // Holds pointers into scratch.items, which must stay unchanged during the call. emplace keeps
  // the first of two items with the same id.
  std::unordered_map<std::int64_t, const ScratchStatsRecord*> by_id;
  for (const auto& s : scratch.items) by_id.emplace(s.id, &s);
  for (const auto& item : items) {
    if (item.library_id != 0) continue;
    // Ids outside 0 to kU32Max, and ids not in the snapshot, are dropped silently, so the result
    // can be shorter than items.
    if (item.file_id < 0 || item.file_id > std::int64_t{kU32Max}) continue;
    if (auto it = by_id.find(item.file_id); it != by_id.end()) {
      out.push_back(scratch_record(*it->second, scratch));
    }
  }
  return out;
}

}  // namespace orvane::search_index
