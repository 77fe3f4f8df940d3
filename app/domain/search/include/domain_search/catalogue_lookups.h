#pragma once
// Per-file reads of the catalogues shared by the detail panel, the command
// line and the MCP tools: text metadata and tags, ratings, UCS values, UCS
// holdings, and finding the library file that a file on disk is. All block.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "database/errors.h"
#include "domain_search/index_port.h"
#include "domain_search/json_reader.h"

namespace orvane::domain::search {

struct FileKeyHash {
  std::size_t operator()(const FileKey& k) const {
    return std::hash<std::int64_t>()(k.file_id) * 31u + k.library_id;
  }
};

// The scratch area's text metadata (title, artist, description, genre, ucs).
struct ScratchMetadataRow {
  std::int64_t item_id = 0;
  std::string key;
  std::string value;
};
class ScratchMetadataReader {
 public:
  virtual ~ScratchMetadataReader() = default;
  // Error: the database error's display text.
  virtual Result<std::vector<ScratchMetadataRow>, std::string> item_metadata(
      std::span<const std::int64_t> item_ids) = 0;
};

inline constexpr std::size_t kMetadataBatchLimit = 5000;

// get_files_metadata_batch: one object per distinct key, in key order. A
// library id of 0 names a scratch item; `scratch` is null when the scratch
// store did not open (those entries stay empty, with a warning).
Result<OrderedJson, std::string> files_metadata_batch(infra::database::Db& db,
                                                      ScratchMetadataReader* scratch,
                                                      std::span<const FileKey> keys);

std::optional<std::string> library_uuid_by_id(infra::database::Db& db, std::uint32_t library_id);

// UCS values of many files; a library that cannot be read is skipped with a
// warning. Never fails.
std::unordered_map<FileKey, std::string, FileKeyHash> ucs_values_for_files(
    infra::database::Db& db, std::span<const FileKey> keys);

// Files per UCS text (trimmed, lower-cased) over the libraries of the filter
// (all when absent). Error: the library list could not be read.
Result<std::unordered_map<std::string, std::uint32_t>, std::string> ucs_holdings_counts(
    infra::database::Db& db, const std::optional<std::vector<std::uint32_t>>& library_filter);

// The spellings under which a path below a library root is looked up in the
// catalogue, in order: as given, then its NFC form when that differs. The one
// rule of every lookup of a dropped, pasted or named file: compared byte for
// byte, never case-folded, since on a case-sensitive file system "Kick.wav"
// beside a catalogued "kick.wav" is a file of its own.
std::vector<std::string> catalogue_path_keys(std::string_view relative_path);

// The file id at a relative path, by catalogue_path_keys.
Result<std::optional<std::uint32_t>, infra::database::DbError> find_file_id_by_relative_path(
    infra::database::Db& db, const std::string& library_uuid, const std::string& relative_path);

struct LibraryIdentity {
  std::uint32_t id = 0;
  std::string uuid;
};
// (library id, file id) of every row with this exact name, size and time, by
// library then file id. A library whose database is gone is skipped.
Result<std::vector<std::pair<std::uint32_t, std::uint32_t>>, infra::database::DbError>
find_file_id_by_identity(infra::database::Db& db, const std::vector<LibraryIdentity>& libraries,
                         const std::string& file_name, std::int64_t size_bytes,
                         std::int64_t modified_at);

// resolve_library_file_by_identity: by location under a library root, then by
// name, size and modification time anywhere. Null reply when nothing matches.
Result<OrderedJson, std::string> resolve_library_file_by_identity(infra::database::Db& db,
                                                                  const std::filesystem::path& path);

}  // namespace orvane::domain::search
