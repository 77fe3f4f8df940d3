#pragma once
// The detail panel's reads: one sound's catalogue record with its stored
// metadata, and the folder of the search index that holds a sound.
#include <cstdint>
#include <string>

#include "base/result.h"
#include "base/strict_json.h"

namespace orvane::infra::database {
class Db;
}
namespace orvane::search_index {
class SearchIndexState;
}

namespace orvane::domain::library {

// {"file": <file row>, "metadata": [{"key", "value"}, ... by key]}, or null
// when the library or the file does not exist. Library id 0 answers null: a
// Scratch item's detail is the Scratch store's (domain_scratch/scratch_file_row.h).
// Error: the database error's text.
Result<json::Json, std::string> get_file_detail(infra::database::Db& db, std::uint32_t library_id,
                                                std::uint64_t file_id);

// {"libraryId", "dirId" (or null), "dirPath"} from the live index alone, or
// null when the index has no row for the sound. Errors: the index's lock texts.
Result<json::Json, std::string> resolve_file_scope(search_index::SearchIndexState& index,
                                                   std::uint32_t library_id, std::uint64_t file_id);

}  // namespace orvane::domain::library
