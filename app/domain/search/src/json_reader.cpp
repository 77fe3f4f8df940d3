// Strict JSON: a SAX handler that builds the document and stops at the first
// key given twice, plus typed readers with the reader's refusal texts.
#include "domain_search/json_reader.h"

#include <fmt/format.h>

#include <limits>

#include "base/quoted_value.h"

namespace orvane::domain::search {
namespace {

// Builds the value like nlohmann's own DOM parser, but refuses a second
// occurrence of a key in one object instead of overwriting the first.
class StrictDomBuilder : public nlohmann::json_sax<Json> {
 public:
  // Values are written straight into the caller's root, which must outlive the builder.
  explicit StrictDomBuilder(Json& root) : root_(root) {}

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return put(Json(v)); }
  bool binary(binary_t& v) override { return put(Json::binary(v)); }

  bool start_object(std::size_t) override {
    // The new container is stored in its parent first and the pointer to that stored copy is
    // pushed, so later values land inside the document itself.
    Json* made = place(Json::object());
    if (made == nullptr) return false;
    stack_.push_back(made);
    return true;
  }
  bool key(string_t& k) override {
    Json& object = *stack_.back();
    // Depth 1 means the key belongs to the root object. It is recorded before the duplicate test,
    // so a repeated root key is reported under its own name, while in {"a":{"b":1,"b":2}} the top
    // key is "a" and the error names `b`.
    if (stack_.size() == 1) top_key_ = k;
    // This works because the value of each earlier key has already been placed in the object by
    // the time the next key arrives.
    if (object.contains(k)) {
      error_ = fmt::format("duplicate field `{}`", k);
      return false;
    }
    // One pending key is enough at any depth: the value that follows uses it up in place() before
    // a nested object can bring keys of its own.
    pending_key_ = k;
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    Json* made = place(Json::array());
    if (made == nullptr) return false;
    stack_.push_back(made);
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    std::string_view what = ex.what();
    // Drop nlohmann's "[json.exception.parse_error.101] " tag; keep the position.
    if (auto close = what.find("] "); !what.empty() && what.front() == '[' && close != what.npos) {
      what.remove_prefix(close + 2);
    }
    // Returning false stops the parse, leaving stack_ as it was at the fault; top_key() relies on
    // that. For text after a closed root object, as in {"a":1} x, the stack is empty and no key is
    // reported.
    error_ = std::string(what);
    return false;
  }

  const std::string& error() const { return error_; }
  // The outermost key being read when the fault came, if inside the root object.
  std::string top_key() const { return stack_.empty() ? std::string() : top_key_; }

 private:
  bool put(Json value) { return place(std::move(value)) != nullptr; }

  // Stores the value in the innermost open container, or as the root when none is open, and
  // returns its final address. The pointers in stack_ stay valid while an array grows, because a
  // container receives its next element only after its open child has been closed and popped.
  Json* place(Json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    // emplace would keep an existing entry, but key() has already refused duplicates, so the value
    // is new here.
    auto [it, inserted] = parent.emplace(pending_key_, std::move(value));
    (void)inserted;
    return &*it;
  }

  Json& root_;
  std::vector<Json*> stack_;
  std::string pending_key_;
  std::string top_key_;
  std::string error_;
};

// Relies on how the parser stores numbers: those written with a minus sign are signed, other
// integers unsigned. The unsigned branch therefore checks just the upper bound and the signed one
// just the lower, which suits callers whose lo is zero or below. Fractions, exponents and integers
// too large for 64 bits arrive as floating point and are refused as a wrong type.
Result<std::int64_t, std::string> integer_in_range(const Json& value, std::int64_t lo,
                                                   std::uint64_t hi, std::string_view name) {
  // This test must come first, since is_number_integer() is also true for unsigned values.
  if (value.is_number_unsigned()) {
    auto v = value.get<std::uint64_t>();
    if (v > hi) return unexpected(fmt::format("invalid value: integer `{}`, expected {}", v, name));
    // Guards the cast below when hi itself is larger than a signed 64-bit value can hold.
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return unexpected(fmt::format("invalid value: integer `{}`, expected {}", v, name));
    }
    return static_cast<std::int64_t>(v);
  }
  if (value.is_number_integer()) {
    auto v = value.get<std::int64_t>();
    if (v < lo) return unexpected(fmt::format("invalid value: integer `{}`, expected {}", v, name));
    return v;
  }
  return unexpected(invalid_type(value, name));
}

}  // namespace

