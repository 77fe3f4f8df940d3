// Library set commands over the core database.
#include "domain_library/library_sets.h"

#include <map>
#include <set>

#include "app_config.h"
#include "base/clock.h"
#include "base/unicode.h"
#include "database/db.h"
#include "domain_library/library_registration.h"
#include "domain_library/library_rows.h"

namespace orvane::domain::library {
namespace {

namespace dbs = infra::database;
using dbs::Connection;
using dbs::DbError;

// The markers travel as the text of a DbError out of a transaction body, since that body can only
// fail with a DbError. map_write_error compares them and puts the user's message in their place,
// so they must not equal a real error text.
constexpr std::string_view kNotFoundMarker = kLibrarySetNotFoundMarker;
constexpr std::string_view kDuplicateMarker = "__library_set_duplicate_name__";
constexpr const char* kEmptyNameText = "ライブラリセット名を入力してください";
constexpr const char* kNotFoundText = "対象のライブラリセットが見つかりません";
// SQLite's extended result code for a UNIQUE violation: primary code 19 plus 8 * 256 = 2067. The
// primary code alone would also cover other kinds of constraint.
constexpr int kUniqueConstraint = 2067;

std::string duplicate_text(const std::string& name) {
  return "「" + name + "」という名前のライブラリセットは既にあります";
}

// A DbError after the transaction, as the front-end's message.
LibrarySetError map_write_error(const DbError& e, const std::string& name) {
  if (const auto* other = e.other()) {
    if (other->text == kDuplicateMarker) return duplicate_text(name);
    if (other->text == kNotFoundMarker) return kNotFoundText;
  }
  // A name clash can show up in two ways, as the marker from an explicit lookup or as a UNIQUE
  // violation from the write itself. Both end in the same message, with the name the caller passed
  // in.
  if (const auto* sqlite = e.sqlite(); sqlite && sqlite->extended_code == kUniqueConstraint) {
    return duplicate_text(name);
  }
  return e.display();
}

// One code point at `i` (advanced past it); U+FFFD for a broken sequence.
char32_t decode_at(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The high bits of the lead byte give the length: 110 for two bytes, 1110 for three, 11110 for
  // four. For example 0xE3 >> 4 is 14, so three bytes.
  int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
  // A sequence cut off by the end of the text is taken as one byte, which keeps the loop below
  // from reading past the view.
  if (i + len > s.size()) len = 1;
  // The mask keeps the payload bits of the lead byte, and each further byte adds six. E3 80 80:
  // 0xE3 & 0x0F = 3, then 0xC0, then 0x3000, the ideographic space.
  char32_t cp = len == 1 ? b : b & (0x7F >> len);
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

// The code points with the Unicode White_Space property. Zero-width characters such as U+200B are
// not among them, so a name made of those alone does not count as empty.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Prepares `sql` and binds the values to ?1, ?2 and so on in argument order. The comma fold runs
// left to right, which is what makes index++ match that order. After the first failed bind the
// rest are skipped and that first error is returned.
template <typename... Ts>
Result<dbs::Statement, DbError> bound(Connection& c, std::string_view sql, const Ts&... values) {
  auto st = c.prepare(sql);
  if (!st) return unexpected(DbError(st.error()));
  int index = 1;
  std::optional<DbError> failed;
  auto bind_one = [&](const auto& v) {
    if (failed) return;
    auto b = st->bind(index++, v);
    if (!b) failed = DbError(b.error());
  };
  (bind_one(values), ...);
  (void)bind_one;  // a statement without parameters
  if (failed) return unexpected(*failed);
  return std::move(*st);
}

// For statements whose rows and change count don't matter: an UPDATE or DELETE that matches
// nothing is a success here. Callers that need the row to exist look it up first with
// set_id_by_uuid.
template <typename... Ts>
Result<void, DbError> exec(Connection& c, std::string_view sql, const Ts&... values) {
  auto st = bound(c, sql, values...);
  ORVANE_TRY(st);
  if (auto ran = st->execute(); !ran) return unexpected(DbError(ran.error()));
  return {};
}

Result<std::int64_t, DbError> set_id_by_uuid(Connection& c, std::string_view uuid) {
  auto st = bound(c, "SELECT id FROM library_sets WHERE uuid = ?1", uuid);
  ORVANE_TRY(st);
  auto row = st->step();
  if (!row) return unexpected(DbError(row.error()));
  // A missing row becomes the marker error, so the enclosing transaction fails and the user sees
  // the not-found text.
  if (!*row) return unexpected(DbError::other(std::string(kNotFoundMarker)));
  auto id = st->get_i64(0);
  if (!id) return unexpected(DbError(id.error()));
  return *id;
}

// None when no set is active (no row, or an empty value).
Result<std::optional<std::string>, DbError> read_active_uuid(Connection& c) {
  auto value = read_app_config(c, "active_library_set_uuid");
  // set_active_library_set stores an empty string for "none", so it is folded into the no-row case
  // here. A read error falls through and is returned unchanged.
  if (value && *value && (*value)->empty()) return std::optional<std::string>();
  return value;
}

// Adds to the members the set already has and removes none. A repeated id, or a pair already
// stored, is passed over by OR IGNORE; an empty list succeeds without running anything.
Result<void, DbError> insert_members(Connection& c, std::int64_t set_id, const std::vector<std::uint32_t>& ids) {
  auto st = c.prepare("INSERT OR IGNORE INTO library_set_members (set_id, library_id) VALUES (?1, ?2)");
  if (!st) return unexpected(DbError(st.error()));
  for (std::uint32_t id : ids) {
    // The statement is reused for each id, and SQLite refuses new bindings on one that has been
    // stepped and not reset.
    st->reset();
    if (auto b = st->bind(1, set_id); !b) return unexpected(DbError(b.error()));
    if (auto b = st->bind(2, static_cast<std::int64_t>(id)); !b) return unexpected(DbError(b.error()));
    if (auto ran = st->execute(); !ran) return unexpected(DbError(ran.error()));
  }
  return {};
}

// Runs `body` in one transaction of the core connection (rolled back on failure).
template <typename T, typename Body>
Result<T, DbError> in_transaction(dbs::Db& db, Body&& body) {
  return dbs::db::with_core_mut(db, [&](Connection& c) -> Result<T, DbError> {
    auto tx = c.begin(dbs::TransactionKind::Deferred);
    if (!tx) return unexpected(DbError(tx.error()));
    auto done = body(c);
    // Leaving before the commit is what undoes the work: tx goes out of scope uncommitted. A body
    // must therefore return its errors, as one it swallows would be committed with the rest.
    if (!done) return done;
    if (auto committed = tx->commit(); !committed) return unexpected(DbError(committed.error()));
    return done;
  });
}

}  // namespace

std::string trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_space(decode_at(text, next))) break;
    begin = next;
  }
  std::size_t end = begin;
  // Trailing space is found by a forward scan, because UTF-8 is decoded from the lead byte on.
  // `end` moves just past each non-space character: for " a b " begin is 1, end becomes 2 and then
  // 4, and the result is "a b". Text of spaces alone leaves end equal to begin, so the result is
  // empty.
  for (std::size_t i = begin; i < text.size();) {
    if (!is_space(decode_at(text, i))) end = i;
  }
  return std::string(text.substr(begin, end - begin));
}

