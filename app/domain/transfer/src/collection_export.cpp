/*
 * Gathers the chosen folders and collections from the databases and writes them, with a manifest,
 * as a zip archive. read_core takes folders, collections, libraries and list members from the core
 * database; build_export_tree then fetches file rows library by library, so an unreadable library
 * costs its own members and not the whole export. Builder joins the two into nested records,
 * holding pointers into CoreRead, which must stay unchanged meanwhile. run_collection_export
 * checks the destination before the tree is built, and passes the archive to persist_temp_output
 * only after writing has succeeded.
 */
#include "domain_transfer/collection_export.h"

#include <chrono>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "base/logging.h"
#include "database/db.h"
#include "database/libraries.h"
#include "database/paths.h"
#include "database/root_resolver.h"
#include "domain_transfer/bundle_manifest.h"
#include "domain_transfer/zip_archive.h"

namespace orvane::domain::transfer {
namespace fs = std::filesystem;
namespace dbs = infra::database;

namespace {

constexpr std::string_view kTarget = "orvane::domain::collection_io::export";

// A NULL uuid arrives here as an empty string, because the query coalesces it. read_node_columns
// fills this type and CollectionRow by field name, so the fields they share must keep the same
// names in both.
struct FolderRow {
  std::int32_t id = 0;
  std::string uuid, name;
  std::optional<std::int32_t> parent;
  std::optional<std::string> color;
  std::int64_t sort_order = 0;
};
struct CollectionRow {
  std::int32_t id = 0;
  std::string uuid, name;
  std::optional<std::int32_t> parent;
  std::optional<std::string> color, sort_key, sort_direction;
  std::int64_t sort_order = 0;
};
// folder_name is the last component of the library's root, and stays empty when no root path is
// stored or the root has no component below the drive or "/".
struct LibraryFacts {
  std::string uuid, display_name;
  std::optional<std::string> folder_name, fingerprint;
};
// A file is identified by both ids together: its row is looked up inside its own library, so
// file_id means nothing without library_id.
struct Member {
  std::int32_t library_id = 0;
  std::int32_t file_id = 0;
  std::int64_t position = 0;
};
struct FileRow {
  std::string file_name, relative_path;
  std::int64_t size_bytes = 0;
  std::optional<std::int64_t> sample_rate, channels, bit_depth, total_samples;
};

// folders holds all rows, selected or not, because a colour may be inherited from an ancestor that
// is not exported. members has entries for the selected collections only.
struct CoreRead {
  std::vector<FolderRow> folders;
  std::vector<CollectionRow> collections;
  std::unordered_map<std::int32_t, LibraryFacts> libraries;
  std::unordered_map<std::int32_t, std::vector<Member>> members;
};

using dbs::DbError;

// Null stays null, so that "no parent" is never confused with a parent whose id is 0.
std::optional<std::int32_t> low32(const std::optional<std::int64_t>& v) {
  if (!v) return std::nullopt;
  return static_cast<std::int32_t>(*v);
}

// Folders and collections are both selected as id, uuid, name, parent,
// colour, order in their first six columns.
template <class Row>
Result<Row, DbError> read_node_columns(dbs::Statement& st) {
  Row out;
  ORVANE_TRY_ASSIGN(auto id, st.get_i64(0));
  ORVANE_TRY_ASSIGN(auto uuid, st.get_text(1));
  ORVANE_TRY_ASSIGN(auto name, st.get_text(2));
  ORVANE_TRY_ASSIGN(auto parent, st.get_opt_i64(3));
  ORVANE_TRY_ASSIGN(auto color, st.get_opt_text(4));
  ORVANE_TRY_ASSIGN(auto order, st.get_i64(5));
  out.id = static_cast<std::int32_t>(id);
  out.uuid = std::move(uuid);
  out.name = std::move(name);
  out.parent = low32(parent);
  out.color = std::move(color);
  out.sort_order = order;
  return out;
}

// Runs all four queries inside one with_core call and gives up at the first error: without the
// core rows there is nothing to export, unlike a library that fails later on.
Result<CoreRead, DbError> read_core(dbs::Db& db, const std::set<std::int32_t>& selected_collections) {
  return dbs::db::with_core(db, [&](dbs::Connection& c) -> Result<CoreRead, DbError> {
    CoreRead out;
    ORVANE_TRY_ASSIGN(auto folders, c.prepare("SELECT id, COALESCE(uuid, ''), name, parent_folder_id, color, sort_order FROM list_folders ORDER BY sort_order, name"));
    for (;;) {
      ORVANE_TRY_ASSIGN(auto row, folders.step());
      if (!row) break;
      ORVANE_TRY_ASSIGN(auto f, read_node_columns<FolderRow>(folders));
      out.folders.push_back(std::move(f));
    }
    // An archived list is left out here even when its id was selected. Such an id then yields no
    // collection, and its members are not counted as skipped either.
    ORVANE_TRY_ASSIGN(auto cols, c.prepare("SELECT id, uuid, name, parent_folder_id, color, sort_order, sort_key, sort_direction FROM lists WHERE kind = 'collection' AND archived_at IS NULL ORDER BY sort_order, name"));
    for (;;) {
      ORVANE_TRY_ASSIGN(auto row, cols.step());
      if (!row) break;
      ORVANE_TRY_ASSIGN(auto r, read_node_columns<CollectionRow>(cols));
      ORVANE_TRY_ASSIGN(auto key, cols.get_opt_text(6));
      ORVANE_TRY_ASSIGN(auto direction, cols.get_opt_text(7));
      r.sort_key = std::move(key);
      r.sort_direction = std::move(direction);
      out.collections.push_back(std::move(r));
    }
    ORVANE_TRY_ASSIGN(auto libs, c.prepare("SELECT id, uuid, display_name, root_path, content_fingerprint FROM libraries"));
    for (;;) {
      ORVANE_TRY_ASSIGN(auto row, libs.step());
      if (!row) break;
      ORVANE_TRY_ASSIGN(auto id, libs.get_i64(0));
      ORVANE_TRY_ASSIGN(auto uuid, libs.get_text(1));
      ORVANE_TRY_ASSIGN(auto name, libs.get_text(2));
      ORVANE_TRY_ASSIGN(auto root, libs.get_opt_text(3));
      ORVANE_TRY_ASSIGN(auto fp, libs.get_opt_text(4));
      LibraryFacts facts{uuid, name, std::nullopt, fp};
      if (root) {
        auto current = dbs::resolve_library_root(db.root_resolver(), uuid, *root);
        // When the resolver gives no current root, the stored one is used. A trailing separator
        // leaves filename() empty, so parents are taken until a name appears: "/music/lib/"
        // becomes "/music/lib" and gives "lib". A bare "/" has no relative part, which ends the
        // loop and leaves folder_name unset.
        fs::path p(current.value_or(*root));
        while (p.has_relative_path() && !p.has_filename()) p = p.parent_path();
        if (p.has_relative_path() && !p.filename().empty()) facts.folder_name = dbs::path_to_display_string(p.filename());
      }
      out.libraries[static_cast<std::int32_t>(id)] = std::move(facts);
    }
    ORVANE_TRY_ASSIGN(auto items, c.prepare("SELECT library_id, file_id, position FROM list_items WHERE list_id = ?1 ORDER BY position, added_at, file_id"));
    for (const auto& col : out.collections) {
      if (!selected_collections.count(col.id)) continue;
      // One prepared statement serves all the collections, so it has to be reset after the
      // previous run before ?1 can take the next id.
      items.reset();
      if (auto b = items.bind(1, std::int64_t{col.id}); !b) return unexpected(DbError(b.error()));
      // Taking the reference creates the entry, so a selected collection without members gets an
      // empty list.
      auto& list = out.members[col.id];
      for (;;) {
        ORVANE_TRY_ASSIGN(auto row, items.step());
        if (!row) break;
        ORVANE_TRY_ASSIGN(auto lib, items.get_i64(0));
        ORVANE_TRY_ASSIGN(auto file, items.get_i64(1));
        ORVANE_TRY_ASSIGN(auto pos, items.get_i64(2));
        list.push_back({static_cast<std::int32_t>(lib), static_cast<std::int32_t>(file), pos});
      }
    }
    return out;
  });
}

using FileKey = std::pair<std::int32_t, std::int32_t>;

// The catalogue rows of one library's wanted files, in chunks of 500; all
// or nothing.
Result<std::vector<std::pair<std::int32_t, FileRow>>, DbError> read_files(dbs::Db& db, const std::string& uuid,
                                                                        const std::vector<std::int32_t>& ids) {
  return dbs::db::with_library(db, uuid, [&](dbs::Connection& c)
                                             -> Result<std::vector<std::pair<std::int32_t, FileRow>>, DbError> {
    std::vector<std::pair<std::int32_t, FileRow>> out;
    // With 1200 ids the rounds start at 0, 500 and 1000 and take 500, 500 and 200. No ids means no
    // query and an empty result. An id without a row is simply absent from the result; the caller
    // finds the gap by comparing sizes.
    for (std::size_t start = 0; start < ids.size(); start += 500) {
      std::size_t n = std::min<std::size_t>(500, ids.size() - start);
      std::string sql =
          "SELECT id, file_name, relative_path, size_bytes, sample_rate, channels, bit_depth, total_samples FROM files "
          "WHERE id IN (";
      for (std::size_t i = 0; i < n; ++i) sql += i ? ",?" : "?";
      sql += ")";
      ORVANE_TRY_ASSIGN(auto st, c.prepare(sql));
      // Parameters count from 1 while ids counts from 0: in the second round, parameter 1 receives
      // ids[500].
      for (std::size_t i = 0; i < n; ++i) {
        if (auto b = st.bind(static_cast<int>(i + 1), std::int64_t{ids[start + i]}); !b) return unexpected(DbError(b.error()));
      }
      for (;;) {
        ORVANE_TRY_ASSIGN(auto row, st.step());
        if (!row) break;
        FileRow f;
        ORVANE_TRY_ASSIGN(auto id, st.get_i64(0));
        ORVANE_TRY_ASSIGN(auto name, st.get_text(1));
        ORVANE_TRY_ASSIGN(auto rel, st.get_text(2));
        ORVANE_TRY_ASSIGN(auto size, st.get_i64(3));
        ORVANE_TRY_ASSIGN(auto sr, st.get_opt_i64(4));
        ORVANE_TRY_ASSIGN(auto ch, st.get_opt_i64(5));
        ORVANE_TRY_ASSIGN(auto bd, st.get_opt_i64(6));
        ORVANE_TRY_ASSIGN(auto ts, st.get_opt_i64(7));
        f.file_name = std::move(name);
        f.relative_path = std::move(rel);
        f.size_bytes = size;
        f.sample_rate = sr;
        f.channels = ch;
        f.bit_depth = bd;
        f.total_samples = ts;
        out.emplace_back(static_cast<std::int32_t>(id), std::move(f));
      }
    }
    return out;
  });
}

// Joins the rows into nested records. It keeps references to the core rows and to both selections,
// so these must outlive it, and build_export_tree must fill files and the lookup maps before
// folder or collection is called.
struct Builder {
  const CoreRead& core;
  const std::set<std::int32_t>& F;
  const std::set<std::int32_t>& C;
  std::map<FileKey, FileRow> files;
  std::unordered_map<std::int32_t, const FolderRow*> folders_by_id;
  std::map<std::optional<std::int32_t>, std::vector<const FolderRow*>> folder_children;
  std::map<std::optional<std::int32_t>, std::vector<const CollectionRow*>> collection_children;
  std::set<std::int32_t> written;  // folders already written: a cyclic chain stops here

