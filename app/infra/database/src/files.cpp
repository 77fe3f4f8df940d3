// File row readers, file-tag links, UCS auto-tagging, play history, scratch.
#include "database/files.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "base/result.h"
#include "database/paths.h"
#include "database/tags.h"

namespace orvane::infra::database {

namespace {
// Signed 64-bit on purpose: row values are compared with it directly, and a negative one stays
// negative instead of turning into a huge unsigned number.
constexpr std::int64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// Stays at the maximum instead of wrapping round to 0.
void add_saturating(std::uint32_t& count) {
  if (count < kU32Max) ++count;
}
}  // namespace

// Gives size, modification time and the library's full-scan generation. The third value belongs to
// the library, not to the file. A missing row is an empty optional, not an error.
Result<std::optional<std::tuple<std::int64_t, std::int64_t, std::int64_t>>, DbError>
load_file_size_mtime(Db& db, std::string_view uuid, std::int64_t file_id) {
  using Out = std::optional<std::tuple<std::int64_t, std::int64_t, std::int64_t>>;
  // The generation is read in a step of its own before the row, so the two are not one snapshot.
  ORVANE_TRY_ASSIGN(auto state, load_full_scan_state(db, uuid));
  return db::with_library(db, uuid, [&](Connection& c) -> Result<Out, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT size_bytes, modified_at FROM lib.files WHERE id = ?1"));
    ORVANE_TRY(stmt.bind(1, file_id));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return Out{};
    ORVANE_TRY_ASSIGN(auto size, stmt.get_i64(0));
    ORVANE_TRY_ASSIGN(auto mtime, stmt.get_i64(1));
    return Out(std::tuple{size, mtime, state.full_gen});
  });
}

namespace {

// One folder while the tree is being built. count covers the files directly in it, and the map
// keeps subfolders unique and sorted by name.
struct TreeBuild {
  std::map<std::string, TreeBuild> children;
  std::uint32_t count = 0;
};

// Converts a folder and, by recursion, everything below it. Deep counts add up on the way back: a
// folder with 2 files of its own and a subfolder holding 3 gets file_count 2 and deep_file_count
// 5.
FolderTreeNode to_node(std::string name, std::string path, TreeBuild& build) {
  FolderTreeNode node;
  node.name = std::move(name);
  node.path = std::move(path);
  node.file_count = build.count;
  node.deep_file_count = build.count;
  for (auto& [child_name, child] : build.children) {
    std::string child_path = node.path.empty() ? child_name : node.path + "/" + child_name;
    node.children.push_back(to_node(child_name, std::move(child_path), child));
    node.deep_file_count += node.children.back().deep_file_count;
  }
  return node;
}

}  // namespace

// Builds the folders from the file paths alone, so a folder with no catalogued file at any depth
// does not appear. Files lying directly in the library root are counted on the internal root node,
// which is not returned.
Result<std::vector<FolderTreeNode>, LibraryError> load_folder_tree(Db& db, std::uint32_t library_id) {
  ORVANE_TRY_ASSIGN(auto uuid, require_library_uuid(db, library_id));
  return db::with_library(db, uuid, [](Connection& c) -> Result<std::vector<FolderTreeNode>, LibraryError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT relative_path FROM lib.files"));
    std::vector<std::string> paths;
    for (;;) {
      ORVANE_TRY_ASSIGN(bool more, stmt.step());
      if (!more) break;
      ORVANE_TRY_ASSIGN(auto path, stmt.get_text(0));
      paths.push_back(std::move(path));
    }
    TreeBuild root;
    for (const auto& path : paths) {
      std::vector<std::string_view> segments;
      std::size_t start = 0;
      // Empty segments are skipped, so "a//b.wav" splits like "a/b.wav". The last segment sets
      // start to size + 1, which ends the loop.
      while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) segments.emplace_back(path.data() + start, end - start);
        start = end + 1;
      }
      if (segments.empty()) continue;
      TreeBuild* node = &root;
      // The last segment is the file name and gets no node: "a/b/c.wav" creates a and b and adds 1
      // to b.
      for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        node = &node->children[std::string(segments[i])];
      }
      ++node->count;
    }
    std::vector<FolderTreeNode> out;
    for (auto& [name, child] : root.children) out.push_back(to_node(name, name, child));
    return out;
  });
}

