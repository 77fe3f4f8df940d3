// Per-file catalogue reads: metadata batch, ratings, UCS values and holdings,
// identity match.
#include "domain_search/catalogue_lookups.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>

#include "base/logging.h"
#include "base/result.h"
#include "base/unicode.h"
#include "database/libraries.h"
#include "domain_search/catalogue_db.h"
#include "domain_search/path_key.h"
#include "domain_search/text_util.h"

namespace orvane::domain::search {

using infra::database::Connection;
using infra::database::DbError;
using infra::database::DbErrorKind;
namespace db = infra::database::db;

namespace {

constexpr std::string_view kMcpQueryLog = "orvane::domain::mcp_query";

// File ids of each library, in key order, libraries in first-seen order.
std::vector<std::pair<std::uint32_t, std::vector<std::int64_t>>> group_by_library(
    std::span<const FileKey> keys) {
  // index_of holds each library's position in groups, so a key finds its group without a scan.
  // Keys (3,10), (1,5), (3,11) give 3 with [10, 11], then 1 with [5]. Repeated keys keep their
  // repeated file ids, so callers have to cope with the same id twice.
  std::vector<std::pair<std::uint32_t, std::vector<std::int64_t>>> groups;
  std::unordered_map<std::uint32_t, std::size_t> index_of;
  for (const FileKey& k : keys) {
    auto [it, fresh] = index_of.try_emplace(k.library_id, groups.size());
    if (fresh) groups.push_back({k.library_id, {}});
    groups[it->second].second.push_back(k.file_id);
  }
  return groups;
}

// Runs `sql_of(n)` over the ids in chunks, calling `row` for each result row.
template <typename RowFn>
Result<void, DbError> for_each_chunk(Connection& c, const std::vector<std::int64_t>& ids,
                                     const std::function<std::string(std::size_t)>& sql_of,
                                     RowFn row) {
  // Splitting keeps each statement within kMaxIdsPerStatement bound ids: with a limit of 500,
  // 1,200 ids would run as 500, 500 and 200. An empty id list runs no statement. Ordering or
  // grouping in the SQL holds within one chunk only, and an id repeated across chunks gets its
  // rows delivered twice.
  for (std::size_t start = 0; start < ids.size(); start += kMaxIdsPerStatement) {
    std::size_t n = std::min(kMaxIdsPerStatement, ids.size() - start);
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare(sql_of(n)));
    for (std::size_t i = 0; i < n; ++i) ORVANE_TRY(stmt.bind(static_cast<int>(i + 1), ids[start + i]));
    for (;;) {
      // A failing bind, step or row callback returns at once, yet rows already handed to the
      // callback stay wherever it put them; callers that must not keep partial results collect
      // into a buffer first.
      ORVANE_TRY_ASSIGN(bool more, stmt.step());
      if (!more) break;
      ORVANE_TRY(row(stmt));
    }
  }
  return {};
}

// What is gathered for one requested key before it becomes JSON. tags and tag_ids run in parallel:
// position i in both describes the same tag, so they must be appended to together.
struct MetadataEntry {
  std::uint32_t library_id = 0;
  std::int64_t file_id = 0;
  std::optional<std::string> title, artist, description, genre, ucs;
  std::vector<std::string> tags;
  std::vector<std::int64_t> tag_ids;
};

// Keys outside these five are dropped, which matters for scratch rows, as only the library query
// filters by key itself. If a key comes twice for one file, the later value wins.
void assign_metadata(MetadataEntry& e, const std::string& key, std::string value) {
  if (key == "title") e.title = std::move(value);
  else if (key == "artist") e.artist = std::move(value);
  else if (key == "description") e.description = std::move(value);
  else if (key == "genre") e.genre = std::move(value);
  else if (key == "ucs") e.ucs = std::move(value);
}

OrderedJson opt(const std::optional<std::string>& v) { return v ? OrderedJson(*v) : OrderedJson(nullptr); }

}  // namespace

