#include "domain_transfer/collection_file.h"

#include <algorithm>
#include <functional>
#include <istream>
#include <limits>
#include <optional>
#include <set>
#include <streambuf>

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

// A collection or folder from its record's own fields; the lists it holds
// were read into their records as the parser met them, and `shell` holds an
// empty array (or whatever else the file put) in their place.
Result<ColCollection, std::string> collection_from(const Json& shell, std::vector<ColItem> items) {
  COL_TRY(f, Fields::of(shell, kCollectionKeys, 0b1011, "ColCollection"));
  ColCollection c;
  COL_TRY(uuid, text_of(f, 0));
  COL_TRY(name, text_of(f, 1));
  COL_TRY(color, opt_text_of(f, 2));
  COL_TRY(order, i64_of(f, 3));
  COL_TRY(key, opt_text_of(f, 4));
  COL_TRY(direction, opt_text_of(f, 5));
  COL_TRY(listed, array_of(f, 6));
  (void)listed;
  c.uuid = std::move(uuid);
  c.name = std::move(name);
  c.color = std::move(color);
  c.sort_order = order;
  c.sort_key = std::move(key);
  c.sort_direction = std::move(direction);
  c.items = std::move(items);
  return c;
}

Result<ColFolder, std::string> folder_from(const Json& shell, std::vector<ColFolder> folders,
                                           std::vector<ColCollection> collections) {
  COL_TRY(f, Fields::of(shell, kFolderKeys, 0b1011, "ColFolder"));
  ColFolder folder;
  COL_TRY(uuid, text_of(f, 0));
  COL_TRY(name, text_of(f, 1));
  COL_TRY(color, opt_text_of(f, 2));
  COL_TRY(order, i64_of(f, 3));
  COL_TRY(sub, array_of(f, 4));
  COL_TRY(listed, array_of(f, 5));
  (void)sub;
  (void)listed;
  folder.uuid = std::move(uuid);
  folder.name = std::move(name);
  folder.color = std::move(color);
  folder.sort_order = order;
  folder.folders = std::move(folders);
  folder.collections = std::move(collections);
  return folder;
}

Result<ColTree, std::string> tree_from(const Json& shell, std::vector<ColFolder> folders,
                                       std::vector<ColCollection> collections) {
  COL_TRY(f, Fields::of(shell, kTreeKeys, 0, "ColTree"));
  COL_TRY(sub, array_of(f, 0));
  COL_TRY(listed, array_of(f, 1));
  (void)sub;
  (void)listed;
  return ColTree{std::move(folders), std::move(collections)};
}

enum class RecordKind { Tree, Folder, Collection, Item };

const std::vector<std::string_view>& record_keys(RecordKind kind) {
  switch (kind) {
    case RecordKind::Tree: return kTreeKeys;
    case RecordKind::Folder: return kFolderKeys;
    case RecordKind::Collection: return kCollectionKeys;
    case RecordKind::Item: break;
  }
  return kItemKeys;
}

const char* record_name(RecordKind kind) {
  switch (kind) {
    case RecordKind::Tree: return "ColTree";
    case RecordKind::Folder: return "ColFolder";
    case RecordKind::Collection: return "ColCollection";
    case RecordKind::Item: break;
  }
  return "ColItem";
}

// The kind of record a field's list holds, or none for a plain field.
std::optional<RecordKind> list_field(RecordKind kind, std::size_t field) {
  switch (kind) {
    case RecordKind::Tree:
      if (field == 0) return RecordKind::Folder;
      if (field == 1) return RecordKind::Collection;
      break;
    case RecordKind::Folder:
      if (field == 4) return RecordKind::Folder;
      if (field == 5) return RecordKind::Collection;
      break;
    case RecordKind::Collection:
      if (field == 6) return RecordKind::Item;
      break;
    case RecordKind::Item: break;
  }
  return std::nullopt;
}

constexpr std::size_t kUnknownField = static_cast<std::size_t>(-1);

// One open JSON container. A record keeps its plain fields in `shell` (the
// form the file used) and the records of its lists, already read, beside it;
// a list knows what its elements are; anything else is passed over and kept
// nowhere.
struct Frame {
  enum class Type { Record, List, Skip } type = Type::Skip;
  RecordKind kind = RecordKind::Tree;  // Record: its own; List: its elements'
  bool array_form = false;
  std::size_t field = kUnknownField;  // object form: the field of the last key
  std::size_t position = 0;           // array form: the next field
  bool too_many = false;              // array form: more values than fields
  std::uint32_t folder_depth = 0;     // the innermost folder's depth (1 at the top)
  Json shell;
  std::vector<ColFolder> folders;
  std::vector<ColCollection> collections;
  std::vector<ColItem> items;
};