  // The colour a record shows once cut off from its parents. Its own colour wins; otherwise the
  // nearest ancestor with a colour decides, and "transparent" there means none. With no colour on
  // the record or on parent 7, and "#f00" on 7's parent 3, the result is "#f00". The walk also
  // ends with none at an unknown parent, or at one already seen, which keeps a parent cycle from
  // looping forever.
  std::optional<std::string> effective_color(const std::optional<std::string>& own, std::optional<std::int32_t> parent) {
    if (own) return own;
    std::set<std::int32_t> seen;
    while (parent && seen.insert(*parent).second) {
      auto it = folders_by_id.find(*parent);
      if (it == folders_by_id.end()) return std::nullopt;
      if (it->second->color) {
        if (*it->second->color == "transparent") return std::nullopt;
        return it->second->color;
      }
      parent = it->second->parent;
    }
    return std::nullopt;
  }

  ColCollection collection(const CollectionRow& r) {
    ColCollection c{r.uuid, r.name, r.color, r.sort_order, r.sort_key, r.sort_direction, {}};
    auto members = core.members.find(r.id);
    if (members == core.members.end()) return c;
    for (const auto& m : members->second) {
      auto file = files.find({m.library_id, m.file_id});
      // No row was read for this member: its library is unregistered or unreadable, or the file is
      // gone from the catalogue. build_export_tree has already counted it as skipped.
      if (file == files.end()) continue;
      // at() finds its entry here, since files is filled only for libraries that are present in
      // core.libraries.
      const auto& lib = core.libraries.at(m.library_id);
      ColItem item;
      item.position = m.position;
      item.file_name = file->second.file_name;
      item.size_bytes = file->second.size_bytes;
      item.sample_rate = file->second.sample_rate;
      item.channels = file->second.channels;
      item.bit_depth = file->second.bit_depth;
      item.total_samples = file->second.total_samples;
      item.relative_path = file->second.relative_path;
      item.library_folder_name = lib.folder_name;
      item.library_display_name = lib.display_name;
      item.library_uuid = lib.uuid;
      item.library_content_fingerprint = lib.fingerprint;
      c.items.push_back(std::move(item));
    }
    return c;
  }

