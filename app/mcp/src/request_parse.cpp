// One JSON-RPC line, with the first repeated key noted rather than refused.
#include "mcp/request_parse.h"

#include <algorithm>
#include <functional>
#include <set>

#include "base/quoted_value.h"
#include "base/unicode.h"
#include "mcp/handler.h"

namespace orvane::mcp {
namespace {

class RequestDocument final : public nlohmann::detail::json_sax_dom_parser<json::Json> {
  using Base = nlohmann::detail::json_sax_dom_parser<json::Json>;

 public:
  RequestDocument(json::Json& root, std::string_view line) : Base(root, /*allow_exceptions=*/false), line_(line) {}

  bool start_object(std::size_t size) {
    if (too_deep()) return false;
    open_.push_back({true, {}, {}});
    return Base::start_object(size);
  }
  bool start_array(std::size_t size) {
    if (too_deep()) return false;
    open_.push_back({false, {}, {}});
    return Base::start_array(size);
  }
  bool key(string_t& key) {
    if (!open_.empty()) {
      Level& here = open_.back();
      if (!here.keys.insert(key).second && !repeated_) {
        RepeatedKey r{key, {}};
        for (std::size_t i = 0; i + 1 < open_.size(); ++i) r.path.push_back(open_[i].object ? open_[i].last : "[]");
        repeated_ = std::move(r);
      }
      here.last = key;
    }
    return Base::key(key);
  }
  bool end_object() {
    if (!open_.empty()) open_.pop_back();
    return Base::end_object();
  }
  bool end_array() {
    if (!open_.empty()) open_.pop_back();
    return Base::end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& e) {
    // `position` counts the bytes read, the one that stopped the parser included.
    if (error_.empty()) error_ = json::parse_error_text(e.what(), position < line_.size() ? line_.substr(position) : "");
    return Base::parse_error(position, token, e);
  }

  std::optional<RepeatedKey> take_repeated() { return std::move(repeated_); }
  const std::string& error() const { return error_; }

 private:
  // Refused as it is read, so no level past the bound is ever built.
  bool too_deep() {
    if (open_.size() < kMaxRequestNesting) return false;
    if (error_.empty()) error_ = "nesting deeper than " + std::to_string(kMaxRequestNesting) + " levels";
    return true;
  }

  struct Level {
    bool object;
    std::set<std::string> keys;
    std::string last;
  };
  std::string_view line_;
  std::vector<Level> open_;
  std::optional<RepeatedKey> repeated_;
  std::string error_;
};

}  // namespace

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the "\uXXXX" escape at `at` (its backslash), or -1.
int escape_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = hex_value(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// `line` with every surrogate escape that has no pair written as `replacement`;
// nothing when it holds none.
std::optional<std::string> without_lone_surrogates(std::string_view line, std::string_view replacement) {
  std::string out;
  bool changed = false;
  bool in_string = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (!in_string) {
      in_string = c == '"';
      out += c;
      continue;
    }
    if (c == '"') in_string = false;
    if (c != '\\' || i + 1 >= line.size()) {
      out += c;
      continue;
    }
    const int unit = escape_unit(line, i);
    if (unit < 0xD800 || unit > 0xDFFF) {
      out += line.substr(i, 2);  // any other escape, a backslash's own included
      ++i;
      continue;
    }
    const int next = unit <= 0xDBFF ? escape_unit(line, i + 6) : -1;
    if (next >= 0xDC00 && next <= 0xDFFF) {
      out += line.substr(i, 12);
      i += 11;
      continue;
    }
    out += replacement;
    changed = true;
    i += 5;
  }
  if (!changed) return std::nullopt;
  return out;
}

// `line` with every byte that begins no well-formed UTF-8 character written
// as `replacement`; nothing when the line is UTF-8 throughout.
std::optional<std::string> with_ill_formed_bytes_as(std::string_view line, std::string_view replacement) {
  if (is_valid_utf8(line)) return std::nullopt;
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size();) {
    const auto lead = static_cast<unsigned char>(line[i]);
    const std::size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (n > 0 && i + n <= line.size() && is_valid_utf8(line.substr(i, n))) {
      out.append(line.substr(i, n));
      i += n;
    } else {
      out.append(replacement);
      ++i;
    }
  }
  return out;
}