// Reads collections.json into the tree as it is parsed: each record is
// checked and converted when it closes, the tree limits are applied as each
// folder, collection and member opens, and nothing the file holds beyond the
// tree's own fields is kept. Strict: a key twice in one object is an error.
// Nesting is bounded at kMaxColJsonDepth, counted without the two levels that
// each folder below the top one adds (its record and its list of folders),
// so the folder limit alone decides how deep folders may go.
class TreeReader {
 public:
  explicit TreeReader(const ColTreeLimits& limits) : limits_(limits) {}

  bool null() { return scalar(Json(nullptr)); }
  bool boolean(bool v) { return scalar(Json(v)); }
  bool number_integer(std::int64_t v) { return scalar(Json(v)); }
  bool number_unsigned(std::uint64_t v) { return scalar(Json(v)); }
  bool number_float(double v, const std::string&) { return scalar(Json(v)); }
  bool string(std::string& v) { return scalar(Json(std::move(v))); }
  bool binary(Json::binary_t&) { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) {
    keys_.emplace_back();
    return open(false);
  }
  bool end_object() {
    for (const auto& k : keys_.back()) key_cost_ -= key_cost(k);
    keys_.pop_back();
    return close();
  }
  bool start_array(std::size_t) { return open(true); }
  bool end_array() { return close(); }

