// Payloads of search_index.bin, text_cache.bin and folder_name_index.bin.
//   search_index.bin:      file count u32, T u32, T x (trigram 3 bytes, bitmap),
//                          all rows bitmap, ASCII rows bitmap
//   text_cache.bin:        arena length u32, arena, span count u32, spans (u32 start, u32 end)
//   folder_name_index.bin: P u32, P x (dir id u32, path str), T u32, T x (trigram, bitmap)
#include "codecs.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

#include "scratch_allocator.h"

namespace orvane::search_index {
namespace {

void free_block(char* block) { std::free(block); }

void write_trigram(PayloadWriter& w, Trigram t) {
  w.u8(static_cast<std::uint8_t>(t >> 16));
  w.u8(static_cast<std::uint8_t>(t >> 8));
  w.u8(static_cast<std::uint8_t>(t));
}

Result<Trigram, IndexFileError> read_trigram(PayloadCursor& c) {
  ORVANE_TRY_ASSIGN(auto b, c.bytes(3));
  return make_trigram(static_cast<std::uint8_t>(b[0]), static_cast<std::uint8_t>(b[1]),
                      static_cast<std::uint8_t>(b[2]));
}

}  // namespace

void encode_trigram_index(PayloadWriter& w, const TrigramIndex& index) {
  // The payload's size is known before it is written: a buffer grown by
  // doubling would hold up to twice the payload, and the old and the new
  // buffer at once while it grows, beside every other part a save holds.
  std::size_t bytes = 8 + 8 + roaring_bitmap_portable_size_in_bytes(&index.all_rows.roaring) +
                      roaring_bitmap_portable_size_in_bytes(&index.ascii_rows.roaring);
  for (const auto& [t, rows] : index.trigrams) {
    bytes += 7 + roaring_bitmap_portable_size_in_bytes(rows.view().get());
  }
  // A set holding runs is written without them, a little larger.
  w.reserve(bytes + bytes / 32);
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
  ORVANE_TRY_ASSIGN(auto file_count, c.count("search_index.file_count"));
  (void)file_count;
  ORVANE_TRY_ASSIGN(auto n, c.count("search_index.trigram_count"));
  // The sets are found one after another, then read and frozen on every
  // core: reading them is most of a start's work on a library. Errors are
  // reported as reading them in order would: the first set's in file order.
  struct Found {
    Trigram trigram = 0;
    std::string_view bitmap;  // its length and bytes, as PayloadCursor::bitmap reads them
  };
  std::vector<Found> found;
  found.reserve(std::min<std::size_t>(n, c.remaining() / 7));  // each takes 7 bytes at least
  std::optional<IndexFileError> stopped;
  for (std::uint32_t i = 0; i < n && !stopped; ++i) {
    auto t = read_trigram(c);
    if (!t) {
      stopped = t.error();
      break;
    }
    const std::size_t at = c.offset();
    auto length = c.u32();
    if (!length) {
      stopped = length.error();
      break;
    }
    if (*length > kMaxBlobBytes) {
      stopped = blob_limit_error(*length, "read_bitmap");
      break;
    }
    if (auto body = c.bytes(*length); !body) {
      stopped = body.error();
      break;
    }
    found.push_back({*t, c.consumed_since(at)});
  }
  // A trigram given twice keeps its later set, as a map filled in order would.
  std::vector<std::uint32_t> order(found.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return found[a].trigram < found[b].trigram; });
  std::vector<std::uint8_t> kept(found.size(), 0);
  std::vector<Trigram> keys;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k + 1 < order.size() && found[order[k + 1]].trigram == found[order[k]].trigram) continue;
    kept[order[k]] = 1;
    keys.push_back(found[order[k]].trigram);
  }
  std::vector<FrozenRowSet> frozen(found.size());
  std::vector<std::optional<IndexFileError>> failed(found.size());
  // A few dozen sets are frozen into one buffer: one allocation each would
  // grow every thread's heap a page at a time, and at start-up the kernel
  // serialises those growths across all threads. A set frozen never takes
  // more than its saved bytes and an alignment's slack, so the buffer is
  // sized before the sets are read, each read set is frozen and freed at
  // once, and one that did not fit after all gets a buffer of its own.
  constexpr std::size_t kSetsPerBlock = 64;
  using Block = std::unique_ptr<char, void (*)(char*)>;
  std::vector<Block> blocks;
  for (std::size_t at = 0; at < found.size(); at += kSetsPerBlock) blocks.emplace_back(nullptr, &free_block);
  tbb::parallel_for(std::size_t{0}, blocks.size(), [&](std::size_t b) {
    const std::size_t first = b * kSetsPerBlock;
    const std::size_t last = std::min(found.size(), first + kSetsPerBlock);
    std::size_t room = 0;
    for (std::size_t i = first; i != last; ++i) {
      if (kept[i]) room += found[i].bitmap.size() + kFrozenAlignment;
    }
    room = room / kFrozenAlignment * kFrozenAlignment;
    if (room > 0) {
      blocks[b] = Block(static_cast<char*>(std::aligned_alloc(kFrozenAlignment, room)), &free_block);
      if (!blocks[b]) throw std::bad_alloc();
    }
    char* into = blocks[b].get();
    for (std::size_t i = first; i != last; ++i) {
      PayloadCursor one(found[i].bitmap);
      auto rows = one.bitmap();
      if (!rows) {
        failed[i] = rows.error();
        continue;
      }
      if (!kept[i]) continue;
      const std::size_t bytes = FrozenRowSet::block_bytes(*rows);
      if (bytes > room) {
        frozen[i] = FrozenRowSet(*rows);
        continue;
      }
      frozen[i] = FrozenRowSet::frozen_into(*rows, into);
      into += bytes;
      room -= bytes;
    }
  });
  for (auto& f : failed) {
    if (f) return unexpected(std::move(*f));
  }
  if (stopped) return unexpected(std::move(*stopped));
  std::vector<FrozenRowSet> sets;
  sets.reserve(keys.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (kept[order[k]]) sets.push_back(std::move(frozen[order[k]]));
  }
  index.trigrams = TrigramSets::adopt(keys, std::move(sets), std::move(blocks));
  ORVANE_TRY_ASSIGN(auto all, c.bitmap());
  ORVANE_TRY_ASSIGN(auto ascii, c.bitmap());
  index.all_rows = std::move(all);
  index.ascii_rows = std::move(ascii);
  index.file_count = saturate_u32(index.all_rows.cardinality());
  return index;
}

