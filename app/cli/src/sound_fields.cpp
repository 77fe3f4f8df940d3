// The catalogue of sound output fields.
#include "cli/sound_fields.h"

#include <algorithm>

#include "text_lines.h"

namespace orvane::cli {

// Holds the catalogue of field names a sound item can be written with, reads the --fields option
// against it and cuts finished items down to the chosen fields. Values of the option go through
// parse_fields_option, which checks each name with find_sound_field and gives back an ordered list
// without repeats; project_item_fields then takes those keys out of an item. The tables are
// function-local statics, so the references and pointers handed out stay valid until the program
// ends.
const std::vector<SoundField>& sound_fields() {
  static const std::vector<SoundField> kFields{
      {"id", "string", "<library_uuid>:<file_id>, or scratch:#<n> for a scratch item."},
      {"path", "string", "Absolute path of the file."},
      {"library", "string", "Display name of the library (null for a scratch item)."},
      {"library_uuid", "string", "UUID of the library (null for a scratch item)."},
      {"relative_path", "string", "Path relative to the library root (the app's Folder column plus the file name)."},
      {"name", "string", "File name."},
      {"ext", "string", "File extension without the dot."},
      {"size_bytes", "integer", "File size in bytes."},
      {"modified_at", "string", "Last modified time of the file (ISO 8601)."},
      {"format", "string", "Audio format (wav, flac, mp3, ...)."},
      {"sample_rate", "integer", "Sample rate in Hz."},
      {"bit_depth", "integer", "Bit depth."},
      {"float", "boolean", "The samples are floating point (32f / 64f)."},
      {"channels", "integer", "Number of channels."},
      {"bit_rate", "integer", "Bit rate in bits per second (compressed formats only)."},
      {"length_s", "number", "Length in seconds (the app's Length)."},
      {"loop", "object", "Loop points stored in the file as {start_s, end_s}, or null."},
      {"rating", "integer", "Rating 0-5 (0 = not rated)."},
      {"checked", "boolean", "The sound is in the app's Checked list."},
      {"in_play_history", "boolean", "The sound is in the play history."},
      {"tags", "array", "Tag paths (\"Parent/Child\")."},
      {"ucs", "object", "UCS classification as {category, subcategory}, or null."},
      {"title", "string", "Title from the file's metadata."},
      {"producer", "string", "Producer (artist) from the file's metadata."},
      {"description", "string", "Description from the file's metadata (BWF description etc.)."},
      {"genre", "string", "Genre from the file's metadata."},
  };
  return kFields;
}

// The name must match exactly, case included. The result points into the static catalogue, so
// callers may keep it; an unknown name gives nullptr.
const SoundField* find_sound_field(std::string_view name) {
  for (const auto& f : sound_fields())
    if (f.name == name) return &f;
  return nullptr;
}

// parse_fields_option returns this list as it stands, without looking the names up, so a field
// renamed in the catalogue must be renamed here too.
const std::vector<std::string>& default_sound_fields() {
  static const std::vector<std::string> kDefault{"id",          "path",      "name",     "length_s", "format",
                                                 "sample_rate", "bit_depth", "channels", "rating",   "tags"};
  return kDefault;
}

// The option may be repeated, and each value may hold several names: {"id, name", "id"} gives the
// pieces id, name, id and the result {id, name}.
Result<std::vector<std::string>, CmdError> parse_fields_option(const std::vector<std::string>& values) {
  std::vector<std::string> pieces;
  for (const auto& value : values) {
    std::size_t start = 0;
    for (;;) {
      auto comma = value.find(',', start);
      // For the last piece comma is npos, and substr cuts the huge count down to the end of the
      // text. "id," gives "id" and an empty piece, which is refused below.
      pieces.push_back(trim_white(std::string_view(value).substr(start, comma - start)));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  if (pieces.empty()) return default_sound_fields();
  if (std::any_of(pieces.begin(), pieces.end(), [](const std::string& p) { return p.empty(); }))
    return unexpected(CmdError::make("badArgs", "--fields has an empty field name")
                          .with_hint("write the fields as --fields id,name,rating"));
  // "all" anywhere wins over the other names: "rating,all" gives the whole catalogue in its own
  // order.
  if (std::find(pieces.begin(), pieces.end(), "all") != pieces.end()) {
    std::vector<std::string> all;
    for (const auto& f : sound_fields()) all.emplace_back(f.name);
    return all;
  }
  std::vector<std::string> out;
  for (const auto& p : pieces) {
    if (!find_sound_field(p))
      return unexpected(CmdError::make("fieldNotAllowed", "--fields: " + p + " is not a field you can use")
                            .with_hint("run: orvane describe --json (the fields of search sounds are listed there)"));
    // The first mention of a name fixes its place; later ones are dropped.
    if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
  }
  return out;
}

// The item comes by value so that its values can be moved out instead of copied. A key the item
// lacks is left out of the result, not written as null.
SortedJson project_item_fields(SortedJson item, const std::vector<std::string>& fields) {
  SortedJson out = SortedJson::object();
  auto take = [&](const std::string& key) {
    auto it = item.find(key);
    if (it != item.end()) out[key] = std::move(*it);
  };
  for (const auto& f : fields) take(f);
  // These two keys are kept whatever fields were chosen, if the item has them.
  take("input");
  take("match");
  return out;
}

}  // namespace orvane::cli
