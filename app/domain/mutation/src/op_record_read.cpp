// Reading journal records back: object form in any key order (unknown keys
// skipped) or array form, every value checked for type and range, and the
// record taken whole or refused.
#include <fmt/format.h>

#include <array>
#include <initializer_list>

#include "base/strict_json.h"
#include "domain_mutation/op_record.h"

namespace orvane::domain::mutation {

using Json = orvane::json::Json;

namespace {

struct Field {
  const char* name;
  bool required;
};

constexpr std::array<std::string_view, 14> kAlternatives = {
    "TagChanges", "Ratings",  "CollectionAdd", "CollectionRemove", "SmartQueryUpdate",
    "WatchSet",   "NodeDelete", "NodeMove",    "NodeRename",       "NodeCreate",
    "ItemOrder",  "ChildrenOrder", "SiblingOrder", "LibrarySet"};

// Keeps the first failure; later reads return defaults and are ignored.
class Reader {
 public:
  std::string error;

  bool failed() const { return !error.empty(); }
  void fail(std::string message) {
    if (error.empty()) error = std::move(message);
  }

  // The values of a record's fields, by position in `specs` (nullptr: absent).
  // `droppable_tail`: trailing fields the array form may leave off.
  std::vector<const Json*> fields(const Json& v, std::string_view what, std::initializer_list<Field> specs,
                                  std::size_t droppable_tail = 0) {
    std::vector<Field> list(specs);
    std::vector<const Json*> slots(list.size(), nullptr);
    if (v.is_object()) {
      for (auto it = v.begin(); it != v.end(); ++it) {
        for (std::size_t i = 0; i < list.size(); ++i) {
          if (it.key() == list[i].name) slots[i] = &it.value();
        }
      }
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].required && !slots[i]) fail(fmt::format("missing field `{}` in {}", list[i].name, what));
      }
    } else if (v.is_array()) {
      const std::size_t n = v.size();
      if (n != list.size() && !(droppable_tail > 0 && n + droppable_tail == list.size())) {
        fail(fmt::format("{} with {} elements", what, n));
        return slots;
      }
      for (std::size_t i = 0; i < n; ++i) slots[i] = &v[i];
    } else {
      fail(fmt::format("invalid type: expected {}", what));
    }
    return slots;
  }

  std::string text(const Json* v, std::string_view name) {
    if (v && v->is_string()) return v->get<std::string>();
    fail(fmt::format("`{}`: expected a string", name));
    return {};
  }
  std::optional<std::string> optional_text(const Json* v, std::string_view name) {
    if (!v || v->is_null()) return std::nullopt;
    return text(v, name);
  }
  std::int64_t s64(const Json* v, std::string_view name) {
    if (v) {
      auto n = json::as_i64(*v);
      if (n) return *n;
    }
    fail(fmt::format("`{}`: expected a signed 64-bit integer", name));
    return 0;
  }
  std::uint32_t u32(const Json* v, std::string_view name) {
    if (v) {
      auto n = json::as_u32(*v);
      if (n) return *n;
    }
    fail(fmt::format("`{}`: expected an unsigned 32-bit integer", name));
    return 0;
  }
  std::uint8_t u8(const Json* v, std::string_view name) {
    if (v) {
      auto n = json::as_u64(*v);
      if (n && *n <= 255) return static_cast<std::uint8_t>(*n);
    }
    fail(fmt::format("`{}`: expected an unsigned 8-bit integer", name));
    return 0;
  }
  bool boolean(const Json* v, std::string_view name) {
    if (v && v->is_boolean()) return v->get<bool>();
    fail(fmt::format("`{}`: expected a boolean", name));
    return false;
  }
  // Elements of an array field, each read by `read`.
  template <typename T, typename F>
  std::vector<T> list(const Json* v, std::string_view name, F read) {
    std::vector<T> out;
    if (!v || !v->is_array()) {
      fail(fmt::format("`{}`: expected a sequence", name));
      return out;
    }
    out.reserve(v->size());
    for (const Json& e : *v) {
      out.push_back(read(e));
      if (failed()) break;
    }
    return out;
  }
  std::vector<std::string> texts(const Json* v, std::string_view name) {
    return list<std::string>(v, name, [&](const Json& e) { return text(&e, name); });
  }
  // A fixed-size inner array ("a tuple of size n").
  const Json* tuple(const Json& e, std::size_t size) {
    if (e.is_array() && e.size() == size) return &e;
    fail(fmt::format("invalid length, expected a tuple of size {}", size));
    return nullptr;
  }
};