// Gathers entries in a map by key, fills them from the scratch reader and from one library at a
// time, then writes them out in request order. Each distinct key yields one object even when
// nothing was found for it. A failed read fails the whole batch, unlike fetch_per_file, which
// skips the library.
Result<OrderedJson, std::string> files_metadata_batch(infra::database::Db& database,
                                                      ScratchMetadataReader* scratch,
                                                      std::span<const FileKey> keys) {
  if (keys.empty()) return OrderedJson::array();
  if (keys.size() > kMetadataBatchLimit) {
    return unexpected(fmt::format("keys exceeds max batch size ({} > {})", keys.size(), kMetadataBatchLimit));
  }
  auto groups = group_by_library(keys);
  std::vector<std::int64_t> scratch_ids;
  std::vector<std::uint32_t> library_ids;
  // Library id 0 marks scratch items: they are kept out of the library load and read through
  // scratch instead.
  for (const auto& [lib, ids] : groups) {
    if (lib == 0) scratch_ids = ids;
    else library_ids.push_back(lib);
  }
  auto libraries = infra::database::load_libraries_by_ids(database, library_ids);
  if (!libraries) return unexpected(libraries.error().display());

  std::unordered_map<FileKey, MetadataEntry, FileKeyHash> entries;
  for (const FileKey& k : keys) {
    MetadataEntry entry;
    entry.library_id = k.library_id;
    entry.file_id = k.file_id;
    entries.try_emplace(k, std::move(entry));
  }

  if (!scratch_ids.empty()) {
    // A missing reader is not an error: the scratch entries stay in the map and go out with null
    // fields and empty tags.
    if (scratch == nullptr) {
      logging::record(logging::Level::Warn, "orvane::scratch",
                      "スクラッチが利用できないためメタデータを返せません (空のまま返します)",
                      {{"count", std::to_string(scratch_ids.size())}});
    } else {
      auto rows = scratch->item_metadata(scratch_ids);
      if (!rows) return unexpected(std::move(rows).error());
      for (auto& r : *rows) {
        auto it = entries.find(FileKey{0, r.item_id});
        if (it != entries.end()) assign_metadata(it->second, r.key, std::move(r.value));
      }
    }
  }

  for (const auto& group : groups) {  // no structured binding: lambdas capture these (clang 14)
    const auto library_id = group.first;
    const auto& file_ids = group.second;
    if (library_id == 0) continue;
    auto lib = libraries->find(library_id);
    if (lib == libraries->end()) continue;
    auto read = db::with_library(database, lib->second.uuid, [&](Connection& c) -> Result<void, DbError> {
      ORVANE_TRY(for_each_chunk(
          c, file_ids,
          [](std::size_t n) {
            return "SELECT file_id, key, value\n  FROM lib.file_metadata\n  WHERE file_id IN (" +
                   placeholders(n) + ")\n  AND key IN ('title', 'artist', 'description', 'genre', 'ucs')";
          },
          [&](infra::database::Statement& s) -> Result<void, DbError> {
            ORVANE_TRY_ASSIGN(auto file_id, s.get_i64(0));
            ORVANE_TRY_ASSIGN(auto key, s.get_text(1));
            ORVANE_TRY_ASSIGN(auto value, s.get_text(2));
            auto it = entries.find(FileKey{library_id, file_id});
            if (it != entries.end()) assign_metadata(it->second, key, std::move(value));
            return {};
          }));
      // One statement for the tags keeps every file's tags in name order.
      std::vector<std::int64_t> all = file_ids;
      // Appending is not repeatable the way assigning a title is: a file id repeated in two chunks
      // would get its tags twice, while a repeat inside one IN list still returns each row once.
      ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT ft.file_id, t.name, t.id\n  FROM lib.file_tags ft\n"
                                         "  JOIN tags t ON t.id = ft.tag_id\n  WHERE ft.file_id IN (" +
                                         placeholders(all.size()) + ")\n  ORDER BY t.name"));
      for (std::size_t i = 0; i < all.size(); ++i) ORVANE_TRY(stmt.bind(static_cast<int>(i + 1), all[i]));
      for (;;) {
        ORVANE_TRY_ASSIGN(bool more, stmt.step());
        if (!more) break;
        ORVANE_TRY_ASSIGN(auto file_id, stmt.get_i64(0));
        ORVANE_TRY_ASSIGN(auto name, stmt.get_text(1));
        ORVANE_TRY_ASSIGN(auto tag_id, stmt.get_i64(2));
        auto it = entries.find(FileKey{library_id, file_id});
        if (it == entries.end()) continue;
        it->second.tags.push_back(std::move(name));
        it->second.tag_ids.push_back(tag_id);
      }
      return {};
    });
    if (!read) return unexpected(read.error().display());
  }

  OrderedJson out = OrderedJson::array();
  for (const FileKey& k : keys) {
    auto it = entries.find(k);
    if (it == entries.end()) continue;
    const MetadataEntry& e = it->second;
    OrderedJson j = OrderedJson::object();
    j["libraryId"] = e.library_id;
    j["fileId"] = e.file_id;
    j["title"] = opt(e.title);
    j["artist"] = opt(e.artist);
    j["description"] = opt(e.description);
    j["genre"] = opt(e.genre);
    j["ucs"] = opt(e.ucs);
    j["tags"] = e.tags;
    j["tagIds"] = e.tag_ids;
    out.push_back(std::move(j));
    // Erasing after output makes a repeated key come out once, at its first place: keys (1,5),
    // (2,7), (1,5) give two objects, and the third lookup finds nothing and is skipped. e refers
    // into this entry, so it must not be read after this line.
    entries.erase(it);
  }
  return out;
}

