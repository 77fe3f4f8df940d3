/*
 * Writes a bundle's manifest as JSON text and reads it back, and reduces a root folder to a path
 * hint and a hint to a folder name. Reading runs in two stages: the document is parsed, its values
 * are sorted into 14 slots in the order of the key table, and the slots are then converted one by
 * one into the manifest. The writer lays out its text by hand in the same key order. Failures
 * while reading are returned as message strings.
 */
#include "domain_transfer/bundle_manifest.h"

#include <array>

#include "base/strict_json.h"
#include "base/unicode.h"
#include "database/paths.h"

namespace orvane::domain::transfer {
namespace {

using json::Json;

// The result carries its own quotes, so it can be appended as a finished JSON value. With the
// replace handler, dump does not throw on invalid UTF-8 as its default would.
std::string json_text(std::string_view text) {
  // Standard escaping, non-ASCII as it is; bytes that are not UTF-8 become U+FFFD.
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string optional_text(const std::optional<std::string>& text) {
  return text ? json_text(*text) : "null";
}

// Line and column of the end of `text`, for messages about what is missing.
std::string end_position(std::string_view text) {
  std::size_t line = 1, column = 0;
  for (char c : text) {
    if (c == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// The order is a contract: read_fields addresses these keys by number, and a manifest given as an
// array is matched by position. Moving an entry means changing both readings.
constexpr std::array<const char*, 14> kKeys = {
    "uuid",           "display_name",       "original_uuid",     "original_display_name",
    "schema_version", "created_at",         "exported_at",       "source_app_version",
    "file_count",     "waveform_included",  "tags_included",     "audio_features_included",
    "content_fingerprint", "path_hint"};

// Both keys must be present, though `value` may be null. Other keys are ignored, and any string
// passes as the mode; path_hint_folder_name gives no name for one it does not know.
Result<PathHint, std::string> read_hint(const Json& v) {
  if (!v.is_object()) return unexpected(std::string("invalid type for `path_hint`: expected an object"));
  PathHint hint;
  const Json* mode = nullptr;
  const Json* value = nullptr;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (it.key() == "mode") mode = &it.value();
    if (it.key() == "value") value = &it.value();
  }
  if (!mode) return unexpected(std::string("missing field `mode`"));
  if (!value) return unexpected(std::string("missing field `value`"));
  auto m = json::as_string(*mode);
  if (!m) return unexpected("invalid type for `mode`: " + m.error());
  hint.mode = *m;
  if (!value->is_null()) {
    auto text = json::as_string(*value);
    if (!text) return unexpected("invalid type for `value`: " + text.error());
    hint.value = *text;
  }
  return hint;
}

// A null pointer in `f` means the key was absent, which differs from a pointer to a JSON null.
Result<Manifest, std::string> read_fields(const std::array<const Json*, 14>& f) {
  Manifest m;
  auto text = [&](int i, std::string& out) -> Result<void, std::string> {
    auto v = json::as_string(*f[i]);
    if (!v) return unexpected("invalid type for `" + std::string(kKeys[i]) + "`: " + v.error());
    out = std::move(*v);
    return {};
  };
  auto u32 = [&](int i, std::uint32_t& out) -> Result<void, std::string> {
    auto v = json::as_u32(*f[i]);
    if (!v) return unexpected("invalid value for `" + std::string(kKeys[i]) + "`: " + v.error());
    out = *v;
    return {};
  };
  auto i64 = [&](int i, std::int64_t& out) -> Result<void, std::string> {
    auto v = json::as_i64(*f[i]);
    if (!v) return unexpected("invalid value for `" + std::string(kKeys[i]) + "`: " + v.error());
    out = *v;
    return {};
  };
  auto boolean = [&](int i, bool& out) -> Result<void, std::string> {
    auto v = json::as_bool(*f[i]);
    if (!v) return unexpected("invalid type for `" + std::string(kKeys[i]) + "`: " + v.error());
    out = *v;
    return {};
  };
  // Slots 11 and 12 are left out because they are optional. This check has to come first: the
  // converters above dereference their slot without testing it.
  for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13}) {
    if (!f[i]) return unexpected("missing field `" + std::string(kKeys[i]) + "`");
  }
  // All eleven conversions run while the array is filled; the loop then reports the first failure
  // in key order.
  Result<void, std::string> steps[] = {
      text(0, m.uuid),          text(1, m.display_name),     text(2, m.original_uuid),
      text(3, m.original_display_name), u32(4, m.schema_version), i64(5, m.created_at),
      i64(6, m.exported_at),    text(7, m.source_app_version), u32(8, m.file_count),
      boolean(9, m.waveform_included), boolean(10, m.tags_included)};
  for (auto& s : steps) {
    ORVANE_TRY(s);
  }
  // Absent or null leaves the field as Manifest initialises it; a value of another type is still
  // refused.
  if (f[11] && !f[11]->is_null()) {
    if (auto b = boolean(11, m.audio_features_included); !b) return unexpected(b.error());
  }
  if (f[12] && !f[12]->is_null()) {
    std::string fp;
    if (auto t = text(12, fp); !t) return unexpected(t.error());
    m.content_fingerprint = std::move(fp);
  }
  auto hint = read_hint(*f[13]);
  ORVANE_TRY(hint);
  m.path_hint = std::move(*hint);
  return m;
}

}  // namespace

// Each member ends with a comma, so `path_hint`, written last without one, closes the object. A
// new member has to go before it.
std::string serialize_ovlib_manifest(const Manifest& m) {
  std::string out = "{\n";
  auto member = [&](std::string_view key, const std::string& value) {
    out += "  \"";
    out += key;
    out += "\": ";
    out += value;
    out += ",\n";
  };
  member("uuid", json_text(m.uuid));
  member("display_name", json_text(m.display_name));
  member("original_uuid", json_text(m.original_uuid));
  member("original_display_name", json_text(m.original_display_name));
  member("schema_version", std::to_string(m.schema_version));
  member("created_at", std::to_string(m.created_at));
  member("exported_at", std::to_string(m.exported_at));
  member("source_app_version", json_text(m.source_app_version));
  member("file_count", std::to_string(m.file_count));
  member("waveform_included", m.waveform_included ? "true" : "false");
  member("tags_included", m.tags_included ? "true" : "false");
  member("audio_features_included", m.audio_features_included ? "true" : "false");
  // Left out altogether when there is none, which the reader accepts.
  if (m.content_fingerprint) member("content_fingerprint", json_text(*m.content_fingerprint));
  out += "  \"path_hint\": {\n    \"mode\": " + json_text(m.path_hint.mode) +
         ",\n    \"value\": " + optional_text(m.path_hint.value) + "\n  }\n}";
  return out;
}

// Only the last folder name is kept, not the path above it: "/music/sfx/" becomes "/music/sfx" and
// gives "sfx".
PathHint path_hint_for_root(const std::optional<std::filesystem::path>& root) {
  if (!root) return PathHint{"absent", std::nullopt};
  std::filesystem::path p = *root;
  // A trailing separator names the same folder.
  while (p.has_relative_path() && !p.has_filename()) p = p.parent_path();
  // A bare root such as "/" has no name to give, so the mode stays "basename" with a null value.
  if (!p.has_relative_path() || p.filename().empty()) return PathHint{"basename", std::nullopt};
  return PathHint{"basename", infra::database::path_to_display_string(p.filename())};
}

std::optional<std::string> path_hint_folder_name(const PathHint& hint) {
  if (!hint.value) return std::nullopt;
  if (hint.mode == "basename") {
    if (hint.value->empty()) return std::nullopt;
    return *hint.value;
  }
  // path_hint_for_root does not produce this mode, but a manifest that was read may hold it.
  // "/music/sfx/" gives "sfx", and "/" gives none.
  if (hint.mode == "full") {
    std::filesystem::path p(*hint.value);
    while (p.has_relative_path() && !p.has_filename()) p = p.parent_path();
    std::string name = p.filename().string();
    if (name.empty() || !is_valid_utf8(name)) return std::nullopt;
    return name;
  }
  return std::nullopt;
}

Result<Manifest, std::string> parse_ovlib_manifest(std::string_view bytes) {
  auto doc = json::parse_strict(bytes);
  ORVANE_TRY(doc);
  // The slots point into `doc`, so it must outlive the read_fields call.
  std::array<const Json*, 14> fields{};
  if (doc->is_array()) {
    // The array form cannot skip optional values: they need a null in their place, and 12 values
    // are refused.
    if (doc->size() != fields.size()) {
      return unexpected("invalid length " + std::to_string(doc->size()) +
                        ", expected 14 values" + end_position(bytes));
    }
    for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = &(*doc)[i];
  } else if (doc->is_object()) {
    for (auto it = doc->begin(); it != doc->end(); ++it) {
      for (std::size_t i = 0; i < kKeys.size(); ++i) {
        if (it.key() == kKeys[i]) fields[i] = &it.value();
      }
    }
  } else {
    return unexpected("invalid type: expected a manifest object" + end_position(bytes));
  }
  auto manifest = read_fields(fields);
  // The position is the end of the whole input, not that of the field at fault.
  if (!manifest) return unexpected(manifest.error() + end_position(bytes));
  return manifest;
}

}  // namespace orvane::domain::transfer
