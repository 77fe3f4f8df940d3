// Payloads of search_index.bin, text_cache.bin and folder_name_index.bin.
//   search_index.bin:      file count u32, T u32, T x (trigram 3 bytes, bitmap),
//                          all rows bitmap, ASCII rows bitmap
//   text_cache.bin:        arena length u32, arena, span count u32, spans (u32 start, u32 end)
//   folder_name_index.bin: P u32, P x (dir id u32, path str), T u32, T x (trigram, bitmap)
#include "codecs.h"

namespace orvane::search_index {
namespace {

void write_trigram(PayloadWriter& w, Trigram t) {
  w.u8(static_cast<std::uint8_t>(t >> 16));
  w.u8(static_cast<std::uint8_t>(t >> 8));
  w.u8(static_cast<std::uint8_t>(t));
}

Result<Trigram, IndexFileError> read_trigram(PayloadCursor& c) {
  auto b = c.bytes(3);
  if (!b) return unexpected(b.error());
  return make_trigram(static_cast<std::uint8_t>((*b)[0]), static_cast<std::uint8_t>((*b)[1]),
                      static_cast<std::uint8_t>((*b)[2]));
}

}  // namespace

void encode_trigram_index(PayloadWriter& w, const TrigramIndex& index) {
  w.count(index.file_count, "search_index.file_count");
  w.count(index.trigrams.size(), "search_index.trigram_count");
  for (const auto& [t, rows] : index.trigrams) {
    write_trigram(w, t);
    w.bitmap(*rows.view());
  }
  w.bitmap(index.all_rows);
  w.bitmap(index.ascii_rows);
}

Result<TrigramIndex, IndexFileError> decode_trigram_index(PayloadCursor& c) {
  TrigramIndex index;
  TRY_ASSIGN(file_count, c.count("search_index.file_count"));
  (void)file_count;
  TRY_ASSIGN(n, c.count("search_index.trigram_count"));
  std::unordered_map<Trigram, RowSet> sets;
  sets.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    TRY_ASSIGN(t, read_trigram(c));
    TRY_ASSIGN(rows, c.bitmap());
    sets[t] = std::move(rows);
  }
  index.trigrams = TrigramSets::freeze(std::move(sets));
  TRY_ASSIGN(all, c.bitmap());
  TRY_ASSIGN(ascii, c.bitmap());
  index.all_rows = std::move(all);
  index.ascii_rows = std::move(ascii);
  index.file_count = saturate_u32(index.all_rows.cardinality());
  return index;
}

void encode_text_cache(PayloadWriter& w, const TextCache& text) {
  if (text.arena.size() > kMaxBlobBytes) w.fail(blob_limit_error(text.arena.size(), "text_cache.arena").message);
  w.u32(static_cast<std::uint32_t>(text.arena.size()));
  w.raw(text.arena.data(), text.arena.size());
  w.count(text.row_count(), "text_cache.offsets");
  for (std::uint32_t r = 0; r < text.row_count(); ++r) {
    w.u32(text.offsets[r]);
    w.u32(text.offsets[r + 1]);
  }
}

Result<TextCache, IndexFileError> decode_text_cache(PayloadCursor& c) {
  TextCache text;
  TRY_ASSIGN(arena_length, c.u32());
  if (arena_length > kMaxBlobBytes) return unexpected(blob_limit_error(arena_length, "text_cache.arena"));
  TRY_ASSIGN(arena, c.bytes(arena_length));
  text.arena.assign(arena);
  TRY_ASSIGN(n, c.count("text_cache.offsets"));
  TRY_ASSIGN(spans, c.bytes(std::size_t{n} * 8));
  // Kept as offsets: each row's text must start where the row before ended
  // (a row without text may say (0, 0) anywhere).
  text.offsets.reserve(std::size_t{n} + 1);
  for (std::uint32_t r = 0; r < n; ++r) {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::memcpy(&start, spans.data() + std::size_t{r} * 8, 4);
    std::memcpy(&end, spans.data() + std::size_t{r} * 8 + 4, 4);
    if (r == 0) text.offsets.push_back(start == end ? 0 : start);
    if (start == end) {
      text.offsets.push_back(text.offsets.back());
      continue;
    }
    if (start != text.offsets.back()) {
      return unexpected(invalid_data("text_cache.bin: row " + std::to_string(r) + " starts at " +
                                     std::to_string(start) + ", not where the row before ends (" +
                                     std::to_string(text.offsets.back()) + ") (rebuild フォールバック対象)"));
    }
    text.offsets.push_back(end);
  }
  text.find_invalid_rows();
  return text;
}

void encode_folder_name_index(PayloadWriter& w, const FolderNameIndex& f) {
  w.count(f.paths.size(), "folder_name_index.paths.count");
  for (const auto& [id, path] : f.paths) {
    w.u32(id);
    w.str(path);
  }
  w.count(f.trigrams.size(), "folder_name_index.trigram_count");
  for (const auto& [t, ids] : f.trigrams) {
    write_trigram(w, t);
    w.bitmap(ids);
  }
}

Result<FolderNameIndex, IndexFileError> decode_folder_name_index(PayloadCursor& c) {
  FolderNameIndex f;
  TRY_ASSIGN(paths, c.count("folder_name_index.paths.count"));
  for (std::uint32_t i = 0; i < paths; ++i) {
    TRY_ASSIGN(id, c.u32());
    TRY_ASSIGN(path, c.str());
    f.paths.set(id, path);
  }
  TRY_ASSIGN(n, c.count("folder_name_index.trigram_count"));
  for (std::uint32_t i = 0; i < n; ++i) {
    TRY_ASSIGN(t, read_trigram(c));
    TRY_ASSIGN(ids, c.bitmap());
    f.trigrams[t] = std::move(ids);
  }
  return f;
}

}  // namespace orvane::search_index
