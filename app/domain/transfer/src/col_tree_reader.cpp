#include "col_tree_reader.h"

#include <algorithm>
#include <istream>
#include <set>
#include <streambuf>
#include <utility>
#include <vector>

#include "col_fields.h"

namespace orvane::domain::transfer {
namespace {

using namespace col_fields;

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
  ORVANE_TRY_ASSIGN(auto f, Fields::of(v, kItemKeys, 0b111, "ColItem"));
  ColItem item;
  ORVANE_TRY_ASSIGN(auto position, i64_of(f, 0));
  ORVANE_TRY_ASSIGN(auto file_name, text_of(f, 1));
  ORVANE_TRY_ASSIGN(auto size, i64_of(f, 2));
  item.position = position;
  item.file_name = std::move(file_name);
  item.size_bytes = size;
  std::optional<std::int64_t>* numbers[] = {&item.sample_rate, &item.channels, &item.bit_depth,
                                            &item.total_samples};
  for (std::size_t i = 0; i < 4; ++i) {
    ORVANE_TRY_ASSIGN(auto n, opt_i64_of(f, 3 + i));
    *numbers[i] = n;
  }
  std::optional<std::string>* texts[] = {&item.relative_path, &item.library_folder_name,
                                         &item.library_display_name, &item.library_uuid,
                                         &item.library_content_fingerprint};
  for (std::size_t i = 0; i < 5; ++i) {
    ORVANE_TRY_ASSIGN(auto t, opt_text_of(f, 7 + i));
    *texts[i] = std::move(t);
  }
  return item;
}

// Collections and folders open alike: uuid, name, colour, order.
template <class Node>
Result<Node, std::string> node_head_of(const Fields& f) {
  Node n;
  ORVANE_TRY_ASSIGN(auto uuid, text_of(f, 0));
  ORVANE_TRY_ASSIGN(auto name, text_of(f, 1));
  ORVANE_TRY_ASSIGN(auto color, opt_text_of(f, 2));
  ORVANE_TRY_ASSIGN(auto order, i64_of(f, 3));
  n.uuid = std::move(uuid);
  n.name = std::move(name);
  n.color = std::move(color);
  n.sort_order = order;
  return n;
}

// A collection or folder from its record's own fields; the lists it holds
// were read into their records as the parser met them, and `shell` holds an
// empty array (or whatever else the file put) in their place.
Result<ColCollection, std::string> collection_from(const Json& shell, std::vector<ColItem> items) {
  ORVANE_TRY_ASSIGN(auto f, Fields::of(shell, kCollectionKeys, 0b1011, "ColCollection"));
  ORVANE_TRY_ASSIGN(auto c, node_head_of<ColCollection>(f));
  ORVANE_TRY_ASSIGN(auto key, opt_text_of(f, 4));
  ORVANE_TRY_ASSIGN(auto direction, opt_text_of(f, 5));
  ORVANE_TRY_ASSIGN(auto listed, array_of(f, 6));
  (void)listed;
  c.sort_key = std::move(key);
  c.sort_direction = std::move(direction);
  c.items = std::move(items);
  return c;
}

Result<ColFolder, std::string> folder_from(const Json& shell, std::vector<ColFolder> folders,
                                           std::vector<ColCollection> collections) {
  ORVANE_TRY_ASSIGN(auto f, Fields::of(shell, kFolderKeys, 0b1011, "ColFolder"));
  ORVANE_TRY_ASSIGN(auto folder, node_head_of<ColFolder>(f));
  ORVANE_TRY_ASSIGN(auto sub, array_of(f, 4));
  ORVANE_TRY_ASSIGN(auto listed, array_of(f, 5));
  (void)sub;
  (void)listed;
  folder.folders = std::move(folders);
  folder.collections = std::move(collections);
  return folder;
}

Result<ColTree, std::string> tree_from(const Json& shell, std::vector<ColFolder> folders,
                                       std::vector<ColCollection> collections) {
  ORVANE_TRY_ASSIGN(auto f, Fields::of(shell, kTreeKeys, 0, "ColTree"));
  ORVANE_TRY_ASSIGN(auto sub, array_of(f, 0));
  ORVANE_TRY_ASSIGN(auto listed, array_of(f, 1));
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
  TreeReader(const ColTreeLimits& limits, const ColTreeVisit* visit) : limits_(limits), visit_(visit) {}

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
        if (visit_) {
          visit_->member(std::move(*item));
        } else {
          owner.items.push_back(std::move(*item));
        }
        return true;
      }
      case RecordKind::Collection: {
        auto c = collection_from(frame.shell, std::move(frame.items));
        if (!c) return fail(c.error());
        if (visit_ && visit_->collection_closed) visit_->collection_closed(*c);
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
  const ColTreeVisit* visit_;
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

template <class Input>
Result<ColTree, TreeReadError> read_tree(Input&& input, const ColTreeLimits& limits, const ColTreeVisit* visit) {
  TreeReader reader(limits, visit);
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
  explicit TreeInput(const TreePull& pull) : pull_(pull), buffer_(64u << 10) {}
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

  const TreePull& pull_;
  std::vector<char> buffer_;
  bool in_string_ = false, escaped_ = false;
  std::size_t run_ = 0, text_ = 0;
  std::optional<LibraryIoError> read_error_;
  std::string bound_error_;
};

}  // namespace

// The input's own failures come before the parser's.
Result<ColTree, TreeReadError> read_col_tree(const TreePull& pull, const ColTreeLimits& limits,
                                             const ColTreeVisit* visit) {
  TreeInput buffer(pull);
  std::istream input(&buffer);
  auto tree = read_tree(input, limits, visit);
  if (buffer.read_error()) return unexpected(TreeReadError{{}, buffer.read_error()});
  if (!buffer.bound_error().empty()) return unexpected(TreeReadError{buffer.bound_error(), {}});
  return tree;
}

}  // namespace orvane::domain::transfer
