#include "domain_transfer/collection_file.h"

#include <limits>
#include <set>

#include "base/strict_json.h"
#include "domain_transfer/zip_archive.h"

namespace orvane::domain::transfer {
namespace {

using json::Json;

// Strict and bounded: a key twice in one object is an error, and nesting past
// the limit stops the parser at once, before the document grows any deeper.
class BoundedDocument final : public nlohmann::detail::json_sax_dom_parser<Json> {
  using Base = nlohmann::detail::json_sax_dom_parser<Json>;

 public:
  explicit BoundedDocument(Json& root) : Base(root, false) {}
  bool start_object(std::size_t n) {
    if (!enter()) return false;
    keys_.emplace_back();
    return Base::start_object(n);
  }
  bool end_object() {
    --depth_;
    keys_.pop_back();
    return Base::end_object();
  }
  bool start_array(std::size_t n) {
    if (!enter()) return false;
    return Base::start_array(n);
  }
  bool end_array() {
    --depth_;
    return Base::end_array();
  }
  bool key(string_t& k) {
    if (!keys_.back().insert(k).second) {
      fail("duplicate key \"" + k + "\"");
      return false;
    }
    return Base::key(k);
  }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& e) {
    if (error_.empty()) error_ = e.what();
    return Base::parse_error(position, token, e);
  }
  void fail(std::string text) {
    if (error_.empty()) error_ = std::move(text);
  }
  const std::string& error() const { return error_; }

 private:
  bool enter() {
    if (++depth_ > kMaxColJsonDepth) {
      fail("nesting deeper than " + std::to_string(kMaxColJsonDepth));
      return false;
    }
    return true;
  }
  std::size_t depth_ = 0;
  std::vector<std::set<std::string>> keys_;
  std::string error_;
};

Result<Json, std::string> parse_bounded(std::string_view text) {
  Json value;
  BoundedDocument doc(value);
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &doc, nlohmann::detail::input_format_t::json,
                         true, false);
  } catch (const Json::exception& e) {
    return unexpected(std::string(e.what()));
  }
  if (!ok || !doc.error().empty())
    return unexpected(doc.error().empty() ? std::string("invalid JSON") : doc.error());
  return value;
}

// A record's fields by name (object form) or by position (array form).
class Fields {
 public:
  static Result<Fields, std::string> of(const Json& v, const std::vector<std::string_view>& names,
                                        std::size_t required, std::string_view record) {
    Fields f;
    f.values_.assign(names.size(), nullptr);
    if (v.is_object()) {
      for (auto it = v.begin(); it != v.end(); ++it) {
        for (std::size_t i = 0; i < names.size(); ++i) {
          if (it.key() == names[i]) f.values_[i] = &it.value();
        }
      }
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (!f.values_[i] && f.required(i, names, required)) {
          return unexpected("missing field `" + std::string(names[i]) + "` in " +
                            std::string(record));
        }
      }
    } else if (v.is_array()) {
      if (v.size() > names.size()) return unexpected("too many values for " + std::string(record));
      for (std::size_t i = 0; i < v.size(); ++i) f.values_[i] = &v[i];
      for (std::size_t i = v.size(); i < names.size(); ++i) {
        if (f.required(i, names, required)) {
          return unexpected("missing field `" + std::string(names[i]) + "` in " +
                            std::string(record));
        }
      }
    } else {
      return unexpected("invalid type: expected " + std::string(record));
    }
    f.names_ = &names;
    return f;
  }
  const Json* at(std::size_t i) const { return values_[i]; }
  std::string_view name(std::size_t i) const { return (*names_)[i]; }

 private:
  // `required` is a bit mask over the field indexes.
  static bool required(std::size_t i, const std::vector<std::string_view>&, std::size_t mask) {
    return (mask >> i) & 1u;
  }
  std::vector<const Json*> values_;
  const std::vector<std::string_view>* names_ = nullptr;
};

