// Request lines: reading them in the program, writing them in the client.
#include "cli/request.h"

#include "base/strict_json.h"
#include "base/unicode.h"
#include "item_frame_scan.h"

namespace orvane::cli {
namespace {

// Converts request lines between JSON text and structures, for the first line with the whole
// command and for the following lines that carry more references. Parsing stops at the first field
// of the wrong type and returns a message naming it. The writers produce one line each, ending in
// a newline, and set the more field when further reference lines follow. List fields are read by
// one strict helper, which refuses a list if one element is not a string.
Result<std::vector<std::string>, std::string> string_list(const json::Json& value, std::string_view what) {
  if (!value.is_array()) return unexpected(std::string(what) + " must be an array of strings");
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const auto& v : value) {
    if (!v.is_string()) return unexpected(std::string(what) + " must be an array of strings");
    out.push_back(v.get<std::string>());
  }
  return out;
}

}  // namespace

// Requires v and verb; the other fields it reads may be missing and then keep the defaults of
// CmdRequest. Unknown fields are passed over without an error.
Result<CmdRequest, std::string> parse_cmd_request(const json::Json& o) {
  CmdRequest r;
  auto v = o.find("v");
  if (v == o.end()) return unexpected(std::string("missing field `v`"));
  // Refuses -1 as well as 1.0, since the JSON library holds neither as an unsigned number.
  if (!v->is_number_unsigned()) return unexpected(std::string("`v` must be a non-negative integer"));
  r.v = v->get<std::uint64_t>();
  auto verb = o.find("verb");
  if (verb == o.end()) return unexpected(std::string("missing field `verb`"));
  if (!verb->is_string()) return unexpected(std::string("`verb` must be a string"));
  r.verb = verb->get<std::string>();
  // A null target means the same as no target, while null in the other fields is an error.
  if (auto t = o.find("target"); t != o.end() && !t->is_null()) {
    if (!t->is_string()) return unexpected(std::string("`target` must be a string or null"));
    r.target = t->get<std::string>();
  }
  if (auto refs = o.find("refs"); refs != o.end()) {
    auto list = string_list(*refs, "`refs`");
    ORVANE_TRY(list);
    r.refs = std::move(*list);
  }
  if (auto flags = o.find("flags"); flags != o.end()) {
    if (!flags->is_object()) return unexpected(std::string("`flags` must be an object"));
    for (auto it = flags->begin(); it != flags->end(); ++it) {
      // A flag's value is a list even when given once, for example "yes": ["true"].
      auto list = string_list(it.value(), "flag `" + it.key() + "`");
      ORVANE_TRY(list);
      r.flags[it.key()] = std::move(*list);
    }
  }
  if (auto typed = o.find("typed"); typed != o.end()) {
    if (!typed->is_object()) return unexpected(std::string("`typed` must be an object"));
    for (auto it = typed->begin(); it != typed->end(); ++it) {
      if (!it.value().is_string()) return unexpected("typed `" + it.key() + "` must be a string");
      r.typed[it.key()] = it.value().get<std::string>();
    }
  }
  if (auto more = o.find("more"); more != o.end()) {
    if (!more->is_boolean()) return unexpected(std::string("`more` must be a boolean"));
    r.more = more->get<bool>();
  }
  return r;
}

// Accepts {"refs":["a"],"more":false} and the shorter [["a"],false].
Result<RefsLine, std::string> parse_refs_line(std::string_view text) {
  // The client's own form is read without building it: a long list is hundreds of lines.
  if (RefsLine line; scan_refs_line(text, line.refs, line.more)) return line;
  auto parsed = json::parse_strict(text);
  ORVANE_TRY(parsed);
  const auto& value = *parsed;
  // A new object, so references gathered by a scan that gave up are not mixed in.
  RefsLine line;
  const json::Json* refs = nullptr;
  const json::Json* more = nullptr;
  if (value.is_array()) {
    if (value.size() != 2) return unexpected(std::string("expected [refs, more]"));
    refs = &value[0];
    more = &value[1];
  } else if (value.is_object()) {
    // Stricter than the first line: a key besides these two is an error, and both must be present.
    for (auto it = value.begin(); it != value.end(); ++it)
      if (it.key() != "refs" && it.key() != "more") return unexpected("unknown field `" + it.key() + "`");
    if (!value.contains("refs")) return unexpected(std::string("missing field `refs`"));
    if (!value.contains("more")) return unexpected(std::string("missing field `more`"));
    refs = &value["refs"];
    more = &value["more"];
  } else {
    return unexpected(std::string("expected an object {\"refs\",\"more\"}"));
  }
  if (!refs->is_array()) return unexpected(std::string("`refs` must be an array of strings"));
  for (const auto& r : *refs) {
    if (!r.is_string()) return unexpected(std::string("`refs` must be an array of strings"));
    line.refs.push_back(r.get<std::string>());
  }
  if (!more->is_boolean()) return unexpected(std::string("`more` must be a boolean"));
  line.more = more->get<bool>();
  return line;
}

std::string request_line_json(const CmdRequest& request) {
  json::Json line = json::Json::object();
  line["kind"] = request.kind;
  line["v"] = request.v;
  line["verb"] = request.verb;
  // Target, typed and more are left out when unset, which the parser reads as their absence.
  if (request.target) line["target"] = *request.target;
  line["refs"] = request.refs;
  json::Json flags = json::Json::object();
  for (const auto& [name, values] : request.flags) flags[name] = values;
  line["flags"] = flags;
  if (!request.typed.empty()) {
    json::Json typed = json::Json::object();
    for (const auto& [name, spelling] : request.typed) typed[name] = spelling;
    line["typed"] = std::move(typed);
  }
  if (request.more) line["more"] = true;
  // The negative indent keeps the text on one line, as the line-based exchange needs. Invalid
  // UTF-8 is replaced instead of making the writer throw.
  return line.dump(-1, ' ', false, json::Json::error_handler_t::replace) + "\n";
}

// Written straight, byte for byte what the JSON writer makes of it: a long
// list is hundreds of these lines.
std::string refs_line_json(const std::vector<std::string>& refs, bool more) {
  std::string line = "{\"refs\":[";
  for (std::size_t i = 0; i < refs.size(); ++i) {
    if (i) line += ',';
    const std::string& ref = refs[i];
    if (!is_valid_utf8(ref)) {
      // Text that is not valid UTF-8 goes through the JSON writer, which replaces the bad bytes
      // and adds the quotes itself.
      line += json::Json(ref).dump(-1, ' ', false, json::Json::error_handler_t::replace);
      continue;
    }
    line += '"';
    for (const char c : ref) {
      switch (c) {
        case '"': line += "\\\""; break;
        case '\\': line += "\\\\"; break;
        case '\b': line += "\\b"; break;
        case '\t': line += "\\t"; break;
        case '\n': line += "\\n"; break;
        case '\f': line += "\\f"; break;
        case '\r': line += "\\r"; break;
        default:
          if (static_cast<unsigned char>(c) < 0x20) {
            static constexpr char kHex[] = "0123456789abcdef";
            line += "\\u00";
            line += kHex[(c >> 4) & 0xF];
            line += kHex[c & 0xF];
          } else {
            line += c;
          }
      }
    }
    line += '"';
  }
  line += more ? "],\"more\":true}\n" : "],\"more\":false}\n";
  return line;
}

}  // namespace orvane::cli
