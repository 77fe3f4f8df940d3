// Strict JSON in one pass: the library's own document builder, with every
// key seen as it is read, so a duplicate is caught before it overwrites the
// first. (nlohmann's parser callback would do the same, but with a callback
// each closing brace searches its parent for discarded values: quadratic in
// the length of an array of objects.)
#include "base/strict_json.h"

#include <limits>
#include <set>
#include <vector>

#include "base/bounded_read.h"
#include "base/unicode.h"

namespace orvane::json {
namespace {

class StrictDocument final : public nlohmann::detail::json_sax_dom_parser<Json> {
  using Base = nlohmann::detail::json_sax_dom_parser<Json>;

 public:
  explicit StrictDocument(Json& root) : Base(root, /*allow_exceptions=*/false) {}

  bool start_object(std::size_t size) {
    if (too_deep()) return false;
    open_.emplace_back();
    return Base::start_object(size);
  }
  bool start_array(std::size_t size) {
    if (too_deep()) return false;
    return Base::start_array(size);
  }
  bool end_array() {
    --depth_;
    return Base::end_array();
  }
  bool key(string_t& key) {
    if (!open_.empty() && !open_.back().insert(key).second && duplicate_.empty()) duplicate_ = key;
    return Base::key(key);
  }
  bool end_object() {
    --depth_;
    if (!open_.empty()) open_.pop_back();
    return Base::end_object();
  }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& e) {
    // parse_error, and out_of_range for numbers such as 1e999. The text ends
    // with the token read last, which may be the first byte of a character.
    if (error_.empty()) error_ = valid_utf8(e.what());
    return Base::parse_error(position, token, e);
  }

  const std::string& duplicate() const { return duplicate_; }
  const std::string& error() const { return error_; }

 private:
  bool too_deep() {
    if (++depth_ <= kMaxStrictNesting) return false;
    if (error_.empty()) error_ = too_deep_text();
    return true;
  }

  std::size_t depth_ = 0;
  // Keys of each open object, innermost last.
  std::vector<std::set<std::string>> open_;
  std::string duplicate_;
  std::string error_;
};

}  // namespace

Result<Json, std::string> parse_strict(std::string_view text) {
  Json value;
  StrictDocument document(value);
  bool read = false;
  try {
    read = Json::sax_parse(text.begin(), text.end(), &document, nlohmann::detail::input_format_t::json,
                           /*strict=*/true, /*ignore_comments=*/false);
  } catch (const Json::exception& e) {
    return unexpected(valid_utf8(e.what()));
  }
  if (!read || document.is_errored())
    return unexpected(document.error().empty() ? std::string("invalid JSON") : document.error());
  if (!document.duplicate().empty()) return unexpected("duplicate key \"" + document.duplicate() + "\"");
  return value;
}

std::string too_deep_text() { return "nesting deeper than " + std::to_string(kMaxStrictNesting) + " levels"; }

bool nests_deeper_than(std::string_view text, std::size_t levels) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > levels) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

Result<Json, std::string> read_strict_file(const std::filesystem::path& path,
                                           std::uint64_t max_bytes) {
  auto text = read_regular_file(path, max_bytes);
  if (!text) {
    switch (text.error().kind) {
      case BoundedReadErrorKind::Missing: return unexpected(path.string() + ": missing");
      case BoundedReadErrorKind::NotRegular:
        return unexpected(path.string() + ": not a regular file");
      default: return unexpected(text.error().message);
    }
  }
  return parse_strict(*text);
}

namespace {
std::string kind_of(const Json& v) { return v.type_name(); }
}  // namespace

Result<std::string, std::string> as_string(const Json& value) {
  if (!value.is_string()) return unexpected("invalid type: " + kind_of(value) + ", expected a string");
  return value.get<std::string>();
}

Result<bool, std::string> as_bool(const Json& value) {
  if (!value.is_boolean()) return unexpected("invalid type: " + kind_of(value) + ", expected a boolean");
  return value.get<bool>();
}

Result<std::int64_t, std::string> as_i64(const Json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return unexpected(std::string("invalid value: integer out of range for i64"));
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) return unexpected(std::string("invalid type: floating point, expected i64"));
  return unexpected("invalid type: " + kind_of(value) + ", expected i64");
}

Result<std::uint64_t, std::string> as_u64(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    // Values built in code are stored signed even when they are not negative.
    if (value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return unexpected(std::string("invalid value: negative integer, expected u64"));
  }
  if (value.is_number_float()) return unexpected(std::string("invalid type: floating point, expected u64"));
  return unexpected("invalid type: " + kind_of(value) + ", expected u64");
}

Result<std::uint32_t, std::string> as_u32(const Json& value) {
  auto v = as_u64(value);
  if (!v) return unexpected(std::string(v.error()).replace(v.error().rfind("u64"), 3, "u32"));
  if (*v > std::numeric_limits<std::uint32_t>::max())
    return unexpected(std::string("invalid value: integer out of range for u32"));
  return static_cast<std::uint32_t>(*v);
}

Result<double, std::string> as_f64(const Json& value) {
  if (!value.is_number()) return unexpected("invalid type: " + kind_of(value) + ", expected f64");
  return value.get<double>();
}

}  // namespace orvane::json