Result<std::string, std::string> text_of(const Fields& f, std::size_t i) {
  auto v = json::as_string(*f.at(i));
  if (!v) return unexpected("invalid type for `" + std::string(f.name(i)) + "`: " + v.error());
  return *v;
}
Result<std::optional<std::string>, std::string> opt_text_of(const Fields& f, std::size_t i) {
  if (!f.at(i) || f.at(i)->is_null()) return std::optional<std::string>();
  auto v = text_of(f, i);
  if (!v) return unexpected(v.error());
  return std::optional<std::string>(*v);
}
Result<std::int64_t, std::string> i64_of(const Fields& f, std::size_t i) {
  auto v = json::as_i64(*f.at(i));
  if (!v) return unexpected("invalid value for `" + std::string(f.name(i)) + "`: " + v.error());
  return *v;
}
Result<std::optional<std::int64_t>, std::string> opt_i64_of(const Fields& f, std::size_t i) {
  if (!f.at(i) || f.at(i)->is_null()) return std::optional<std::int64_t>();
  auto v = i64_of(f, i);
  if (!v) return unexpected(v.error());
  return std::optional<std::int64_t>(*v);
}
Result<const Json*, std::string> array_of(const Fields& f, std::size_t i) {
  if (!f.at(i)) return static_cast<const Json*>(nullptr);
  if (!f.at(i)->is_array())
    return unexpected("invalid type for `" + std::string(f.name(i)) + "`: expected an array");
  return f.at(i);
}

