/*
 * Turns the items of a send request into sound labels and paths on disk, and keeps the DAW
 * preferences as one JSON text in the app_config table. A library id of 0 marks a scratch item;
 * other ids go through the library rows to that library's own files table. Loading and saving
 * preferences both pass through read_daw_prefs, so a value that function rejects is neither stored
 * nor handed out. Failures of the database come back as result values with a message.
 */
#include "daw/catalogue.h"
#include "daw/prefs.h"

#include <set>

#include "base/logging.h"
#include "database/libraries.h"
#include "domain_search/file_row.h"

namespace orvane::daw {
namespace {

namespace dbs = infra::database;
namespace ds = domain::scratch;

DawCommandError resolve_failed(std::string message) { return {DawErrorCode::ResolveFailed, std::move(message)}; }

}  // namespace

// The output follows the order of items, with one entry per item, so a repeated item is resolved
// and listed twice. The first item that fails ends the call with its error, and no partial list is
// returned.
Result<std::vector<ResolvedSound>, DawCommandError> CatalogueSounds::resolve(const std::vector<SendItem>& items) {
  // Collecting the ids in a set first lets one query load the libraries, however many items share
  // them. Three items from libraries 4, 4 and 0 ask for id 4 once.
  std::set<std::uint32_t> distinct;
  for (const auto& i : items) {
    if (i.library_id != 0) distinct.insert(i.library_id);
  }
  auto libraries = dbs::load_libraries_by_ids(db_, std::vector<std::uint32_t>(distinct.begin(), distinct.end()));
  if (!libraries) return unexpected(resolve_failed(libraries.error().display()));
  // Stays empty until the first scratch item is met, so a request without scratch items never
  // lists them, and later scratch items reuse the same list. It is not changed after that, which
  // keeps the pointer taken into it below valid.
  std::optional<std::vector<ds::ScratchItem>> scratch_items;
  std::vector<ResolvedSound> out;
  for (const auto& item : items) {
    if (item.library_id == 0) {
      if (!scratch_) return unexpected(resolve_failed("スクラッチが利用できません"));
      if (!scratch_items) {
        auto listed = ds::list_scratch_items(*scratch_);
        if (!listed) return unexpected(resolve_failed(listed.error().display()));
        scratch_items = std::move(*listed);
      }
      const ds::ScratchItem* found = nullptr;
      for (const auto& s : *scratch_items) {
        if (s.id == item.file_id) found = &s;
        if (found) break;
      }
      if (!found) return unexpected(resolve_failed("スクラッチの項目が見つかりません (id=" + std::to_string(item.file_id) + ")"));
      // The path is built from the id and the stored file name under the scratch root. An empty
      // result fails the whole request.
      auto copy = ds::scratch_copy_path(scratch_->root(), found->id, found->file_name);
      if (!copy) {
        return unexpected(resolve_failed("スクラッチのコピーのパスが不正です (id=" + std::to_string(item.file_id) + ")"));
      }
      // Scratch item 7 gets the label "scratch:#7"; a library file gets the library's uuid, a
      // colon and the file id instead.
      out.push_back({"scratch:#" + std::to_string(found->id), copy->string()});
      continue;
    }
    auto library = libraries->find(item.library_id);
    if (library == libraries->end()) {
      return unexpected(resolve_failed("ライブラリが見つかりません (library_id=" + std::to_string(item.library_id) + ")"));
    }
    // A library row can be present without a folder. Stopping here avoids joining a relative path
    // to an empty root.
    if (library->second.root_path.empty()) {
      return unexpected(
          resolve_failed("ライブラリのフォルダが見つかりません (library_id=" + std::to_string(item.library_id) + ")"));
    }
    // The lambda has three outcomes: a database error, an empty optional when no row has this id,
    // or the relative path. Keeping the last two apart lets the caller below report a missing file
    // with both ids rather than as a database failure.
    auto relative = dbs::db::with_library(
        db_, library->second.uuid, [&](dbs::Connection& c) -> Result<std::optional<std::string>, dbs::DbError> {
          auto stmt = c.prepare("SELECT relative_path FROM lib.files WHERE id = ?1");
          if (!stmt) return unexpected(dbs::DbError(stmt.error()));
          if (auto b = stmt->bind(1, static_cast<std::int64_t>(item.file_id)); !b) return unexpected(dbs::DbError(b.error()));
          auto row = stmt->step();
          if (!row) return unexpected(dbs::DbError(row.error()));
          if (!*row) return std::optional<std::string>();
          auto text = stmt->get_text(0);
          if (!text) return unexpected(dbs::DbError(text.error()));
          return std::optional<std::string>(*text);
        });
    if (!relative) return unexpected(resolve_failed(relative.error().display()));
    if (!*relative) {
      return unexpected(resolve_failed("ファイルが見つかりません (library_id=" + std::to_string(item.library_id) +
                                       ", file_id=" + std::to_string(item.file_id) + ")"));
    }
    out.push_back({library->second.uuid + ":" + std::to_string(item.file_id),
                   domain::search::library_file_path(library->second.root_path, **relative)});
  }
  return out;
}

Result<SoundRecordsRead, std::string> CatalogueSounds::records(const std::vector<SendItem>& items) {
  // Both the object and its read callable may be absent, so both are tested before the call.
  if (!records_ || !records_->read) return unexpected(std::string("the sound records are not available"));
  std::vector<SoundRecordKey> keys;
  keys.reserve(items.size());
  // One key per item, in the same order and with duplicates kept. Scratch items go in as library
  // id 0.
  for (const auto& i : items) keys.emplace_back(i.library_id, static_cast<std::int64_t>(i.file_id));
  return records_->read(keys);
}

// Lists the library roots plus the scratch files folder when there is one. If the libraries cannot
// be read the result is an error, so a caller cannot mistake a short list for the full one.
Result<std::vector<std::string>, DawCommandError> CatalogueSounds::forbidden_dirs() {
  auto list = dbs::load_library_list(db_);
  if (!list) return unexpected(DawCommandError{DawErrorCode::Io, "ライブラリ一覧を読めません: " + list.error().display()});
  std::vector<std::string> out;
  for (const auto& e : list->entries) {
    if (!e.root_path.empty()) out.push_back(e.root_path);
  }
  if (scratch_) out.push_back(scratch_->files_dir().string());
  return out;
}

// An error means the database read failed. An empty optional means that no row exists or that its
// text was not usable, and the latter is logged rather than returned, so a damaged setting does
// not block the caller.
Result<std::optional<json::Json>, std::string> load_daw_prefs(dbs::Db& db) {
  auto text = dbs::db::with_core(db, [&](dbs::Connection& c) -> Result<std::optional<std::string>, dbs::DbError> {
    auto stmt = c.prepare("SELECT value FROM app_config WHERE key = ?1");
    if (!stmt) return unexpected(dbs::DbError(stmt.error()));
    if (auto b = stmt->bind(1, kDawPrefsKey); !b) return unexpected(dbs::DbError(b.error()));
    auto row = stmt->step();
    if (!row) return unexpected(dbs::DbError(row.error()));
    if (!*row) return std::optional<std::string>();
    auto value = stmt->get_text(0);
    if (!value) return unexpected(dbs::DbError(value.error()));
    return std::optional<std::string>(*value);
  });
  if (!text) return unexpected(text.error().display());
  if (!*text) return std::optional<json::Json>();
  auto parsed = json::parse_strict(**text);
  // A parse failure is carried on as the same result type, so bad JSON and JSON that
  // read_daw_prefs rejects end in the same warning below.
  auto read = parsed ? read_daw_prefs(*parsed) : Result<json::Json, std::string>(unexpected(parsed.error()));
  if (!read) {
    logging::warn("orvane::daw", "DAW 連携: 設定を読めないため既定値で動かします key={} error={}", kDawPrefsKey,
                  read.error());
    return std::optional<json::Json>();
  }
  return std::optional<json::Json>(std::move(*read));
}

// Folds a failed read, a missing row and an unusable value into an empty object. Callers that must
// tell a database failure apart need load_daw_prefs.
json::Json load_daw_prefs_or_default(dbs::Db& db) {
  auto loaded = load_daw_prefs(db);
  if (!loaded) {
    logging::warn("orvane::daw", "DAW 連携: 設定を読み出せないため既定値で動かします error={}", loaded.error());
    return json::Json::object();
  }
  return *loaded ? std::move(**loaded) : json::Json::object();
}

Result<void, DawCommandError> save_daw_prefs(dbs::Db& db, const json::Json& prefs) {
  // What gets stored is the record read_daw_prefs returns, not the caller's object, and nothing is
  // written when it refuses.
  auto record = read_daw_prefs(prefs);
  if (!record) return unexpected(DawCommandError{DawErrorCode::Io, "DAW 連携の設定を保存できません: " + record.error()});
  // Declared outside the lambda so that the view bound to the second parameter stays valid until
  // the statement has run.
  const std::string text = record->dump();
  auto stored = dbs::db::with_core_mut(db, [&](dbs::Connection& c) -> Result<void, dbs::DbError> {
    auto stmt = c.prepare("INSERT OR REPLACE INTO app_config (key, value) VALUES (?1, ?2)");
    if (!stmt) return unexpected(dbs::DbError(stmt.error()));
    if (auto b = stmt->bind(1, kDawPrefsKey); !b) return unexpected(dbs::DbError(b.error()));
    if (auto b = stmt->bind(2, std::string_view(text)); !b) return unexpected(dbs::DbError(b.error()));
    if (auto done = stmt->execute(); !done) return unexpected(dbs::DbError(done.error()));
    return {};
  });
  if (!stored) return unexpected(DawCommandError{DawErrorCode::Io, "DAW 連携の設定を保存できません: " + stored.error().display()});
  return {};
}

}  // namespace orvane::daw
