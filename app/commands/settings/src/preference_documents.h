#pragma once
// The dialogs' stored documents: one app_config row each, kept byte for byte.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "database/db.h"

namespace orvane::commands::settings {

struct PreferenceDocument {
  std::string_view key;
  std::string_view save_command;
  std::string_view load_command;
};

// Every stored document with its save and load commands, as they are registered.
std::span<const PreferenceDocument> preference_documents();

// Replaces the row of `key` with `text`, unparsed. One statement: a failure
// leaves the previous document in place.
Result<void, infra::database::DbError> store_document(infra::database::Db& db, std::string_view key,
                                                      std::string_view text);
// The row's text, or none when the key has no row.
Result<std::optional<std::string>, infra::database::DbError> read_document(
    infra::database::Db& db, std::string_view key);

}  // namespace orvane::commands::settings