TagChange read_tag_change(Reader& r, const Json& v) {
  auto f = r.fields(v, "struct TagChange",
                    {{"library_id", true}, {"file_id", true}, {"tag_id", true}, {"attached", true},
                     {"tag_uuid", false}},
                    1);
  TagChange c;
  c.library_id = static_cast<std::int32_t>(r.u32(f[0], "library_id"));
  c.file_id = r.s64(f[1], "file_id");
  c.tag_id = static_cast<std::int32_t>(r.u32(f[2], "tag_id"));
  c.attached = r.boolean(f[3], "attached");
  c.tag_uuid = r.optional_text(f[4], "tag_uuid");
  return c;
}

RatingChange read_rating_change(Reader& r, const Json& v) {
  auto f = r.fields(v, "struct RatingChange", {{"library_id", true}, {"file_id", true}, {"old", true}, {"new", true}});
  return {r.u32(f[0], "library_id"), r.s64(f[1], "file_id"), r.u8(f[2], "old"), r.u8(f[3], "new")};
}

CollectionItemSnapshot read_item(Reader& r, const Json& v) {
  auto f = r.fields(v, "struct CollectionItemSnapshot",
                    {{"library_id", true}, {"file_id", true}, {"position", true}, {"added_at", true}});
  return {r.u32(f[0], "library_id"), r.s64(f[1], "file_id"), r.s64(f[2], "position"), r.s64(f[3], "added_at")};
}

std::vector<RenamedChild> read_renamed(Reader& r, const Json* v) {
  if (!v || v->is_null()) return {};
  return r.list<RenamedChild>(v, "renamed", [&](const Json& e) {
    const Json* t = r.tuple(e, 3);
    if (!t) return RenamedChild{};
    return RenamedChild{r.text(&(*t)[0], "renamed"), r.text(&(*t)[1], "renamed"), r.text(&(*t)[2], "renamed")};
  });
}

FolderRow read_folder_row(Reader& r, const Json& v) {
  auto f = r.fields(v, "struct FolderTombstone",
                    {{"uuid", true}, {"name", true}, {"color", false}, {"parent_folder_uuid", false},
                     {"sort_order", true}, {"created_at", true}});
  return {r.text(f[0], "uuid"), r.text(f[1], "name"), r.optional_text(f[2], "color"),
          r.optional_text(f[3], "parent_folder_uuid"), r.s64(f[4], "sort_order"), r.s64(f[5], "created_at")};
}

// A member of a tree node and the key it is stored under.
template <class Node, class Value>
struct NodeKey {
  Value Node::*member;
  const char* key;
};

// Organizing folders and tags are stored alike: uuid, name, colour, parent,
// order, creation time, child uuids, one list of their own, renamed children.
// Reads the shared head (fields 0-6) and leaves the rest to the caller.
template <class Node>
std::vector<const Json*> read_tree_node(Reader& r, const Json& rest, std::string_view what, Node& n,
                                        NodeKey<Node, std::optional<std::string>> parent,
                                        NodeKey<Node, std::vector<std::string>> children,
                                        const char* own_list) {
  auto f = r.fields(rest, what,
                    {{"uuid", true}, {"name", true}, {"color", false}, {parent.key, false},
                     {"sort_order", true}, {"created_at", true}, {children.key, true},
                     {own_list, true}, {"renamed", false}},
                    1);
  n.uuid = r.text(f[0], "uuid");
  n.name = r.text(f[1], "name");
  n.color = r.optional_text(f[2], "color");
  n.*parent.member = r.optional_text(f[3], parent.key);
  n.sort_order = r.s64(f[4], "sort_order");
  n.created_at = r.s64(f[5], "created_at");
  n.*children.member = r.texts(f[6], children.key);
  return f;
}

