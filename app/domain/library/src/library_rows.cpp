// Library rows and replacement records on the core connection.
#include "domain_library/library_rows.h"

#include "app_config.h"
#include "base/logging.h"
#include "base/result.h"
#include "base/strict_json.h"

namespace orvane::domain::library {
namespace {

namespace dbs = infra::database;
using dbs::Connection;
using dbs::DbError;

// Key in app_config whose value is a JSON array of replacement records; the read and write
// functions below are the pair that keeps its format.
constexpr std::string_view kKey = "library_replaced_by";
constexpr std::string_view kLog = "orvane::domain::library_io::carry_over";

// The type test comes before the conversion, so a string such as "3" is refused here with its own
// message; the result of as_u32, value or error, is handed on as it is.
Result<std::uint32_t, std::string> id_of(const json::Json& v) {
  if (!v.is_number_integer()) return unexpected(std::string("id is not an integer"));
  return json::as_u32(v);
}

Result<std::string, std::string> uuid_of(const json::Json& v) {
  if (!v.is_string()) return unexpected(std::string("uuid is not a string"));
  return v.get<std::string>();
}

// One element: an object with the four keys once each (others skipped), or
// an array of the four values in order.
Result<ReplacementRecord, std::string> parse_record(const json::Json& e) {
  ReplacementRecord r;
  if (e.is_array()) {
    // The exact count is what keeps e[0] to e[3] in range below; a longer array is refused too,
    // not cut short.
    if (e.size() != 4) return unexpected(std::string("a record array needs four values"));
    auto a = id_of(e[0]);
    auto b = uuid_of(e[1]);
    auto c = id_of(e[2]);
    auto d = uuid_of(e[3]);
    // All four values are parsed by now, and errors are handed on in field order: with old_id and
    // new_uuid both bad, the message is about old_id.
    ORVANE_TRY(a);
    ORVANE_TRY(b);
    ORVANE_TRY(c);
    ORVANE_TRY(d);
    return ReplacementRecord{*a, *b, *c, *d};
  }
  if (!e.is_object()) return unexpected(std::string("a record is neither an object nor an array"));
  for (const char* key : {"old_id", "old_uuid", "new_id", "new_uuid"}) {
    // Presence is tested before the lookups below, so an absent key gives a message with its name
    // rather than a type error.
    if (!e.contains(key)) return unexpected("missing field `" + std::string(key) + "`");
  }
  auto a = id_of(e["old_id"]);
  auto b = uuid_of(e["old_uuid"]);
  auto c = id_of(e["new_id"]);
  auto d = uuid_of(e["new_uuid"]);
  ORVANE_TRY(a);
  ORVANE_TRY(b);
  ORVANE_TRY(c);
  ORVANE_TRY(d);
  return ReplacementRecord{*a, *b, *c, *d};
}

Result<std::vector<ReplacementRecord>, std::string> parse_records(std::string_view text) {
  // Duplicate keys are refused by the strict reader.
  auto list = json::parse_strict(text);
  ORVANE_TRY(list);
  if (!list->is_array()) return unexpected(std::string("not an array"));
  std::vector<ReplacementRecord> out;
  out.reserve(list->size());
  for (const auto& e : *list) {
    auto r = parse_record(e);
    // One bad record fails the whole text; a partly read list is not returned.
    ORVANE_TRY(r);
    out.push_back(std::move(*r));
  }
  return out;
}

}  // namespace

// Three outcomes: a database error goes to the caller, a missing value is an empty list, and text
// that does not parse is logged and also counts as an empty list. Callers therefore can't tell the
// last two apart from the result.
Result<std::vector<ReplacementRecord>, DbError> read_replacement_records(Connection& core) {
  ORVANE_TRY_ASSIGN(auto text, read_app_config(core, kKey));
  if (!text) return std::vector<ReplacementRecord>{};
  auto parsed = parse_records(*text);
  if (!parsed) {
    logging::record(logging::Level::Warn, kLog,
                    "置き換えの記録 (library_replaced_by) が読めません。空として扱います",
                    {{"error", parsed.error()}});
    return std::vector<ReplacementRecord>{};
  }
  return std::move(*parsed);
}

// Replaces the whole stored list. Records are written in the object form only, though the reader
// accepts arrays of four as well. An empty vector is stored as "[]", which reads back as an empty
// list.
Result<void, DbError> write_replacement_records(Connection& core,
                                                const std::vector<ReplacementRecord>& records) {
  json::Json list = json::Json::array();
  for (const auto& r : records) {
    json::Json o = json::Json::object();
    o["old_id"] = r.old_id;
    o["old_uuid"] = r.old_uuid;
    o["new_id"] = r.new_id;
    o["new_uuid"] = r.new_uuid;
    list.push_back(std::move(o));
  }
  return write_app_config(core, kKey, list.dump());
}

Result<void, DbError> append_replacement_record(Connection& core, const ReplacementRecord& record) {
  ORVANE_TRY_ASSIGN(auto list, read_replacement_records(core));
  // At most one record is kept per old_id. Dropping the earlier one first means a repeated
  // replacement moves to the end with its new target and does not lengthen the list.
  std::erase_if(list, [&](const ReplacementRecord& r) { return r.old_id == record.old_id; });
  list.push_back(record);
  if (list.size() > kMaxReplacementRecords) {
    // The list is in order of appending, so trimming the front drops the oldest. With a limit of N
    // and N + 1 entries, just the first one goes and the new record stays.
    list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(kMaxReplacementRecords));
  }
  return write_replacement_records(core, list);
}

