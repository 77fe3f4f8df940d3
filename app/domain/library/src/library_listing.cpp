// The library list and the folder tree of one library.
#include "domain_library/library_listing.h"

#include <algorithm>
#include <map>

#include "database/damage.h"
#include "database/db.h"
#include "database/libraries.h"

namespace orvane::domain::library {
namespace {

namespace dbs = infra::database;

// What is wrong with a damaged catalogue as data: the file, the kind of
// damage (the id the window's catalogue words it by) and the values it names,
// so the window words it in its own language, not the log's.
json::Json damage_json(const dbs::OtherError& error) {
  // Needs error.damage to be set, as it is dereferenced unchecked; list_libraries tests it before
  // calling.
  const dbs::DamageWording wording = dbs::damage_wording(*error.damage);
  json::Json out = json::Json::object();
  out["file"] = error.damaged_file;
  out["kind"] = std::string(wording.id);
  out["values"] = wording.values;
  return out;
}
using dbs::Connection;
using dbs::DbError;

// A folder while the tree is being built; std::map keeps children in byte order.
struct Building {
  // Files directly in this folder; convert adds up those in subfolders.
  std::uint64_t files = 0;
  std::map<std::string, Building> children;
};

// Holds a count at the 32-bit maximum instead of letting it wrap to a small number.
std::uint32_t held(std::uint64_t n) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, UINT32_MAX)); }

// Appends one node per folder to out, depth first, and returns the number of files under this
// level. With a/y.wav and a/b/x.wav, b gets 1 and 1, while a gets 1 direct and 2 deep.
std::uint64_t convert(const std::map<std::string, Building>& from, const std::string& prefix,
                      std::vector<FolderNode>& out) {
  std::uint64_t all = 0;
  for (const auto& [name, b] : from) {
    FolderNode node;
    node.name = name;
    // Paths have no leading slash: the top level passes an empty prefix.
    node.path = prefix.empty() ? name : prefix + "/" + name;
    // Summed in 64 bits and held to 32 only when stored, so a capped child does not distort its
    // parent's total. The recursion fills node.children, so it has to run before the node is moved
    // into out.
    std::uint64_t deep = b.files + convert(b.children, node.path, node.children);
    node.file_count = held(b.files);
    node.deep_file_count = held(deep);
    all += deep;
    out.push_back(std::move(node));
  }
  return all;
}

// These ids go out in the "kind" field of the library list, so changing one changes what the
// reader has to match. A value outside the enum falls through to "folder".
std::string_view hold_kind_name(infra::watch::HoldKind kind) {
  using K = infra::watch::HoldKind;
  switch (kind) {
    case K::DiskFull: return "disk-full";
    case K::Storage: return "storage";
    case K::Catalogue: return "catalogue";
    case K::DataFile: return "data-file";
    case K::Removal: return "removal";
    case K::Folder: return "folder";
  }
  return "folder";
}

// What the library's syncing waits for: the kind the window words in the
// user's language, the watcher's own text for any kind it does not know.
json::Json sync_hold_json(const infra::watch::HeldLibraries::Details& held, std::uint32_t id) {
  auto it = held.find(id);
  // Null means that nothing holds this library's syncing.
  if (it == held.end()) return json::Json(nullptr);
  const auto& hold = it->second;
  json::Json dto = json::Json::object();
  dto["kind"] = hold_kind_name(hold.kind);
  dto["reason"] = hold.reason;
  // The counts are added for a removal hold only, and the file for a data-file hold only; a reader
  // should look at "kind" before expecting them.
  if (hold.kind == infra::watch::HoldKind::Removal) {
    dto["missing"] = hold.removal.missing;
    dto["rows"] = hold.removal.rows;
  }
  if (hold.kind == infra::watch::HoldKind::DataFile) dto["file"] = hold.file;
  return dto;
}

}  // namespace