// A folder's or tag's id at deletion: only the object form carries it, and
// a tombstone written before it was kept has none.
std::optional<std::int64_t> kept_id(Reader& r, const Json& rest) {
  if (!rest.is_object()) return std::nullopt;
  auto id = rest.find("id");
  if (id == rest.end() || id->is_null()) return std::nullopt;
  return r.s64(&*id, "id");
}

NodeTombstone read_tombstone(Reader& r, const Json& v) {
  // The array form starts with the type; the object form may hold it anywhere.
  std::string type;
  Json rest;
  if (v.is_object()) {
    if (!v.contains("type")) {
      r.fail("missing field `type` in NodeTombstone");
      return TagTombstone{};
    }
    type = r.text(&v["type"], "type");
    rest = v;
  } else if (v.is_array() && !v.empty()) {
    type = r.text(&v[0], "type");
    rest = Json(v.begin() + 1, v.end());
  } else {
    r.fail("invalid type: expected NodeTombstone");
    return TagTombstone{};
  }
  if (type == "collection") {
    auto f = r.fields(rest, "struct CollectionTombstone",
                      {{"uuid", true}, {"kind", true}, {"name", true}, {"color", false},
                       {"parent_folder_uuid", false}, {"sort_order", true}, {"sort_key", false},
                       {"sort_direction", false}, {"query", false}, {"created_at", true},
                       {"updated_at", true}, {"locked", true}, {"items", true}, {"id", false}},
                      1);
    CollectionTombstone c;
    c.uuid = r.text(f[0], "uuid");
    c.kind = r.text(f[1], "kind");
    c.name = r.text(f[2], "name");
    c.color = r.optional_text(f[3], "color");
    c.parent_folder_uuid = r.optional_text(f[4], "parent_folder_uuid");
    c.sort_order = r.s64(f[5], "sort_order");
    c.sort_key = r.optional_text(f[6], "sort_key");
    c.sort_direction = r.optional_text(f[7], "sort_direction");
    c.query = r.optional_text(f[8], "query");
    c.created_at = r.s64(f[9], "created_at");
    c.updated_at = r.s64(f[10], "updated_at");
    c.locked = r.boolean(f[11], "locked");
    c.items = r.list<CollectionItemSnapshot>(f[12], "items", [&](const Json& e) { return read_item(r, e); });
    if (f[13] && !f[13]->is_null()) c.id = r.s64(f[13], "id");
    return c;
  }
  if (type == "collectionFolder") {
    auto f = r.fields(rest, "struct CollectionFolderTombstone",
                      {{"folder", true}, {"child_folder_uuids", true}, {"child_collection_uuids", true},
                       {"renamed", false}},
                      1);
    CollectionFolderTombstone c;
    if (f[0]) c.folder = read_folder_row(r, *f[0]);
    c.child_folder_uuids = r.texts(f[1], "child_folder_uuids");
    c.child_collection_uuids = r.texts(f[2], "child_collection_uuids");
    c.renamed = read_renamed(r, f[3]);
    c.id = kept_id(r, rest);
    return c;
  }
  if (type == "organizingFolder") {
    OrganizingFolderTombstone o;
    auto f = read_tree_node(r, rest, "struct OrganizingFolderTombstone", o,
                            {&OrganizingFolderTombstone::parent_folder_uuid, "parent_folder_uuid"},
                            {&OrganizingFolderTombstone::child_folder_uuids, "child_folder_uuids"},
                            "child_library_uuids");
    o.child_library_uuids = r.texts(f[7], "child_library_uuids");
    o.renamed = read_renamed(r, f[8]);
    o.id = kept_id(r, rest);
    return o;
  }
  if (type == "tag") {
    TagTombstone t;
    auto f = read_tree_node(r, rest, "struct TagTombstone", t, {&TagTombstone::parent_uuid, "parent_uuid"},
                            {&TagTombstone::child_tag_uuids, "child_tag_uuids"}, "attachments");
    t.attachments = r.list<std::pair<std::string, std::string>>(f[7], "attachments", [&](const Json& e) {
      const Json* p = r.tuple(e, 2);
      if (!p) return std::pair<std::string, std::string>{};
      return std::pair{r.text(&(*p)[0], "attachments"), r.text(&(*p)[1], "attachments")};
    });
    t.renamed = read_renamed(r, f[8]);
    t.id = kept_id(r, rest);
    // Only the object form carries these; a tombstone written before has none.
    if (rest.is_object()) {
      if (auto lists = rest.find("narrowed_rules"); lists != rest.end()) t.narrowed_rules = r.texts(&*lists, "narrowed_rules");
    }
    return t;
  }
  r.fail(fmt::format("unknown variant `{}`, expected one of `collection`, `collectionFolder`, "
                     "`organizingFolder`, `tag`", type));
  return TagTombstone{};
}

