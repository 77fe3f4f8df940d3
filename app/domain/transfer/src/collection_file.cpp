/*
 * Turns a collection tree and its manifest into JSON text, and reads both back from an .ovcol
 * archive under fixed bounds. Reading goes in order: the small manifest is parsed as a whole, its
 * schema version is compared, and only then is collections.json streamed through read_col_tree and
 * the result checked against the tree limits. Beside this, a tree can be counted or cut down to
 * chosen uuids. Errors inside the parsing helpers are plain strings, which the loading functions
 * wrap into LibraryIoError.
 */
#include "domain_transfer/collection_file.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>

#include "base/strict_json.h"
#include "col_fields.h"
#include "col_tree_reader.h"
#include "domain_transfer/zip_archive.h"

namespace orvane::domain::transfer {
namespace {

using json::Json;
using namespace col_fields;

// Strict and bounded: a key twice in one object is an error, and nesting past
// the limit stops the parser at once, before the document grows any deeper.
class BoundedDocument final : public nlohmann::detail::json_sax_dom_parser<Json> {
  using Base = nlohmann::detail::json_sax_dom_parser<Json>;

 public:
  // The false turns off exceptions in the base class: a syntax error comes back through
  // parse_error and a false result.
  explicit BoundedDocument(Json& root) : Base(root, false) {}
  // The base methods are not virtual. These replacements run because sax_parse is a template on
  // the handler's type, so it must be given a BoundedDocument pointer and not one to the base.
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
  // Only the innermost open object is checked. {"a":{"x":1},"b":{"x":2}} passes, as each x belongs
  // to another object, while {"x":1,"x":2} stops at the second x.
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
  // The first error is kept, since it names the cause and later ones may only follow from it.
  void fail(std::string text) {
    if (error_.empty()) error_ = std::move(text);
  }
  const std::string& error() const { return error_; }

 private:
  // Objects and arrays share one depth: [{"a":[]}] reaches 3. The test runs before the base class
  // adds the value, so a container past the limit is never built.
  bool enter() {
    if (++depth_ > kMaxColJsonDepth) {
      fail("nesting deeper than " + std::to_string(kMaxColJsonDepth));
      return false;
    }
    return true;
  }
  std::size_t depth_ = 0;
  // One set of names for each open object, the innermost last; arrays add none.
  std::vector<std::set<std::string>> keys_;
  std::string error_;
};

Result<Json, std::string> parse_bounded(std::string_view text) {
  Json value;
  BoundedDocument doc(value);
  bool ok = false;
  try {
    // The last two arguments require the text to end after the first value and reject comments.
    ok = Json::sax_parse(text.begin(), text.end(), &doc, nlohmann::detail::input_format_t::json,
                         true, false);
  } catch (const Json::exception& e) {
    return unexpected(std::string(e.what()));
  }
  // A stop without a recorded text still has to count as a failure, hence the general message.
  if (!ok || !doc.error().empty())
    return unexpected(doc.error().empty() ? std::string("invalid JSON") : doc.error());
  return value;
}


// An absent value is written as null, so each record has the same keys whatever it lacks.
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
// The size is capped at the 32-bit maximum before being narrowed to the counter's type.
void count_collection(const ColCollection& c, ColCounts& n) {
  ++n.collections;
  n.items += static_cast<std::uint32_t>(std::min<std::size_t>(c.items.size(), 0xFFFFFFFFu));
}
void count_folder(const ColFolder& f, ColCounts& n) {
  ++n.folders;
  for (const auto& sub : f.folders) count_folder(sub, n);
  for (const auto& c : f.collections) count_collection(c, n);
}

// The totals run over the whole tree, so a single walk must be used for all its top-level records.
// Folders and collections share the node limit: with a limit of 3, two folders and two collections
// fail at the fourth record.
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
  // Top-level folders have depth 1, and a folder at exactly limits.depth still passes. Depth is
  // tested before going down, which also bounds the recursion itself. Collections add no depth of
  // their own.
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

// Collects an entry in memory, so it is meant for small ones with a tight cap. The compression
// method is tested first, which gives an unsupported one its own error before any byte is read.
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
  ORVANE_TRY(read);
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
  // Starts from the folder's own fields with empty lists, then adds only the children that
  // survive.
  ColFolder kept{folder.uuid, folder.name, folder.color, folder.sort_order, {}, {}};
  for (const auto& sub : folder.folders) {
    if (auto child = select_col_folder(sub, selected)) kept.folders.push_back(std::move(*child));
  }
  kept.collections = select_col_collections(folder.collections, selected);
  // A folder stays if it is selected or if something below it stayed. With A > B > C and only C
  // selected, A and B remain as the path to C, without their other children. A selected folder
  // whose children are not selected comes back empty.
  if (!selected.count(folder.uuid) && kept.folders.empty() && kept.collections.empty())
    return std::nullopt;
  return kept;
}

}  // namespace