// Opened libraries come first, then those whose catalogue could not be opened, in one array;
// sortOrder is passed on as a field and no sorting is done here. An error is returned only if the
// list itself cannot be loaded.
Result<json::Json, std::string> list_libraries(dbs::Db& db,
                                               const std::function<bool(std::uint32_t)>& root_missing,
                                               const infra::watch::HeldLibraries::Details& held) {
  auto list = dbs::load_library_list(db);
  if (!list) return unexpected(list.error().display());
  json::Json out = json::Json::array();
  for (const auto& e : list->entries) {
    json::Json dto = json::Json::object();
    dto["id"] = e.id;
    dto["name"] = e.display_name;
    dto["rootPath"] = e.root_path;
    dto["displayPath"] = e.display_path;
    dto["sourceState"] = e.source_state;
    dto["fileCount"] = e.file_count;
    dto["parentFolderId"] = e.parent_folder_id ? json::Json(*e.parent_folder_id) : json::Json(nullptr);
    dto["sortOrder"] = e.sort_order;
    dto["color"] = e.color ? json::Json(*e.color) : json::Json(nullptr);
    dto["watchEnabled"] = e.watch_enabled;
    dto["watchOffByProgram"] = e.watch_off_by_program;
    // Calling an empty std::function throws, so without a callback the root counts as present.
    dto["rootMissing"] = root_missing ? root_missing(e.id) : false;
    dto["syncHeld"] = sync_hold_json(held, e.id);
    out.push_back(std::move(dto));
  }
  // A library whose catalogue cannot be opened now (a full or failing disk, a
  // damaged file) stays in the panel, marked unavailable with the reason; a
  // damaged one says so and where, as it will not come back by itself.
  for (const auto& u : list->unavailable) {
    // Carries the same keys as an opened entry, so a reader can treat both alike; the presence of
    // "unavailable" tells them apart. State, file count and colour are fixed values here.
    json::Json dto = json::Json::object();
    dto["id"] = u.id;
    dto["name"] = u.display_name;
    dto["rootPath"] = u.root_path;
    dto["displayPath"] = u.display_path;
    dto["sourceState"] = "attached";
    dto["fileCount"] = 0;
    dto["parentFolderId"] = u.parent_folder_id ? json::Json(*u.parent_folder_id) : json::Json(nullptr);
    dto["sortOrder"] = u.sort_order;
    dto["color"] = nullptr;
    dto["watchEnabled"] = u.watch_enabled;
    dto["watchOffByProgram"] = u.watch_off_by_program;
    dto["rootMissing"] = root_missing ? root_missing(u.id) : false;
    // Damage is tested first, then a full disk, then the general text. The damage text is a fixed
    // prefix followed by the detail.
    if (auto damaged = dbs::damaged_catalogue_detail(u.error)) {
      dto["unavailable"] = std::string(kLibraryDamaged) + *damaged;
      // Structured damage is added only when the error holds it, so "unavailable" can appear
      // without "unavailableDamage".
      if (const auto* other = u.error.other(); other && other->damage) dto["unavailableDamage"] = damage_json(*other);
    } else
      dto["unavailable"] = std::string(u.error.is_disk_full() ? kLibraryUnavailableDiskFull : kLibraryUnavailable);
    dto["syncHeld"] = sync_hold_json(held, u.id);
    out.push_back(std::move(dto));
  }
  return out;
}