std::optional<LibrarySetSnap> read_snap(Reader& r, const Json* v) {
  if (!v || v->is_null()) return std::nullopt;
  auto f = r.fields(*v, "struct LibrarySetSnap",
                    {{"uuid", true}, {"name", true}, {"sort_order", true}, {"members", true}, {"active", true}, {"id", false}});
  LibrarySetSnap snap{r.text(f[0], "uuid"), r.text(f[1], "name"), r.s64(f[2], "sort_order"),
                      r.texts(f[3], "members"), r.boolean(f[4], "active")};
  if (f[5] && !f[5]->is_null()) snap.id = r.s64(f[5], "id");
  return snap;
}

std::vector<OrderChange> read_order_changes(Reader& r, const Json* v, std::string_view name) {
  return r.list<OrderChange>(v, name, [&](const Json& e) {
    const Json* t = r.tuple(e, 3);
    if (!t) return OrderChange{};
    return OrderChange{r.text(&(*t)[0], name), r.s64(&(*t)[1], name), r.s64(&(*t)[2], name)};
  });
}

std::vector<ItemPlace> read_places(Reader& r, const Json* v, std::string_view name) {
  return r.list<ItemPlace>(v, name, [&](const Json& e) {
    const Json* t = r.tuple(e, 3);
    if (!t) return ItemPlace{};
    return ItemPlace{r.u32(&(*t)[0], name), r.s64(&(*t)[1], name), r.s64(&(*t)[2], name)};
  });
}

template <typename T>
T read_collection_change(Reader& r, const Json& v, std::string_view what) {
  auto f = r.fields(v, what, {{"collection_id", true}, {"collection_uuid", true}, {"items", true}});
  T out;
  out.collection_id = r.u32(f[0], "collection_id");
  out.collection_uuid = r.text(f[1], "collection_uuid");
  out.items = r.list<CollectionItemSnapshot>(f[2], "items", [&](const Json& e) { return read_item(r, e); });
  return out;
}

