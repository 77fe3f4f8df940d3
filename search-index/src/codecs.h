#pragma once
// Payload encoders and decoders of the seven per-library index files.
#include "frame.h"
#include "search_index/index_files.h"

namespace orvane::search_index {

void encode_trigram_index(PayloadWriter& w, const TrigramIndex& index);
void encode_column_store(PayloadWriter& w, const ColumnStore& store);
void encode_tag_index(PayloadWriter& w, const TagIndex& tags);
void encode_scope_index(PayloadWriter& w, const ScopeIndex& scope);
void encode_text_cache(PayloadWriter& w, const TextCache& text);
void encode_sorted_lists(PayloadWriter& w, const SortedLists& lists);
void encode_folder_name_index(PayloadWriter& w, const FolderNameIndex& folders);

Result<TrigramIndex, IndexFileError> decode_trigram_index(PayloadCursor& c);
Result<ColumnStore, IndexFileError> decode_column_store(PayloadCursor& c);
Result<TagIndex, IndexFileError> decode_tag_index(PayloadCursor& c);
Result<ScopeIndex, IndexFileError> decode_scope_index(PayloadCursor& c);
Result<TextCache, IndexFileError> decode_text_cache(PayloadCursor& c);
// The same from the payload's first four bytes (the arena's length) and the
// rest of it, which becomes the arena: the texts are not copied.
inline constexpr std::size_t kTextCachePrefixBytes = 4;
Result<TextCache, IndexFileError> decode_text_cache(std::string_view length_bytes, std::string&& rest);
// The spans alone, from the whole payload: `text` gets its offsets with an
// empty arena (its bytes not yet checked for UTF-8), `arena` the arena's
// bytes within the payload.
Result<TextCache, IndexFileError> decode_text_spans(std::string_view payload,
                                                    std::string_view& arena);
Result<SortedLists, IndexFileError> decode_sorted_lists(PayloadCursor& c);
Result<FolderNameIndex, IndexFileError> decode_folder_name_index(PayloadCursor& c);

// Every read and check of the decoder of the same part, building nothing:
// the header value the part would have, or the decoder's error.
Result<std::uint32_t, IndexFileError> walk_tag_index(PayloadCursor& c);
Result<std::uint32_t, IndexFileError> walk_scope_index(PayloadCursor& c);
Result<std::uint32_t, IndexFileError> walk_folder_name_index(PayloadCursor& c);

// A library's texts left in their file: a compose copies them once, into the
// composed arena, with no copy of their own read in between.
struct MappedTexts {
  MappedFile file;
  std::string_view arena;  // within `file`
};

// Milliseconds each of a library's seven files took to read (with its
// checksum) and to decode, in the order load_library_index reads them.
struct LibraryLoadTimings {
  static constexpr const char* kNames[7] = {"search", "columns", "tags", "scope",
                                            "text",   "lists",   "folders"};
  std::array<std::int64_t, 7> read_ms{};
  std::array<std::int64_t, 7> decode_ms{};
  void add(const LibraryLoadTimings& other) {
    for (std::size_t i = 0; i < 7; ++i) {
      read_ms[i] += other.read_ms[i];
      decode_ms[i] += other.decode_ms[i];
    }
  }
};
// `digests`, when given, receives the checksums of the files read. Without
// `with_sorted_lists` the lists file is left unread (its lists stay empty).
// With `rebuilt_parts_checked_only` the tag, folder and folder-name files,
// which a compose rebuilds from the catalogue, are checked as fully as when
// decoded, but those parts stay empty. With `mapped_texts` the texts stay in
// their file as mapped, handed back there: the text part gets its spans only.
Result<LibraryIndex, IndexFileError> load_library_index(
    const std::filesystem::path& dir, LibraryLoadTimings* timings,
    std::array<std::array<unsigned char, 32>, 7>* digests = nullptr, bool with_sorted_lists = true,
    bool rebuilt_parts_checked_only = false, MappedTexts* mapped_texts = nullptr);
// The lists file alone, with its checksum.
Result<SortedLists, IndexFileError> load_library_sorted_lists(const std::filesystem::path& dir,
                                                              std::array<unsigned char, 32>* digest);

}  // namespace orvane::search_index
