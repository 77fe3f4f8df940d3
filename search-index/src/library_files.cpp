// One library's seven index files: loading with every check, and publishing
// them together as one folder.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <type_traits>
#include <fmt/format.h>
#include <tbb/parallel_invoke.h>

#include "codecs.h"
#include "base/durable_file.h"

namespace orvane::search_index {
namespace {

std::int64_t ms_since(std::chrono::steady_clock::time_point started) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
      .count();
}

IndexFileError io_error(std::string message) {
  return IndexFileError{IndexFileErrorKind::Io, std::move(message)};
}

// The header value lies outside the checksum: it must be the value the writer
// derives from the decoded part, or a changed header byte would go unnoticed.
// A decoder given the file read (with its payload's first `prefix_bytes`
// apart) may take the payload over, and one given the file as mapped may take
// the mapping over; the others read it through a cursor, over the mapping.
template <typename T, typename Decode, typename HeaderOf>
Result<T, IndexFileError> load_part(const std::filesystem::path& dir, const char* name,
                                    const Magic& magic, Decode decode, HeaderOf header_of,
                                    std::int64_t* read_ms, std::int64_t* decode_ms,
                                    std::array<unsigned char, 32>* digest, std::size_t prefix_bytes = 0) {
  // The decoder's parameter type picks the path at compile time: `IndexFile&` reads into a buffer
  // the decoder may keep, the other two kinds map the file. `prefix_bytes` matters only on the
  // read path.
  constexpr bool kTakesRead = std::is_invocable_v<Decode, IndexFile&>;
  constexpr bool kTakesMapped = std::is_invocable_v<Decode, MappedIndexFile&>;
  auto started = std::chrono::steady_clock::now();
  auto file = [&] {
    if constexpr (kTakesRead) {
      return read_index_file(dir / name, magic, prefix_bytes);
    } else {
      return map_index_file(dir / name, magic);
    }
  }();
  *read_ms = ms_since(started);
  ORVANE_TRY(file);
  *digest = file->header.digest;
  started = std::chrono::steady_clock::now();
  // `file` is local, so its buffer or mapping ends with this call. A decoder whose result points
  // into the bytes has to move them out; one given a cursor has to copy what it keeps.
  Result<T, IndexFileError> part = [&] {
    if constexpr (kTakesRead || kTakesMapped) {
      return decode(*file);
    } else {
      PayloadCursor cursor(file->payload);
      return decode(cursor);
    }
  }();
  *decode_ms = ms_since(started);
  if (!part) return part;
  // Compared as 64 bits, so the header's upper half counts too: with 5 rows, 5 passes and
  // 0x100000005 is refused. The header is read after decoding, so a decoder may take the payload
  // or mapping but must leave `header` alone.
  const std::uint64_t expected = header_of(*part);
  if (file->header.header_value != expected) {
    return unexpected(invalid_data(fmt::format(
        "{}: header value {} does not match its payload ({}) (ファイル破損、rebuild フォールバック対象)",
        name, file->header.header_value, expected)));
  }
  return part;
}

// `encode` refers to the published index without owning it, so an entry must not outlive that
// index.
struct PartFile {
  const char* name;
  Magic magic;
  std::uint32_t header_value;
  std::function<void(PayloadWriter&)> encode;
};

// Syncing a file does not cover its name in the folder, so the folder is synced by itself.
// Failures are not reported to the caller.
void fsync_path(const std::filesystem::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Result<LibraryIndex, IndexFileError> load_library_index(const std::filesystem::path& dir) {
  return load_library_index(dir, nullptr);
}

// With `rebuilt_parts_checked_only` the tag, scope and folder-name files are checked but not
// decoded, and a caller that needs those members must build them. Without `with_sorted_lists` the
// lists file is not opened, and its digest and timing slots keep the values they had. With
// `mapped_texts` the text bytes stay in the mapping handed back there, which must live as long as
// the text spans are used.
Result<LibraryIndex, IndexFileError> load_library_index(
    const std::filesystem::path& dir, LibraryLoadTimings* timings,
    std::array<std::array<unsigned char, 32>, 7>* digests, bool with_sorted_lists,
    bool rebuilt_parts_checked_only, MappedTexts* mapped_texts) {
  LibraryLoadTimings local;
  LibraryLoadTimings& t = timings ? *timings : local;
  std::array<std::array<unsigned char, 32>, 7> local_digests{};
  auto& d = digests ? *digests : local_digests;
  LibraryIndex out;
  // The seven files are read and decoded side by side; the first failure in
  // file order is the one reported, as if they were read one by one. The
  // lambdas give the header value the writer stores for each part.
  std::optional<Result<TrigramIndex, IndexFileError>> trigrams_loaded;
  std::optional<Result<ColumnStore, IndexFileError>> columns_loaded;
  std::optional<Result<TagIndex, IndexFileError>> tags_loaded;
  std::optional<Result<ScopeIndex, IndexFileError>> scope_loaded;
  std::optional<Result<TextCache, IndexFileError>> text_loaded;
  std::optional<Result<SortedLists, IndexFileError>> lists_loaded;
  std::optional<Result<FolderNameIndex, IndexFileError>> folders_loaded;
  // A walked part's error, in the place of its decoded part.
  std::optional<Result<std::uint32_t, IndexFileError>> tags_walked, scope_walked, folders_walked;
  // A walker returns the header value itself, so `load_part` compares it unchanged: a tag file
  // walked as 3 needs 3 in its header.
  auto same = [](std::uint32_t header) { return header; };
  // Returns once all seven tasks have ended, so the by-reference captures stay valid and the
  // results can be read without a lock. Each task writes its own optional and its own array index,
  // 0 to 6 in file order.
  tbb::parallel_invoke(
      [&] {
        trigrams_loaded = load_part<TrigramIndex>(
            dir, "search_index.bin", kMagicSearch, decode_trigram_index,
            [](const TrigramIndex& p) { return p.file_count; }, &t.read_ms[0], &t.decode_ms[0], &d[0]);
      },
      [&] {
        columns_loaded = load_part<ColumnStore>(
            dir, "column_store.bin", kMagicColumns, decode_column_store,
            [](const ColumnStore& p) { return p.row_count; }, &t.read_ms[1], &t.decode_ms[1], &d[1]);
      },
      [&] {
        if (rebuilt_parts_checked_only) {
          tags_walked = load_part<std::uint32_t>(dir, "tag_index.bin", kMagicTags, walk_tag_index, same,
                                                 &t.read_ms[2], &t.decode_ms[2], &d[2]);
          return;
        }
        // The header lambda has to make the same conversion as the table in
        // `publish_library_index`, or a file just written would be refused.
        tags_loaded = load_part<TagIndex>(
            dir, "tag_index.bin", kMagicTags, decode_tag_index,
            [](const TagIndex& p) { return saturate_u32(p.tags.size()); }, &t.read_ms[2], &t.decode_ms[2], &d[2]);
      },
      [&] {
        if (rebuilt_parts_checked_only) {
          scope_walked = load_part<std::uint32_t>(dir, "scope_index.bin", kMagicScope, walk_scope_index,
                                                  same, &t.read_ms[3], &t.decode_ms[3], &d[3]);
          return;
        }
        scope_loaded = load_part<ScopeIndex>(
            dir, "scope_index.bin", kMagicScope, decode_scope_index,
            [](const ScopeIndex& p) { return saturate_u32(p.nodes.size()); }, &t.read_ms[3],
            &t.decode_ms[3], &d[3]);
      },
      [&] {
        if (mapped_texts) {
          text_loaded = load_part<TextCache>(
              dir, "text_cache.bin", kMagicText,
              [&](MappedIndexFile& file) {
                // Handed back only whole: a view without its mapping would dangle.
                std::string_view arena;
                auto spans = decode_text_spans(file.payload, arena);
                // `arena` points into the mapped pages, so they have to be handed over together.
                // This happens before the header value is compared and while other files may still
                // fail, so the content counts only if the whole load succeeds.
                if (spans) *mapped_texts = MappedTexts{std::move(file.bytes), arena};
                return spans;
              },
              [](const TextCache& p) { return p.non_empty_span_count(); }, &t.read_ms[4],
              &t.decode_ms[4], &d[4]);
          return;
        }
        // The texts are most of a start's bytes: the read payload becomes the arena.
        text_loaded = load_part<TextCache>(
            dir, "text_cache.bin", kMagicText,
            [](IndexFile& file) { return decode_text_cache(file.prefix, std::move(file.payload)); },
            [](const TextCache& p) { return p.non_empty_span_count(); }, &t.read_ms[4], &t.decode_ms[4], &d[4],
            kTextCachePrefixBytes);
      },
      [&] {
        if (!with_sorted_lists) return;
        lists_loaded = load_part<SortedLists>(
            dir, "sorted_lists.bin", kMagicSorted, decode_sorted_lists,
            [](const SortedLists& p) { return p.list_count(); }, &t.read_ms[5], &t.decode_ms[5], &d[5]);
      },
      [&] {
        if (rebuilt_parts_checked_only) {
          folders_walked = load_part<std::uint32_t>(dir, "folder_name_index.bin", kMagicFolders,
                                                    walk_folder_name_index, same, &t.read_ms[6],
                                                    &t.decode_ms[6], &d[6]);
          return;
        }
        folders_loaded = load_part<FolderNameIndex>(
            dir, "folder_name_index.bin", kMagicFolders, decode_folder_name_index,
            [](const FolderNameIndex& p) { return saturate_u32(p.paths.size()); }, &t.read_ms[6],
            &t.decode_ms[6], &d[6]);
      });
  // Reported in file order, as if the files were read one by one.
  auto failed = [](auto& decoded, auto& walked) -> std::optional<IndexFileError> {
    if (walked && !*walked) return walked->error();
    if (decoded && !*decoded) return decoded->error();
    return std::nullopt;
  };
  // If the column store and the text cache both fail, the column store's error is returned,
  // whichever task ended first.
  ORVANE_TRY_ASSIGN(auto trigrams, std::move(*trigrams_loaded));
  ORVANE_TRY_ASSIGN(auto columns, std::move(*columns_loaded));
  if (auto e = failed(tags_loaded, tags_walked)) return unexpected(std::move(*e));
  if (auto e = failed(scope_loaded, scope_walked)) return unexpected(std::move(*e));
  ORVANE_TRY_ASSIGN(auto text, std::move(*text_loaded));
  if (lists_loaded) {
    ORVANE_TRY_ASSIGN(auto lists, std::move(*lists_loaded));
    out.sorted_lists = std::move(lists);
  }
  if (auto e = failed(folders_loaded, folders_walked)) return unexpected(std::move(*e));
  out.trigram_index = std::move(trigrams);
  out.column_store = std::move(columns);
  if (tags_loaded) out.tag_index = std::move(**tags_loaded);
  if (scope_loaded) out.scope_index = std::move(**scope_loaded);
  out.text_cache = std::move(text);
  if (folders_loaded) out.folder_name_index = std::move(**folders_loaded);
  // Has to come after the tag index is moved in, since it works on that member.
  out.tag_index.rebuild_subtree_cache();
  return out;
}

// Fetches the lists for a library loaded without them, with the same checks as the full load.
// `digest` must not be null, as `load_part` writes through it.
Result<SortedLists, IndexFileError> load_library_sorted_lists(const std::filesystem::path& dir,
                                                              std::array<unsigned char, 32>* digest) {
  std::int64_t read_ms = 0;
  std::int64_t decode_ms = 0;
  return load_part<SortedLists>(
      dir, "sorted_lists.bin", kMagicSorted, decode_sorted_lists,
      [](const SortedLists& p) { return p.list_count(); }, &read_ms, &decode_ms, digest);
}

// Builds the complete folder beside `dir` and only then gives it the final name, so a failure
// before the swap leaves the previous generation in place.
Result<void, IndexFileError> publish_library_index(const LibraryIndex& index,
                                                   const std::filesystem::path& dir) {
  const std::filesystem::path parent = dir.parent_path();
  std::error_code ec = create_owner_only_folders(parent);
  if (ec) return unexpected(io_error(fmt::format("{}: {}", parent.string(), ec.message())));

  // Name, magic and header value of each entry must agree with the matching `load_part` call.
  const PartFile parts[] = {
      {"search_index.bin", kMagicSearch, index.trigram_index.file_count,
       [&](PayloadWriter& w) { encode_trigram_index(w, index.trigram_index); }},
      {"column_store.bin", kMagicColumns, index.column_store.row_count,
       [&](PayloadWriter& w) { encode_column_store(w, index.column_store); }},
      {"tag_index.bin", kMagicTags, saturate_u32(index.tag_index.tags.size()),
       [&](PayloadWriter& w) { encode_tag_index(w, index.tag_index); }},
      {"scope_index.bin", kMagicScope, saturate_u32(index.scope_index.nodes.size()),
       [&](PayloadWriter& w) { encode_scope_index(w, index.scope_index); }},
      {"text_cache.bin", kMagicText, index.text_cache.non_empty_span_count(),
       [&](PayloadWriter& w) { encode_text_cache(w, index.text_cache); }},
      {"sorted_lists.bin", kMagicSorted, index.sorted_lists.list_count(),
       [&](PayloadWriter& w) { encode_sorted_lists(w, index.sorted_lists); }},
      {"folder_name_index.bin", kMagicFolders, saturate_u32(index.folder_name_index.paths.size()),
       [&](PayloadWriter& w) { encode_folder_name_index(w, index.folder_name_index); }},
  };

  // A fresh sibling folder; its name is no library uuid, so a leftover of a
  // crash is removed as an orphan by the next full save.
  std::string fresh_name = (parent / ("." + dir.filename().string() + ".new-XXXXXX")).string();
  // mkdtemp overwrites the six X's in place: for `idx/lib` the folder becomes `idx/.lib.new-` plus
  // six characters. The path is therefore copied from `fresh_name` only after the call.
  if (!::mkdtemp(fresh_name.data())) {
    return unexpected(io_error(fmt::format("{}: {}", parent.string(), std::strerror(errno))));
  }
  const std::filesystem::path fresh = fresh_name;
  auto discard = [&](IndexFileError e) {
    std::error_code ignored;
    std::filesystem::remove_all(fresh, ignored);
    return unexpected(std::move(e));
  };
  for (const auto& part : parts) {
    PayloadWriter w;
    part.encode(w);
    auto sealed = std::move(w).seal(part.magic, part.header_value);
    if (!sealed) return discard(IndexFileError{sealed.error().kind, fmt::format("{}: {}", part.name, sealed.error().message)});
    auto written = write_index_file(fresh / part.name, *sealed);
    if (!written) return discard(written.error());
  }
  // The file names must reach the disk before the swap, or a crash could leave the published name
  // on a folder without some of its files.
  fsync_path(fresh);

  // Swap the whole folder in at once; the previous generation ends up under
  // the fresh name and is removed.
  if (std::filesystem::exists(dir, ec)) {
    // A plain rename cannot replace a folder that has files in it; the exchange swaps both names
    // in one step, so `dir` is not absent in between. If it fails, `fresh` still holds the new
    // files and `discard` removes those.
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, dir.c_str(), RENAME_EXCHANGE) != 0) {
      return discard(io_error(fmt::format("{}: {}", dir.string(), std::strerror(errno))));
    }
    // `fresh` now names the old generation. Files of it that are still mapped stay readable until
    // unmapped. An error is ignored here, as the new index is already in place.
    std::filesystem::remove_all(fresh, ec);
  } else if (::rename(fresh.c_str(), dir.c_str()) != 0) {
    return discard(io_error(fmt::format("{}: {}", dir.string(), std::strerror(errno))));
  }
  fsync_path(parent);
  return {};
}