OpRecord read_alternative(Reader& r, std::string_view name, const Json& v) {
  const std::string what = fmt::format("struct variant OpRecord::{}", name);
  if (name == "TagChanges") {
    return TagChanges{r.list<TagChange>(&v, name, [&](const Json& e) { return read_tag_change(r, e); })};
  }
  if (name == "Ratings") {
    return Ratings{r.list<RatingChange>(&v, name, [&](const Json& e) { return read_rating_change(r, e); })};
  }
  if (name == "CollectionAdd") return read_collection_change<CollectionAdd>(r, v, what);
  if (name == "CollectionRemove") return read_collection_change<CollectionRemove>(r, v, what);
  if (name == "SmartQueryUpdate") {
    auto f = r.fields(v, what, {{"list_uuid", true}, {"old_query", true}, {"new_query", true}});
    return SmartQueryUpdate{r.text(f[0], "list_uuid"), r.text(f[1], "old_query"), r.text(f[2], "new_query")};
  }
  if (name == "WatchSet") {
    auto f = r.fields(v, what, {{"library_uuid", true}, {"old_enabled", true}, {"new_enabled", true}});
    return WatchSet{r.text(f[0], "library_uuid"), r.boolean(f[1], "old_enabled"), r.boolean(f[2], "new_enabled")};
  }
  if (name == "NodeDelete") {
    auto f = r.fields(v, what, {{"tombstone", true}});
    if (!f[0]) return NodeDelete{TagTombstone{}};
    return NodeDelete{read_tombstone(r, *f[0])};
  }
  if (name == "NodeMove") {
    auto f = r.fields(v, what,
                      {{"kind", true}, {"id", true}, {"uuid", true}, {"old_parent_uuid", false},
                       {"old_index", true}, {"new_parent_uuid", false}, {"new_index", true}});
    return NodeMove{r.text(f[0], "kind"), r.u32(f[1], "id"), r.text(f[2], "uuid"),
                    r.optional_text(f[3], "old_parent_uuid"), r.u32(f[4], "old_index"),
                    r.optional_text(f[5], "new_parent_uuid"), r.u32(f[6], "new_index")};
  }
  if (name == "NodeRename") {
    auto f = r.fields(v, what, {{"kind", true}, {"id", true}, {"uuid", true}, {"old_name", true}, {"new_name", true}});
    return NodeRename{r.text(f[0], "kind"), r.u32(f[1], "id"), r.text(f[2], "uuid"), r.text(f[3], "old_name"),
                      r.text(f[4], "new_name")};
  }
  if (name == "NodeCreate") {
    auto f = r.fields(v, what,
                      {{"kind", true}, {"uuid", true}, {"name", true}, {"parent_uuid", false}, {"query", false},
                       {"id", false}});
    NodeCreate c{r.text(f[0], "kind"), r.text(f[1], "uuid"), r.text(f[2], "name"),
                 r.optional_text(f[3], "parent_uuid"), r.optional_text(f[4], "query"), std::nullopt};
    if (f[5] && !f[5]->is_null()) c.id = r.u32(f[5], "id");
    return c;
  }
  if (name == "ItemOrder") {
    auto f = r.fields(v, what,
                      {{"collection_uuid", true}, {"old", true}, {"new", true}, {"old_hash", true}, {"new_hash", true}});
    return ItemOrder{r.text(f[0], "collection_uuid"), read_places(r, f[1], "old"), read_places(r, f[2], "new"),
                     r.text(f[3], "old_hash"), r.text(f[4], "new_hash")};
  }
  if (name == "ChildrenOrder") {
    auto f = r.fields(v, what, {{"parent_uuid", false}, {"folders", true}, {"collections", true}});
    return ChildrenOrder{r.optional_text(f[0], "parent_uuid"), read_order_changes(r, f[1], "folders"),
                         read_order_changes(r, f[2], "collections")};
  }
  if (name == "SiblingOrder") {
    auto f = r.fields(v, what, {{"tree", true}, {"parent_uuid", false}, {"rows", true}});
    SiblingOrder s{r.text(f[0], "tree"), r.optional_text(f[1], "parent_uuid"), {}};
    s.rows = r.list<SiblingRow>(f[2], "rows", [&](const Json& e) {
      const Json* t = r.tuple(e, 4);
      if (!t) return SiblingRow{};
      return SiblingRow{r.text(&(*t)[0], "rows"), r.text(&(*t)[1], "rows"), r.s64(&(*t)[2], "rows"),
                        r.s64(&(*t)[3], "rows")};
    });
    return s;
  }
  auto f = r.fields(v, what, {{"before", false}, {"after", false}, {"orders", true}});
  return LibrarySet{read_snap(r, f[0]), read_snap(r, f[1]), read_order_changes(r, f[2], "orders")};
}

}  // namespace

Result<OpRecord, std::string> op_record_from_json(std::string_view text) {
  auto parsed = json::parse_strict(text);
  if (!parsed) return unexpected(std::move(parsed).error());
  const Json& doc = *parsed;
  if (!doc.is_object() || doc.size() != 1) {
    return unexpected(std::string("invalid type: expected an OpRecord object with exactly one member"));
  }
  const std::string& name = doc.begin().key();
  if (std::find(kAlternatives.begin(), kAlternatives.end(), name) == kAlternatives.end()) {
    return unexpected(fmt::format(
        "unknown variant `{}`, expected one of `TagChanges`, `Ratings`, `CollectionAdd`, `CollectionRemove`, "
        "`SmartQueryUpdate`, `WatchSet`, `NodeDelete`, `NodeMove`, `NodeRename`, `NodeCreate`, `ItemOrder`, "
        "`ChildrenOrder`, `SiblingOrder`, `LibrarySet`",
        name));
  }
  Reader reader;
  OpRecord record = read_alternative(reader, name, doc.begin().value());
  if (reader.failed()) return unexpected(std::move(reader.error));
  return record;
}

}  // namespace orvane::domain::mutation