// An unknown id and a failed query both come back as nullopt, so a caller can't tell them apart;
// fetch_per_file passes over the library in either case without a log line.
std::optional<std::string> library_uuid_by_id(infra::database::Db& database, std::uint32_t library_id) {
  auto uuid = db::with_core(database, [&](Connection& c) -> Result<std::optional<std::string>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare_cached("SELECT uuid FROM libraries WHERE id = ?1"));
    ORVANE_TRY(stmt.bind(1, static_cast<std::int64_t>(library_id)));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return std::optional<std::string>{};
    ORVANE_TRY_ASSIGN(auto text, stmt.get_text(0));
    return std::optional<std::string>(std::move(text));
  });
  if (!uuid) return std::nullopt;
  return std::move(*uuid);
}

namespace {
// The shared frame of the two per-file fetches.
template <typename V, typename ReadRow>
std::unordered_map<FileKey, V, FileKeyHash> fetch_per_file(infra::database::Db& database,
                                                           std::span<const FileKey> keys,
                                                           const char* sql_head, const char* sql_tail,
                                                           const char* skip_message, ReadRow read_row) {
  // sql_head has to end inside an open IN list and sql_tail has to close it. The statement must
  // return file_id in column 0, while the columns after it belong to read_row. Libraries are read
  // one by one, and a failure costs just that library's values.
  std::unordered_map<FileKey, V, FileKeyHash> out;
  if (keys.empty()) return out;
  const auto groups = group_by_library(keys);
  for (const auto& group : groups) {  // no structured binding: lambdas capture these (clang 14)
    const auto library_id = group.first;
    const auto& file_ids = group.second;
    auto uuid = library_uuid_by_id(database, library_id);
    if (!uuid) continue;
    // Rows wait here until the whole library has been read. Writing straight into out would leave
    // the first chunks of a library in the result when a later chunk fails, although the log says
    // it was skipped.
    std::vector<std::pair<FileKey, V>> rows;
    auto read = db::with_library(database, *uuid, [&](Connection& c) -> Result<void, DbError> {
      return for_each_chunk(
          c, file_ids,
          [&](std::size_t n) { return std::string(sql_head) + placeholders(n) + sql_tail; },
          [&](infra::database::Statement& s) -> Result<void, DbError> {
            ORVANE_TRY_ASSIGN(auto file_id, s.get_i64(0));
            ORVANE_TRY_ASSIGN(V value, read_row(s));
            rows.push_back({FileKey{library_id, file_id}, std::move(value)});
            return {};
          });
    });
    if (!read) {
      logging::record(logging::Level::Warn, kMcpQueryLog, skip_message,
                      {{"library_id", std::to_string(library_id)}, {"error", read.error().display()}});
      continue;
    }
    for (auto& [key, value] : rows) out.insert_or_assign(key, std::move(value));
  }
  return out;
}
}  // namespace

std::unordered_map<FileKey, std::string, FileKeyHash> ucs_values_for_files(
    infra::database::Db& database, std::span<const FileKey> keys) {
  // Chunked: one statement per library broke past SQLite's parameter limit
  // and dropped the whole library.
  return fetch_per_file<std::string>(
      database, keys, "SELECT file_id, value FROM lib.file_metadata WHERE key = 'ucs' AND file_id IN (",
      ")", "MCP: ucs 値取得で library を skip",
      [](infra::database::Statement& s) -> Result<std::string, DbError> {
        ORVANE_TRY_ASSIGN(auto value, s.get_text(1));
        return value;
      });
}