#define COL_TRY(var, expr)                                     \
  auto var##_r = (expr);                                       \
  if (!var##_r) return unexpected(std::move(var##_r).error()); \
  auto var = std::move(*var##_r)

const std::vector<std::string_view> kItemKeys = {"position",
                                                 "file_name",
                                                 "size_bytes",
                                                 "sample_rate",
                                                 "channels",
                                                 "bit_depth",
                                                 "total_samples",
                                                 "relative_path",
                                                 "library_folder_name",
                                                 "library_display_name",
                                                 "library_uuid",
                                                 "library_content_fingerprint"};
const std::vector<std::string_view> kCollectionKeys = {
    "uuid", "name", "color", "sort_order", "sort_key", "sort_direction", "items"};
const std::vector<std::string_view> kFolderKeys = {"uuid",       "name",    "color",
                                                   "sort_order", "folders", "collections"};
const std::vector<std::string_view> kTreeKeys = {"folders", "collections"};

Result<ColItem, std::string> read_item(const Json& v) {
  COL_TRY(f, Fields::of(v, kItemKeys, 0b111, "ColItem"));
  ColItem item;
  COL_TRY(position, i64_of(f, 0));
  COL_TRY(file_name, text_of(f, 1));
  COL_TRY(size, i64_of(f, 2));
  item.position = position;
  item.file_name = std::move(file_name);
  item.size_bytes = size;
  std::optional<std::int64_t>* numbers[] = {&item.sample_rate, &item.channels, &item.bit_depth,
                                            &item.total_samples};
  for (std::size_t i = 0; i < 4; ++i) {
    COL_TRY(n, opt_i64_of(f, 3 + i));
    *numbers[i] = n;
  }
  std::optional<std::string>* texts[] = {&item.relative_path, &item.library_folder_name,
                                         &item.library_display_name, &item.library_uuid,
                                         &item.library_content_fingerprint};
  for (std::size_t i = 0; i < 5; ++i) {
    COL_TRY(t, opt_text_of(f, 7 + i));
    *texts[i] = std::move(t);
  }
  return item;
}

Result<ColCollection, std::string> read_collection(const Json& v) {
  COL_TRY(f, Fields::of(v, kCollectionKeys, 0b1011, "ColCollection"));
  ColCollection c;
  COL_TRY(uuid, text_of(f, 0));
  COL_TRY(name, text_of(f, 1));
  COL_TRY(color, opt_text_of(f, 2));
  COL_TRY(order, i64_of(f, 3));
  COL_TRY(key, opt_text_of(f, 4));
  COL_TRY(direction, opt_text_of(f, 5));
  COL_TRY(items, array_of(f, 6));
  c.uuid = std::move(uuid);
  c.name = std::move(name);
  c.color = std::move(color);
  c.sort_order = order;
  c.sort_key = std::move(key);
  c.sort_direction = std::move(direction);
  if (items) {
    c.items.reserve(items->size());
    for (const auto& i : *items) {
      COL_TRY(item, read_item(i));
      c.items.push_back(std::move(item));
    }
  }
  return c;
}

Result<ColFolder, std::string> read_folder(const Json& v) {
  // Depth is bounded by the parser (127 levels), so this recursion is too.
  COL_TRY(f, Fields::of(v, kFolderKeys, 0b1011, "ColFolder"));
  ColFolder folder;
  COL_TRY(uuid, text_of(f, 0));
  COL_TRY(name, text_of(f, 1));
  COL_TRY(color, opt_text_of(f, 2));
  COL_TRY(order, i64_of(f, 3));
  COL_TRY(folders, array_of(f, 4));
  COL_TRY(collections, array_of(f, 5));
  folder.uuid = std::move(uuid);
  folder.name = std::move(name);
  folder.color = std::move(color);
  folder.sort_order = order;
  if (folders) {
    for (const auto& sub : *folders) {
      COL_TRY(child, read_folder(sub));
      folder.folders.push_back(std::move(child));
    }
  }
  if (collections) {
    for (const auto& c : *collections) {
      COL_TRY(col, read_collection(c));
      folder.collections.push_back(std::move(col));
    }
  }
  return folder;
}

Json opt(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
Json opt(const std::optional<std::int64_t>& v) { return v ? Json(*v) : Json(nullptr); }

Json item_json(const ColItem& i) {
  Json o = Json::object();
  o["position"] = i.position;
  o["file_name"] = i.file_name;
  o["size_bytes"] = i.size_bytes;
  o["sample_rate"] = opt(i.sample_rate);
  o["channels"] = opt(i.channels);
  o["bit_depth"] = opt(i.bit_depth);
  o["total_samples"] = opt(i.total_samples);
  o["relative_path"] = opt(i.relative_path);
  o["library_folder_name"] = opt(i.library_folder_name);
  o["library_display_name"] = opt(i.library_display_name);
  o["library_uuid"] = opt(i.library_uuid);
  o["library_content_fingerprint"] = opt(i.library_content_fingerprint);
  return o;
}

Json collection_json(const ColCollection& c) {
  Json o = Json::object();
  o["uuid"] = c.uuid;
  o["name"] = c.name;
  o["color"] = opt(c.color);
  o["sort_order"] = c.sort_order;
  o["sort_key"] = opt(c.sort_key);
  o["sort_direction"] = opt(c.sort_direction);
  Json items = Json::array();
  for (const auto& i : c.items) items.push_back(item_json(i));
  o["items"] = std::move(items);
  return o;
}

Json folder_json(const ColFolder& f) {
  Json o = Json::object();
  o["uuid"] = f.uuid;
  o["name"] = f.name;
  o["color"] = opt(f.color);
  o["sort_order"] = f.sort_order;
  Json folders = Json::array();
  for (const auto& sub : f.folders) folders.push_back(folder_json(sub));
  o["folders"] = std::move(folders);
  Json cols = Json::array();
  for (const auto& c : f.collections) cols.push_back(collection_json(c));
  o["collections"] = std::move(cols);
  return o;
}

void count_folder(const ColFolder& f, ColCounts& n);
void count_collection(const ColCollection& c, ColCounts& n) {
  ++n.collections;
  n.items += static_cast<std::uint32_t>(std::min<std::size_t>(c.items.size(), 0xFFFFFFFFu));
}
void count_folder(const ColFolder& f, ColCounts& n) {
  ++n.folders;
  for (const auto& sub : f.folders) count_folder(sub, n);
  for (const auto& c : f.collections) count_collection(c, n);
}

struct LimitWalk {
  ColTreeLimits limits;
  std::uint64_t nodes = 0, members = 0;
  Result<void, LibraryIoError> collection(const ColCollection& c) {
    if (++nodes > limits.nodes) return nodes_error();
    members += c.items.size();
    if (members > limits.members) {
      return unexpected(LibraryIoError::message("この .ovcol のメンバー数が多すぎます (上限 " +
                                                std::to_string(limits.members) + " 件)。"));
    }
    return {};
  }
  Result<void, LibraryIoError> folder(const ColFolder& f, std::uint32_t depth) {
    if (depth > limits.depth) {
      return unexpected(LibraryIoError::message("コレクションの階層が深すぎます (上限 " +
                                                std::to_string(limits.depth) +
                                                ")。壊れた .ovcol の可能性があります。"));
    }
    if (++nodes > limits.nodes) return nodes_error();
    for (const auto& sub : f.folders) {
      if (auto ok = folder(sub, depth + 1); !ok) return ok;
    }
    for (const auto& c : f.collections) {
      if (auto ok = collection(c); !ok) return ok;
    }
    return {};
  }
  Result<void, LibraryIoError> nodes_error() const {
    return unexpected(
        LibraryIoError::message("この .ovcol のコレクション / フォルダ数が多すぎます (上限 " +
                                std::to_string(limits.nodes) + " 件)。"));
  }
};

Result<std::string, LibraryIoError> read_whole(const ZipReader& reader, std::uint64_t index,
                                               std::uint64_t cap) {
  if (!reader.plain_or_deflated(index)) {
    return unexpected(LibraryIoError::zip("Compression method not supported"));
  }
  std::string bytes;
  auto read = reader.read_entry(
      index, cap,
      [&](std::span<const char> chunk) -> Result<void, LibraryIoError> {
        bytes.append(chunk.data(), chunk.size());
        return {};
      },
      nullptr);
  if (!read) return unexpected(read.error());
  return bytes;
}

std::vector<ColCollection> select_col_collections(const std::vector<ColCollection>& collections,
                                                  const std::set<std::string>& selected) {
  std::vector<ColCollection> kept;
  for (const auto& c : collections) {
    if (selected.count(c.uuid)) kept.push_back(c);
  }
  return kept;
}

// Bottom-up; depth is bounded by the tree limits checked before.
std::optional<ColFolder> select_col_folder(const ColFolder& folder,
                                           const std::set<std::string>& selected) {
  ColFolder kept{folder.uuid, folder.name, folder.color, folder.sort_order, {}, {}};
  for (const auto& sub : folder.folders) {
    if (auto child = select_col_folder(sub, selected)) kept.folders.push_back(std::move(*child));
  }
  kept.collections = select_col_collections(folder.collections, selected);
  if (!selected.count(folder.uuid) && kept.folders.empty() && kept.collections.empty())
    return std::nullopt;
  return kept;
}

}  // namespace

ColTree select_col_tree(const ColTree& tree, const std::set<std::string>& selected) {
  ColTree kept;
  for (const auto& f : tree.folders) {
    if (auto folder = select_col_folder(f, selected)) kept.folders.push_back(std::move(*folder));
  }
  kept.collections = select_col_collections(tree.collections, selected);
  return kept;
}

std::string serialize_col_manifest(const ColManifest& m) {
  Json o = Json::object();
  o["schema_version"] = m.schema_version;
  o["exported_at"] = m.exported_at;
  o["source_app_version"] = m.source_app_version;
  o["folder_count"] = m.folder_count;
  o["collection_count"] = m.collection_count;
  o["item_count"] = m.item_count;
  return o.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string serialize_col_tree(const ColTree& tree) {
  Json o = Json::object();
  Json folders = Json::array();
  for (const auto& f : tree.folders) folders.push_back(folder_json(f));
  o["folders"] = std::move(folders);
  Json cols = Json::array();
  for (const auto& c : tree.collections) cols.push_back(collection_json(c));
  o["collections"] = std::move(cols);
  return o.dump(-1, ' ', false, Json::error_handler_t::replace);
}

ColCounts count_export_tree(const ColTree& tree) {
  ColCounts n;
  for (const auto& f : tree.folders) count_folder(f, n);
  for (const auto& c : tree.collections) count_collection(c, n);
  return n;
}

Result<ColTree, std::string> parse_col_tree(std::string_view bytes) {
  COL_TRY(doc, parse_bounded(bytes));
  COL_TRY(f, Fields::of(doc, kTreeKeys, 0, "ColTree"));
  COL_TRY(folders, array_of(f, 0));
  COL_TRY(collections, array_of(f, 1));
  ColTree tree;
  if (folders) {
    for (const auto& v : *folders) {
      COL_TRY(folder, read_folder(v));
      tree.folders.push_back(std::move(folder));
    }
  }
  if (collections) {
    for (const auto& v : *collections) {
      COL_TRY(c, read_collection(v));
      tree.collections.push_back(std::move(c));
    }
  }
  return tree;
}

Result<ColManifest, std::string> parse_col_manifest(std::string_view bytes) {
  static const std::vector<std::string_view> keys = {"schema_version",     "exported_at",
                                                     "source_app_version", "folder_count",
                                                     "collection_count",   "item_count"};
  COL_TRY(doc, parse_bounded(bytes));
  COL_TRY(f, Fields::of(doc, keys, 0b111111, "ColManifest"));
  ColManifest m;
  std::uint32_t* u32s[] = {&m.schema_version,   nullptr,      nullptr, &m.folder_count,
                           &m.collection_count, &m.item_count};
  for (std::size_t i : {0u, 3u, 4u, 5u}) {
    auto v = json::as_u32(*f.at(i));
    if (!v) return unexpected("invalid value for `" + std::string(keys[i]) + "`: " + v.error());
    *u32s[i] = *v;
  }
  COL_TRY(at, i64_of(f, 1));
  COL_TRY(version, text_of(f, 2));
  m.exported_at = at;
  m.source_app_version = std::move(version);
  return m;
}

Result<void, LibraryIoError> check_col_tree_limits(const ColTree& tree,
                                                   const ColTreeLimits& limits) {
  LimitWalk walk{limits};
  for (const auto& f : tree.folders) {
    if (auto ok = walk.folder(f, 1); !ok) return ok;
  }
  for (const auto& c : tree.collections) {
    if (auto ok = walk.collection(c); !ok) return ok;
  }
  return {};
}

Result<ColManifest, LibraryIoError> load_col_manifest(const std::filesystem::path& path) {
  auto reader = ZipReader::open(path);
  if (!reader) return unexpected(reader.error());
  auto index = reader->find("manifest.json");
  if (!index) {
    return unexpected(LibraryIoError::message(
        "manifest.json が見つかりません。.ovcol ファイルではない可能性があります。"));
  }
  auto bytes = read_whole(*reader, *index, std::uint64_t{1} << 20);
  if (!bytes) return unexpected(bytes.error());
  auto manifest = parse_col_manifest(*bytes);
  if (!manifest)
    return unexpected(
        LibraryIoError::message("manifest.json の解析に失敗しました: " + manifest.error()));
  return *manifest;
}

Result<ColTree, LibraryIoError> read_ovcol_file(const std::filesystem::path& path) {
  auto manifest = load_col_manifest(path);
  if (!manifest) return unexpected(manifest.error());
  if (manifest->schema_version != kColSchemaVersion) {
    return unexpected(LibraryIoError::message("この .ovcol のスキーマバージョン (" +
                                              std::to_string(manifest->schema_version) +
                                              ") は本バージョンでは取り込めません (対応: 1..=1)"));
  }
  auto reader = ZipReader::open(path);
  if (!reader) return unexpected(reader.error());
  auto index = reader->find("collections.json");
  if (!index) {
    return unexpected(LibraryIoError::message(
        "collections.json が見つかりません。.ovcol ファイルではない可能性があります。"));
  }
  if (reader->declared_size(*index) > kMaxCollectionsJsonBytes) {
    return unexpected(LibraryIoError::message(
        "collections.json が大きすぎます。壊れた .ovcol の可能性があります。"));
  }
  auto bytes = read_whole(*reader, *index, kMaxCollectionsJsonBytes);
  if (!bytes) return unexpected(bytes.error());
  auto tree = parse_col_tree(*bytes);
  if (!tree)
    return unexpected(
        LibraryIoError::message("collections.json の解析に失敗しました: " + tree.error()));
  if (auto ok = check_col_tree_limits(*tree); !ok) return unexpected(ok.error());
  return std::move(*tree);
}

}  // namespace orvane::domain::transfer
