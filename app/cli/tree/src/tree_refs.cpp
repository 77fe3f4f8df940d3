// Resolving typed tree references.
#include "cli_tree/tree_refs.h"

#include <fmt/format.h>

#include <set>
#include <vector>

#include "base/result.h"
#include "cli_queries/tree_names.h"
#include "cli_tree/tree_reads.h"

namespace orvane::cli::tree {
namespace {

using infra::database::Connection;
using infra::database::DbError;
namespace db = infra::database::db;

// The prefix includes its colon. That keeps "library:" from matching a "library-set:" reference,
// and cutting prefix.size() characters leaves just the name or "#<id>".
struct KindInfo {
  RefKind kind;
  std::string_view prefix;
  Result<std::vector<queries::TreeItem>, CmdError> (*lookup)(Db&);  // every node of the kind
};

// No prefix here is the start of another, so the order of the rows does not affect matching. Tags
// and scratch are absent because resolve_tree_ref handles them itself.
constexpr KindInfo kKinds[] = {
    {RefKind::Collection, "collection:", queries::collection_lookup},
    {RefKind::ColFolder, "colfolder:", queries::collection_folder_lookup},
    {RefKind::LibFolder, "libfolder:", queries::library_folder_lookup},
    {RefKind::Library, "library:", queries::library_lookup},
    {RefKind::LibrarySet, "library-set:", queries::library_set_lookup},
};

// "#<digits>" from 1 to 4294967295, or none.
std::optional<std::uint32_t> parse_id(std::string_view text) {
  // Eleven characters are "#" and ten digits, at most 9999999999, so the 64-bit sum below cannot
  // overflow. The range check at the end then refuses "#0" and "#4294967296"; "#007" is read as 7.
  if (text.size() < 2 || text.front() != '#' || text.size() > 11) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (n == 0 || n > 4294967295ULL) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

// One tag held in memory. uuid is empty when the column is NULL, and parent is empty for a tag
// treated as top level.
struct TagRow {
  std::uint32_t id;
  std::string uuid;
  std::string name;
  std::optional<std::uint32_t> parent;
};

// Reads the whole table at once, so that matching a path and building one need no further queries.
Result<std::vector<TagRow>, CmdError> read_tags(Db& database) {
  auto rows = db::with_core(database, [&](Connection& c) -> Result<std::vector<TagRow>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT id, COALESCE(uuid, ''), name, parent_id FROM tags"));
    std::vector<TagRow> out;
    for (;;) {
      ORVANE_TRY_ASSIGN(bool more, stmt.step());
      if (!more) break;
      TagRow row;
      ORVANE_TRY_ASSIGN(row.id, stmt.get_u32(0));
      ORVANE_TRY_ASSIGN(row.uuid, stmt.get_text(1));
      ORVANE_TRY_ASSIGN(row.name, stmt.get_text(2));
      ORVANE_TRY_ASSIGN(auto parent, stmt.get_opt_i64(3));
      // A NULL, zero, negative or oversized parent_id leaves parent empty, which makes the tag
      // count as top level in both the path search and tag_path.
      if (parent && *parent > 0 && *parent <= 4294967295LL) row.parent = static_cast<std::uint32_t>(*parent);
      out.push_back(std::move(row));
    }
    return out;
  });
  if (!rows) return unexpected(tree_change_error(rows.error()));
  return std::move(*rows);
}

// The pointer refers into the given vector, so it is valid only while that vector lives and is not
// changed.
const TagRow* tag_by_id(const std::vector<TagRow>& tags, std::uint32_t id) {
  for (const auto& t : tags)
    if (t.id == id) return &t;
  return nullptr;
}

// Parents first; a stored loop ends the walk.
std::string tag_path(const std::vector<TagRow>& tags, std::uint32_t id) {
  std::vector<std::string> names;
  std::set<std::uint32_t> seen;
  std::optional<std::uint32_t> current = id;
  // insert reports false for an id already visited. With 5 under 7 and 7 under 5, a walk from 5
  // collects two names and stops. A parent id without a row also ends the walk, and the path then
  // starts at the last ancestor found.
  while (current && seen.insert(*current).second) {
    const TagRow* row = tag_by_id(tags, *current);
    if (!row) break;
    names.push_back(row->name);
    current = row->parent;
  }
  std::string path;
  // The names were collected from the tag upwards, so they are joined in reverse: "Kick", "Drums"
  // becomes "Drums/Kick".
  for (auto it = names.rbegin(); it != names.rend(); ++it) path += (path.empty() ? "" : "/") + *it;
  return path;
}

// Expects text to start with "tag:", since the first four characters are cut off unchecked. The
// reference returned carries the names as stored, not as typed.
Result<TreeNodeRef, CmdError> resolve_tag(Db& database, const std::string& text) {
  auto tags = read_tags(database);
  ORVANE_TRY(tags);
  const std::string_view rest = std::string_view(text).substr(4);
  // A leading "#" settles on the id form. "tag:#x" is therefore a bad argument and is never tried
  // as a name.
  if (!rest.empty() && rest.front() == '#') {
    auto id = parse_id(rest);
    if (!id) return unexpected(bad_args_error("tag:#<id> must be a positive integer: " + text));
    const TagRow* row = tag_by_id(*tags, *id);
    // A tag without a uuid is reported like a missing one, so a resolved tag reference has a
    // non-empty uuid.
    if (!row || row->uuid.empty()) return unexpected(queries::missing_id_error("tag", *id));
    return TreeNodeRef{RefKind::Tag, row->id, row->uuid, row->name, tag_path(*tags, row->id), false};
  }
  // Each name of the path among the children of the one before it.
  std::optional<std::uint32_t> parent;
  // For "tag:Drums/Kick" the first round looks for "Drums" with parent empty, which equals the
  // empty parent of top-level tags. Its id then becomes the parent for "Kick". If several siblings
  // share a key, the first one read is taken.
  const TagRow* found = nullptr;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = rest.find('/', start);
    const std::string key = name_key(rest.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    found = nullptr;
    // A segment with an empty key matches nothing, so it ends in notFound instead of being
    // skipped.
    if (!key.empty())
      for (const auto& t : *tags)
        if (t.parent == parent && name_key(t.name) == key) {
          found = &t;
          break;
        }
    if (!found) return unexpected(CmdError::make("notFound", "no tag at: " + text));
    if (slash == std::string_view::npos) break;
    parent = found->id;
    start = slash + 1;
  }
  if (found->uuid.empty()) return unexpected(CmdError::make("notFound", "no tag at: " + text));
  return TreeNodeRef{RefKind::Tag, found->id, found->uuid, found->name, tag_path(*tags, found->id), false};
}

// A named item of one tree, by "#<id>" or by its name, which may carry its
// enclosing folders ("Ep01/Kick"); the queries' name rules decide.
Result<TreeNodeRef, CmdError> resolve_item(Db& database, const KindInfo& info, const std::string& text) {
  const std::string rest = text.substr(info.prefix.size());
  auto id = parse_id(rest);
  // As with tags, a leading "#" must be followed by a valid id and does not fall back to a name
  // search. This and the next check come before the lookup, so malformed input is refused without
  // reading the database.
  if (!rest.empty() && rest.front() == '#' && !id)
    return unexpected(bad_args_error(std::string(info.prefix) + "#<id> must be a positive integer: " + text));
  if (!id && name_key(rest).empty())
    return unexpected(bad_args_error(std::string(info.prefix) + " needs a name or #<id>: " + text));
  Result<std::vector<queries::TreeItem>, CmdError> items = info.lookup(database);
  // The lookup's message is passed on as the reason because tree_read_error examines that text for
  // a damaged or busy database.
  if (!items) return unexpected(tree_read_error(items.error().message));
  queries::NameOrId target;
  if (id) target.value = std::int64_t{*id};
  else target.value = rest;
  auto found = queries::resolve_tree_name(*items, target, kind_word(info.kind));
  ORVANE_TRY(found);
  // The id is tested before it is cast to unsigned. Zero is refused too: it is the id of a scratch
  // reference, and name_clashes_except reads it as no id.
  if (found->id <= 0) return unexpected(tree_read_error("a tree item without a valid id"));
  TreeNodeRef out;
  out.kind = info.kind;
  out.id = static_cast<std::uint32_t>(found->id);
  out.uuid = found->uuid;
  out.name = found->name;
  for (const auto& part : found->path) out.path += (out.path.empty() ? "" : "/") + part;
  out.smart = found->smart;
  return out;
}

}  // namespace

// The word shown to users, matching the reference prefixes without their colon. The switch has no
// default label, so compilers can warn when an enumerator is added; the final return covers a
// value outside the enumeration.
std::string_view kind_word(RefKind kind) {
  switch (kind) {
    case RefKind::Collection: return "collection";
    case RefKind::ColFolder: return "colfolder";
    case RefKind::LibFolder: return "libfolder";
    case RefKind::Library: return "library";
    case RefKind::LibrarySet: return "library-set";
    case RefKind::Tag: return "tag";
    case RefKind::Scratch: return "scratch";
  }
  return "scratch";
}

// The spelling used for table lookups, which differs from kind_word for folders and sets:
// ColFolder is "colfolder" there and "collection_folder" here. node_id_by_uuid tests for
// "library_set" with an underscore, so the two functions are not interchangeable.
std::string_view node_kind_of(RefKind kind) {
  switch (kind) {
    case RefKind::Collection: return "collection";
    case RefKind::ColFolder: return "collection_folder";
    case RefKind::LibFolder: return "organizing_folder";
    case RefKind::Library: return "library";
    case RefKind::LibrarySet: return "library_set";
    case RefKind::Tag: return "tag";
    case RefKind::Scratch: return "scratch";
  }
  return "scratch";
}

// Surrounding space is trimmed first, then the prefix selects the resolver; prefixes are matched
// with case. dir:, home: and result: are recognised only to give a more precise error than the
// general one at the end.
Result<TreeNodeRef, CmdError> resolve_tree_ref(Db& database, std::string_view reference) {
  const std::string text = trim_unicode(reference);
  const std::string_view t = text;
  if (t.starts_with("tag:")) return resolve_tag(database, text);
  for (const auto& info : kKinds)
    if (t.starts_with(info.prefix)) return resolve_item(database, info, text);
  if (t.starts_with("dir:")) return unexpected(library_subfolder_error(text));
  // This needs the exact text, so "scratch:x" falls through to the general error. The reference
  // has id 0 and no uuid, so callers must look at its kind before using either.
  if (t == "scratch:") return TreeNodeRef{RefKind::Scratch, 0, "", "", "", false};
  if (t.starts_with("home:")) return unexpected(bad_args_error("home: is the app's search scope, not an item of the tree"));
  if (t.starts_with("result:")) return unexpected(bad_args_error(text + " is a set of sounds, not an item of the tree"));
  return unexpected(bad_args_error("expected a reference like collection:<name>, got: " + text)
                        .with_hint("a reference starts with collection:, colfolder:, libfolder:, library:, library-set:, tag: or scratch:"));
}

// what names the argument in the error text, such as "--parent". Only the two folder kinds pass;
// other references resolve first and are then refused as wrongKind, so a missing item is reported
// as missing.
Result<FolderRef, CmdError> resolve_folder_ref(Db& database, std::string_view reference, std::string_view what) {
  auto node = resolve_tree_ref(database, reference);
  ORVANE_TRY(node);
  if (node->kind != RefKind::ColFolder && node->kind != RefKind::LibFolder)
    return unexpected(CmdError::make("wrongKind", std::string(what) +
                                                      " takes a folder (colfolder:\u2026 in the collection tree, libfolder:\u2026 in "
                                                      "the library tree), got a " +
                                                      std::string(kind_word(node->kind)) + " reference"));
  // Both functions return a static object, so the pointer stays valid after this call and can be
  // compared by address.
  const TreeSpec* tree = node->kind == RefKind::ColFolder ? &collection_tree() : &library_tree();
  return FolderRef{tree, node->id, node->uuid, node->name};
}

Result<FolderRef, CmdError> resolve_parent_folder_same_tree(Db& database, std::string_view reference, const TreeSpec& tree) {
  auto folder = resolve_folder_ref(database, reference, "--parent");
  if (!folder) return folder;
  // Trees are compared by address. The argument must be the object from collection_tree() or
  // library_tree(); a copy with equal fields would be refused.
  if (folder->tree != &tree)
    return unexpected(bad_args_error("--parent must be a folder of the same tree (" + std::string(tree.prefix) + ":\u2026), got " +
                                     std::string(folder->tree->prefix) + ":\u2026"));
  return folder;
}

Result<TreeNodeRef, CmdError> resolve_parent_tag(Db& database, std::string_view reference) {
  auto node = resolve_tree_ref(database, reference);
  if (!node) return node;
  if (node->kind != RefKind::Tag)
    return unexpected(wrong_kind_error("--parent", "a tag (tag:<path> or tag:#<id>)", kind_word(node->kind)));
  return node;
}

}  // namespace orvane::cli::tree