// Counts, per lowercased and trimmed ucs value, the files that carry it, summed over the chosen
// libraries. Failing to read the library list is an error, whereas a library that can't be read is
// logged and left out, so the totals may cover fewer libraries than asked for.
Result<std::unordered_map<std::string, std::uint32_t>, std::string> ucs_holdings_counts(
    infra::database::Db& database, const std::optional<std::vector<std::uint32_t>>& filter) {
  auto libraries = db::with_core(
      database, [](Connection& c) -> Result<std::vector<std::pair<std::uint32_t, std::string>>, DbError> {
        ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT id, uuid FROM libraries"));
        std::vector<std::pair<std::uint32_t, std::string>> out;
        for (;;) {
          ORVANE_TRY_ASSIGN(bool more, stmt.step());
          if (!more) break;
          ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
          ORVANE_TRY_ASSIGN(auto uuid, stmt.get_text(1));
          out.push_back({static_cast<std::uint32_t>(id), std::move(uuid)});
        }
        return out;
      });
  if (!libraries) return unexpected(libraries.error().display());
  std::unordered_map<std::string, std::uint32_t> counts;
  for (const auto& [id, uuid] : *libraries) {
    // No filter means all libraries, but an empty filter list matches none, and the result is then
    // an empty map.
    if (filter && std::find(filter->begin(), filter->end(), id) == filter->end()) continue;
    auto rows = db::with_library(
        database, uuid, [](Connection& c) -> Result<std::vector<std::pair<std::string, std::int64_t>>, DbError> {
          ORVANE_TRY_ASSIGN(auto stmt, c.prepare(
              "SELECT value, COUNT(DISTINCT file_id) FROM lib.file_metadata WHERE key = 'ucs' AND "
              "TRIM(value) <> '' GROUP BY value"));
          std::vector<std::pair<std::string, std::int64_t>> out;
          for (;;) {
            ORVANE_TRY_ASSIGN(bool more, stmt.step());
            if (!more) break;
            ORVANE_TRY_ASSIGN(auto value, stmt.get_text(0));
            ORVANE_TRY_ASSIGN(auto n, stmt.get_i64(1));
            out.push_back({std::move(value), n});
          }
          return out;
        });
    if (!rows) {
      logging::record(logging::Level::Warn, kMcpQueryLog, "MCP: ucs holdings で library を skip",
                      {{"uuid", uuid}, {"error", rows.error().display()}});
      continue;
    }
    for (const auto& [value, n] : *rows) {
      // SQL groups by the exact text, so spellings that differ in case or outer white space arrive
      // as separate rows and are merged here: "RAIN" with 3 files and " rain" with 2 add up to 5
      // under "rain".
      std::string key = to_lower(trim_unicode_whitespace(value));
      if (key.empty()) continue;  // blank only by Unicode white space SQLite's TRIM keeps
      // A count outside 1 to 4294967295 adds 0 instead of being cut to its low 32 bits: 4294967297
      // would otherwise count as 1.
      std::uint32_t add = (n >= 1 && n <= std::numeric_limits<std::uint32_t>::max())
                              ? static_cast<std::uint32_t>(n) : 0u;
      counts[key] += add;
    }
  }
  return counts;
}

// Gives the spellings to try, the given one first. For "e" followed by U+0301 (3 bytes) the second
// key is U+00E9 (2 bytes); text already in NFC gives one key.
std::vector<std::string> catalogue_path_keys(std::string_view relative_path) {
  std::vector<std::string> keys = {std::string(relative_path)};
  if (!is_nfc(relative_path)) {
    std::string composed = to_nfc(relative_path);
    if (composed != relative_path) keys.push_back(std::move(composed));
  }
  return keys;
}

Result<std::optional<std::uint32_t>, DbError> find_file_id_by_relative_path(
    infra::database::Db& database, const std::string& library_uuid, const std::string& relative_path) {
  const std::vector<std::string> attempts = catalogue_path_keys(relative_path);
  return db::with_library(database, library_uuid,
                          [&](Connection& c) -> Result<std::optional<std::uint32_t>, DbError> {
    // The order decides: a row stored under the path as given is found before one stored in
    // composed form. No hit is an empty optional inside a successful result, not an error.
    for (const std::string& key : attempts) {
      ORVANE_TRY_ASSIGN(auto stmt, c.prepare_cached("SELECT id FROM lib.files WHERE relative_path = ?1"));
      ORVANE_TRY(stmt.bind(1, std::string_view(key)));
      ORVANE_TRY_ASSIGN(bool row, stmt.step());
      if (row) {
        ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
        return std::optional<std::uint32_t>(static_cast<std::uint32_t>(id));
      }
    }
    return std::optional<std::uint32_t>{};
  });
}