// Gives each library its range in one global row numbering by a running sum: row counts 10, 0, 5
// give first rows 0, 10, 10. `row_counts` and `states` need at least as many elements as `uuids`.
std::vector<GlobalMetaEntry> layout_entries(const std::vector<std::string>& uuids,
                                            const std::vector<std::uint32_t>& row_counts,
                                            const std::vector<std::uint8_t>& states) {
  std::vector<GlobalMetaEntry> out;
  std::uint64_t first = 0;
  for (std::size_t i = 0; i < uuids.size(); ++i) {
    out.push_back(GlobalMetaEntry{uuids[i], saturate_u32(first), row_counts[i], states[i]});
    first += row_counts[i];
  }
  return out;
}

Result<void, IndexFileError> save_global_meta(const std::filesystem::path& index_dir,
                                              const std::vector<GlobalMetaEntry>& entries) {
  std::error_code ec = create_owner_only_folders(index_dir);
  if (ec) return unexpected(io_error(fmt::format("{}: {}", index_dir.string(), ec.message())));
  PayloadWriter w;
  // Entries follow each other without a separator, in the order `load_global_meta` reads them: a
  // 36-byte uuid takes 4 + 36 + 4 + 4 + 1 = 49 bytes. The count goes into the header alone.
  for (const auto& e : entries) {
    w.str(e.uuid);
    w.u32(e.first_row);
    w.u32(e.row_count);
    w.u8(e.folder_index_state);
  }
  ORVANE_TRY_ASSIGN(auto sealed, std::move(w).seal(kMagicMeta, saturate_u32(entries.size())));
  return write_index_file(index_dir / kGlobalMetaFile, sealed);
}