// The form in which names are compared: trimmed, normalized to NFC, then lowercased. "Work" and "
// work " share the key "work", and an accented letter matches whether it is stored as one code
// point or as letter plus mark. The name column keeps the user's own spelling.
std::string name_key_of(std::string_view name) { return to_lower(to_nfc(trim_unicode_space(name))); }

// Builds the list in two passes, first the sets and then their members, so a set without members
// still appears with an empty libraryIds.
Result<json::Json, LibrarySetError> list_library_sets(dbs::Db& db) {
  json::Json sets = json::Json::array();
  auto read = dbs::db::with_core(db, [&](Connection& c) -> Result<void, DbError> {
    auto st = c.prepare("SELECT id, uuid, name, sort_order FROM library_sets ORDER BY sort_order, id");
    if (!st) return unexpected(DbError(st.error()));
    // Maps a set's id to its index in the JSON array. The array is sorted by sort_order while
    // members arrive by set_id, so the index can't be worked out from the id.
    std::map<std::int64_t, std::size_t> position;
    for (;;) {
      auto row = st->step();
      if (!row) return unexpected(DbError(row.error()));
      if (!*row) break;
      auto id = st->get_i64(0);
      auto uuid = st->get_text(1);
      auto name = st->get_text(2);
      auto order = st->get_i64(3);
      if (!id || !uuid || !name || !order) return unexpected(DbError(dbs::SqliteError::conversion(0, "library set row")));
      position[*id] = sets.size();
      sets.push_back({{"id", *id}, {"uuid", *uuid}, {"name", *name}, {"sortOrder", *order},
                      {"libraryIds", json::Json::array()}});
    }
    auto members = c.prepare("SELECT set_id, library_id FROM library_set_members ORDER BY set_id, library_id");
    if (!members) return unexpected(DbError(members.error()));
    for (;;) {
      auto row = members->step();
      if (!row) return unexpected(DbError(row.error()));
      if (!*row) return {};
      auto set_id = members->get_i64(0);
      auto library_id = members->get_i64(1);
      if (!set_id || !library_id) return unexpected(DbError(!set_id ? set_id.error() : library_id.error()));
      // A member row whose set was not in the first query is skipped.
      if (auto it = position.find(*set_id); it != position.end()) sets[it->second]["libraryIds"].push_back(*library_id);
    }
  });
  if (!read) return unexpected(read.error().display());
  auto active = dbs::db::with_core(db, [](Connection& c) { return read_active_uuid(c); });
  if (!active) return unexpected(active.error().display());
  json::Json out = json::Json::object();
  out["sets"] = std::move(sets);
  // null tells the front-end that no set is active; the uuid is passed on without a check that it
  // is among the sets listed.
  out["activeUuid"] = *active ? json::Json(**active) : json::Json(nullptr);
  return out;
}

