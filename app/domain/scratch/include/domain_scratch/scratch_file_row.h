#pragma once
// A Scratch item as the file row record the window's lists and detail read,
// and its detail: that record with the item's stored metadata.
#include <cstddef>
#include <cstdint>

#include "base/strict_json.h"
#include "domain_scratch/scratch_store.h"

namespace orvane::domain::scratch {

// libraryId 0, libraryName "スクラッチ", absolutePath the item's copy ("" when
// its name could not form a path inside the item folder).
json::Json scratch_item_file_row(const ScratchStore& store, const ScratchItem& item, std::size_t ordinal);

// {file, metadata: [{key, value}] in key order}, or null when no such item.
[[nodiscard]] Result<json::Json, DbError> scratch_item_detail(ScratchStore& store, std::uint32_t id);

}  // namespace orvane::domain::scratch