// Works on copies and leaves the given tree as it is. Order is preserved, and records that share a
// selected uuid are all kept.
ColTree select_col_tree(const ColTree& tree, const std::set<std::string>& selected) {
  ColTree kept;
  for (const auto& f : tree.folders) {
    if (auto folder = select_col_folder(f, selected)) kept.folders.push_back(std::move(*folder));
  }
  kept.collections = select_col_collections(tree.collections, selected);
  return kept;
}

namespace {

// A text that is not valid UTF-8 fails the writing: changed without a word it
// would come back under another name.
Result<std::string, std::string> dump_strict(const Json& o, int indent, std::string_view what) {
  try {
    return o.dump(indent, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception& e) {
    return unexpected(std::string(what) + " の生成に失敗しました: " + e.what());
  }
}

}  // namespace

Result<std::string, std::string> serialize_col_manifest(const ColManifest& m) {
  Json o = Json::object();
  o["schema_version"] = m.schema_version;
  o["exported_at"] = m.exported_at;
  o["source_app_version"] = m.source_app_version;
  o["folder_count"] = m.folder_count;
  o["collection_count"] = m.collection_count;
  o["item_count"] = m.item_count;
  return dump_strict(o, 2, "manifest");
}

Result<std::string, std::string> serialize_col_tree(const ColTree& tree) {
  Json o = Json::object();
  Json folders = Json::array();
  for (const auto& f : tree.folders) folders.push_back(folder_json(f));
  o["folders"] = std::move(folders);
  Json cols = Json::array();
  for (const auto& c : tree.collections) cols.push_back(collection_json(c));
  o["collections"] = std::move(cols);
  // An indent of -1 puts the whole document on one line, unlike the manifest, which is indented by
  // 2.
  return dump_strict(o, -1, "collections.json");
}

ColCounts count_export_tree(const ColTree& tree) {
  ColCounts n;
  for (const auto& f : tree.folders) count_folder(f, n);
  for (const auto& c : tree.collections) count_collection(c, n);
  return n;
}

Result<ColTree, std::string> parse_col_tree_for_tests(std::string_view bytes, const ColTreeLimits& limits) {
  // The lambda shortens the view as it hands bytes out: 10 bytes pulled 4 at a time give 4, 4, 2
  // and then 0, which the reader takes as the end.
  auto tree = read_col_tree(
      [&bytes](char* data, std::size_t size) -> Result<std::size_t, LibraryIoError> {
        const std::size_t n = std::min(size, bytes.size());
        std::copy_n(bytes.data(), n, data);
        bytes.remove_prefix(n);
        return n;
      },
      limits);
  if (!tree) {
    if (tree.error().as_is) return unexpected(tree.error().as_is->display());
    return unexpected(std::move(tree.error().parse));
  }
  return std::move(*tree);
}

Result<ColManifest, std::string> parse_col_manifest(std::string_view bytes) {
  static const std::vector<std::string_view> keys = {"schema_version",     "exported_at",
                                                     "source_app_version", "folder_count",
                                                     "collection_count",   "item_count"};
  ORVANE_TRY_ASSIGN(auto doc, parse_bounded(bytes));
  ORVANE_TRY_ASSIGN(auto f, Fields::of(doc, keys, 0b111111, "ColManifest"));
  ColManifest m;
  // Slots match keys by position, so both lists and the index numbers below must change together.
  // The null slots 1 and 2 are exported_at and source_app_version, which are not 32-bit numbers
  // and are read separately; the loop must never reach them.
  std::uint32_t* u32s[] = {&m.schema_version,   nullptr,      nullptr, &m.folder_count,
                           &m.collection_count, &m.item_count};
  for (std::size_t i : {0u, 3u, 4u, 5u}) {
    auto v = json::as_u32(*f.at(i));
    if (!v) return unexpected("invalid value for `" + std::string(keys[i]) + "`: " + v.error());
    *u32s[i] = *v;
  }
  ORVANE_TRY_ASSIGN(auto at, i64_of(f, 1));
  ORVANE_TRY_ASSIGN(auto version, text_of(f, 2));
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

// Does not judge the schema version: a manifest of another version is returned as read, and
// read_ovcol decides whether to go on.
Result<ColManifest, LibraryIoError> load_col_manifest(const std::filesystem::path& path) {
  auto reader = ZipReader::open(path, ArchiveKind::CollectionFile);
  ORVANE_TRY(reader);
  auto index = reader->find("manifest.json");
  if (!index) {
    return unexpected(LibraryIoError::message(
        "manifest.json が見つかりません。.ovcol ファイルではない可能性があります。"));
  }
  // The manifest may take up at most 1 MiB (1 << 20 = 1048576 bytes).
  auto bytes = read_whole(*reader, *index, std::uint64_t{1} << 20);
  ORVANE_TRY(bytes);
  auto manifest = parse_col_manifest(*bytes);
  if (!manifest)
    return unexpected(
        LibraryIoError::message("manifest.json の解析に失敗しました: " + manifest.error()));
  return *manifest;
}

namespace {

Result<ColTree, LibraryIoError> read_ovcol(const std::filesystem::path& path, const ColTreeVisit* visit) {
  auto manifest = load_col_manifest(path);
  ORVANE_TRY(manifest);
  // Compared before collections.json is touched, so a file of another version is reported as such
  // and not as a parse error in a layout this reader does not know.
  if (manifest->schema_version != kColSchemaVersion) {
    return unexpected(LibraryIoError::message("この .ovcol のスキーマバージョン (" +
                                              std::to_string(manifest->schema_version) +
                                              ") は本バージョンでは取り込めません (対応: 1..=1)"));
  }
  auto reader = ZipReader::open(path, ArchiveKind::CollectionFile);
  ORVANE_TRY(reader);
  auto index = reader->find("collections.json");
  if (!index) {
    return unexpected(LibraryIoError::message(
        "collections.json が見つかりません。.ovcol ファイルではない可能性があります。"));
  }
  // The size the archive declares allows an early refusal with a clear message. The same bound
  // goes to open_entry as well, because the declared figure is only what the archive says about
  // itself.
  if (reader->declared_size(*index) > kMaxCollectionsJsonBytes) {
    return unexpected(LibraryIoError::message(
        "collections.json が大きすぎます。壊れた .ovcol の可能性があります。"));
  }
  if (!reader->plain_or_deflated(*index)) {
    return unexpected(LibraryIoError::zip("Compression method not supported"));
  }
  auto entry = reader->open_entry(*index, kMaxCollectionsJsonBytes);
  ORVANE_TRY(entry);
  auto tree = read_col_tree(
      [&entry](char* data, std::size_t size) { return entry->read(data, size); }, ColTreeLimits{}, visit);
  // A limit or read failure is passed on unchanged; only the parser's own text gets the prefix
  // that names collections.json.
  if (!tree) {
    if (tree.error().as_is) return unexpected(*tree.error().as_is);
    return unexpected(LibraryIoError::message("collections.json の解析に失敗しました: " +
                                              tree.error().parse));
  }
  // Checks the finished tree as a whole once more. When visit is given the collections hold no
  // members, so this pass covers depth and node count, and the member limit rests on the reader.
  if (auto ok = check_col_tree_limits(*tree); !ok) return unexpected(ok.error());
  return std::move(*tree);
}

}  // namespace

Result<ColTree, LibraryIoError> read_ovcol_file(const std::filesystem::path& path) { return read_ovcol(path, nullptr); }

// The address of visit is used only during this call, so the caller's object need not live longer.
Result<ColTree, LibraryIoError> read_ovcol_file(const std::filesystem::path& path, const ColTreeVisit& visit) {
  return read_ovcol(path, &visit);
}

}  // namespace orvane::domain::transfer