// Columns are read by position, 0 to 16, so a query whose rows come here must select them in
// exactly this order. Out-of-range numbers are adjusted instead of failing the row; a failed
// column read does fail it.
Result<LibraryFileRow, SqliteError> map_library_file_row(const Statement& row,
                                                         std::uint32_t library_id,
                                                         const LibraryBrief& library) {
  // NULL and values too large for 32 bits become absent, while negative ones become 0: 5000000000
  // gives no value, -1 gives 0.
  auto optional_u32 = [&](int col) -> SqlResult<std::optional<std::uint32_t>> {
    ORVANE_TRY_ASSIGN(auto v, row.get_opt_i64(col));
    if (!v || *v > kU32Max) return std::optional<std::uint32_t>{};
    return std::optional<std::uint32_t>(*v < 0 ? 0 : static_cast<std::uint32_t>(*v));
  };
  LibraryFileRow r;
  ORVANE_TRY_ASSIGN(auto id, row.get_i64(0));
  // 0 stands for an id that does not fit the 32-bit field.
  r.id = id >= 1 && id <= kU32Max ? static_cast<std::uint32_t>(id) : 0;
  r.library_id = library_id;
  r.library_uuid = library.uuid;
  r.library_name = library.display_name;
  r.library_root = library.root_path;
  ORVANE_TRY_ASSIGN(r.relative_path, row.get_text(1));
  ORVANE_TRY_ASSIGN(r.file_name, row.get_text(2));
  ORVANE_TRY_ASSIGN(r.extension, row.get_text(3));
  ORVANE_TRY_ASSIGN(auto size, row.get_i64(4));
  r.size_bytes = size < 0 ? 0 : static_cast<std::uint64_t>(size);
  ORVANE_TRY_ASSIGN(r.modified_at, row.get_i64(5));
  ORVANE_TRY_ASSIGN(r.format_type, row.get_opt_text(6));
  ORVANE_TRY_ASSIGN(r.sample_rate, optional_u32(7));
  ORVANE_TRY_ASSIGN(r.bit_depth, optional_u32(8));
  ORVANE_TRY_ASSIGN(r.channels, optional_u32(9));
  ORVANE_TRY_ASSIGN(r.bit_rate, optional_u32(10));
  ORVANE_TRY_ASSIGN(r.duration_ms, row.get_opt_i64(11));
  ORVANE_TRY_ASSIGN(r.loop_start_sample, row.get_opt_i64(12));
  ORVANE_TRY_ASSIGN(r.loop_end_sample, row.get_opt_i64(13));
  ORVANE_TRY_ASSIGN(r.analyzed_at, row.get_opt_i64(14));
  ORVANE_TRY_ASSIGN(r.encoding, row.get_opt_text(15));
  ORVANE_TRY_ASSIGN(auto rating, row.get_i64(16));
  // Clamped to 0..5 before narrowing; a stored 256 would otherwise wrap to 0.
  r.rating = static_cast<std::uint8_t>(rating < 0 ? 0 : rating > 5 ? 5 : rating);
  return r;
}

// Writes all links in one transaction and reports which were new. If one of three links already
// exists, processed is 3 and added holds the other two. An error returns before the commit.
Result<InsertedFileTags, LibraryError> insert_file_tags(
    Db& db, std::uint32_t library_id,
    const std::vector<std::pair<std::int64_t, std::uint32_t>>& links) {
  ORVANE_TRY_ASSIGN(auto uuid, require_library_uuid(db, library_id));
  return db::with_library_mut(db, uuid, [&](Connection& c) -> Result<InsertedFileTags, LibraryError> {
    ORVANE_TRY_ASSIGN(auto tx, begin_catalogue_write(c));
    ORVANE_TRY_ASSIGN(auto insert,
                  c.prepare("INSERT OR IGNORE INTO lib.file_tags (file_id, tag_id) VALUES (?1, ?2)"));
    InsertedFileTags out;
    for (const auto& [file_id, tag_id] : links) {
      ORVANE_TRY(insert.bind(1, file_id));
      ORVANE_TRY(insert.bind(2, static_cast<std::int64_t>(tag_id)));
      ORVANE_TRY_ASSIGN(auto changed, insert.execute());
      // A link that OR IGNORE skips changes no row, which is how existing links are told from new
      // ones.
      if (changed > 0) out.added.emplace_back(file_id, tag_id);
      add_saturating(out.processed);
    }
    ORVANE_TRY(tx.commit());
    return out;
  });
}