Result<ParsedRequest, std::string> parse_whole(std::string_view line);

// The line read again with a stand-in (U+FFFD) written where it held what is
// no character, and once more with another (U+FFFE): the request's id, when
// both reads give the same one (else the stand-in was in the id itself, and
// the id is no id to answer under). `mended(other)` writes the line with the
// first or the other stand-in; nothing when the line held no such part.
std::optional<ParsedRequest> read_with_stand_ins(const std::function<std::optional<std::string>(bool other)>& mended) {
  auto first = mended(false);
  if (!first) return std::nullopt;
  auto again = parse_whole(*first);
  if (!again) return std::nullopt;
  auto other = parse_whole(*mended(true));
  const auto id_of = [](const json::Json& doc) { return doc.is_object() && doc.contains("id") ? doc["id"] : json::Json(); };
  again->id_unreadable = !other || id_of(other->value) != id_of(again->value);
  return std::move(*again);
}

}  // namespace

Result<ParsedRequest, std::string> parse_request_line(std::string_view line) {
  auto parsed = parse_whole(line);
  if (parsed) return parsed;
  // The parser refuses the whole line for one lone surrogate, or one byte
  // that is no UTF-8; read again without it, the request's id is known and
  // the refusal goes under it.
  if (auto again = read_with_stand_ins([&](bool other) { return without_lone_surrogates(line, other ? "\\ufffe" : "\\ufffd"); })) {
    again->unreadable = UnreadablePart::LoneSurrogate;
    return std::move(*again);
  }
  // The same characters written out, for bytes that are no UTF-8.
  if (auto again = read_with_stand_ins(
          [&](bool other) { return with_ill_formed_bytes_as(line, other ? "\xEF\xBF\xBE" : "\xEF\xBF\xBD"); })) {
    again->unreadable = UnreadablePart::IllFormedUtf8;
    return std::move(*again);
  }
  return parsed;
}

namespace {

Result<ParsedRequest, std::string> parse_whole(std::string_view line) {
  ParsedRequest out;
  RequestDocument document(out.value, line);
  bool read = false;
  try {
    read = json::Json::sax_parse(line.begin(), line.end(), &document, nlohmann::detail::input_format_t::json,
                                 /*strict=*/true, /*ignore_comments=*/false);
  } catch (const json::Json::parse_error& e) {
    return unexpected(json::parse_error_text(e.what(), e.byte < line.size() ? line.substr(e.byte) : std::string_view()));
  } catch (const json::Json::exception& e) {
    return unexpected(json::parse_error_text(e.what()));
  }
  if (!read || document.is_errored())
    return unexpected(document.error().empty() ? std::string("invalid JSON") : document.error());
  out.repeated = document.take_repeated();
  return out;
}

}  // namespace

std::optional<json::Json> repeated_key_refusal(const ParsedRequest& parsed) {
  const json::Json& doc = parsed.value;
  if (parsed.unreadable != UnreadablePart::None) {
    const bool id_known = doc.is_object() && doc.contains("id") && !parsed.id_unreadable &&
                          !(parsed.repeated && parsed.repeated->path.empty() && parsed.repeated->key == "id");
    return rpc_error(id_known ? doc["id"] : json::Json(nullptr), -32700,
                     parsed.unreadable == UnreadablePart::LoneSurrogate
                         ? "Parse error: a string holds a UTF-16 surrogate escape without its pair (\\ud800 to \\udfff "
                           "alone), which is no character"
                         : "Parse error: a string holds a byte that is not UTF-8 (ill-formed UTF-8), which is no character");
  }
  if (!parsed.repeated || parsed.repeated->in_arguments()) return std::nullopt;
  const bool id_known =
      doc.is_object() && doc.contains("id") && !(parsed.repeated->path.empty() && parsed.repeated->key == "id");
  return rpc_error(id_known ? doc["id"] : json::Json(nullptr), -32700,
                   "Parse error: duplicate key \"" + quoted_value(parsed.repeated->key) + "\"");
}

}  // namespace orvane::mcp
