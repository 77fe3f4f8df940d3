#pragma once
// Library sets: named groups of libraries in the user's order, one of which
// may be the active set that searches cover. Names are unique by their key
// (trimmed, NFC, lower-cased).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/strict_json.h"

namespace orvane::infra::database {
class Db;
}

namespace orvane::domain::library {

// The message the front-end shows: the duplicate, empty-name, not-found texts
// or a database error's text.
using LibrarySetError = std::string;

// Leading and trailing white space removed, Unicode spaces (the ideographic
// space included) as well as ASCII ones.
std::string trim_unicode_space(std::string_view text);

// The comparison key of a set name: trimmed, NFC, lower-cased.
std::string name_key_of(std::string_view name);

// {"sets": [{"id", "uuid", "name", "sortOrder", "libraryIds"}...], "activeUuid"}.
Result<json::Json, LibrarySetError> list_library_sets(infra::database::Db& db);

// A new set placed last; returns its uuid (hyphenated, lower case).
Result<std::string, LibrarySetError> create_library_set(infra::database::Db& db, const std::string& name,
                                                        const std::vector<std::uint32_t>& library_ids);

// Deletes the set; the active setting goes with it when it named this set.
Result<void, LibrarySetError> delete_library_set(infra::database::Db& db, const std::string& uuid);

// Makes the set active, or none with no uuid. The uuid must name a set.
Result<void, LibrarySetError> set_active_library_set(infra::database::Db& db,
                                                     const std::optional<std::string>& uuid);

struct LibrarySetInput {
  std::optional<std::string> uuid;  // none: created in the editor
  std::string name;
  std::vector<std::uint32_t> library_ids;
};

struct LibrarySetApplyInput {
  std::vector<std::string> deleted;
  std::vector<LibrarySetInput> sets;
  std::vector<std::uint32_t> known_library_ids;
};

// Reads the `input` argument; the error names the key that was wrong.
Result<LibrarySetApplyInput, std::string> parse_library_set_apply_input(const json::Json& input);

// Applies the editor's whole list in one transaction: deletions, renames,
// the order, and the memberships of the libraries the editor showed.
Result<void, LibrarySetError> apply_library_sets(infra::database::Db& db, const LibrarySetApplyInput& input);

}  // namespace orvane::domain::library
