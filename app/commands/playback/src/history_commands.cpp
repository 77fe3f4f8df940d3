// The play history and checked-list commands.
#include <chrono>

#include "commands_playback/check_history.h"
#include "database/files.h"
#include "domain_mutation/node_gone.h"
#include "domain_search/catalogue_db.h"
#include "domain_search/file_row.h"
#include "history_store.h"
#include "playback_commands.h"

namespace orvane::commands::playback {
namespace {

using infra::database::Db;
using Reply = Result<json::Json, std::string>;

constexpr std::string_view kScratchRefused = "スクラッチはこの操作の対象外です";

// Whole seconds since 1970; a system clock set before that gives 0 instead of a negative time.
std::int64_t now_secs() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

// Writes the keys as they come, without looking at the database, so any filtering has to be done
// before.
json::Json key_list(const std::vector<SoundKey>& keys) {
  json::Json out = json::Json::array();
  for (const auto& [library, file] : keys) {
    out.push_back(domain::search::serialize_file_key(library, file));
  }
  return out;
}

// The file rows of the keys, in key order, each sound once; missing ones left out.
Reply file_rows(Db& db, const std::vector<SoundKey>& keys) {
  std::vector<domain::search::FileKey> wanted;
  wanted.reserve(keys.size());
  for (const auto& [library, file] : keys) wanted.push_back({library, file});
  // The rows come back in the order of the wanted keys, so a caller sets the order of the reply by
  // the order of its keys.
  auto rows = domain::search::fetch_files_by_keys(db, wanted);
  if (!rows) return unexpected(rows.error().display());
  json::Json out = json::Json::array();
  for (const auto& row : *rows) out.push_back(domain::search::serialize_file_row(row));
  return out;
}

// A FileKeyDto: {"libraryId", "fileId"} (other members ignored) or [libraryId, fileId].
Result<SoundKey, std::string> read_file_key(const json::Json& v) {
  const json::Json* library = nullptr;
  const json::Json* file = nullptr;
  // The array form needs exactly two elements: [3, 7] is library 3, file 7, while [3, 7, 1]
  // matches neither branch and is refused as an invalid type.
  if (v.is_array() && v.size() == 2) {
    library = &v[0];
    file = &v[1];
  } else if (v.is_object()) {
    // libraryId is looked up first, so an empty object reports that field as missing. The pointers
    // refer into v, which outlives them.
    auto l = v.find("libraryId");
    auto f = v.find("fileId");
    if (l == v.end()) return unexpected(std::string("missing field `libraryId`"));
    if (f == v.end()) return unexpected(std::string("missing field `fileId`"));
    library = &*l;
    file = &*f;
  } else {
    return unexpected("invalid type: " + std::string(v.type_name()) + ", expected struct FileKeyDto");
  }
  auto l = json::as_u32(*library);
  ORVANE_TRY(l);
  auto f = json::as_u32(*file);
  ORVANE_TRY(f);
  return SoundKey{*l, *f};
}

// Stops at the first bad element and returns no keys, so a command never acts on part of a list.
// An empty array is valid and gives an empty vector.
Result<std::vector<SoundKey>, std::string> read_keys_arg(const Args& args) {
  auto value = args.required<json::Json>("keys");
  ORVANE_TRY(value);
  const auto invalid = [&](const std::string& why) {
    return "invalid args `keys` for command `" + args.command() + "`: " + why;
  };
  if (!value->is_array()) {
    return unexpected(invalid("invalid type: " + std::string(value->type_name()) + ", expected a sequence"));
  }
  std::vector<SoundKey> keys;
  for (const auto& element : *value) {
    auto key = read_file_key(element);
    if (!key) return unexpected(invalid(key.error()));
    keys.push_back(*key);
  }
  return keys;
}

// Wraps a function on the database into a command body. The lookup happens on each call, not at
// registration, and a failed lookup becomes the reply's error. The function is captured by value
// because the body outlives with_db.
template <typename F>
CommandBody with_db(F run) {
  return [run](const CommandContext& ctx) -> Reply {
    auto db = ctx.args.state<Db>("db");
    ORVANE_TRY(db);
    return run(**db, ctx.args);
  };
}

template <typename T>
Reply keys_reply(const Result<T, infra::database::DbError>& keys) {
  if (!keys) return unexpected(keys.error().display());
  return key_list(*keys);
}

Reply null_reply(const Result<void, infra::database::DbError>& done) {
  if (!done) return unexpected(done.error().display());
  return json::Json(nullptr);
}

}  // namespace

// The two list commands answer with full file rows, the key commands with bare id pairs.
void register_history_commands(Dispatcher& d) {
  d.set_body("history_list", with_db([](Db& db, const Args&) -> Reply {
    auto keys = infra::database::load_history_played_keys(db);
    if (!keys) return unexpected(keys.error().display());
    return file_rows(db, *keys);
  }));
  // check_keys_existing yields the newest check first, and file_rows keeps that order.
  d.set_body("check_list", with_db([](Db& db, const Args&) -> Reply {
    auto keys = check_keys_existing(db);
    if (!keys) return unexpected(keys.error().display());
    return file_rows(db, *keys);
  }));
  d.set_body("history_played_keys", with_db([](Db& db, const Args&) -> Reply {
    return keys_reply(history_keys_existing(db));
  }));
  d.set_body("check_keys", with_db([](Db& db, const Args&) -> Reply {
    return keys_reply(check_keys_existing(db));
  }));
  // These keys are not checked against the libraries, so unlike history_played_keys the reply can
  // name sounds that no longer exist.
  d.set_body("history_played_keys_since", with_db([](Db& db, const Args& a) -> Reply {
    auto since = a.required<std::int64_t>("sinceSecs");
    ORVANE_TRY(since);
    return keys_reply(history_keys_since(db, *since));
  }));
  d.set_body("history_record", with_db([](Db& db, const Args& a) -> Reply {
    auto library = a.required<std::uint32_t>("libraryId");
    ORVANE_TRY(library);
    auto file = a.required<std::uint32_t>("fileId");
    ORVANE_TRY(file);
    // The reply is the same false as for a recorded play that trimmed nothing, so false does not
    // tell a caller whether a row was written.
    if (*library == 0) return json::Json(false);  // a scratch item has no history
    // record_play inserts whatever key it is given, so a removed library has to be refused before
    // it runs.
    ORVANE_TRY(domain::mutation::refuse_gone_node(db, "library", *library));  // removed from another face meanwhile
    auto trimmed = record_play(db, {*library, *file}, now_secs());
    if (!trimmed) return unexpected(trimmed.error().display());
    return json::Json(*trimmed);
  }));
  d.set_body("history_clear", with_db([](Db& db, const Args&) -> Reply {
    return null_reply(clear_table(db, true));
  }));
  d.set_body("check_clear", with_db([](Db& db, const Args&) -> Reply {
    return null_reply(clear_table(db, false));
  }));
  d.set_body("check_add_many", with_db([](Db& db, const Args& a) -> Reply {
    auto keys = read_keys_arg(a);
    ORVANE_TRY(keys);
    // The whole list is checked before anything is written, so one key with library id 0 refuses
    // the batch and the other keys are not added either.
    for (const auto& k : *keys) {
      if (k.first == 0) return unexpected(std::string(kScratchRefused));
    }
    // The time is read once, so all keys of the batch share one added_at.
    return null_reply(add_checks(db, *keys, now_secs()));
  }));
  d.set_body("check_remove_many", with_db([](Db& db, const Args& a) -> Reply {
    auto keys = read_keys_arg(a);
    ORVANE_TRY(keys);
    // Library id 0 is not refused here, since deleting a key that has no row simply removes
    // nothing.
    return null_reply(remove_checks(db, *keys));
  }));
}

}  // namespace orvane::commands::playback