// Returns the uuid of the new set, which goes last in the order. The name is stored trimmed, and
// the new set is not made the active one.
Result<std::string, LibrarySetError> create_library_set(dbs::Db& db, const std::string& name,
                                                        const std::vector<std::uint32_t>& library_ids) {
  const std::string trimmed = trim_unicode_space(name);
  if (trimmed.empty()) return unexpected(LibrarySetError(kEmptyNameText));
  const std::string uuid = new_hyphenated_uuid();
  const std::string key = name_key_of(trimmed);
  const std::int64_t now = now_unix_secs();
  auto created = in_transaction<void>(db, [&](Connection& c) -> Result<void, DbError> {
    // Looks the key up inside the transaction that inserts it, so a taken name is reported by the
    // marker before anything is written.
    auto taken = bound(c, "SELECT id FROM library_sets WHERE name_key = ?1 LIMIT 1", std::string_view(key));
    ORVANE_TRY(taken);
    auto row = taken->step();
    if (!row) return unexpected(DbError(row.error()));
    if (*row) return unexpected(DbError::other(std::string(kDuplicateMarker)));
    // COALESCE covers the empty table, where MAX is NULL: -1 + 1 = 0. Gaps left by deleted sets
    // are not filled; with orders 0, 1 and 4 the next is 5.
    auto order = c.prepare("SELECT COALESCE(MAX(sort_order), -1) + 1 FROM library_sets");
    if (!order) return unexpected(DbError(order.error()));
    if (auto s = order->step(); !s) return unexpected(DbError(s.error()));
    auto sort_order = order->get_i64(0);
    if (!sort_order) return unexpected(DbError(sort_order.error()));
    if (auto r = exec(c, "INSERT INTO library_sets (uuid, name, name_key, sort_order, created_at) VALUES (?1, ?2, ?3, ?4, ?5)",
                      std::string_view(uuid), std::string_view(trimmed), std::string_view(key), *sort_order, now);
        !r) {
      return r;
    }
    // The rowid is read as an argument, before insert_members runs its own inserts on the same
    // connection and changes it.
    return insert_members(c, c.last_insert_rowid(), library_ids);
  });
  if (!created) return unexpected(map_write_error(created.error(), trimmed));
  return uuid;
}

Result<void, LibrarySetError> delete_library_set(dbs::Db& db, const std::string& uuid) {
  auto deleted = in_transaction<void>(db, [&](Connection& c) -> Result<void, DbError> {
    // The lookup makes deleting an unknown uuid an error; the DELETE alone would succeed with no
    // row removed.
    auto id = set_id_by_uuid(c, uuid);
    ORVANE_TRY(id);
    auto active = read_active_uuid(c);
    ORVANE_TRY(active);
    if (auto r = exec(c, "DELETE FROM library_sets WHERE id = ?1", *id); !r) return r;
    // Done in the same transaction as the delete, so the stored active uuid never outlives its set
    // by this path.
    if (*active && **active == uuid) return exec(c, "DELETE FROM app_config WHERE key = 'active_library_set_uuid'");
    return {};
  });
  if (!deleted) return unexpected(map_write_error(deleted.error(), ""));
  return {};
}

