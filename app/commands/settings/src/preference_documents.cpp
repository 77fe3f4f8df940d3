// Save and load commands of the dialogs' documents in app_config. The native
// side never parses them: each dialog owns its document's shape and defaults.
#include "preference_documents.h"

#include "command_support.h"

namespace orvane::commands::settings {

namespace dbs = infra::database;

namespace {

// Each row gives the app_config key, then the save and the load command. Adding a row is enough to
// register both commands; changing a key makes load look for a different row, so text stored under
// the old key is no longer found.
constexpr PreferenceDocument kDocuments[] = {
    {"smart_templates", "save_smart_templates", "load_smart_templates"},
    {"ucs_autotag_prefs", "save_ucs_autotag_prefs", "load_ucs_autotag_prefs"},
    {"library_set_prefs", "save_library_set_prefs", "load_library_set_prefs"},
    {"library_locations_prefs", "save_library_locations_prefs", "load_library_locations_prefs"},
    {"library_io_prefs", "save_library_io_prefs", "load_library_io_prefs"},
};

}  // namespace

// The span points at a constant array with static lifetime, so callers may keep it and the views
// inside it.
std::span<const PreferenceDocument> preference_documents() { return kDocuments; }

Result<void, dbs::DbError> store_document(dbs::Db& database, std::string_view key,
                                         std::string_view text) {
  return dbs::db::with_core_mut(database, [&](dbs::Connection& c) -> Result<void, dbs::DbError> {
    // OR REPLACE overwrites the earlier row only if key is unique in app_config; without that
    // constraint each save would add another row.
    auto stmt = c.prepare("INSERT OR REPLACE INTO app_config (key, value) VALUES (?1, ?2)");
    // Each step's error is wrapped in DbError and ends the lambda at once, so the statement is
    // executed only after both values are bound.
    if (!stmt) return unexpected(dbs::DbError(stmt.error()));
    if (auto b = stmt->bind(1, key); !b) return unexpected(dbs::DbError(b.error()));
    if (auto b = stmt->bind(2, text); !b) return unexpected(dbs::DbError(b.error()));
    if (auto done = stmt->execute(); !done) return unexpected(dbs::DbError(done.error()));
    return {};
  });
}

// There are three outcomes to keep apart: an error when the query fails, an empty optional when
// the key has no row, and the text otherwise, which may itself be empty.
Result<std::optional<std::string>, dbs::DbError> read_document(dbs::Db& database,
                                                              std::string_view key) {
  return dbs::db::with_core(database, [&](dbs::Connection& c) -> Result<std::optional<std::string>, dbs::DbError> {
    auto stmt = c.prepare("SELECT value FROM app_config WHERE key = ?1");
    if (!stmt) return unexpected(dbs::DbError(stmt.error()));
    if (auto b = stmt->bind(1, key); !b) return unexpected(dbs::DbError(b.error()));
    auto row = stmt->step();
    if (!row) return unexpected(dbs::DbError(row.error()));
    // The outer test above catches a failed step; this inner one means the step worked but found
    // no row.
    if (!*row) return std::optional<std::string>();
    // Result columns count from 0, while the bound parameters above count from 1.
    auto text = stmt->get_text(0);
    if (!text) return unexpected(dbs::DbError(text.error()));
    return std::optional<std::string>(std::move(*text));
  });
}

void register_preference_documents(Dispatcher& d) {
  for (const PreferenceDocument& doc : preference_documents()) {
    // Both handlers copy this view. It points at a string literal in the table, so it stays valid
    // for as long as they are registered.
    std::string_view key = doc.key;
    d.set_body(doc.save_command, [key](const CommandContext& ctx) -> Reply {
      // Payload and database are both obtained before anything is written, so a missing one leaves
      // the stored document as it was.
      auto payload = ctx.args.required<std::string>("payload");
      ORVANE_TRY(payload);
      auto database = ctx.args.state<dbs::Db>("db");
      ORVANE_TRY(database);
      if (auto stored = store_document(**database, key, *payload); !stored)
        return unexpected(stored.error().display());
      return json::Json(nullptr);
    });
    d.set_body(doc.load_command, [key](const CommandContext& ctx) -> Reply {
      auto database = ctx.args.state<dbs::Db>("db");
      ORVANE_TRY(database);
      auto text = read_document(**database, key);
      if (!text) return unexpected(text.error().display());
      // Null tells the dialog that nothing was ever saved. A document saved as an empty text comes
      // back as an empty string instead.
      if (!*text) return json::Json(nullptr);
      // The text goes out as one JSON string, not as parsed JSON: a saved {"a":1} returns as those
      // seven characters.
      return json::Json(std::move(**text));
    });
  }
}

}  // namespace orvane::commands::settings