Result<std::vector<std::pair<std::uint32_t, std::uint32_t>>, DbError> find_file_id_by_identity(
    infra::database::Db& database, const std::vector<LibraryIdentity>& libraries,
    const std::string& file_name, std::int64_t size_bytes, std::int64_t modified_at) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (const LibraryIdentity& lib : libraries) {
    auto ids = db::with_library(database, lib.uuid, [&](Connection& c) -> Result<std::vector<std::uint32_t>, DbError> {
      // The NOCASE term lets SQLite use the file-name index; the exact term is the match.
      ORVANE_TRY_ASSIGN(auto stmt, c.prepare_cached(
          "SELECT id FROM lib.files WHERE file_name = ?1 COLLATE NOCASE AND file_name = ?1 "
          "AND size_bytes = ?2 AND modified_at = ?3 ORDER BY id ASC"));
      ORVANE_TRY(stmt.bind(1, std::string_view(file_name)));
      ORVANE_TRY(stmt.bind(2, size_bytes));
      ORVANE_TRY(stmt.bind(3, modified_at));
      std::vector<std::uint32_t> found;
      for (;;) {
        ORVANE_TRY_ASSIGN(bool more, stmt.step());
        if (!more) break;
        ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
        found.push_back(static_cast<std::uint32_t>(id));
      }
      return found;
    });
    if (!ids) {
      // A missing library can't hold a match, so the search goes on with the rest; other database
      // errors end it and drop the matches found so far.
      if (ids.error().kind() == DbErrorKind::LibraryMissing) continue;
      return unexpected(std::move(ids).error());
    }
    for (std::uint32_t id : *ids) out.push_back({lib.id, id});
  }
  return out;
}

// Maps a file on disk to its catalogue key in two tries: by its place under a library root, then
// by name, size and time. JSON null means the file exists but matches no row; an error means the
// path is not a usable regular file or a database read failed.
Result<OrderedJson, std::string> resolve_library_file_by_identity(infra::database::Db& database,
                                                                  const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  auto status = fs::status(path, ec);
  if (ec || status.type() == fs::file_type::not_found) {
    std::string reason = ec ? ec.message() : std::string("No such file or directory");
    return unexpected(fmt::format("ファイルを読めません ({}): {}", path.string(), reason));
  }
  if (!fs::is_regular_file(status)) return unexpected(fmt::format("ファイルではありません: {}", path.string()));

  auto list = infra::database::load_library_list(database);
  if (!list) return unexpected(list.error().display());

  // Location: the first library, by id, whose root holds the path.
  std::string text = path.string();
  for (const auto& lib : list->entries) {
    auto rel = normalize_match_path(text, normalize_path_separators(lib.root_path));
    if (!rel || rel->empty()) continue;
    auto id = find_file_id_by_relative_path(database, lib.uuid, *rel);
    if (!id) return unexpected(id.error().display());
    if (*id) return serialize_file_key(lib.id, **id);
    // Only the first library that holds the path is asked by location. If it has no row for it,
    // the identity search below takes over, and that one covers this library again along with the
    // others.
    break;
  }

  // Identity: the same name, size and last-write second in any library.
  std::string name = path.filename().string();
  if (name.empty()) return OrderedJson(nullptr);
  std::uint64_t size = fs::file_size(path, ec);
  if (ec) size = 0;
  std::int64_t modified = 0;
  auto written = fs::last_write_time(path, ec);
  if (!ec) {
    // Cut to whole seconds because modified_at is compared for equality: 1700000000.9 becomes
    // 1700000000. Times before 1970 become 0, and an unreadable time leaves modified at 0 as well.
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::file_clock::to_sys(written).time_since_epoch())
                    .count();
    modified = std::max<std::int64_t>(secs, 0);
  }
  std::vector<LibraryIdentity> libraries;
  for (const auto& lib : list->entries) libraries.push_back({lib.id, lib.uuid});
  // size_bytes is bound as a signed 64-bit value; without the cap, a size of 2^63 or more would
  // turn negative in the cast.
  std::int64_t capped = static_cast<std::int64_t>(
      std::min<std::uint64_t>(size, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
  auto matches = find_file_id_by_identity(database, libraries, name, capped, modified);
  if (!matches) return unexpected(matches.error().display());
  // The composed spelling is tried only when the name as given matched nothing, so a match on the
  // exact name takes precedence.
  if (matches->empty() && !is_nfc(name)) {
    std::string composed = to_nfc(name);
    if (composed != name) {
      matches = find_file_id_by_identity(database, libraries, composed, capped, modified);
      if (!matches) return unexpected(matches.error().display());
    }
  }
  if (matches->empty()) return OrderedJson(nullptr);
  // Pairs sort by library id, then file id, which makes the pick independent of the library list's
  // order: (3,10) and (1,42) resolve to (1,42).
  std::sort(matches->begin(), matches->end());
  if (matches->size() > 1) {
    logging::record(logging::Level::Warn, "orvane::scratch",
                    "名前 + サイズ + 更新日時が一致する行が複数あります (先頭を使います)",
                    {{"file_name", name}, {"matches", std::to_string(matches->size())}});
  }
  return serialize_file_key(matches->front().first, matches->front().second);
}

}  // namespace orvane::domain::search
