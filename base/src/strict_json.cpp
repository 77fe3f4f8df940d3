// Strict JSON in one pass: the library's own document builder, with every
// key seen as it is read, so a duplicate is caught before it overwrites the
// first. (nlohmann's parser callback would do the same, but with a callback
// each closing brace searches its parent for discarded values: quadratic in
// the length of an array of objects.)
#include "base/strict_json.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <vector>

#include "base/bounded_read.h"
#include "base/quoted_value.h"
#include "base/unicode.h"

namespace orvane::json {
namespace {

// The text as the parser pulls it, one byte at a time, counting the bytes
// pulled: the parser has read a key up to its closing quote, and no further,
// when it hands the key over, so a repeated key can say where it stands.
class CountedInput {
 public:
  using char_type = char;
  CountedInput(std::string_view text, std::size_t& pulled) : text_(text), pulled_(&pulled) {}

  std::char_traits<char>::int_type get_character() {
    if (*pulled_ == text_.size()) return std::char_traits<char>::eof();
    return std::char_traits<char>::to_int_type(text_[(*pulled_)++]);
  }

 private:
  std::string_view text_;
  std::size_t* pulled_;
};

// " at line L column C" of the byte before `end` (1-based; the column counts
// bytes), as the other refusals of a document read.
std::string position_before(std::string_view text, std::size_t end) {
  std::size_t line = 1, column = 0;
  for (std::size_t i = 0; i < end && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace

std::string parse_error_text(std::string_view what, std::string_view rest) {
  constexpr std::string_view kLastRead = "last read: '";
  constexpr std::string_view kExpected = "'; expected ";
  const std::size_t at = what.rfind(kLastRead);
  if (at == std::string_view::npos) {
    // "number overflow parsing '<the number>'": the number a peer sent may be
    // thousands of digits long, so it too is quoted by its head.
    const std::size_t open = what.find('\'');
    const std::size_t close = what.rfind('\'');
    if (open == std::string_view::npos || close <= open) return valid_utf8(what);
    return valid_utf8(what.substr(0, open + 1)) + quoted_value(valid_utf8(what.substr(open + 1, close - open - 1))) +
           valid_utf8(what.substr(close));
  }
  const std::size_t begin = at + kLastRead.size();
  std::size_t end = what.rfind(kExpected);
  if (end == std::string_view::npos || end < begin) end = what.ends_with('\'') ? what.size() - 1 : what.size();
  std::string whole(what.substr(begin, end - begin));
  for (std::size_t i = 0; i < rest.size() && i < 3 && (static_cast<unsigned char>(rest[i]) & 0xC0) == 0x80; ++i)
    whole += rest[i];
  return valid_utf8(what.substr(0, begin)) + quoted_value(valid_utf8(whole)) + "'" +
         valid_utf8(what.substr(std::min(end + 1, what.size())));
}

namespace {

class StrictDocument final : public nlohmann::detail::json_sax_dom_parser<Json> {
  using Base = nlohmann::detail::json_sax_dom_parser<Json>;

 public:
  StrictDocument(Json& root, std::string_view text, const std::size_t& pulled)
      : Base(root, /*allow_exceptions=*/false), text_(text), pulled_(pulled) {}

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
    if (!open_.empty() && !open_.back().insert(key).second && !duplicate_) {
      duplicate_ = key;
      duplicate_end_ = pulled_;
    }
    return Base::key(key);
  }
  bool end_object() {
    --depth_;
    if (!open_.empty()) open_.pop_back();
    return Base::end_object();
  }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& e) {
    // parse_error, and out_of_range for numbers such as 1e999. `position`
    // counts the bytes read, the one that stopped the parser included.
    if (error_.empty()) error_ = parse_error_text(e.what(), position < text_.size() ? text_.substr(position) : "");
    return Base::parse_error(position, token, e);
  }

  // The first key given twice in one object, the empty key included.
  const std::optional<std::string>& duplicate() const { return duplicate_; }
  // Bytes read up to the end of the first repeated key.
  std::size_t duplicate_end() const { return duplicate_end_; }
  const std::string& error() const { return error_; }

 private:
  bool too_deep() {
    if (++depth_ <= kMaxStrictNesting) return false;
    if (error_.empty()) error_ = too_deep_text();
    return true;
  }

  std::string_view text_;
  const std::size_t& pulled_;
  std::size_t depth_ = 0;
  // Keys of each open object, innermost last.
  std::vector<std::set<std::string>> open_;
  std::optional<std::string> duplicate_;
  std::size_t duplicate_end_ = 0;
  std::string error_;
};

}  // namespace

Result<Json, std::string> parse_strict(std::string_view text) {
  Json value;
  std::size_t pulled = 0;
  StrictDocument document(value, text, pulled);
  bool read = false;
  try {
    nlohmann::detail::parser<Json, CountedInput> parser(CountedInput(text, pulled), nullptr,
                                                        /*allow_exceptions=*/false, /*skip_comments=*/false);
    read = parser.sax_parse(&document, /*strict=*/true);
  } catch (const Json::exception& e) {
    return unexpected(parse_error_text(e.what()));
  }
  if (!read || document.is_errored())
    return unexpected(document.error().empty() ? std::string("invalid JSON") : document.error());
  if (document.duplicate()) {
    return unexpected("duplicate key \"" + *document.duplicate() + "\"" +
                      position_before(text, document.duplicate_end()));
  }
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