  // Recurses through the selected children. Nested records keep their own colour, even an absent
  // one, because the parent they would inherit from is written around them.
  ColFolder folder(const FolderRow& r) {
    written.insert(r.id);
    ColFolder f{r.uuid, r.name, r.color, r.sort_order, {}, {}};
    // operator[] may insert an empty list for a folder without children, also during the recursive
    // calls. That leaves this loop intact, as inserting into a std::map does not invalidate
    // references to its other elements.
    for (const FolderRow* child : folder_children[r.id]) {
      if (F.count(child->id) && !written.count(child->id)) f.folders.push_back(folder(*child));
    }
    for (const CollectionRow* child : collection_children[r.id]) {
      if (C.count(child->id)) f.collections.push_back(collection(*child));
    }
    return f;
  }

  // Written at the top level exactly when its parent folder is not written:
  // no parent, or a parent that is not selected. A selected parent always
  // writes its selected children itself, so nothing is written twice.
  bool top_level(std::optional<std::int32_t> parent) const { return !parent || !F.count(*parent); }
};

// Whole seconds since the epoch; a clock set before 1970 gives 0 and not a negative time.
std::int64_t system_now() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return std::max<std::int64_t>(s, 0);
}

}  // namespace

// The ids are taken as sets, so repeats and their order have no effect; the order of the output
// comes from the queries. Selecting a folder does not select its contents: each child has to be
// listed by its own id.
Result<ExportTree, DbError> build_export_tree(dbs::Db& db, const std::vector<std::int32_t>& folder_ids,
                                              const std::vector<std::int32_t>& collection_ids) {
  const std::set<std::int32_t> F(folder_ids.begin(), folder_ids.end());
  const std::set<std::int32_t> C(collection_ids.begin(), collection_ids.end());
  auto core = read_core(db, C);
  ORVANE_TRY(core);
  // Grouped by library to open each one once, and kept as sets so that a file listed in two
  // collections is read once and, if missing, counted once in skipped.
  std::map<std::int32_t, std::set<std::int32_t>> wanted;
  for (const auto& [id, list] : core->members) {
    for (const auto& m : list) wanted[m.library_id].insert(m.file_id);
  }
  Builder b{*core, F, C, {}, {}, {}, {}, {}};
  std::uint64_t skipped = 0;
  for (const auto& [library_id, ids] : wanted) {
    auto lib = core->libraries.find(library_id);
    if (lib == core->libraries.end()) {
      skipped += ids.size();
      logging::warn(kTarget, "ovcol export: 未登録ライブラリのメンバーを除外 library_id={} count={}", library_id, ids.size());
      continue;
    }
    auto rows = read_files(db, lib->second.uuid, std::vector<std::int32_t>(ids.begin(), ids.end()));
    if (!rows) {
      skipped += ids.size();
      logging::warn(kTarget, "ovcol export: meta.db が読めずメンバー情報を欠落 library_id={} count={} error={}", library_id,
                    ids.size(), rows.error().display());
      continue;
    }
    // The read succeeded but may have found fewer rows than asked for: 10 ids and 8 rows add 2.
    // The comparison comes first because the sizes are unsigned and a negative difference would
    // wrap.
    skipped += ids.size() > rows->size() ? ids.size() - rows->size() : 0;
    for (auto& [id, row] : *rows) b.files[{library_id, id}] = std::move(row);
  }
  // The rows arrive sorted by sort_order and name, and pushing them in that order gives siblings
  // the same order in the tree.
  for (const auto& f : core->folders) {
    b.folders_by_id[f.id] = &f;
    b.folder_children[f.parent].push_back(&f);
  }
  for (const auto& c : core->collections) b.collection_children[c.parent].push_back(&c);
  ExportTree out;
  for (const auto& f : core->folders) {
    if (!F.count(f.id) || !b.top_level(f.parent)) continue;
    ColFolder folder = b.folder(f);
    // Only top-level records get the inherited colour, since the ancestor that supplied it is not
    // in the file. A collection without a colour whose unselected folder is blue is thus written
    // as blue.
    folder.color = b.effective_color(f.color, f.parent);
    out.tree.folders.push_back(std::move(folder));
  }
  for (const auto& c : core->collections) {
    if (!C.count(c.id) || !b.top_level(c.parent)) continue;
    ColCollection col = b.collection(c);
    col.color = b.effective_color(c.color, c.parent);
    out.tree.collections.push_back(std::move(col));
  }
  // Held at the 32-bit maximum, so that a larger count does not wrap to a small one.
  out.skipped = static_cast<std::uint32_t>(std::min<std::uint64_t>(skipped, 0xFFFFFFFFu));
  return out;
}

