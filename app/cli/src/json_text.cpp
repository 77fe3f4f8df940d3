// Compact JSON written into a text without a JSON value in between.
#include "cli/json_text.h"

#include <charconv>
#include <cmath>

namespace orvane::cli {
namespace {

bool plain_ascii(std::string_view text) {
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\') return false;
  }
  return true;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  if (!plain_ascii(text)) {
    out += dump_compact(SortedJson(std::string(text)));
    return;
  }
  out += '"';
  out.append(text);
  out += '"';
}

void append_json_integer(std::string& out, std::int64_t value) {
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  out.append(buf, end);
}

void append_json_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The serializer's own conversion, so the digits are its digits.
  char buf[64];
  auto* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

void append_json_strings(std::string& out, const std::vector<std::string>& texts) {
  out += '[';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ',';
    append_json_string(out, texts[i]);
  }
  out += ']';
}

void append_json(std::string& out, const SortedJson& value) {
  switch (value.type()) {
    case SortedJson::value_t::null: out += "null"; return;
    case SortedJson::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case SortedJson::value_t::string: append_json_string(out, value.get_ref<const std::string&>()); return;
    case SortedJson::value_t::number_integer: append_json_integer(out, value.get<std::int64_t>()); return;
    case SortedJson::value_t::number_unsigned: {
      char buf[24];
      auto end = std::to_chars(buf, buf + sizeof buf, value.get<std::uint64_t>()).ptr;
      out.append(buf, end);
      return;
    }
    case SortedJson::value_t::number_float: append_json_number(out, value.get<double>()); return;
    default:
      if (value.empty()) out += value.is_array() ? "[]" : "{}";
      else out += dump_compact(value);
      return;
  }
}

}  // namespace orvane::cli