Result<void, LibrarySetError> set_active_library_set(dbs::Db& db, const std::optional<std::string>& uuid) {
  auto stored = dbs::db::with_core_mut(db, [&](Connection& c) -> Result<void, DbError> {
    if (uuid) {
      // The uuid must exist before it is stored; on failure the earlier active set stays as it
      // was. No uuid skips the check and stores the empty string that read_active_uuid takes as
      // none.
      if (auto id = set_id_by_uuid(c, *uuid); !id) return unexpected(id.error());
    }
    return write_app_config(c, "active_library_set_uuid", uuid ? *uuid : std::string());
  });
  if (!stored) return unexpected(map_write_error(stored.error(), ""));
  return {};
}

// Checks shape and types only and stops at the first error. Empty or duplicate names get through
// and are refused by apply_library_sets, and keys it doesn't know are ignored.
Result<LibrarySetApplyInput, std::string> parse_library_set_apply_input(const json::Json& input) {
  auto ids_of = [](const json::Json& v, const char* what) -> Result<std::vector<std::uint32_t>, std::string> {
    if (!v.is_array()) return unexpected(std::string("invalid type: expected a sequence for ") + what);
    std::vector<std::uint32_t> out;
    for (const auto& item : v) {
      auto id = json::as_u32(item);
      ORVANE_TRY(id);
      out.push_back(*id);
    }
    return out;
  };
  if (!input.is_object()) return unexpected(std::string("invalid type: expected struct LibrarySetApplyInput"));
  for (const char* key : {"deleted", "sets", "knownLibraryIds"}) {
    if (!input.contains(key)) return unexpected(std::string("missing field `") + key + "`");
  }
  LibrarySetApplyInput out;
  if (!input["deleted"].is_array()) return unexpected(std::string("invalid type: expected a sequence for deleted"));
  for (const auto& uuid : input["deleted"]) {
    auto text = json::as_string(uuid);
    ORVANE_TRY(text);
    out.deleted.push_back(*text);
  }
  auto known = ids_of(input["knownLibraryIds"], "knownLibraryIds");
  ORVANE_TRY(known);
  out.known_library_ids = std::move(*known);
  if (!input["sets"].is_array()) return unexpected(std::string("invalid type: expected a sequence for sets"));
  for (const auto& s : input["sets"]) {
    if (!s.is_object()) return unexpected(std::string("invalid type: expected struct LibrarySetInput"));
    if (!s.contains("name")) return unexpected(std::string("missing field `name`"));
    if (!s.contains("libraryIds")) return unexpected(std::string("missing field `libraryIds`"));
    LibrarySetInput set;
    // An absent uuid and an explicit null mean the same: a set that has yet to be created.
    if (s.contains("uuid") && !s["uuid"].is_null()) {
      auto uuid = json::as_string(s["uuid"]);
      ORVANE_TRY(uuid);
      set.uuid = *uuid;
    }
    auto name = json::as_string(s["name"]);
    ORVANE_TRY(name);
    set.name = *name;
    auto ids = ids_of(s["libraryIds"], "libraryIds");
    ORVANE_TRY(ids);
    set.library_ids = std::move(*ids);
    out.sets.push_back(std::move(set));
  }
  return out;
}