  bool key(std::string& k) {
    if (!keys_.back().insert(k).second) return fail("duplicate key \"" + k + "\"");
    // The keys are kept while their object is open, for the duplicate check:
    // bounded, so an object of endless distinct keys costs no more.
    key_cost_ += key_cost(k);
    if (key_cost_ > kMaxOpenKeyCost) {
      return fail("more than " + std::to_string(kMaxOpenKeyCost) + " bytes of keys in the objects open at once");
    }
    Frame& top = frames_.back();
    if (top.type != Frame::Type::Record) return true;
    top.field = kUnknownField;
    const auto& names = record_keys(top.kind);
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == k) top.field = i;
    }
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    return fail(e.what());
  }

  const std::string& error() const { return error_; }
  const std::optional<LibraryIoError>& limit_error() const { return limit_error_; }
  std::optional<ColTree>& tree() { return tree_; }

 private:
  // Where a value that starts now belongs: the field it fills in the record
  // on top (kUnknownField when the record does not keep it).
  std::size_t next_field() {
    Frame& top = frames_.back();
    if (!top.array_form) return top.field;
    const std::size_t at = top.position++;
    if (at >= record_keys(top.kind).size()) {
      top.too_many = true;
      return kUnknownField;
    }
    return at;
  }

  void keep(Frame& record, std::size_t field, Json value) {
    if (field == kUnknownField) return;
    if (record.array_form) {
      record.shell.push_back(std::move(value));
    } else {
      record.shell[std::string(record_keys(record.kind)[field])] = std::move(value);
    }
  }

  bool scalar(Json value) {
    if (frames_.empty()) return fail(std::string("invalid type: expected ") + record_name(RecordKind::Tree));
    Frame& top = frames_.back();
    switch (top.type) {
      case Frame::Type::Skip: return true;
      case Frame::Type::List: return fail(std::string("invalid type: expected ") + record_name(top.kind));
      case Frame::Type::Record: {
        const std::size_t field = next_field();
        keep(top, field, std::move(value));
        return true;
      }
    }
    return true;
  }

  bool open(bool array) {
    ++depth_;
    Frame frame;
    frame.array_form = array;
    if (frames_.empty()) {
      frame.type = Frame::Type::Record;
      frame.kind = RecordKind::Tree;
    } else {
      Frame& top = frames_.back();
      frame.folder_depth = top.folder_depth;
      if (top.type == Frame::Type::List) {
        frame.type = Frame::Type::Record;
        frame.kind = top.kind;
        if (!count_record(frame)) return false;
      } else if (top.type == Frame::Type::Record) {
        const std::size_t field = next_field();
        const auto list = field == kUnknownField ? std::nullopt : list_field(top.kind, field);
        if (list && array) {
          frame.type = Frame::Type::List;
          frame.kind = *list;
        }
        // A list's place holds an empty array until the record closes; a
        // container where a plain value belongs, an empty one of its type,
        // so the record's check names the field as it would any wrong type.
        keep(top, field, array ? Json::array() : Json::object());
      }
    }
    const std::size_t beyond = frame.folder_depth > 1 ? 2 * (frame.folder_depth - 1) : 0;
    if (depth_ - beyond > kMaxColJsonDepth) {
      return fail("nesting deeper than " + std::to_string(kMaxColJsonDepth));
    }
    if (frame.type == Frame::Type::Record) frame.shell = array ? Json::array() : Json::object();
    frames_.push_back(std::move(frame));
    return true;
  }

  // The limits, applied as a record opens.
  bool count_record(Frame& frame) {
    switch (frame.kind) {
      case RecordKind::Folder:
        frame.folder_depth += 1;
        if (frame.folder_depth > limits_.depth) {
          return limit(LibraryIoError::message("コレクションの階層が深すぎます (上限 " +
                                               std::to_string(limits_.depth) +
                                               ")。壊れた .ovcol の可能性があります。"));
        }
        return count_node();
      case RecordKind::Collection: return count_node();
      case RecordKind::Item:
        if (++members_ > limits_.members) {
          return limit(LibraryIoError::message("この .ovcol のメンバー数が多すぎます (上限 " +
                                               std::to_string(limits_.members) + " 件)。"));
        }
        return true;
      case RecordKind::Tree: break;
    }
    return true;
  }
  bool count_node() {
    if (++nodes_ <= limits_.nodes) return true;
    return limit(
        LibraryIoError::message("この .ovcol のコレクション / フォルダ数が多すぎます (上限 " +
                                std::to_string(limits_.nodes) + " 件)。"));
  }

  bool close() {
    --depth_;
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    if (frame.type != Frame::Type::Record) return true;
    // An extra value makes the record's own check refuse it by name.
    if (frame.too_many) frame.shell.push_back(nullptr);
    if (frames_.empty()) {
      auto tree = tree_from(frame.shell, std::move(frame.folders), std::move(frame.collections));
      if (!tree) return fail(tree.error());
      tree_ = std::move(*tree);
      return true;
    }
    // The record's list is on top; the record holding that list below it.
    Frame& owner = frames_[frames_.size() - 2];
    switch (frame.kind) {
      case RecordKind::Item: {
        auto item = read_item(frame.shell);
        if (!item) return fail(item.error());
        owner.items.push_back(std::move(*item));
        return true;
      }
      case RecordKind::Collection: {
        auto c = collection_from(frame.shell, std::move(frame.items));
        if (!c) return fail(c.error());
        owner.collections.push_back(std::move(*c));
        return true;
      }
      case RecordKind::Folder: {
        auto f = folder_from(frame.shell, std::move(frame.folders), std::move(frame.collections));
        if (!f) return fail(f.error());
        owner.folders.push_back(std::move(*f));
        return true;
      }
      case RecordKind::Tree: break;
    }
    return true;
  }

  bool fail(std::string text) {
    if (error_.empty() && !limit_error_) error_ = std::move(text);
    return false;
  }
  bool limit(LibraryIoError e) {
    if (error_.empty() && !limit_error_) limit_error_ = std::move(e);
    return false;
  }

  ColTreeLimits limits_;
  std::size_t depth_ = 0;
  std::uint64_t nodes_ = 0, members_ = 0;
  std::vector<Frame> frames_;
  static std::size_t key_cost(const std::string& k) { return k.size() + 64; }  // with the set's own share
  static constexpr std::size_t kMaxOpenKeyCost = 8u << 20;

  std::vector<std::set<std::string>> keys_;
  std::size_t key_cost_ = 0;
  std::string error_;
  std::optional<LibraryIoError> limit_error_;
  std::optional<ColTree> tree_;
};

// What stopped a read: the file's own error (parse text), or a limit or a
// read failure, told as they are.
struct TreeReadError {
  std::string parse;
  std::optional<LibraryIoError> as_is;
};

template <class Input>
Result<ColTree, TreeReadError> read_tree(Input&& input, const ColTreeLimits& limits) {
  TreeReader reader(limits);
  bool ok = false;
  try {
    ok = Json::sax_parse(std::forward<Input>(input), &reader,
                         nlohmann::detail::input_format_t::json, true, false);
  } catch (const Json::exception& e) {
    return unexpected(TreeReadError{e.what(), std::nullopt});
  }
  if (reader.limit_error()) return unexpected(TreeReadError{{}, reader.limit_error()});
  if (!ok || !reader.error().empty() || !reader.tree()) {
    return unexpected(
        TreeReadError{reader.error().empty() ? std::string("invalid JSON") : reader.error(), {}});
  }
  return std::move(*reader.tree());
}

