// Ordering a selection by catalogue columns.
#include "mcp_support/selection_order.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <variant>

#include "base/logging.h"
#include "base/unicode.h"
#include "domain_mutation/mut_error.h"
#include "domain_search/catalogue_db.h"
#include "domain_search/text_util.h"
#include "search_index/text.h"

namespace orvane::mcp_support {

using infra::database::Connection;
using infra::database::DbError;

namespace {

// Puts selected files in order by one catalogue column and cuts the list to the number wanted.
// `order_selection` checks the request's text and chooses between sorting, reversing and leaving
// the order alone. `sort_files_by_metadata` reads the column library by library into a map of keys
// and sorts only once all reads have succeeded. A failed read therefore leaves the file list as it
// was.
constexpr std::string_view kBadOrderBy =
    "invalid by (use \"name\", \"duration\", \"size\", \"sample_rate\", \"channels\", or \"bit_depth\")";

// Expects text that is already trimmed and lower-cased, as `order_selection` passes it; "Name"
// would not be found.
std::optional<SortKey> sort_key_named(std::string_view lower) {
  if (lower == "name") return SortKey::Name;
  if (lower == "duration") return SortKey::Duration;
  if (lower == "size") return SortKey::Size;
  if (lower == "sample_rate") return SortKey::SampleRate;
  if (lower == "channels") return SortKey::Channels;
  if (lower == "bit_depth") return SortKey::BitDepth;
  return std::nullopt;
}

// The result goes into the SQL text, where a column name cannot be bound. It must therefore come
// from this fixed list and not from the request.
std::string_view column_of(SortKey key) {
  switch (key) {
    case SortKey::Name: return "file_name";
    case SortKey::Duration: return "duration_ms";
    case SortKey::Size: return "size_bytes";
    case SortKey::SampleRate: return "sample_rate";
    case SortKey::Channels: return "channels";
    case SortKey::BitDepth: return "bit_depth";
  }
  return "file_name";
}

using Key = std::variant<std::int64_t, std::string>;

// Uses both ids, since keys are held per library and file. The multiplication spreads the library
// id over the 64 bits, so small ids do not just change the low bits of the file id.
struct PairHash {
  std::size_t operator()(const SelectedFile& f) const { return std::hash<std::uint64_t>()(std::uint64_t(f.second) ^ (std::uint64_t(f.first) * 0x9E3779B97F4A7C15ull)); }
};

// An empty optional means that no library has this id; a database failure comes back as an error.
// The caller treats the two differently.
Result<std::optional<std::string>, DbError> library_uuid(infra::database::Db& db, std::uint32_t id) {
  return infra::database::db::with_core(db, [&](Connection& c) -> Result<std::optional<std::string>, DbError> {
    auto stmt = c.prepare("SELECT uuid FROM libraries WHERE id = ?1");
    if (!stmt) return unexpected(DbError(stmt.error()));
    if (auto b = stmt->bind(1, static_cast<std::int64_t>(id)); !b) return unexpected(DbError(b.error()));
    auto row = stmt->step();
    if (!row) return unexpected(DbError(row.error()));
    if (!*row) return std::optional<std::string>{};
    auto uuid = stmt->get_text(0);
    if (!uuid) return unexpected(DbError(uuid.error()));
    return std::optional<std::string>(*uuid);
  });
}

}  // namespace

Result<void, DbError> sort_files_by_metadata(infra::database::Db& db, std::vector<SelectedFile>& files, SortKey key,
                                             bool descending) {
  if (files.size() < 2) return {};
  // Grouped so that each library is opened once, however its files are spread through the
  // selection.
  std::map<std::uint32_t, std::vector<std::int64_t>> groups;
  for (const auto& [lib, file] : files) groups[lib].push_back(file);
  std::unordered_map<SelectedFile, Key, PairHash> keys;
  for (const auto& group : groups) {
    // Named, not bound: clang 14 cannot capture a structured binding.
    const std::uint32_t lib = group.first;
    const std::vector<std::int64_t>& ids = group.second;
    auto uuid = library_uuid(db, lib);
    ORVANE_TRY(uuid);
    // The files of a library without a row get no key and so sort last, while a library that
    // cannot be read ends the whole sort.
    if (!*uuid) continue;
    std::unordered_map<SelectedFile, Key, PairHash> read;
    auto done = infra::database::db::with_library(db, **uuid, [&](Connection& c) -> Result<void, DbError> {
      // Splits the ids so that no statement gets more than the allowed number of parameters. If
      // the limit were 500, 1200 ids would be read as 500, 500 and 200.
      for (std::size_t start = 0; start < ids.size(); start += domain::search::kMaxIdsPerStatement) {
        std::size_t n = std::min(domain::search::kMaxIdsPerStatement, ids.size() - start);
        std::string sql = "SELECT id, " + std::string(column_of(key)) + " FROM lib.files WHERE id IN (" +
                          domain::search::placeholders(n) + ")";
        auto stmt = c.prepare(sql);
        if (!stmt) return unexpected(DbError(stmt.error()));
        for (std::size_t i = 0; i < n; ++i) {
          // SQL parameters are numbered from 1, the ids from 0.
          if (auto b = stmt->bind(static_cast<int>(i + 1), ids[start + i]); !b) {
            return unexpected(DbError(b.error()));
          }
        }
        for (;;) {
          auto row = stmt->step();
          if (!row) return unexpected(DbError(row.error()));
          if (!*row) break;
          auto id = stmt->get_i64(0);
          if (!id) return unexpected(DbError(id.error()));
          SelectedFile f{lib, *id};
          if (key == SortKey::Name) {
            auto name = stmt->get_opt_text(1);
            if (!name) return unexpected(DbError(name.error()));
            // The key is folded once here and not at each comparison, so case and Unicode
            // composition do not affect the order. A null column gives no key, here and for
            // numbers.
            if (*name) read.emplace(f, to_nfc(to_lower(**name)));
          } else {
            auto value = stmt->get_opt_i64(1);
            if (!value) return unexpected(DbError(value.error()));
            if (*value) read.emplace(f, **value);
          }
        }
      }
      return {};
    });
    if (!done) {
      // Its files would silently sort last and change which ones are chosen.
      logging::record(logging::Level::Warn, "orvane::domain::collections",
                      "collection sort: メタデータ取得で library を skip",
                      {{"library_id", std::to_string(lib)}, {"error", done.error().display()}});
      return unexpected(done.error());
    }
    keys.merge(read);
  }
  // Without any key there is nothing to compare, and the order stays as it was.
  if (keys.empty()) return {};
  std::stable_sort(files.begin(), files.end(), [&](const SelectedFile& a, const SelectedFile& b) {
    auto ka = keys.find(a);
    auto kb = keys.find(b);
    // Tested before the direction is applied, so files without a key come last in both ascending
    // and descending order. Two such files count as equal and keep their order.
    if (ka == keys.end() || kb == keys.end()) return ka != keys.end() && kb == keys.end();
    std::strong_ordering c = std::strong_ordering::equal;
    if (key == SortKey::Name) {
      c = search_index::natural_cmp(std::get<std::string>(ka->second), std::get<std::string>(kb->second));
    } else {
      c = std::get<std::int64_t>(ka->second) <=> std::get<std::int64_t>(kb->second);
    }
    // Turning the comparison round, instead of reversing the sorted list, keeps equal files in
    // their first order. For A:2, B:5, C:2, descending gives B, A, C.
    return descending ? c > 0 : c < 0;
  });
  return {};
}

Result<void, mcp::McpError> order_selection(infra::database::Db& db, std::vector<SelectedFile>& files,
                                            const Selection& selection, bool keep_order) {
  // Zero is refused before anything is read or moved, so it cannot empty the selection.
  if (selection.take_top && *selection.take_top == 0) return unexpected(mcp::invalid_params("take_top must be >= 1"));
  bool descending = false;
  if (selection.order) {
    std::string t(domain::search::trim_unicode_whitespace(*selection.order));
    std::string lower = domain::search::ascii_lowercase(t);
    // A blank order counts as ascending, the same as none given.
    if (lower == "desc") descending = true;
    else if (!lower.empty() && lower != "asc") {
      return unexpected(mcp::invalid_params_echo("invalid order (use \"asc\" or \"desc\")", t));
    }
  }
  std::optional<SortKey> key;
  if (selection.order_by) {
    std::string t(domain::search::trim_unicode_whitespace(*selection.order_by));
    key = sort_key_named(domain::search::ascii_lowercase(t));
    // Unlike a blank order, a blank sort column is refused, as it names no column.
    if (!key) return unexpected(mcp::invalid_params_echo(std::string(kBadOrderBy), *selection.order_by));
  }
  // Without a sort column, a list whose order matters is only reversed for "desc" and otherwise
  // left alone. Without `keep_order`, the files are sorted by name.
  if (!key && keep_order) {
    if (descending) std::reverse(files.begin(), files.end());
  } else {
    auto sorted = sort_files_by_metadata(db, files, key.value_or(SortKey::Name), descending);
    if (!sorted) {
      // A damaged catalogue is said as such (naming no file), so the assistant does not retry blind.
      if (auto damaged = domain::mutation::mut_damage_error(sorted.error().display())) {
        (void)mcp::internal_error("failed to order the selection", sorted.error().display());
        return unexpected(mcp::McpError{mcp::kInternalError, std::string(damaged->message), std::nullopt});
      }
      return unexpected(mcp::internal_error("failed to order the selection", sorted.error().display()));
    }
  }
  // Cuts after ordering, so the files kept are the first of the chosen order: `take_top` 2 on D,
  // A, C sorted by name keeps A and C. A number larger than the list keeps all.
  if (selection.take_top && *selection.take_top < files.size()) files.resize(*selection.take_top);
  return {};
}

}  // namespace orvane::mcp_support