// Builds nested maps from the paths, then turns them into nodes with convert. Folders are known
// only through the files in them, so an empty folder does not appear, and files in the root are
// not counted anywhere.
std::vector<FolderNode> build_folder_tree(const std::vector<std::string>& relative_paths) {
  std::map<std::string, Building> top;
  for (const auto& path : relative_paths) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Empty parts are dropped, so "drums//kick.wav" gives drums and kick.wav. At the end of the
    // text find returns npos, min brings it back to the size, and start moves past it, which ends
    // the loop.
    while (start <= path.size()) {
      std::size_t end = std::min(path.find('/', start), path.size());
      if (end > start) parts.emplace_back(path.data() + start, end - start);
      start = end + 1;
    }
    if (parts.size() < 2) continue;  // a file in the root
    auto* level = &top;
    Building* folder = nullptr;
    // Stops before the last part, which is the file name.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      // Creates the folder on first sight. Adding to a std::map does not move its other elements,
      // so the pointers stay valid while walking down.
      folder = &(*level)[std::string(parts[i])];
      level = &folder->children;
    }
    // There are at least two parts here, so the loop ran and folder is set. Only the innermost
    // folder is counted; its parents get their share in convert.
    ++folder->files;
  }
  std::vector<FolderNode> out;
  convert(top, "", out);
  return out;
}

// Calls both callbacks with the node's full path, not its name, and recurses with the same
// callbacks. A missing callback and a callback with no answer both give null.
json::Json folder_tree_json(
    const std::vector<FolderNode>& nodes,
    const std::function<std::optional<std::uint32_t>(const std::string&)>& dir_id,
    const std::function<std::optional<std::string>(const std::string&)>& color) {
  json::Json out = json::Json::array();
  for (const auto& n : nodes) {
    json::Json dto = json::Json::object();
    dto["path"] = n.path;
    dto["name"] = n.name;
    auto id = dir_id ? dir_id(n.path) : std::nullopt;
    dto["dirId"] = id ? json::Json(*id) : json::Json(nullptr);
    dto["fileCount"] = n.file_count;
    dto["deepFileCount"] = n.deep_file_count;
    auto c = color ? color(n.path) : std::nullopt;
    dto["color"] = c ? json::Json(*c) : json::Json(nullptr);
    dto["children"] = folder_tree_json(n.children, dir_id, color);
    out.push_back(std::move(dto));
  }
  return out;
}

// Reads paths and colours in one visit to the library's database and fills out from inside the
// callback; after a failure the partly filled result is dropped and the error text returned.
Result<LibraryFolders, std::string> load_library_folders(dbs::Db& db, std::uint32_t library_id) {
  auto uuid = dbs::require_library_uuid(db, library_id);
  if (!uuid) {
    // An unknown id gets its own text, so it is not mistaken for a database failure.
    if (uuid.error().not_found()) return unexpected("library id " + std::to_string(library_id) + " not found");
    return unexpected(uuid.error().display());
  }
  LibraryFolders out;
  auto read = dbs::db::with_library(db, *uuid, [&](Connection& c) -> Result<void, DbError> {
    std::vector<std::string> paths;
    auto files = c.prepare("SELECT relative_path FROM lib.files");
    if (!files) return unexpected(DbError(files.error()));
    for (;;) {
      auto more = files->step();
      // A step has three outcomes: an error, false at the end of the rows, or true with a row to
      // read. An error must not pass for the end, or a partial tree would look complete.
      if (!more) return unexpected(DbError(more.error()));
      if (!*more) break;
      auto text = files->get_text(0);
      if (!text) return unexpected(DbError(text.error()));
      paths.push_back(std::move(*text));
    }
    out.tree = build_folder_tree(paths);
    // Colours are returned as stored, including those for folders that have no node in the tree.
    auto colors = c.prepare("SELECT path, color FROM lib.dir_colors");
    if (!colors) return unexpected(DbError(colors.error()));
    for (;;) {
      auto more = colors->step();
      if (!more) return unexpected(DbError(more.error()));
      if (!*more) break;
      auto path = colors->get_text(0);
      auto color = colors->get_text(1);
      if (!path || !color) return unexpected(DbError(!path ? path.error() : color.error()));
      out.colors.emplace_back(std::move(*path), std::move(*color));
    }
    return {};
  });
  if (!read) return unexpected(read.error().display());
  return out;
}

}  // namespace orvane::domain::library