Result<std::vector<GlobalMetaEntry>, IndexFileError> load_global_meta(
    const std::filesystem::path& index_dir) {
  ORVANE_TRY_ASSIGN(auto file, read_index_file(index_dir / kGlobalMetaFile, kMagicMeta));
  // The field has 64 bits but `seal` takes a u32, so the writer cannot produce a larger value.
  // Refusing it keeps the cast below from cutting it.
  if (file.header.header_value > kU32Max) {
    return unexpected(invalid_data("global-meta: header value out of range"));
  }
  const auto count = static_cast<std::uint32_t>(file.header.header_value);
  PayloadCursor c(file.payload);
  std::vector<GlobalMetaEntry> entries;
  // The count is not yet proven here, so it sizes no allocation: one that is too high ends in a
  // failed read once the payload runs out, as each entry uses at least 13 bytes.
  for (std::uint32_t i = 0; i < count; ++i) {
    ORVANE_TRY_ASSIGN(auto uuid, c.str());
    // 9 = 4 + 4 + 1, the fixed fields after the uuid.
    if (c.remaining() < 9) return unexpected(short_read());
    ORVANE_TRY_ASSIGN(auto first, c.u32());
    ORVANE_TRY_ASSIGN(auto rows, c.u32());
    ORVANE_TRY_ASSIGN(auto state, c.u8());
    entries.push_back(GlobalMetaEntry{std::move(uuid), first, rows, state});
  }
  // The header's count lies outside the checksum; requiring the entries to fill
  // the checksummed payload exactly makes a changed count an error.
  if (c.remaining() != 0) {
    // With three 49-byte entries, a header count of 2 leaves 49 bytes and ends here, while 4 fails
    // in the loop. A count of 0 passes only with an empty payload.
    return unexpected(invalid_data(fmt::format(
        "global-meta: {} bytes after entry {} (件数が payload と一致しない、rebuild フォールバック対象)",
        c.remaining(), count)));
  }
  return entries;
}

}  // namespace orvane::search_index
