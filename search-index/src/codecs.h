#pragma once
// Payload encoders and decoders of the seven per-library index files.
#include "frame.h"
#include "search_index/index_files.h"

// Binds `var` to the value of a Result or returns its error.
#define TRY_ASSIGN(var, expr)                                 \
  auto var##_result = (expr);                                 \
  if (!var##_result) return unexpected(var##_result.error()); \
  auto var = std::move(*var##_result)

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
Result<SortedLists, IndexFileError> decode_sorted_lists(PayloadCursor& c);
Result<FolderNameIndex, IndexFileError> decode_folder_name_index(PayloadCursor& c);

}  // namespace orvane::search_index