// On failure the partly built document is dropped and the caller gets the outermost key together
// with the message.
Result<Json, StrictJsonError> parse_strict_json(std::string_view text) {
  Json root;
  StrictDomBuilder builder(root);
  // The last argument makes the parser refuse anything but whitespace after the first value.
  bool ok = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, true);
  if (!ok) return unexpected(StrictJsonError{builder.top_key(), builder.error()});
  return root;
}

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>() ? "true" : "false");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.dump());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", value.dump());
    case Json::value_t::string:
      // Wrapping the text in a Json value and dumping it adds the quotes and escapes control
      // characters, so the message stays on one line.
      return fmt::format("string {}", Json(quoted_value(value.get_ref<const std::string&>())).dump());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

// The number 5.5 read as u32 gives "invalid type: floating point `5.5`, expected u32". A number of
// the right type but outside the range gets the "invalid value" wording instead.
std::string invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected);
}

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }

// The range check makes the narrowing cast lossless: 255 passes, while 256 gives "invalid value:
// integer `256`, expected u8".
Result<std::uint8_t, std::string> read_u8(const Json& value) {
  auto v = integer_in_range(value, 0, 255, "u8");
  if (!v) return unexpected(std::move(v).error());
  return static_cast<std::uint8_t>(*v);
}

Result<std::uint32_t, std::string> read_u32(const Json& value) {
  auto v = integer_in_range(value, 0, 4294967295u, "u32");
  if (!v) return unexpected(std::move(v).error());
  return static_cast<std::uint32_t>(*v);
}

// Does not go through integer_in_range, whose signed result could not carry values above
// 9223372036854775807.
Result<std::uint64_t, std::string> read_u64(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    return unexpected(
        fmt::format("invalid value: integer `{}`, expected u64", value.get<std::int64_t>()));
  }
  return unexpected(invalid_type(value, "u64"));
}

Result<std::int64_t, std::string> read_i64(const Json& value) {
  return integer_in_range(value, std::numeric_limits<std::int64_t>::min(),
                          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()),
                          "i64");
}

Result<bool, std::string> read_bool(const Json& value) {
  if (!value.is_boolean()) return unexpected(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

Result<std::string, std::string> read_string(const Json& value) {
  if (!value.is_string()) return unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

namespace {
// Keeps order and duplicates, and an empty array gives an empty vector. The first element that
// fails ends the read, and its message is returned as it is, without the position in the list.
template <typename T, typename Reader>
Result<std::vector<T>, std::string> read_list(const Json& value, Reader read) {
  if (!value.is_array()) return unexpected(invalid_type(value, "a sequence"));
  std::vector<T> out;
  out.reserve(value.size());
  for (const Json& element : value) {
    auto v = read(element);
    if (!v) return unexpected(std::move(v).error());
    out.push_back(std::move(*v));
  }
  return out;
}
}  // namespace

Result<std::vector<std::uint8_t>, std::string> read_u8_list(const Json& value) {
  return read_list<std::uint8_t>(value, read_u8);
}
Result<std::vector<std::uint32_t>, std::string> read_u32_list(const Json& value) {
  return read_list<std::uint32_t>(value, read_u32);
}
Result<std::vector<std::int64_t>, std::string> read_i64_list(const Json& value) {
  return read_list<std::int64_t>(value, read_i64);
}
Result<std::vector<std::string>, std::string> read_string_list(const Json& value) {
  return read_list<std::string>(value, read_string);
}

// The pointer refers into the object and is good only while the object lives unchanged. A missing
// key gives nullptr, whereas a key set to null gives a pointer to a null value, so callers can
// tell the two apart.
const Json* find_member(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace orvane::domain::search