// Stores the result of an editing session: deletions, new sets, and changed names, order and
// members, all in one transaction. Name checks that need no database come first, so bad input
// fails before any write.
Result<void, LibrarySetError> apply_library_sets(dbs::Db& db, const LibrarySetApplyInput& input) {
  std::vector<std::string> names, keys;
  std::set<std::string> seen;
  for (const auto& s : input.sets) {
    names.push_back(trim_unicode_space(s.name));
    if (names.back().empty()) return unexpected(LibrarySetError(kEmptyNameText));
  }
  for (const auto& n : names) {
    keys.push_back(name_key_of(n));
    // Compares keys, not spellings: "Work" followed by " work" is refused, with the trimmed second
    // name in the message.
    if (!seen.insert(keys.back()).second) return unexpected(duplicate_text(n));
  }
  const std::int64_t now = now_unix_secs();
  // Set just before each write that may clash on a name and read after the transaction has failed,
  // so that the message names the right set.
  std::string failing_name;
  auto applied = in_transaction<void>(db, [&](Connection& c) -> Result<void, DbError> {
    auto active = read_active_uuid(c);
    ORVANE_TRY(active);
    for (const auto& uuid : input.deleted) {
      // A uuid that is already gone is no error here, unlike in delete_library_set. If it also
      // appears in `sets`, though, the lookup there fails and everything is rolled back.
      if (auto r = exec(c, "DELETE FROM library_sets WHERE uuid = ?1", std::string_view(uuid)); !r) return r;
    }
    // Clears the keys so that names can change hands. When A becomes B and B becomes A, writing
    // the first new key would otherwise clash with the second set's old one. Each key has to be
    // written again before the commit.
    if (auto r = exec(c, "UPDATE library_sets SET name_key = NULL"); !r) return r;
    for (std::size_t i = 0; i < input.sets.size(); ++i) {
      const auto& s = input.sets[i];
      failing_name = names[i];
      // The position in the input is the new sort_order, starting at 0.
      const auto order = static_cast<std::int64_t>(i);
      std::int64_t id = 0;
      if (!s.uuid) {
        const std::string uuid = new_hyphenated_uuid();
        if (auto r = exec(c, "INSERT INTO library_sets (uuid, name, name_key, sort_order, created_at) VALUES (?1, ?2, ?3, ?4, ?5)",
                          std::string_view(uuid), std::string_view(names[i]), std::string_view(keys[i]), order, now);
            !r) {
          return r;
        }
        id = c.last_insert_rowid();
      } else {
        auto found = set_id_by_uuid(c, *s.uuid);
        ORVANE_TRY(found);
        id = *found;
        if (auto r = exec(c, "UPDATE library_sets SET name = ?1, name_key = ?2, sort_order = ?3 WHERE id = ?4",
                          std::string_view(names[i]), std::string_view(keys[i]), order, id);
            !r) {
          return r;
        }
        // Only libraries the editor knew about are removed, so a member added meanwhile survives.
        // With known 1, 2, 3, stored members 2 and 9, and an input of 1, the set ends up with 1
        // and 9.
        for (std::uint32_t known : input.known_library_ids) {
          if (auto r = exec(c, "DELETE FROM library_set_members WHERE set_id = ?1 AND library_id = ?2", id,
                            static_cast<std::int64_t>(known));
              !r) {
            return r;
          }
        }
      }
      if (auto r = insert_members(c, id, s.library_ids); !r) return r;
    }
    // Sets outside the edited list get their keys back.
    std::vector<std::pair<std::int64_t, std::string>> keyless;
    {
      // Rows are collected first and the statement closed at the end of the block, because the
      // updates below change the very column it filters on.
      auto st = c.prepare("SELECT id, name FROM library_sets WHERE name_key IS NULL");
      if (!st) return unexpected(DbError(st.error()));
      for (;;) {
        auto row = st->step();
        if (!row) return unexpected(DbError(row.error()));
        if (!*row) break;
        auto id = st->get_i64(0);
        auto name = st->get_text(1);
        if (!id || !name) return unexpected(DbError(!id ? id.error() : name.error()));
        keyless.emplace_back(*id, *name);
      }
    }
    for (const auto& [id, name] : keyless) {
      // A set outside the input may hold a name that an edited set has just taken. The clash then
      // appears here, and the message names this set.
      failing_name = name;
      if (auto r = exec(c, "UPDATE library_sets SET name_key = ?1 WHERE id = ?2", std::string_view(name_key_of(name)), id); !r) {
        return r;
      }
    }
    if (*active) {
      for (const auto& uuid : input.deleted) {
        // `active` was read at the start of the transaction; the setting is cleared only if its
        // set is among the deleted ones.
        if (uuid == **active) return exec(c, "DELETE FROM app_config WHERE key = 'active_library_set_uuid'");
      }
    }
    return {};
  });
  if (!applied) return unexpected(map_write_error(applied.error(), failing_name));
  return {};
}

}  // namespace orvane::domain::library