// The JSON parser keeps every character it reads since its last string or
// number token (for its error messages), so a long enough stretch of
// brackets, commas, blanks and literals would cost as much as the file. Such
// a stretch is refused past this many characters; what this program writes
// has a few hundred at most (the closing brackets of the deepest tree).
constexpr std::size_t kMaxCharactersWithoutValue = 64u << 10;
// The parser holds a text whole (twice) before anyone can say it is not
// wanted; no name or path this program writes comes near this.
constexpr std::size_t kMaxTextBytes = 1u << 20;

// The input pulled as the parser asks for it, through a fixed buffer. A read
// failure ends the input and is kept for the caller, as is a stretch without
// a string or number that runs past the bound above.
class TreeInput final : public std::streambuf {
 public:
  using Pull = std::function<Result<std::size_t, LibraryIoError>(char*, std::size_t)>;
  explicit TreeInput(Pull pull) : pull_(std::move(pull)), buffer_(64u << 10) {}
  const std::optional<LibraryIoError>& read_error() const { return read_error_; }
  const std::string& bound_error() const { return bound_error_; }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (read_error_ || !bound_error_.empty()) return traits_type::eof();
    auto n = pull_(buffer_.data(), buffer_.size());
    if (!n) {
      read_error_ = n.error();
      return traits_type::eof();
    }
    const std::size_t kept = bounded(*n);
    if (kept == 0) return traits_type::eof();
    setg(buffer_.data(), buffer_.data(), buffer_.data() + kept);
    return traits_type::to_int_type(*gptr());
  }

 private:
  // How much of the chunk may go to the parser.
  std::size_t bounded(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const char c = buffer_[i];
      if (in_string_) {
        if (escaped_) {
          escaped_ = false;
        } else if (c == '\\') {
          escaped_ = true;
        } else if (c == '"') {
          in_string_ = false;
        }
        if (in_string_ && ++text_ > kMaxTextBytes) {
          bound_error_ = "a text longer than " + std::to_string(kMaxTextBytes) + " bytes";
          return i;
        }
        continue;
      }
      if (c == '"' || c == '-' || (c >= '0' && c <= '9')) {
        in_string_ = c == '"';
        run_ = 0;
        text_ = 0;
      } else if (++run_ > kMaxCharactersWithoutValue) {
        bound_error_ = "more than " + std::to_string(kMaxCharactersWithoutValue) +
                       " characters without a string or number";
        return i;
      }
    }
    return n;
  }

  Pull pull_;
  std::vector<char> buffer_;
  bool in_string_ = false, escaped_ = false;
  std::size_t run_ = 0, text_ = 0;
  std::optional<LibraryIoError> read_error_;
  std::string bound_error_;
};

// The tree from `input`; the input's own failures come before the parser's.
Result<ColTree, TreeReadError> read_tree_from(TreeInput::Pull pull, const ColTreeLimits& limits) {
  TreeInput buffer(std::move(pull));
  std::istream input(&buffer);
  auto tree = read_tree(input, limits);
  if (buffer.read_error()) return unexpected(TreeReadError{{}, buffer.read_error()});
  if (!buffer.bound_error().empty()) return unexpected(TreeReadError{buffer.bound_error(), {}});
  return tree;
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

Result<ColTree, std::string> parse_col_tree(std::string_view bytes, const ColTreeLimits& limits) {
  auto tree = read_tree_from(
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
  if (!reader->plain_or_deflated(*index)) {
    return unexpected(LibraryIoError::zip("Compression method not supported"));
  }
  auto entry = reader->open_entry(*index, kMaxCollectionsJsonBytes);
  if (!entry) return unexpected(entry.error());
  auto tree = read_tree_from(
      [&entry](char* data, std::size_t size) { return entry->read(data, size); }, ColTreeLimits{});
  if (!tree) {
    if (tree.error().as_is) return unexpected(*tree.error().as_is);
    return unexpected(LibraryIoError::message("collections.json の解析に失敗しました: " +
                                              tree.error().parse));
  }
  if (auto ok = check_col_tree_limits(*tree); !ok) return unexpected(ok.error());
  return std::move(*tree);
}

}  // namespace orvane::domain::transfer