// Removes a library's traces by both of its names: two tables are keyed by the numeric id and two
// by the uuid, so both arguments must belong to the same library. No transaction is begun here; a
// caller that needs all or nothing has to hold one around the call.
Result<void, DbError> delete_library_rows(Connection& core, std::uint32_t id,
                                          const std::string& uuid) {
  const auto n = static_cast<std::int64_t>(id);
  for (std::string_view sql :
       {"DELETE FROM libraries WHERE id = ?1", "DELETE FROM list_items WHERE library_id = ?1"}) {
    ORVANE_TRY_ASSIGN(auto st, core.prepare(sql));
    ORVANE_TRY(st.bind(1, n));
    ORVANE_TRY(st.execute());
  }
  for (std::string_view sql : {"DELETE FROM file_scan_gens WHERE library_uuid = ?1",
                               "DELETE FROM library_full_scan WHERE library_uuid = ?1"}) {
    ORVANE_TRY_ASSIGN(auto st, core.prepare(sql));
    ORVANE_TRY(st.bind(1, std::string_view(uuid)));
    ORVANE_TRY(st.execute());
  }
  ORVANE_TRY_ASSIGN(auto records, read_replacement_records(core));
  const auto before = records.size();
  // Matches old_id alone; a record that has this library as new_id stays.
  std::erase_if(records, [&](const ReplacementRecord& r) { return r.old_id == id; });
  // Nothing removed means nothing written, so the stored text is left untouched.
  if (records.size() == before) return {};
  return write_replacement_records(core, records);
}

Result<void, DbError> add_library_set_members(Connection& core, std::int64_t library_id,
                                              MissingActiveSet missing) {
  ORVANE_TRY_ASSIGN(auto active, read_app_config(core, "active_library_set_uuid"));
  // No row and an empty value both mean that no set is active, which is a success with nothing
  // added.
  if (!active || active->empty()) return {};
  ORVANE_TRY_ASSIGN(auto find, core.prepare("SELECT id FROM library_sets WHERE uuid = ?1"));
  ORVANE_TRY(find.bind(1, std::string_view(*active)));
  ORVANE_TRY_ASSIGN(bool found, find.step());
  if (!found) {
    // The active uuid may name a set that has no row. The caller chooses whether that passes
    // quietly or fails with the marker text.
    if (missing == MissingActiveSet::CountsAsNone) return {};
    return unexpected(DbError::other(std::string(kLibrarySetNotFoundMarker)));
  }
  ORVANE_TRY_ASSIGN(auto set_id, find.get_i64(0));
  ORVANE_TRY_ASSIGN(
      auto insert,
      core.prepare(
          "INSERT OR IGNORE INTO library_set_members (set_id, library_id) VALUES (?1, ?2)"));
  // OR IGNORE lets a pair that is already stored pass without an error.
  ORVANE_TRY(insert.bind(1, set_id));
  ORVANE_TRY(insert.bind(2, library_id));
  ORVANE_TRY(insert.execute());
  return {};
}

}  // namespace orvane::domain::library