void encode_text_cache(PayloadWriter& w, const TextCache& text) {
  if (text.arena.size() > kMaxBlobBytes) w.fail(blob_limit_error(text.arena.size(), "text_cache.arena").message);
  // Sized at once, as the trigram sets' payload is.
  w.reserve(8 + text.arena.size() + std::size_t{text.row_count()} * 8);
  w.u32(static_cast<std::uint32_t>(text.arena.size()));
  w.raw(text.arena.data(), text.arena.size());
  w.count(text.row_count(), "text_cache.offsets");
  for (std::uint32_t r = 0; r < text.row_count(); ++r) {
    w.u32(text.offsets[r]);
    w.u32(text.offsets[r + 1]);
  }
}

namespace {

// The rows' spans that follow the arena, as offsets into it.
Result<void, IndexFileError> decode_text_offsets(PayloadCursor& c, TextCache& text) {
  ORVANE_TRY_ASSIGN(auto n, c.count("text_cache.offsets"));
  ORVANE_TRY_ASSIGN(auto spans, c.bytes(std::size_t{n} * 8));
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
  return {};
}

Result<std::uint32_t, IndexFileError> arena_length(PayloadCursor& c) {
  ORVANE_TRY_ASSIGN(auto length, c.u32());
  if (length > kMaxBlobBytes) return unexpected(blob_limit_error(length, "text_cache.arena"));
  return length;
}

}  // namespace

Result<TextCache, IndexFileError> decode_text_cache(PayloadCursor& c) {
  TextCache text;
  ORVANE_TRY_ASSIGN(auto length, arena_length(c));
  ORVANE_TRY_ASSIGN(auto arena, c.bytes(length));
  text.arena.reserve(arena.size());
  advise_huge_pages(text.arena.data(), text.arena.capacity());
  text.arena.assign(arena);
  ORVANE_TRY(decode_text_offsets(c, text));
  text.find_invalid_rows();
  return text;
}

Result<TextCache, IndexFileError> decode_text_spans(std::string_view payload,
                                                    std::string_view& arena) {
  TextCache text;
  PayloadCursor c(payload);
  ORVANE_TRY_ASSIGN(auto length, arena_length(c));
  ORVANE_TRY_ASSIGN(arena, c.bytes(length));
  ORVANE_TRY(decode_text_offsets(c, text));
  return text;
}

Result<TextCache, IndexFileError> decode_text_cache(std::string_view length_bytes, std::string&& rest) {
  TextCache text;
  PayloadCursor head(length_bytes);
  ORVANE_TRY_ASSIGN(auto length, arena_length(head));
  PayloadCursor c(rest);
  ORVANE_TRY(c.bytes(length));
  ORVANE_TRY(decode_text_offsets(c, text));
  // The spans are read: what is left of the bytes is the arena itself.
  rest.resize(length);
  text.arena = std::move(rest);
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
  ORVANE_TRY_ASSIGN(auto paths, c.count("folder_name_index.paths.count"));
  for (std::uint32_t i = 0; i < paths; ++i) {
    ORVANE_TRY_ASSIGN(auto id, c.u32());
    ORVANE_TRY_ASSIGN(auto path, c.str());
    f.paths.set(id, path);
  }
  ORVANE_TRY_ASSIGN(auto n, c.count("folder_name_index.trigram_count"));
  for (std::uint32_t i = 0; i < n; ++i) {
    ORVANE_TRY_ASSIGN(auto t, read_trigram(c));
    ORVANE_TRY_ASSIGN(auto ids, c.bitmap());
    f.trigrams[t] = std::move(ids);
  }
  return f;
}

}  // namespace orvane::search_index
