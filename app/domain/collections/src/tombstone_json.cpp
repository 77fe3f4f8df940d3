// The JSON form of tombstones inside the undo journal.
#include <fmt/format.h>

#include "domain_collections/node_delete.h"

namespace orvane::domain::collections {

using nlohmann::json;

namespace {

// Starts as an explicit array so that an empty list is written as `[]`, not null, which the reader
// would refuse. Each child becomes a row of three texts, and `renamed()` depends on that order.
json renamed_json(const std::vector<RenamedChild>& renamed) {
  json out = json::array();
  for (const RenamedChild& r : renamed) out.push_back({r.uuid, r.old_name, r.numbered_name});
  return out;
}

// Writes an absent value as an explicit null, which `Reader::optional` turns back into an empty
// optional.
json optional_text(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}

// Readers that turn a missing or mistyped member into a message, never a throw.
struct Reader {
  const json& j;
  // Holds the first problem only; later ones do not overwrite it. The readers return an empty
  // value after a failure and carry on, so the caller can read all members in a row and must check
  // this once before using the result.
  std::string error;

  const json* member(const char* key) {
    auto it = j.find(key);
    if (it == j.end()) {
      if (error.empty()) error = fmt::format("tombstone: `{}` がありません", key);
      return nullptr;
    }
    return &*it;
  }
  std::string text(const char* key) {
    const json* v = member(key);
    if (v && v->is_string()) return v->get<std::string>();
    if (v && error.empty()) error = fmt::format("tombstone: `{}` は文字列ではありません", key);
    return {};
  }
  // Missing and null both mean no value and are no error, while any other non-text value is one.
  std::optional<std::string> optional(const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    if (error.empty()) error = fmt::format("tombstone: `{}` は文字列ではありません", key);
    return std::nullopt;
  }
  // Accepts JSON integers only, so 3 passes and 3.0 is reported as mistyped.
  std::int64_t integer(const char* key) {
    const json* v = member(key);
    if (v && v->is_number_integer()) return v->get<std::int64_t>();
    if (v && error.empty()) error = fmt::format("tombstone: `{}` は整数ではありません", key);
    return 0;
  }
  // An array whose elements are texts (`width` 0) or arrays of `width` texts.
  std::vector<std::vector<std::string>> rows(const char* key, std::size_t width) {
    std::vector<std::vector<std::string>> out;
    const json* v = member(key);
    if (!v) return out;
    bool ok = v->is_array();
    // Stops at the first element of the wrong shape. The rows gathered until then are still
    // returned, but the error set below makes the callers discard the whole tombstone.
    for (std::size_t i = 0; ok && i < v->size(); ++i) {
      const json& e = (*v)[i];
      if (width == 0) {
        ok = e.is_string();
        if (ok) out.push_back({e.get<std::string>()});
        continue;
      }
      // The length has to match exactly: with `width` 3, a row of two or four texts is refused.
      // This is what allows callers to index `row[0]` to `row[2]` unchecked.
      ok = e.is_array() && e.size() == width;
      std::vector<std::string> row;
      for (std::size_t k = 0; ok && k < width; ++k) {
        ok = e[k].is_string();
        if (ok) row.push_back(e[k].get<std::string>());
      }
      if (ok) out.push_back(std::move(row));
    }
    if (!ok && error.empty()) error = fmt::format("tombstone: `{}` の形が正しくありません", key);
    return out;
  }
  std::vector<std::string> texts(const char* key) {
    std::vector<std::string> out;
    // Width 0 yields rows of exactly one text, so `row[0]` exists.
    for (auto& row : rows(key, 0)) out.push_back(std::move(row[0]));
    return out;
  }
  std::vector<RenamedChild> renamed() {
    std::vector<RenamedChild> out;
    for (auto& row : rows("renamed", 3)) out.push_back({row[0], row[1], row[2]});
    return out;
  }
};

}  // namespace

json tag_tombstone_json(const TagTombstone& t) {
  json attachments = json::array();
  // Each attachment is a pair of texts in an array, the form that `rows("attachments", 2)` expects
  // back.
  for (const auto& [library, ids] : t.attachments) attachments.push_back({library, ids});
  return {{"type", "tag"},
          {"uuid", t.uuid},
          {"name", t.name},
          {"color", optional_text(t.color)},
          {"parent_uuid", optional_text(t.parent_uuid)},
          {"sort_order", t.sort_order},
          {"created_at", t.created_at},
          {"child_tag_uuids", t.child_tag_uuids},
          {"attachments", attachments},
          {"renamed", renamed_json(t.renamed)}};
}

// One struct serves both trees; the tree decides the `type` text and the name of the member that
// holds the child items. That member is written even when the list is empty, and the reader needs
// it to tell the two forms apart.
json folder_tombstone_json(FolderTree tree, const FolderTombstone& t) {
  const bool organizing = tree == FolderTree::Organizing;
  return {{"type", organizing ? "organizingFolder" : "collectionFolder"},
          {"uuid", t.uuid},
          {"name", t.name},
          {"color", optional_text(t.color)},
          {"parent_folder_uuid", optional_text(t.parent_folder_uuid)},
          {"sort_order", t.sort_order},
          {"created_at", t.created_at},
          {"child_folder_uuids", t.child_folder_uuids},
          {organizing ? "child_library_uuids" : "child_collection_uuids", t.child_item_uuids},
          {"renamed", renamed_json(t.renamed)}};
}

// Rebuilds the tombstone member by member and returns either all of it or the first error. The
// `type` member is not looked at, so choosing between this and the folder reader is up to the
// caller.
Result<TagTombstone, std::string> tag_tombstone_from_json(const json& j) {
  if (!j.is_object()) return unexpected(std::string("tombstone: オブジェクトではありません"));
  Reader r{j, {}};
  TagTombstone t;
  t.uuid = r.text("uuid");
  t.name = r.text("name");
  t.color = r.optional("color");
  t.parent_uuid = r.optional("parent_uuid");
  t.sort_order = r.integer("sort_order");
  t.created_at = r.integer("created_at");
  t.child_tag_uuids = r.texts("child_tag_uuids");
  for (auto& row : r.rows("attachments", 2)) t.attachments.emplace_back(row[0], row[1]);
  t.renamed = r.renamed();
  if (!r.error.empty()) return unexpected(std::move(r.error));
  return t;
}

Result<FolderTombstone, std::string> folder_tombstone_from_json(const json& j) {
  if (!j.is_object()) return unexpected(std::string("tombstone: オブジェクトではありません"));
  Reader r{j, {}};
  FolderTombstone t;
  t.uuid = r.text("uuid");
  t.name = r.text("name");
  t.color = r.optional("color");
  t.parent_folder_uuid = r.optional("parent_folder_uuid");
  t.sort_order = r.integer("sort_order");
  t.created_at = r.integer("created_at");
  t.child_folder_uuids = r.texts("child_folder_uuids");
  // Picks the item list by which member is present, not by `type`. With neither there, the
  // collection name is looked up and appears in the error message.
  t.child_item_uuids =
      r.texts(j.contains("child_library_uuids") ? "child_library_uuids" : "child_collection_uuids");
  t.renamed = r.renamed();
  if (!r.error.empty()) return unexpected(std::move(r.error));
  return t;
}

}  // namespace orvane::domain::collections
