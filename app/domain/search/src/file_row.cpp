#include "domain_search/file_row.h"

#include <fmt/format.h>

#include "database/paths.h"
#include "domain_search/json_text.h"
#include "domain_search/text_util.h"

namespace orvane::domain::search {
bool is_float_encoding(const std::optional<std::string>& encoding) {
  if (!encoding) return false;
  // Written for every row of a reply: compared in place, no lowered copy.
  const std::string_view text = trim_unicode_whitespace(*encoding);
  return equals_ascii_folded(text, "float") || equals_ascii_folded(text, "ieee_float");
}

namespace {
// A path that is not ASCII may be spelled otherwise on disk: it goes through
// the one resolver. Any other is joined in place, with no copy per row.
void append_library_file_path(std::string& out, std::string_view root, std::string_view relative_path) {
  if (!root.empty() && !is_ascii(relative_path)) {
    out.append(infra::database::locate_library_file(std::string(root), relative_path).native());
    return;
  }
  const std::size_t start = out.size();
  out.append(root);
  std::size_t pos = 0;
  while (pos <= relative_path.size()) {
    std::size_t next = relative_path.find('/', pos);
    if (next == std::string_view::npos) next = relative_path.size();
    std::string_view part = relative_path.substr(pos, next - pos);
    if (!part.empty()) {
      if (out.size() != start && out.back() != '/') out.push_back('/');
      out.append(part);
    }
    pos = next + 1;
  }
}
}  // namespace

std::string library_file_path(std::string_view root, std::string_view relative_path) {
  std::string out;
  append_library_file_path(out, root, relative_path);
  return out;
}

namespace {
template <typename T>
void append_int(std::string& out, T v) {
  fmt::format_int text(v);
  out.append(text.data(), text.size());
}
template <typename T>
void append_number(std::string& out, const std::optional<T>& v) {
  if (v) {
    append_int(out, *v);
  } else {
    out += "null";
  }
}
}  // namespace

void append_file_row(std::string& out, const FileRow& row, std::uint32_t ordinal) {
  out += "{\"id\":";
  append_int(out, row.id);
  out += ",\"libraryId\":";
  append_int(out, row.library_id);
  out += ",\"libraryName\":";
  append_json_string(out, row.display_name);
  out += ",\"relativePath\":";
  append_json_string(out, row.relative_path);
  out += ",\"fileName\":";
  append_json_string(out, row.file_name);
  out += ",\"extension\":";
  append_json_string(out, row.extension);
  out += ",\"absolutePath\":";
  // Joined in a buffer the thread keeps, not a string made per row.
  thread_local std::string path;
  path.clear();
  append_library_file_path(path, row.root, row.relative_path);
  append_json_string(out, path);
  out += ",\"sizeBytes\":";
  append_int(out, row.size_bytes);
  out += ",\"modifiedAt\":";
  append_int(out, row.modified_at);
  out += ",\"formatType\":";
  if (row.format_type) {
    append_json_string(out, *row.format_type);
  } else {
    out += "null";
  }
  out += ",\"sampleRate\":";
  append_number(out, row.sample_rate);
  out += ",\"bitDepth\":";
  append_number(out, row.bit_depth);
  out += is_float_encoding(row.encoding) ? ",\"isFloat\":true" : ",\"isFloat\":false";
  out += ",\"channels\":";
  append_number(out, row.channels);
  out += ",\"bitRate\":";
  append_number(out, row.bit_rate);
  out += ",\"durationMs\":";
  append_number(out, row.duration_ms);
  out += ",\"loopStartSample\":";
  append_number(out, row.loop_start_sample);
  out += ",\"loopEndSample\":";
  append_number(out, row.loop_end_sample);
  out += row.loop_start_sample && row.loop_end_sample ? ",\"hasLoop\":true" : ",\"hasLoop\":false";
  out += ",\"analyzedAt\":";
  append_number(out, row.analyzed_at);
  out += ",\"rating\":";
  append_int(out, static_cast<unsigned>(row.rating));
  out += ",\"ordinal\":";
  append_int(out, ordinal);
  out.push_back('}');
}

// One writer for both forms: the object is read back from the text, so the
// two can never drift apart.
OrderedJson serialize_file_row(const FileRow& row) {
  std::string text;
  text.reserve(420);
  append_file_row(text, row, 0);
  return OrderedJson::parse(text);
}

OrderedJson serialize_file_key(std::uint32_t library_id, std::uint64_t file_id) {
  OrderedJson j = OrderedJson::object();
  j["libraryId"] = library_id;
  j["fileId"] = file_id;
  return j;
}

}  // namespace orvane::domain::search