// cancel and now_secs may be empty; without now_secs the system clock is used. cancel is asked
// before and after the tree is built, and not again once output has begun.
Result<CollectionExportSummary, LibraryIoError> run_collection_export(dbs::Db& db,
                                                                     const std::vector<std::int32_t>& folder_ids,
                                                                     const std::vector<std::int32_t>& collection_ids,
                                                                     const fs::path& destination,
                                                                     const std::function<bool()>& cancel,
                                                                     const std::function<std::int64_t()>& now_secs) {
  auto roots = dbs::load_library_roots(db);
  if (!roots) return unexpected(LibraryIoError(roots.error()));
  std::vector<fs::path> root_paths;
  for (const auto& r : *roots) {
    if (r.root_path) root_paths.emplace_back(*r.root_path);
  }
  // The guard is given the data folders and all known library roots, and the same guard goes to
  // each later step that prepares output.
  ExportGuard guard(export_data_folders(db), root_paths);
  if (auto ok = guard.check(destination); !ok) return unexpected(convert_export_path_error(ok.error()));
  if (cancel && cancel()) return unexpected(LibraryIoError::cancelled());
  auto built = build_export_tree(db, folder_ids, collection_ids);
  if (!built) return unexpected(LibraryIoError(built.error()));
  if (cancel && cancel()) return unexpected(LibraryIoError::cancelled());
  // Counted from the finished tree and not from the ids passed in, so the manifest agrees with
  // collections.json even when ids were unknown or members were skipped.
  ColCounts counts = count_export_tree(built->tree);
  // Refused before the destination folder is created, so an empty selection leaves nothing behind
  // on disk.
  if (counts.folders == 0 && counts.collections == 0) {
    return unexpected(LibraryIoError::message("エクスポートするコレクションを選択してください。"));
  }
  ColManifest manifest{kColSchemaVersion, now_secs ? now_secs() : system_now(), std::string(kSourceAppVersion),
                       counts.folders, counts.collections, counts.items};
  if (destination.has_parent_path()) {
    if (auto ok = ensure_export_folder(guard, destination.parent_path()); !ok) {
      return unexpected(convert_export_path_error(ok.error()));
    }
  }
  // Two outputs are set up: reserved from create_temp_output, and the sibling file that receives
  // the archive. From here on, a failure up to and including the write has to give back whatever
  // has been made so far.
  auto reserved = create_temp_output(guard, destination);
  if (!reserved) return unexpected(convert_export_path_error(reserved.error()));
  auto temp = create_unique_sibling(guard, destination);
  if (!temp) {
    discard_temp_output(*reserved);
    return unexpected(convert_export_path_error(temp.error()));
  }
  auto manifest_json = serialize_col_manifest(manifest);
  // The tree is serialized only if the manifest was. The default value used otherwise is never
  // looked at, because the test below checks the manifest first and reports its error.
  auto tree_json = manifest_json ? serialize_col_tree(built->tree) : Result<std::string, std::string>{};
  Result<void, LibraryIoError> written;
  if (!manifest_json || !tree_json) {
    written = unexpected(LibraryIoError::message(!manifest_json ? manifest_json.error() : tree_json.error()));
  } else {
    std::vector<ZipEntryInput> entries{{"manifest.json", std::move(*manifest_json), std::nullopt},
                                       {"collections.json", std::move(*tree_json), std::nullopt}};
    std::uint64_t processed = 0;
    written = write_zip_archive(*temp, entries, false, processed, nullptr, nullptr);
  }
  if (!written) {
    remove_temp_output(*temp);
    discard_temp_output(*reserved);
    return unexpected(written.error());
  }
  if (auto moved = persist_temp_output(*temp, *reserved); !moved) return unexpected(convert_export_path_error(moved.error()));
  std::error_code ec;
  // The archive is already in place, so failing to read its size does not fail the export; the
  // summary then reports 0 bytes.
  auto size = fs::file_size(destination, ec);
  return CollectionExportSummary{counts.folders, counts.collections, counts.items, ec ? 0 : size, built->skipped};
}

}  // namespace orvane::domain::transfer
