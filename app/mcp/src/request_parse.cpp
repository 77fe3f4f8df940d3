// One JSON-RPC line, with the first repeated key noted rather than refused.
#include "mcp/request_parse.h"

#include <algorithm>
#include <set>

#include "base/quoted_value.h"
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

Result<ParsedRequest, std::string> parse_request_line(std::string_view line) {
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

std::optional<json::Json> repeated_key_refusal(const ParsedRequest& parsed) {
  if (!parsed.repeated || parsed.repeated->in_arguments()) return std::nullopt;
  const json::Json& doc = parsed.value;
  const bool id_known =
      doc.is_object() && doc.contains("id") && !(parsed.repeated->path.empty() && parsed.repeated->key == "id");
  return rpc_error(id_known ? doc["id"] : json::Json(nullptr), -32700,
                   "Parse error: duplicate key \"" + quoted_value(parsed.repeated->key) + "\"");
}

}  // namespace orvane::mcp