// Works in three steps: read the UCS values from the library, create their tags in the core
// database, then link files to tags in the library. Tags and links are committed separately, so if
// linking fails, the tags created before it remain.
Result<ScanAutotagOutcome, LibraryError> apply_scan_ucs_autotag(
    Db& db, std::uint32_t library_id, const std::vector<std::int64_t>& file_ids,
    ScanCoordinatorAccess& coordinator) {
  ORVANE_TRY_ASSIGN(auto uuid, require_library_uuid(db, library_id));
  using Rows = std::vector<std::pair<std::int64_t, std::string>>;
  ORVANE_TRY_ASSIGN(auto rows, db::with_library(db, uuid, [](Connection& c) -> Result<Rows, LibraryError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare(
        "SELECT file_id, value FROM lib.file_metadata WHERE key = 'ucs' AND TRIM(value) <> '' AND "
        "value NOT LIKE '#N/A%' AND value NOT LIKE 'N/A%'"));
    Rows rows;
    for (;;) {
      ORVANE_TRY_ASSIGN(bool more, stmt.step());
      if (!more) break;
      ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
      ORVANE_TRY_ASSIGN(auto value, stmt.get_text(1));
      rows.emplace_back(id, std::move(value));
    }
    return rows;
  }));
  // The query returns the UCS rows of the whole library; this set narrows them to the requested
  // files and absorbs repeated ids.
  std::unordered_set<std::int64_t> wanted(file_ids.begin(), file_ids.end());

  ScanAutotagOutcome outcome;
  std::vector<std::pair<std::int64_t, std::uint32_t>> pending;
  ORVANE_TRY(db::with_core_mut(db, [&](Connection& c) -> Result<void, LibraryError> {
    // A deferred transaction takes no write lock until its first write.
    ORVANE_TRY_ASSIGN(auto tx, c.begin(TransactionKind::Deferred));
    TagCache cache;
    for (const auto& [file_id, value] : rows) {
      if (!wanted.count(file_id)) continue;
      // Cancelling leaves the loop but not the function: tags made so far are committed and the
      // links gathered for them are still written.
      if (coordinator.cancel_requested(library_id)) break;
      auto path = ucs_value_tag_path(value);
      if (path.empty()) continue;
      ORVANE_TRY_ASSIGN(auto tag_id, ensure_tag_path(c, path, cache, outcome.created_tags));
      pending.emplace_back(file_id, tag_id);
    }
    ORVANE_TRY(tx.commit());
    return {};
  }));
  // Runs after the callback above has returned, since the tag ids must be committed before library
  // rows refer to them.
  ORVANE_TRY_ASSIGN(auto inserted, insert_file_tags(db, library_id, pending));
  outcome.attached = std::move(inserted.added);
  outcome.processed = inserted.processed;
  // Counts the links that are new, so a file that already had its tag is not included.
  outcome.tagged_files = outcome.attached.size() > static_cast<std::size_t>(kU32Max)
                             ? static_cast<std::uint32_t>(kU32Max)
                             : static_cast<std::uint32_t>(outcome.attached.size());
  return outcome;
}

// Lists each played file once, latest play first. Plays of A, B, A in that order give A, B,
// because A's highest entry id is the newest.
Result<std::vector<std::pair<std::uint32_t, std::uint32_t>>, DbError> load_history_played_keys(Db& db) {
  using Keys = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  return db::with_core(db, [](Connection& c) -> Result<Keys, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare(
        "SELECT library_id, file_id FROM history_entries GROUP BY library_id, file_id ORDER BY "
        "MAX(id) DESC"));
    Keys keys;
    for (;;) {
      ORVANE_TRY_ASSIGN(bool more, stmt.step());
      if (!more) break;
      std::uint32_t pair[2];
      for (int col = 0; col < 2; ++col) {
        ORVANE_TRY_ASSIGN(auto v, stmt.get_i64(col));
        // One value out of range fails the whole load, unlike map_library_file_row, which would
        // substitute 0 for such an id.
        if (v < 0 || v > kU32Max) {
          return unexpected(DbError(SqliteError::conversion(
              col, fmt::format("library_id / file_id が u32 範囲外です: {}", v))));
        }
        pair[col] = static_cast<std::uint32_t>(v);
      }
      keys.emplace_back(pair[0], pair[1]);
    }
    return keys;
  });
}

// Keeps the snapshot entries whose key and chosen number both appear in current; use_second
// decides which of the entry's two numbers is compared. The result keeps the snapshot's order, and
// an empty current selects nothing.
std::vector<SetSnapshotEntry> select_matching_set_entries(
    const std::vector<SetSnapshotEntry>& snapshot, bool use_second,
    const std::vector<std::pair<std::string, std::int64_t>>& current) {
  std::vector<SetSnapshotEntry> out;
  if (current.empty()) return out;
  for (const auto& entry : snapshot) {
    std::int64_t n = use_second ? entry.second : entry.first;
    for (const auto& [key, number] : current) {
      if (key == entry.key && number == n) {
        out.push_back(entry);
        // Stops at the first match, so a pair repeated in current does not add the entry twice.
        break;
      }
    }
  }
  return out;
}

