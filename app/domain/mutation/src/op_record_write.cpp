// Writing journal records: one compact layout, keys in a fixed order.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "domain_collections/member_order.h"
#include "domain_mutation/op_record.h"

namespace orvane::domain::mutation {

using Json = nlohmann::ordered_json;

namespace {

// A missing text becomes an explicit null instead of a dropped key, so the object keeps its fixed
// shape. An empty string is still written as "", which keeps it distinct from null.
Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Entries are positional, [uuid, old_name, numbered_name], with no keys to say which is which.
// Swapping two of them would still give valid JSON with another meaning.
Json renamed_json(const std::vector<RenamedChild>& renamed) {
  Json out = Json::array();
  for (const RenamedChild& r : renamed) out.push_back(Json::array({r.uuid, r.old_name, r.numbered_name}));
  return out;
}

// `renamed` is left out when nothing was renamed.
void put_renamed(Json& object, const std::vector<RenamedChild>& renamed) {
  if (!renamed.empty()) object["renamed"] = renamed_json(renamed);
}

// Items keep the order of the vector, and `position` is written out as its own value rather than
// left to the array index. An empty vector gives [], not null.
Json items_json(const std::vector<CollectionItemSnapshot>& items) {
  Json out = Json::array();
  for (const auto& i : items) {
    out.push_back(Json{{"library_id", i.library_id}, {"file_id", i.file_id}, {"position", i.position},
                       {"added_at", i.added_at}});
  }
  return out;
}

// A folder without colour or parent has null under both keys. This row is nested under "folder" in
// the collectionFolder tombstone, while the organizingFolder one spells out similar fields at its
// top level.
Json folder_row_json(const FolderRow& f) {
  return Json{{"uuid", f.uuid},           {"name", f.name},
              {"color", text_or_null(f.color)}, {"parent_folder_uuid", text_or_null(f.parent_folder_uuid)},
              {"sort_order", f.sort_order}, {"created_at", f.created_at}};
}

// The variant's alternative picks the layout, and "type" comes first to tell a reader which one
// follows. Fields that may be missing are treated in two ways: nullable texts stay as null, while
// `id`, `renamed` and `narrowed_rules` are left out and, when present, come after the fixed keys.
Json tombstone_json(const NodeTombstone& tombstone) {
  Json out;
  if (const auto* c = std::get_if<CollectionTombstone>(&tombstone)) {
    out = Json{{"type", "collection"},
               {"uuid", c->uuid},
               {"kind", c->kind},
               {"name", c->name},
               {"color", text_or_null(c->color)},
               {"parent_folder_uuid", text_or_null(c->parent_folder_uuid)},
               {"sort_order", c->sort_order},
               {"sort_key", text_or_null(c->sort_key)},
               {"sort_direction", text_or_null(c->sort_direction)},
               {"query", text_or_null(c->query)},
               {"created_at", c->created_at},
               {"updated_at", c->updated_at},
               {"locked", c->locked},
               {"items", items_json(c->items)}};
    // Assigning a new key to an ordered_json object appends it, so `id` lands after "items".
    // Moving this above the assignment of `out` would lose it, since that replaces the whole
    // object.
    if (c->id) out["id"] = *c->id;
  } else if (const auto* f = std::get_if<CollectionFolderTombstone>(&tombstone)) {
    out = Json{{"type", "collectionFolder"},
               {"folder", folder_row_json(f->folder)},
               {"child_folder_uuids", f->child_folder_uuids},
               {"child_collection_uuids", f->child_collection_uuids}};
    put_renamed(out, f->renamed);
    if (f->id) out["id"] = *f->id;
  } else if (const auto* o = std::get_if<OrganizingFolderTombstone>(&tombstone)) {
    out = Json{{"type", "organizingFolder"},
               {"uuid", o->uuid},
               {"name", o->name},
               {"color", text_or_null(o->color)},
               {"parent_folder_uuid", text_or_null(o->parent_folder_uuid)},
               {"sort_order", o->sort_order},
               {"created_at", o->created_at},
               {"child_folder_uuids", o->child_folder_uuids},
               {"child_library_uuids", o->child_library_uuids}};
    put_renamed(out, o->renamed);
    if (o->id) out["id"] = *o->id;
  } else {
    // Whatever the three tests above did not match is taken to be a tag, and std::get throws on
    // another type. A new tombstone alternative needs its own branch before this one.
    const auto& t = std::get<TagTombstone>(tombstone);
    Json attachments = Json::array();
    // Each attachment entry becomes a two-element array, so library 3 with ids 10 and 11 is
    // written as [3,[10,11]]. Json::array keeps the pair an array whatever its elements are.
    for (const auto& [library, ids] : t.attachments) attachments.push_back(Json::array({library, ids}));
    out = Json{{"type", "tag"},
               {"uuid", t.uuid},
               {"name", t.name},
               {"color", text_or_null(t.color)},
               {"parent_uuid", text_or_null(t.parent_uuid)},
               {"sort_order", t.sort_order},
               {"created_at", t.created_at},
               {"child_tag_uuids", t.child_tag_uuids},
               {"attachments", attachments}};
    put_renamed(out, t.renamed);
    if (t.id) out["id"] = *t.id;
    // Unlike the child and attachment lists, which are written even when empty, this key appears
    // only when there is something in it.
    if (!t.narrowed_rules.empty()) out["narrowed_rules"] = t.narrowed_rules;
  }
  return out;
}

Json snap_json(const std::optional<LibrarySetSnap>& snap) {
  // An absent snapshot turns into JSON null through the implicit conversion. LibrarySet therefore
  // has both "before" and "after" in its record even when one side does not exist.
  if (!snap) return nullptr;
  Json out{{"uuid", snap->uuid},
           {"name", snap->name},
           {"sort_order", snap->sort_order},
           {"members", snap->members},
           {"active", snap->active}};
  if (snap->id) out["id"] = *snap->id;
  return out;
}

// A change is [uuid, before, after]. The value before must stay ahead of the one after, as nothing
// else in the array tells them apart.
Json order_changes_json(const std::vector<OrderChange>& changes) {
  Json out = Json::array();
  for (const auto& [uuid, before, after] : changes) out.push_back(Json::array({uuid, before, after}));
  return out;
}

// A place is [library, file, position], so file 42 of library 1 at position 0 is [1,42,0].
Json places_json(const std::vector<ItemPlace>& places) {
  Json out = Json::array();
  for (const auto& [library, file, position] : places) out.push_back(Json::array({library, file, position}));
  return out;
}

// Called through std::visit, which needs an overload for every alternative of OpRecord; a new
// record kind does not build until one is added here. Each overload returns an object with a
// single key, the record's name, and the body under it. That key is the only mark of the record's
// kind, so renaming it changes the stored format.
struct Writer {
  Json operator()(const TagChanges& r) const {
    Json out = Json::array();
    for (const TagChange& c : r.changes) {
      // Both the library and the tag id are written as unsigned 32-bit numbers, whatever integer
      // type the change holds; the file id goes out as it is.
      Json e{{"library_id", static_cast<std::uint32_t>(c.library_id)},
             {"file_id", c.file_id},
             {"tag_id", static_cast<std::uint32_t>(c.tag_id)},
             {"attached", c.attached}};
      // Without a uuid the key is missing rather than null, so the entry has four keys instead of
      // five.
      if (c.tag_uuid) e["tag_uuid"] = *c.tag_uuid;
      out.push_back(std::move(e));
    }
    return Json{{"TagChanges", out}};
  }
  Json operator()(const Ratings& r) const {
    Json out = Json::array();
    for (const RatingChange& c : r.changes) {
      // One sound going from 2 to 5 gives
      // {"Ratings":[{"library_id":1,"file_id":42,"old":2,"new":5}]}. The short keys "old" and
      // "new" stand for the two rating fields.
      out.push_back(Json{{"library_id", c.library_id}, {"file_id", c.file_id},
                         {"old", c.old_rating}, {"new", c.new_rating}});
    }
    return Json{{"Ratings", out}};
  }
  Json operator()(const CollectionAdd& r) const {
    // The body has the same keys as that of CollectionRemove, so only the outer name says in which
    // direction the items went.
    return Json{{"CollectionAdd", Json{{"collection_id", r.collection_id},
                                       {"collection_uuid", r.collection_uuid},
                                       {"items", items_json(r.items)}}}};
  }
  Json operator()(const CollectionRemove& r) const {
    return Json{{"CollectionRemove", Json{{"collection_id", r.collection_id},
                                          {"collection_uuid", r.collection_uuid},
                                          {"items", items_json(r.items)}}}};
  }
  Json operator()(const SmartQueryUpdate& r) const {
    return Json{{"SmartQueryUpdate",
                 Json{{"list_uuid", r.list_uuid}, {"old_query", r.old_query}, {"new_query", r.new_query}}}};
  }
  Json operator()(const WatchSet& r) const {
    return Json{{"WatchSet", Json{{"library_uuid", r.library_uuid},
                                  {"old_enabled", r.old_enabled},
                                  {"new_enabled", r.new_enabled}}}};
  }
  Json operator()(const NodeDelete& r) const {
    return Json{{"NodeDelete", Json{{"tombstone", tombstone_json(r.tombstone)}}}};
  }
  Json operator()(const NodeMove& r) const {
    // Parent and index are written for both ends of the move, old before new. A null parent is
    // kept as null, so it can be told from a parent with a uuid.
    return Json{{"NodeMove", Json{{"kind", r.kind},
                                  {"id", r.id},
                                  {"uuid", r.uuid},
                                  {"old_parent_uuid", text_or_null(r.old_parent_uuid)},
                                  {"old_index", r.old_index},
                                  {"new_parent_uuid", text_or_null(r.new_parent_uuid)},
                                  {"new_index", r.new_index}}}};
  }
  Json operator()(const NodeRename& r) const {
    return Json{{"NodeRename", Json{{"kind", r.kind},
                                    {"id", r.id},
                                    {"uuid", r.uuid},
                                    {"old_name", r.old_name},
                                    {"new_name", r.new_name}}}};
  }
  Json operator()(const NodeCreate& r) const {
    // The four fixed keys come first; `query` and then `id` follow only when set. Their order here
    // is their order in the text.
    Json body{{"kind", r.kind}, {"uuid", r.uuid}, {"name", r.name}, {"parent_uuid", text_or_null(r.parent_uuid)}};
    if (r.query) body["query"] = *r.query;
    if (r.id) body["id"] = *r.id;
    return Json{{"NodeCreate", body}};
  }
  Json operator()(const ItemOrder& r) const {
    // The two hashes are copied from the record, not computed from the places beside them, so
    // whoever fills the record must keep each hash in step with its order.
    return Json{{"ItemOrder", Json{{"collection_uuid", r.collection_uuid},
                                   {"old", places_json(r.old_order)},
                                   {"new", places_json(r.new_order)},
                                   {"old_hash", r.old_hash},
                                   {"new_hash", r.new_hash}}}};
  }
  Json operator()(const ChildrenOrder& r) const {
    return Json{{"ChildrenOrder", Json{{"parent_uuid", text_or_null(r.parent_uuid)},
                                       {"folders", order_changes_json(r.folders)},
                                       {"collections", order_changes_json(r.collections)}}}};
  }
  Json operator()(const SiblingOrder& r) const {
    Json rows = Json::array();
    // Rows of different tables can share this one list, which is why the table comes first:
    // [table, uuid, before, after].
    for (const auto& [table, uuid, before, after] : r.rows) rows.push_back(Json::array({table, uuid, before, after}));
    return Json{{"SiblingOrder", Json{{"tree", r.tree}, {"parent_uuid", text_or_null(r.parent_uuid)}, {"rows", rows}}}};
  }
  Json operator()(const LibrarySet& r) const {
    return Json{{"LibrarySet", Json{{"before", snap_json(r.before)},
                                    {"after", snap_json(r.after)},
                                    {"orders", order_changes_json(r.orders)}}}};
  }
};

}  // namespace

Result<std::string, infra::database::DbError> op_record_to_json(const OpRecord& record) {
  try {
    // dump() without an indent gives one line of text. It throws when a string is not valid UTF-8,
    // for example a name holding the byte 0xFF, and the handler below turns that into a DbError
    // instead of letting it escape.
    return std::visit(Writer{}, record).dump();
  } catch (const nlohmann::json::exception& e) {
    return unexpected(infra::database::DbError::other(fmt::format("journal payload の直列化に失敗: {}", e.what())));
  }
}

// restore_collection_item_order compares this value with the hash it is given. Changing the
// fingerprint would make hashes computed earlier stop matching.
std::string item_order_hash(const std::vector<std::pair<std::uint32_t, std::int64_t>>& keys) {
  return collections::member_order_fingerprint(keys);
}

}  // namespace orvane::domain::mutation