// Read through the id key only: the presence check asks this every few
// seconds while a library's folder is in doubt, and numbering every row of a
// large catalogue each time would cost a scan of it.
Result<std::vector<CataloguedFile>, DbError> catalogue_sample(Db& db, std::string_view uuid, std::size_t most) {
  return db::with_library(db, uuid, [&](Connection& c) -> Result<std::vector<CataloguedFile>, DbError> {
    std::vector<CataloguedFile> out;
    if (most == 0) return out;
    const auto wanted = static_cast<std::int64_t>(most);
    // Appends the remaining rows of a statement to out and leaves last_id at the last one read.
    // With no rows, last_id keeps its old value.
    auto read_rows = [&](Statement& st, std::int64_t& last_id) -> Result<void, DbError> {
      for (;;) {
        ORVANE_TRY_ASSIGN(bool more, st.step());
        if (!more) return {};
        CataloguedFile f;
        ORVANE_TRY_ASSIGN(f.relative_path, st.get_text(0));
        ORVANE_TRY_ASSIGN(f.size_bytes, st.get_i64(1));
        ORVANE_TRY_ASSIGN(last_id, st.get_i64(2));
        out.push_back(std::move(f));
      }
    };
    std::int64_t last_id = 0;
    // A catalogue of no more than `most` files is sampled whole.
    ORVANE_TRY_ASSIGN(auto head, c.prepare("SELECT relative_path, size_bytes, id FROM lib.files ORDER BY id LIMIT ?1"));
    // One row more than wanted shows whether the catalogue is larger than the sample: with most =
    // 3, a fourth row means it is, and the rows read are thrown away.
    ORVANE_TRY(head.bind(1, wanted + 1));
    ORVANE_TRY(read_rows(head, last_id));
    if (out.size() <= most) return out;
    out.clear();
    // Otherwise the first file at or after each of `most` ids spread evenly
    // from the lowest to the highest, each file once: after a gap in the ids
    // the samples left are spread again over the ids left.
    ORVANE_TRY_ASSIGN(auto low, c.query_i64("SELECT MIN(id) FROM lib.files"));
    ORVANE_TRY_ASSIGN(auto high, c.query_i64("SELECT MAX(id) FROM lib.files"));
    ORVANE_TRY_ASSIGN(auto at, c.prepare("SELECT relative_path, size_bytes, id FROM lib.files WHERE id >= ?1 "
                                         "ORDER BY id LIMIT 1"));
    std::int64_t from = low;
    while (out.size() < most && from <= high) {
      // SQLite refuses to bind to a statement that has been stepped and not reset.
      at.reset();
      ORVANE_TRY(at.bind(1, from));
      const std::size_t before = out.size();
      ORVANE_TRY(read_rows(at, last_id));
      // Without a new row, from would not advance and the loop would not end.
      if (out.size() == before) break;
      const auto left = static_cast<std::int64_t>(most - out.size());
      // With ids 1 to 100 and most = 4, the steps are 99/3, 66/2 and 33/1, giving 1, 34, 67 and
      // 100. The step is at least 1, or a quotient of 0 would read the same file again. Testing
      // left first avoids dividing by zero after the last sample.
      if (left > 0) from = last_id + std::max<std::int64_t>(1, (high - last_id) / left);
    }
    return out;
  });
}

// One file with its catalogued size is enough for true, and the search stops there. An empty list
// gives false. When size_of is set, it is asked instead of the disk.
bool folder_holds_any(const std::filesystem::path& root, const std::vector<CataloguedFile>& files,
                      const RegularFileSize& size_of) {
  // The error_code overloads turn a missing or unreadable file into no size instead of an
  // exception.
  auto size_on_disk = [](const std::filesystem::path& path) -> std::optional<std::uint64_t> {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return std::nullopt;
    return static_cast<std::uint64_t>(size);
  };
  for (const CataloguedFile& f : files) {
    const auto path = locate_library_file(root, f.relative_path);
    const auto size = size_of ? size_of(path) : size_on_disk(path);
    // The sign is checked before the cast, since -1 would become the largest unsigned value.
    if (size && f.size_bytes >= 0 && *size == static_cast<std::uint64_t>(f.size_bytes)) return true;
  }
  return false;
}

}  // namespace orvane::infra::database
